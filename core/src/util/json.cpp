#include "util/json.h"

namespace tavero {

std::string dumpJson(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<OrderedJson> parseJson(std::string_view text) noexcept {
  try {
    OrderedJson value = OrderedJson::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
      return std::nullopt;
    }
    return value;
  } catch (...) {
    // Only allocation failures can get here.
    return std::nullopt;
  }
}

}  // namespace tavero
