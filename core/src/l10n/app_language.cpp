/*
 * Answers questions about an interface language from one constant table, indexed directly by the
 * enumerator and searched row by row for the way back from a code.
 */
#include "l10n/app_language.h"

namespace tavero {
namespace {

// Both views point at string literals, so what the functions return stays valid for the whole run.
struct LanguageInfo {
  std::string_view code;
  std::string_view autonym;
};

// Indexed by AppLanguage.
constexpr std::array<LanguageInfo, kAppLanguageCount> kInfo = {{
    {"ar", "العربية"},
    {"de", "Deutsch"},
    {"en", "English"},
    {"es", "Español"},
    {"fr", "Français"},
    {"it", "Italiano"},
    {"nl", "Nederlands"},
    {"pl", "Polski"},
    {"pt", "Português"},
    {"ru", "Русский"},
    {"tr", "Türkçe"},
}};

}  // namespace

std::string_view languageCode(AppLanguage language) { return kInfo[indexOf(language)].code; }

std::optional<AppLanguage> appLanguageOfCode(std::string_view code) {
  for (AppLanguage language : kAppLanguages) {
    if (kInfo[indexOf(language)].code == code) return language;
  }
  return std::nullopt;
}

std::string_view languageAutonym(AppLanguage language) { return kInfo[indexOf(language)].autonym; }

bool isRightToLeft(AppLanguage language) { return language == AppLanguage::ar; }

}  // namespace tavero
