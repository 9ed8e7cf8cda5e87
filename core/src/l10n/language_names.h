#pragma once
// Names of languages: the autonyms of the interface languages, the entries of
// the language picker, and ICU's names of content languages (against which
// the message tables' language names are checked).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/app_language.h"
#include "l10n/locale_resolution.h"

namespace tavero {

/// The autonym of the locale's (canonical) language when it is an interface
/// language; otherwise the locale's language tag ("ja-JP").
std::string languageAutonym(const LocaleId& locale);

/// One entry of the language picker.
struct LanguagePickerEntry {
  std::string key;                      ///< "language-system" or "language-" + code
  std::optional<AppLanguage> language;  ///< none for the automatic entry
  bool selected = false;
};

/// The picker's entries: the automatic entry first (selected when there is
/// no choice), then the eleven languages sorted by autonym in code-point
/// order (Deutsch ... Русский, العربية), the chosen one selected.
std::vector<LanguagePickerEntry> languagePickerEntries(std::optional<AppLanguage> choice);

/// ICU's name of the language `code` written in `inLanguage`, capitalised
/// as for a menu entry; empty when ICU knows no name for it.
std::string icuLanguageName(std::string_view code, AppLanguage inLanguage);

}  // namespace tavero
