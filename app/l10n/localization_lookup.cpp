/*
 * Wraps the built-in message table of a language in an AppLocalizations; only the LocaleId
 * overload can meet an unsupported language and throw, since the others start from an AppLanguage.
 */
#include "l10n/localization_lookup.h"

namespace tavero {

UnsupportedLocaleError::UnsupportedLocaleError(const std::string& tag)
    : std::runtime_error("The message table failed to load the unsupported locale \"" + tag + "\"") {}

AppLocalizations lookupAppLocalizations(const LocaleId& locale) {
  const std::optional<AppLanguage> language = appLanguageOf(locale);
  if (!language) throw UnsupportedLocaleError(locale.tag());
  return lookupAppLocalizations(*language);
}

AppLocalizations lookupAppLocalizations(AppLanguage language) noexcept {
  return AppLocalizations(builtinMessageTable(language));
}

AppLocalizations currentL10n() { return lookupAppLocalizations(currentAppLanguage()); }

}  // namespace tavero
