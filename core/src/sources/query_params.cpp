/*
 * Folds a decoded query into one value per key and looks keys up by linear scan.
 */
#include "sources/query_params.h"

#include <unordered_map>

#include "util/url.h"

namespace tavero {

FormParams uniqueFormParams(std::string_view query) {
  FormParams params;
  std::unordered_map<std::string, std::size_t> placeOf;  // keeps long queries linear
  for (auto& [key, value] : parseFormQuery(query)) {
    // The key is copied here, so it can still be moved below. For a=1&b=2&a=3 the result is a=3,
    // b=2.
    const auto [it, inserted] = placeOf.try_emplace(key, params.size());
    if (inserted) {
      params.emplace_back(std::move(key), std::move(value));
    } else {
      params[it->second].second = std::move(value);
    }
  }
  return params;
}

const std::string* findFormParam(const FormParams& params, std::string_view key) noexcept {
  for (const auto& [k, v] : params) {
    if (k == key) return &v;
  }
  return nullptr;
}

}  // namespace tavero
