/*
 * Writes and parses JSON text, with a bracket scan ahead of the parser so that deeply nested input
 * is refused before a value is built from it.
 */
#include "util/json.h"

namespace tavero {

std::string dumpJson(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool jsonNestsTooDeep(std::string_view text) noexcept {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // The byte after a backslash is skipped, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      // Stray closers can take depth below zero, but the parser refuses such text at the first
      // one.
      --depth;
    }
  }
  return false;
}

std::optional<OrderedJson> parseJson(std::string_view text) noexcept {
  if (jsonNestsTooDeep(text)) return std::nullopt;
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
