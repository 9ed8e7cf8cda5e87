#pragma once
// Locales as the interface language sees them, the resolution of the
// device's preferred locales against the eleven interface languages, the
// remembered interface locale of this process, and the stored language choice
// ("app_language" in the key-value store).
//
// Language and country codes are compared in canonical form: deprecated codes
// become their current ones ("iw" -> "he", "in" -> "id", country "DD" -> "DE"),
// languages are lower case, countries upper case. Scripts are compared as
// given.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "store/store_keys.h"

#include "l10n/app_language.h"

namespace tavero {

class KeyValueStore;

struct LocaleId {
  std::string language;  ///< "pt"; never empty in a parsed locale
  std::string script;    ///< "Latn", or empty
  std::string country;   ///< "BR", or empty

  bool operator==(const LocaleId&) const = default;
  /// BCP 47 form: "pt-BR", "zh-Hant-TW", "en".
  std::string tag() const;
};

/// Parses a locale as platforms spell it: BCP 47 ("fr-CA", "zh-Hant-TW"),
/// POSIX ("pt_BR.UTF-8", "sr_RS@latin"; the code set and modifier are
/// dropped) or ICU ("de_DE"). Returns the canonical locale, or nothing when
/// the text names no language ("", "C", "POSIX", "C.UTF-8", "123", "x-foo").
/// Subtags after the country (variants, extensions) are ignored.
std::optional<LocaleId> parseLocaleTag(std::string_view tag);

/// `locale` with its language and country brought to canonical form.
LocaleId canonicalLocale(const LocaleId& locale);

/// The language-only locale of an interface language ("de").
LocaleId localeOf(AppLanguage language);

/// The eleven interface locales (language only) in the order ar, de, en, es,
/// fr, it, nl, pl, pt, ru, tr.
std::vector<LocaleId> supportedAppLocales();

/// The interface language of the locale's (canonical) language code; script
/// and country are ignored. Nothing for other languages.
std::optional<AppLanguage> appLanguageOf(const LocaleId& locale);

/// True when the locale's canonical language code is an interface language.
bool isSupported(const LocaleId& locale);

/// The best supported locale for the preferred locales, tried in order:
/// same language, script and country; then same language and script; then
/// same language and country; then the first supported locale of the same
/// language without a script (preferring one without a country). English when
/// nothing matches or the list is empty. Never fails.
LocaleId resolveAppLocale(std::span<const LocaleId> preferred, std::span<const LocaleId> supported);
/// resolveAppLocale against supportedAppLocales().
LocaleId resolveAppLocale(std::span<const LocaleId> preferred);
/// Parses each tag (skipping those that name no language) and resolves them.
AppLanguage resolveAppLanguage(std::span<const std::string> preferredTags);

/// resolveAppLocale, then remembers the result as the current locale.
LocaleId resolveAndRememberLocale(std::span<const LocaleId> preferred, std::span<const LocaleId> supported);

/// The remembered interface locale of this process. When nothing was
/// remembered yet, resolves environmentPreferredLocales(), remembers that and
/// returns it. Always one of the eleven interface locales. Thread-safe.
LocaleId currentLocale();
/// The language of currentLocale().
AppLanguage currentAppLanguage();
/// Remembers `language` as the current locale. Thread-safe.
void setCurrentLocale(AppLanguage language);
/// Forgets the remembered locale; the next read resolves it again.
void forgetCurrentLocale();

/// Reads an environment variable; returns null when it is unset.
using EnvironmentReader = std::function<const char*(const char* name)>;

/// The preferred locales that the C library would use for messages: the
/// entries of LANGUAGE (colon separated) followed by the first set of LC_ALL,
/// LC_MESSAGES and LANG. LANGUAGE is ignored, as the C library ignores it,
/// when that locale is unset, "C" or "POSIX". Entries are returned as
/// written; parseLocaleTag understands them.
std::vector<std::string> environmentPreferredLocales(const EnvironmentReader& getenv = {});

// --- the stored choice -----------------------------------------------------

/// Key of the stored interface language.
inline constexpr std::string_view kAppLanguageKey = storekeys::appLanguage;
/// Stored value meaning "follow the device's languages".
inline constexpr std::string_view kAppLanguageSystem = "system";

/// Reads a stored "app_language" value: absent, empty or "system" is no
/// choice; otherwise the value is split at every "-" or "_" into a language
/// and (from a second part) a country, and counts only when a supported
/// locale has that canonical language and country. Since the supported
/// locales have no country, "de" chooses German while "de-DE", "pt-BR",
/// "xx" or "iw" mean "system". Never fails.
std::optional<AppLanguage> parseAppLanguageChoice(std::optional<std::string_view> stored);

/// The value stored for a choice: "system" for none, else the bare code.
std::string appLanguageChoiceValue(std::optional<AppLanguage> choice);

/// The stored choice of `store` (see parseAppLanguageChoice).
std::optional<AppLanguage> readAppLanguageChoice(const KeyValueStore& store);
/// Stores the choice under "app_language".
void storeAppLanguageChoice(KeyValueStore& store, std::optional<AppLanguage> choice);

}  // namespace tavero
