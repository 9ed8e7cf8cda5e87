#pragma once
// The query of a panel link read the way panels (PHP) and the saved-source
// rules read it: as a map from key to value. Building queries goes through
// formQuery() in util/url.h, the one encoder for every query this program
// sends.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavero {

using FormParams = std::vector<std::pair<std::string, std::string>>;

/// The form-decoded parameters of a query (text after "?", without it), one
/// per key: a key that occurs again keeps the place of its first occurrence
/// and takes the later value. A part without "=" has an empty value.
[[nodiscard]] FormParams uniqueFormParams(std::string_view query);

/// The value of key in params (exact comparison), or null.
[[nodiscard]] const std::string* findFormParam(const FormParams& params, std::string_view key) noexcept;

}  // namespace tavero
