/*
 * Cuts a query into decoded key and value pairs, kept in order of first appearance. The cuts are
 * made on the raw text and decoding follows, so an escaped separator such as "%26" stays inside
 * its value.
 */
#include "sources/form_query.h"

#include <unordered_map>

#include "util/url.h"

namespace tavero {

std::string formDecode(std::string_view text) {
  // Plus signs go first: "a%2Bb+c" becomes "a%2Bb c", then "a+b c". Decoding first would turn the
  // escaped plus into a space too.
  std::string plusAsSpace(text);
  for (char& c : plusAsSpace) {
    if (c == '+') c = ' ';
  }
  return percentDecode(plusAsSpace);
}

FormParams parseFormQuery(std::string_view query) {
  FormParams params;
  std::unordered_map<std::string, std::size_t> placeOf;  // keeps long queries linear
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      std::string key = formDecode(part.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : formDecode(part.substr(eq + 1));
      // The key is copied into the map, so it can still be moved into params below.
      const auto [it, inserted] = placeOf.try_emplace(key, params.size());
      if (inserted) {
        params.emplace_back(std::move(key), std::move(value));
      } else {
        params[it->second].second = std::move(value);
      }
    }
    start = end + 1;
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
