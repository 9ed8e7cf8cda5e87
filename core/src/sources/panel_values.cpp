/*
 * Reads loosely typed panel values, where a number may arrive as an integer, a double or a text,
 * into the type the caller wants. Each reader tries the alternatives of PanelValue in turn and
 * gives nothing for what it cannot represent, so no reader throws for bad input. Texts are trimmed
 * and must match a whole number grammar: trailing characters make the value missing instead of
 * being cut off. The rating reader builds on the real-number reader, and the id reader on the text
 * reader.
 */
#include "sources/panel_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/ascii.h"
#include "util/text.h"

namespace tavero {
namespace {

// Every double in [-2^63, 2^63) truncates to an int64_t; anything else
// (including NaN, which fails both comparisons) does not fit.
constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64High = 9223372036854775808.0;

std::optional<std::int64_t> truncated(double value) noexcept {
  if (!(value >= kInt64Low && value < kInt64High)) return std::nullopt;
  // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> fromUnsigned(std::uint64_t value) noexcept {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// [+-]?digits, nothing else; values beyond int64_t are missing.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text) noexcept {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!isAsciiDigit(c)) return std::nullopt;
  }
  // Read the magnitude as unsigned so that -9223372036854775808 fits.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits alone can still exceed uint64_t; from_chars then reports an error and the value is
  // missing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    // The magnitude 2^63 has no positive int64_t, so the minimum is returned directly instead of
    // by negating a cast value.
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?, read as the
// nearest double; out of the double range (or non-finite) is missing.
std::optional<double> parseDecimalReal(std::string_view text) noexcept {
  std::size_t i = 0;
  const bool hasSign = !text.empty() && (text[0] == '+' || text[0] == '-');
  if (hasSign) ++i;
  const std::size_t numberStart = i;
  std::size_t intDigits = 0;
  while (i < text.size() && isAsciiDigit(text[i])) ++i, ++intDigits;
  std::size_t fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isAsciiDigit(text[i])) ++i, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." and "-" do not.
  if (intDigits + fracDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && isAsciiDigit(text[i])) ++i, ++expDigits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are missing, not read as 1.
    if (expDigits == 0) return std::nullopt;
  }
  // The scan above fixes the grammar before from_chars runs, which by itself would also accept
  // words such as "inf" and "nan".
  if (i != text.size()) return std::nullopt;
  // from_chars takes no "+" sign; a "-" stays in front of the number.
  const char* first = text.data() + (hasSign && text[0] == '+' ? numberStart : 0);
  double value = 0;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::string> trimmedText(std::string_view text) {
  std::string trimmed(trimText(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::optional<std::string> realText(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Zero is handled apart because its sign is lost to ordinary comparison; -0.0 keeps its minus.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form: "-d.ddde+XX".
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return std::nullopt;
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponentText = scientific.substr(e + 1);
  // from_chars rejects a leading "+" but accepts "-", so "+03" must lose its sign while "-07"
  // reads as -7.
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  const int k = static_cast<int>(digits.size());
  // With k digits and the point after the n-th, n picks the layout below. 1500 is "1.5e+03":
  // digits "15", k = 2, n = 4.
  const int n = exponent + 1;  // position of the decimal point after the first digit
  std::string out = negative ? "-" : "";
  if (k <= n && n <= 21) {
    // A whole number: 1500 gets n - k = 2 zeros and then ".0", giving "1500.0", so the text still
    // reads as a real number.
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 12.5 has digits "125" and n = 2, giving "12" and "5"
    // around it.
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small values get -n zeros after the point: 0.00125 has digits "125" and n = -2, giving
    // "0.00125".
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    // The rest use an exponent without padding: 1e21 has n = 22 and gives "1e+21"; 1e-7 has n = -6
    // and gives "1e-7".
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::optional<std::string> readPanelText(const PanelValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return trimmedText(*text);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
  if (const auto* number = std::get_if<std::uint64_t>(&value)) return std::to_string(*number);
  if (const auto* number = std::get_if<double>(&value)) return realText(*number);
  return std::nullopt;
}

std::optional<std::string> readPanelId(const PanelValue& value) {
  if (const auto* number = std::get_if<double>(&value)) {
    if (!std::isfinite(*number)) return std::nullopt;
    // A whole double must give the same id as the integer, so 42.0 becomes "42" here, where
    // realText would give "42.0"; 42.5 keeps its fraction.
    if (std::trunc(*number) != *number) return realText(*number);
    const std::optional<std::int64_t> integral = truncated(*number);
    // A whole number beyond int64_t, such as 1e19, gives no id.
    if (!integral) return std::nullopt;
    return std::to_string(*integral);
  }
  return readPanelText(value);
}

std::optional<std::int64_t> readPanelInteger(const PanelValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (const auto* number = std::get_if<std::uint64_t>(&value)) return fromUnsigned(*number);
  if (const auto* number = std::get_if<double>(&value)) return truncated(*number);
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    return parseDecimalInteger(std::string(trimText(*text)));
  }
  return std::nullopt;
}

std::optional<double> readPanelReal(const PanelValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return static_cast<double>(*number);
  // Integers above 2^53 may be rounded to a neighbouring double here.
  if (const auto* number = std::get_if<std::uint64_t>(&value)) return static_cast<double>(*number);
  if (const auto* number = std::get_if<double>(&value)) {
    if (!std::isfinite(*number)) return std::nullopt;
    return *number;
  }
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    return parseDecimalReal(std::string(trimText(*text)));
  }
  return std::nullopt;
}

std::optional<double> readPanelRating(const PanelValue& rating, const PanelValue& rating5Based) {
  // Zero or less counts as no rating, so the five-based value gets its turn; a rating above 10 is
  // capped at 10.
  if (const std::optional<double> tenBased = readPanelReal(rating); tenBased && *tenBased > 0) {
    return std::min(*tenBased, 10.0);
  }
  if (const std::optional<double> fiveBased = readPanelReal(rating5Based); fiveBased && *fiveBased > 0) {
    // Doubled to the ten-point scale: a rating of 0 with a five-based 4.2 gives 8.4, and a
    // five-based 6 is capped at 10.
    return std::min(*fiveBased * 2, 10.0);
  }
  return std::nullopt;
}

}  // namespace tavero
