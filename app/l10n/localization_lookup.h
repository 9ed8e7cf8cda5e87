#pragma once
// How code reaches the message table: the table of a locale, and the table of
// the remembered interface locale for code that has no view at hand
// (controllers, failure-to-text mappers, the engine's statistics rows).

#include <stdexcept>
#include <string>

#include "l10n/app_localizations.h"
#include "l10n/locale_resolution.h"

namespace tavero {

/// Thrown by lookupAppLocalizations for a language outside the eleven.
class UnsupportedLocaleError : public std::runtime_error {
 public:
  explicit UnsupportedLocaleError(const std::string& tag);
};

/// The table of the locale's language; script and country are ignored and
/// deprecated codes are mapped first ("iw" is Hebrew). Throws
/// UnsupportedLocaleError, naming the locale, for any other language:
/// outside input (a stored value, a pop-out request) must go through
/// resolveAppLocale or parseAppLanguageChoice first.
AppLocalizations lookupAppLocalizations(const LocaleId& locale);
AppLocalizations lookupAppLocalizations(AppLanguage language) noexcept;

/// The table of currentLocale(). Cheap (a pointer); call it whenever a text
/// is needed rather than keeping one, so a language switch is followed.
AppLocalizations currentL10n();

}  // namespace tavero
