/*
 * Turns locales and interface languages into display text: an autonym or tag for a locale, the
 * rows of a language picker, and ICU's name for a language code. The locale version of
 * languageAutonym and the picker's sort both end in the overload that takes an AppLanguage.
 */
#include "l10n/language_names.h"

#include <unicode/locdspnm.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tavero {

std::string languageAutonym(const LocaleId& locale) {
  if (auto language = appLanguageOf(locale)) return std::string(languageAutonym(*language));
  return canonicalLocale(locale).tag();
}

std::vector<LanguagePickerEntry> languagePickerEntries(std::optional<AppLanguage> choice) {
  std::vector<AppLanguage> languages(kAppLanguages.begin(), kAppLanguages.end());
  // Byte order of UTF-8 is code-point order.
  std::sort(languages.begin(), languages.end(),
            [](AppLanguage a, AppLanguage b) { return languageAutonym(a) < languageAutonym(b); });
  std::vector<LanguagePickerEntry> entries;
  entries.reserve(languages.size() + 1);
  entries.push_back({"language-system", std::nullopt, !choice.has_value()});
  for (AppLanguage language : languages) {
    // An empty choice compares unequal to each language, so no row here is selected together with
    // the automatic one.
    entries.push_back({"language-" + std::string(languageCode(language)), language, choice == language});
  }
  return entries;
}

std::string icuLanguageName(std::string_view code, AppLanguage inLanguage) {
  const std::string display(languageCode(inLanguage));
  // UDISPCTX_NO_SUBSTITUTE makes ICU set a bogus string for an unknown code instead of echoing the
  // code, which the isBogus test below turns into empty text.
  UDisplayContext contexts[] = {UDISPCTX_CAPITALIZATION_FOR_UI_LIST_OR_MENU, UDISPCTX_DIALECT_NAMES,
                                UDISPCTX_NO_SUBSTITUTE};
  std::unique_ptr<icu::LocaleDisplayNames> names(icu::LocaleDisplayNames::createInstance(
      icu::Locale(display.c_str()), contexts, static_cast<int32_t>(std::size(contexts))));
  if (!names) return {};
  const std::string wanted(code);
  icu::UnicodeString name;
  names->languageDisplayName(wanted.c_str(), name);
  std::string out;
  if (!name.isBogus()) name.toUTF8String(out);
  return out;
}

}  // namespace tavero
