#pragma once
// Tolerant reading of values in a panel's JSON answers. Panels write the same
// field as text in one answer and as a number in the next, so every field is
// read by one of these rules. A field that is absent or of a type outside the
// rule counts as missing; nothing in a panel answer is an error by itself.
//
// Numbers are range-checked before any conversion: a number that does not
// fit the target (or is NaN or infinite) counts as missing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tavero {

/// One value of a panel answer as the JSON reader delivered it. Whatever is
/// neither a number nor a string (absent, null, true, false, arrays, objects)
/// is std::monostate, which every rule treats as missing. Streaming readers
/// build these directly; the string_view must outlive the reading call.
using PanelValue = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string_view>;

/// Text: a string trimmed, when not empty; a number as its decimal text (12
/// reads "12", 12.5 reads "12.5", 2019.0 reads "2019.0").
[[nodiscard]] std::optional<std::string> readPanelText(const PanelValue& value);

/// Id: as readPanelText, except that a real number with an integral value is
/// written as an integer (12.0 reads "12"). Category and stream ids.
[[nodiscard]] std::optional<std::string> readPanelId(const PanelValue& value);

/// Integer: a number truncated toward zero; a string trimmed and read as a
/// decimal integer with an optional sign ("12" reads 12, "12.5" is missing).
[[nodiscard]] std::optional<std::int64_t> readPanelInteger(const PanelValue& value);

/// Real: a finite number as it is; a string trimmed and read as a decimal
/// real with an optional sign, fraction and exponent ("NaN", "inf" and hex
/// forms are missing).
[[nodiscard]] std::optional<double> readPanelReal(const PanelValue& value);

/// Rating from 0 to 10: "rating" when it reads as a real greater than 0
/// (capped at 10), else twice "rating_5based" when that is greater than 0
/// (capped at 10), else missing.
[[nodiscard]] std::optional<double> readPanelRating(const PanelValue& rating, const PanelValue& rating5Based);

/// The decimal text of a finite real: the shortest digits that read back as
/// the same value, ".0" after an integral value, an exponent ("1e+21",
/// "1.5e-7") outside 1e-7 < |v| < 1e21. Nothing for NaN and infinities.
[[nodiscard]] std::optional<std::string> realText(double value);

/// The PanelValue of one JSON value (nlohmann::json or nlohmann::ordered_json).
template <class Json>
[[nodiscard]] PanelValue panelValueOf(const Json& value) noexcept {
  switch (value.type()) {
    case nlohmann::detail::value_t::number_integer:
      return static_cast<std::int64_t>(*value.template get_ptr<const typename Json::number_integer_t*>());
    case nlohmann::detail::value_t::number_unsigned:
      return static_cast<std::uint64_t>(*value.template get_ptr<const typename Json::number_unsigned_t*>());
    case nlohmann::detail::value_t::number_float:
      return static_cast<double>(*value.template get_ptr<const typename Json::number_float_t*>());
    case nlohmann::detail::value_t::string:
      return std::string_view(*value.template get_ptr<const typename Json::string_t*>());
    default:
      return std::monostate{};
  }
}

/// The PanelValue of object[key]; missing when object is not an object or
/// has no such key.
template <class Json>
[[nodiscard]] PanelValue panelField(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::monostate{};
  const auto it = object.find(key);
  if (it == object.end()) return std::monostate{};
  return panelValueOf(*it);
}

/// readPanelRating of the object's "rating" and "rating_5based".
template <class Json>
[[nodiscard]] std::optional<double> readPanelRating(const Json& object) {
  return readPanelRating(panelField(object, "rating"), panelField(object, "rating_5based"));
}

}  // namespace tavero
