#pragma once
// Reading the query of an http(s) link as form parameters, the way panels and
// PHP read them. Building queries goes through formQuery() in util/url.h: the
// one encoder for every query this program sends.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavero {

using FormParams = std::vector<std::pair<std::string, std::string>>;

/// Decodes one form-encoded key or value: "+" is a space, "%XX" escapes are
/// decoded byte by byte. Never fails; escapes that cannot be read are kept as
/// written.
[[nodiscard]] std::string formDecode(std::string_view text);

/// The decoded parameters of a query (the text after "?", without it). Parts
/// are separated by "&"; empty parts are skipped; a part without "=" is a key
/// with an empty value. A key that occurs again keeps the place of its first
/// occurrence and takes the later value, as a map of the query would.
[[nodiscard]] FormParams parseFormQuery(std::string_view query);

/// The value of key in params (exact comparison), or nothing.
[[nodiscard]] const std::string* findFormParam(const FormParams& params, std::string_view key) noexcept;

}  // namespace tavero
