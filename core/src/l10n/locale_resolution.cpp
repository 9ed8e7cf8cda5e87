/*
 * Parses locale tags, brings them to one canonical form through ICU, and matches preferred locales
 * against supported ones. Comparisons rely on both sides having gone through canonicalize, so a
 * deprecated code and its current one meet as equals. The outcome for the process is held as a
 * language index in one atomic, filled by an explicit set or, on first read, from the environment.
 * The stored user choice takes a separate, stricter path that accepts only a bare language and
 * does not touch that atomic.
 */
#include "l10n/locale_resolution.h"

#include <unicode/locid.h>

#include <atomic>
#include <cstdlib>

#include "store/key_value_store.h"
#include "util/ascii.h"

namespace tavero {
namespace {

bool allOf(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = asciiLower(c);
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = asciiUpper(c);
  }
  return out;
}

// BCP 47 language subtag: 2-3 letters, or 5-8 letters for registered ones.
bool isLanguageSubtag(std::string_view s) {
  // Four letters are left out because that length is a script, so "Latn" alone is not taken for a
  // language.
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && allOf(s, isAsciiAlpha);
}
bool isScriptSubtag(std::string_view s) { return s.size() == 4 && allOf(s, isAsciiAlpha); }
bool isCountrySubtag(std::string_view s) {
  return (s.size() == 2 && allOf(s, isAsciiAlpha)) || (s.size() == 3 && allOf(s, isAsciiDigit));
}

std::vector<std::string_view> splitSubtags(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Running i up to and including s.size() flushes the last part. The result therefore has at
  // least one element, even for empty text, and doubled or trailing separators give empty parts:
  // "de-" becomes "de" and "".
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '-' || s[i] == '_') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Brings validated subtags to canonical form through ICU's alias data.
// ICU's plain constructor keeps deprecated codes, createCanonical maps them.
LocaleId canonicalize(std::string_view language, std::string_view script, std::string_view country) {
  std::string icuId = lower(language);
  if (!script.empty()) icuId += "_" + std::string(script);
  if (!country.empty()) icuId += "_" + upper(country);
  const icu::Locale canonical = icu::Locale::createCanonical(icuId.c_str());
  LocaleId out;
  // When ICU rejects the id or maps it to something without a usable language, the caller's
  // subtags are kept with only their case normalised, so the result still has a language.
  if (canonical.isBogus() || !isLanguageSubtag(canonical.getLanguage())) {
    out.language = lower(language);
    out.script = std::string(script);
    out.country = upper(country);
    return out;
  }
  out.language = canonical.getLanguage();
  // Scripts are kept as given; ICU only contributes one that an alias
  // implies ("sh" -> "sr" written in Latin).
  out.script = script.empty() ? std::string(canonical.getScript()) : std::string(script);
  out.country = canonical.getCountry();
  return out;
}

// -1: nothing remembered yet; otherwise an AppLanguage index.
std::atomic<int> gCurrent{-1};

}  // namespace

std::string LocaleId::tag() const {
  std::string out = language;
  if (!script.empty()) out += "-" + script;
  if (!country.empty()) out += "-" + country;
  return out;
}

std::optional<LocaleId> parseLocaleTag(std::string_view tag) {
  while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
  while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
  // POSIX "language_COUNTRY.codeset@modifier": neither part names a language.
  const std::size_t cut = tag.find_first_of(".@");
  if (cut != std::string_view::npos) tag = tag.substr(0, cut);
  // "posix" has five letters and would pass as a registered language subtag, so it needs its own
  // test; "C" already fails on length.
  if (lower(tag) == "posix") return std::nullopt;

  const std::vector<std::string_view> parts = splitSubtags(tag);
  if (parts.empty() || !isLanguageSubtag(parts[0])) return std::nullopt;
  std::size_t next = 1;
  std::string_view script;
  std::string_view country;
  // Script and country are optional but ordered: next advances only when a part fits. In "pt-BR"
  // the script test fails on "BR", next stays 1, and the same part is then taken as the country.
  if (next < parts.size() && isScriptSubtag(parts[next])) script = parts[next++];
  if (next < parts.size() && isCountrySubtag(parts[next])) country = parts[next++];
  return canonicalize(parts[0], script, country);
}

LocaleId canonicalLocale(const LocaleId& locale) {
  // Without a valid language there is nothing to hand to ICU, so the locale comes back unchanged,
  // case included.
  if (!isLanguageSubtag(locale.language)) return locale;
  const std::string_view script = isScriptSubtag(locale.script) ? std::string_view(locale.script) : std::string_view();
  const std::string_view country =
      isCountrySubtag(locale.country) ? std::string_view(locale.country) : std::string_view();
  LocaleId out = canonicalize(locale.language, script, country);
  // Parts ICU cannot take are kept as they were, so they still never match.
  if (script.empty() && !locale.script.empty()) out.script = locale.script;
  if (country.empty() && !locale.country.empty()) out.country = locale.country;
  return out;
}

LocaleId localeOf(AppLanguage language) { return LocaleId{std::string(languageCode(language)), {}, {}}; }

std::vector<LocaleId> supportedAppLocales() {
  std::vector<LocaleId> out;
  out.reserve(kAppLanguageCount);
  for (AppLanguage language : kAppLanguages) out.push_back(localeOf(language));
  return out;
}

std::optional<AppLanguage> appLanguageOf(const LocaleId& locale) {
  return appLanguageOfCode(canonicalLocale(locale).language);
}

bool isSupported(const LocaleId& locale) { return appLanguageOf(locale).has_value(); }

// The order of preferred is the outer loop, so a loose match for an earlier locale beats an exact
// match for a later one: with "fr" and "de" supported, the preferences "fr-CA", "de" give "fr".
// The returned locale is the canonical form of the supported entry, not necessarily its original
// spelling.
LocaleId resolveAppLocale(std::span<const LocaleId> preferred, std::span<const LocaleId> supported) {
  std::vector<LocaleId> candidates;
  candidates.reserve(supported.size());
  for (const LocaleId& s : supported) candidates.push_back(canonicalLocale(s));

  for (const LocaleId& raw : preferred) {
    const LocaleId p = canonicalLocale(raw);
    // An empty language would otherwise match a supported entry whose language is also empty.
    if (p.language.empty()) continue;
    for (const LocaleId& s : candidates) {
      if (s == p) return s;
    }
    if (!p.script.empty()) {
      for (const LocaleId& s : candidates) {
        if (s.language == p.language && s.script == p.script) return s;
      }
    }
    if (!p.country.empty()) {
      for (const LocaleId& s : candidates) {
        if (s.language == p.language && s.country == p.country) return s;
      }
    }
    // Last resort on language alone. Candidates with a script are passed over, since the reader
    // may not read that script. One without a country returns at once, while one with a country is
    // only held back until the loop ends: for "pt-AO", the candidates "pt-BR", "pt" give "pt".
    const LocaleId* firstSameLanguage = nullptr;
    for (const LocaleId& s : candidates) {
      if (s.language != p.language || !s.script.empty()) continue;
      if (s.country.empty()) return s;
      if (firstSameLanguage == nullptr) firstSameLanguage = &s;
    }
    if (firstSameLanguage != nullptr) return *firstSameLanguage;
  }
  // English is returned even when the supported list does not contain it.
  return localeOf(AppLanguage::en);
}

LocaleId resolveAppLocale(std::span<const LocaleId> preferred) {
  const std::vector<LocaleId> supported = supportedAppLocales();
  return resolveAppLocale(preferred, supported);
}

AppLanguage resolveAppLanguage(std::span<const std::string> preferredTags) {
  std::vector<LocaleId> preferred;
  preferred.reserve(preferredTags.size());
  for (const std::string& tag : preferredTags) {
    if (auto locale = parseLocaleTag(tag)) preferred.push_back(std::move(*locale));
  }
  return appLanguageOf(resolveAppLocale(preferred)).value_or(AppLanguage::en);
}

LocaleId resolveAndRememberLocale(std::span<const LocaleId> preferred, std::span<const LocaleId> supported) {
  LocaleId resolved = resolveAppLocale(preferred, supported);
  // The remembered value can only be an interface language. If the supported list holds another
  // one and it wins, the caller gets that locale while English is remembered.
  setCurrentLocale(appLanguageOf(resolved).value_or(AppLanguage::en));
  return resolved;
}

AppLanguage currentAppLanguage() {
  int value = gCurrent.load(std::memory_order_acquire);
  if (value < 0) {
    const std::vector<std::string> tags = environmentPreferredLocales();
    const int resolved = static_cast<int>(indexOf(resolveAppLanguage(tags)));
    // A locale set meanwhile by another thread wins over this lazy guess.
    if (gCurrent.compare_exchange_strong(value, resolved, std::memory_order_acq_rel)) {
      value = resolved;
    }
  }
  return kAppLanguages[static_cast<std::size_t>(value)];
}

LocaleId currentLocale() { return localeOf(currentAppLanguage()); }

void setCurrentLocale(AppLanguage language) {
  gCurrent.store(static_cast<int>(indexOf(language)), std::memory_order_release);
}

void forgetCurrentLocale() { gCurrent.store(-1, std::memory_order_release); }

std::vector<std::string> environmentPreferredLocales(const EnvironmentReader& getenv) {
  // An empty reader falls back to std::getenv. Unset and empty variables both become an empty
  // view, so an empty LC_ALL lets LC_MESSAGES or LANG decide.
  auto read = [&](const char* name) -> std::string_view {
    const char* value = getenv ? getenv(name) : std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
  };
  std::string_view messages;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    messages = read(name);
    if (!messages.empty()) break;
  }
  std::vector<std::string> out;
  if (!parseLocaleTag(messages)) return out;  // unset, "C", "POSIX": the C library's English
  const std::string_view list = read("LANGUAGE");
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || list[i] == ':') {
      // Empty entries, as in "de::fr", are skipped. With LANGUAGE "de:fr" and LANG "pt_BR.UTF-8"
      // the result is "de", "fr", "pt_BR.UTF-8", the messages locale coming last as the fallback.
      if (i > start) out.emplace_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  out.emplace_back(messages);
  return out;
}

std::optional<AppLanguage> parseAppLanguageChoice(std::optional<std::string_view> stored) {
  if (!stored || stored->empty() || *stored == kAppLanguageSystem) return std::nullopt;
  const std::vector<std::string_view> parts = splitSubtags(*stored);
  // Indexing is valid because splitSubtags returns at least one part.
  const std::string_view language = parts[0];
  const std::string_view country = parts.size() >= 2 ? parts[1] : std::string_view();
  if (!isLanguageSubtag(language)) return std::nullopt;
  // A second part must be a country, so "de-" and "de-Latn" count as no choice. Parts after the
  // second are not looked at.
  if (parts.size() >= 2 && !isCountrySubtag(country)) return std::nullopt;
  const LocaleId canonical = canonicalize(language, "", country);
  // Every supported locale is language-only, so any country misses.
  if (!canonical.country.empty() || !canonical.script.empty()) return std::nullopt;
  return appLanguageOfCode(canonical.language);
}

std::string appLanguageChoiceValue(std::optional<AppLanguage> choice) {
  return choice ? std::string(languageCode(*choice)) : std::string(kAppLanguageSystem);
}

std::optional<AppLanguage> readAppLanguageChoice(const KeyValueStore& store) {
  const std::optional<std::string> stored = store.getString(kAppLanguageKey);
  return parseAppLanguageChoice(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

void storeAppLanguageChoice(KeyValueStore& store, std::optional<AppLanguage> choice) {
  // No choice is written as an explicit "system" rather than by removing the key;
  // parseAppLanguageChoice reads that back as none.
  store.setString(kAppLanguageKey, appLanguageChoiceValue(choice));
}

}  // namespace tavero
