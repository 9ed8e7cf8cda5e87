#pragma once
// Text helpers shared by every subsystem, so that "trim", "blank",
// "lower-case" and "white space" mean the same thing everywhere (stored keys
// depend on them). All input is UTF-8; ill-formed bytes never make these
// functions fail.

#include <string>
#include <string_view>

namespace tavero {

/// The white space set: U+0009..U+000D, U+0020, U+00A0, U+1680,
/// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
[[nodiscard]] bool isUnicodeSpace(char32_t cp) noexcept;

/// What trimming removes: isUnicodeSpace plus U+0085 (NEXT LINE).
[[nodiscard]] bool isTrimSpace(char32_t cp) noexcept;

/// The text without leading and trailing isTrimSpace characters. A view into
/// the input. Ill-formed bytes are never removed.
[[nodiscard]] std::string_view trimText(std::string_view text) noexcept;

/// Whether the text is empty after trimText.
[[nodiscard]] bool isBlank(std::string_view text) noexcept;

/// Full Unicode lower-casing (ICU, root locale): "É" gives "é", a final "Σ"
/// gives "ς", "İ" gives "i" + U+0307. Pure ASCII input never reaches ICU.
/// Ill-formed bytes come out as U+FFFD, as decodeUtf8Lenient does.
[[nodiscard]] std::string toLowerText(std::string_view text);

/// ICU default case folding, for comparing texts without regard to case
/// ("Straße" and "STRASSE" fold to the same text). ASCII fast path; ill-formed
/// bytes come out as U+FFFD.
[[nodiscard]] std::string foldCaseText(std::string_view text);

/// Replaces every run of isUnicodeSpace characters by one " ". Does not
/// trim; every other byte (ill-formed ones included) is kept as it was.
[[nodiscard]] std::string collapseWhitespace(std::string_view text);

}  // namespace tavero
