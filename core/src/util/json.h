#pragma once
// JSON through nlohmann::json, with keys kept in insertion order (our file and
// wire formats fix the order of their keys).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tavero {

using OrderedJson = nlohmann::ordered_json;

/// Compact text of value (no spaces, keys in insertion order). Never throws
/// on ill-formed UTF-8 in strings: such bytes are written as U+FFFD.
[[nodiscard]] std::string dumpJson(const OrderedJson& value);

/// How deep arrays and objects from outside may nest. Copying, comparing
/// and writing a value recurse once per level: a hostile answer of a few
/// hundred thousand brackets would overflow the stack.
inline constexpr int kMaxJsonDepth = 256;

/// Whether text opens more than kMaxJsonDepth arrays and objects inside one
/// another (brackets inside strings do not count). One pass; never throws.
[[nodiscard]] bool jsonNestsTooDeep(std::string_view text) noexcept;

/// The parsed value, or nothing when text is not one well-formed JSON value
/// (ill-formed UTF-8 inside strings included) or nests deeper than
/// kMaxJsonDepth. Never throws.
[[nodiscard]] std::optional<OrderedJson> parseJson(std::string_view text) noexcept;

}  // namespace tavero
