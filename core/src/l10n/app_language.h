#pragma once
// The eleven interface languages. Their order (ar, de, en, es, fr, it, nl, pl,
// pt, ru, tr) is the order in which lookup and resolution try them; the
// enumerators are indices into per-language tables, so the order must never
// change.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavero {

enum class AppLanguage : std::uint8_t { ar, de, en, es, fr, it, nl, pl, pt, ru, tr };

inline constexpr std::size_t kAppLanguageCount = 11;

inline constexpr std::array<AppLanguage, kAppLanguageCount> kAppLanguages = {
    AppLanguage::ar, AppLanguage::de, AppLanguage::en, AppLanguage::es, AppLanguage::fr, AppLanguage::it,
    AppLanguage::nl, AppLanguage::pl, AppLanguage::pt, AppLanguage::ru, AppLanguage::tr};

/// The language's two-letter code, e.g. "de".
std::string_view languageCode(AppLanguage language);

/// The language whose code is exactly `code` (two lower-case letters);
/// nothing for any other text. No canonicalisation: see parseLocaleTag for
/// outside input.
std::optional<AppLanguage> appLanguageOfCode(std::string_view code);

/// The language's name in itself ("Deutsch", "العربية").
std::string_view languageAutonym(AppLanguage language);

/// True for the languages written right to left (Arabic).
bool isRightToLeft(AppLanguage language);

inline constexpr std::size_t indexOf(AppLanguage language) { return static_cast<std::size_t>(language); }

}  // namespace tavero
