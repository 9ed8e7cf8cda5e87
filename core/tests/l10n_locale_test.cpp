// Locale parsing and resolution, the remembered locale, the stored language
// choice and the language picker's entries.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "l10n/language_names.h"
#include "l10n/locale_resolution.h"
#include "store/key_value_store.h"

namespace tavero {
namespace {

// Turns an absent locale into text so that the table can compare plain strings.
std::string tagOrNone(const std::optional<LocaleId>& locale) { return locale ? locale->tag() : "none"; }

TEST(LocaleTag, PlatformSpellingsParseToCanonicalLocales) {
  struct Row {
    std::string_view tag;
    std::string expected;
  };
  // Encoding, modifier and extension parts are dropped, so sr_RS@latin loses its script while
  // sr-Latn-RS keeps it. Digits may name a region, as in es-419, but not a language.
  const Row rows[] = {
      {"fr-CA", "fr-CA"},
      {"pt_BR.UTF-8", "pt-BR"},
      {"de_DE@euro", "de-DE"},
      {"sr_RS@latin", "sr-RS"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"sr-Latn-RS", "sr-Latn-RS"},
      {"en-US-u-ca-gregory", "en-US"},
      {"es-419", "es-419"},
      {"EN", "en"},
      {"en_us", "en-US"},
      // Deprecated codes become current ones.
      {"iw", "he"},
      {"iw-IL", "he-IL"},
      {"in_ID", "id-ID"},
      {"ji", "yi"},
      {"de-DD", "de-DE"},
      // Texts that name no language.
      {"", "none"},
      {"C", "none"},
      {"C.UTF-8", "none"},
      {"POSIX", "none"},
      {"123", "none"},
      {"x-private", "none"},
      {"-", "none"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.tag));
    EXPECT_EQ(tagOrNone(parseLocaleTag(r.tag)), r.expected);
  }
}

TEST(LocaleResolution, PreferredLocalesResolveToTheFirstSupportedLanguage) {
  struct Row {
    std::vector<std::string> preferred;
    std::string expected;
  };
  // The order of the list decides: fr-CA gives French although English follows. When nothing
  // matches, or the list is empty, the result is English.
  const Row rows[] = {
      {{"fr-CA", "en-US"}, "fr"},
      {{"zh-Hant-TW", "de-AT"}, "de"},
      {{"sr-Latn-RS"}, "en"},
      {{"pt-BR"}, "pt"},
      {{}, "en"},
      {{"ja-JP", "ko"}, "en"},
      // Hebrew is not an interface language, whichever code names it.
      {{"iw-IL", "en"}, "en"},
      {{"iw", "ru"}, "ru"},
      {{"in-ID", "tr-TR"}, "tr"},
      {{"ru-Cyrl-RU"}, "ru"},
      {{"C", "ar_EG.UTF-8"}, "ar"},
      {{"NL-be"}, "nl"},
  };
  // Runs both entry points on each row: resolveAppLocale gets parsed locales, resolveAppLanguage
  // the raw tags. They must agree, also where a tag such as "C" names no language.
  for (const Row& r : rows) {
    std::vector<LocaleId> preferred;
    std::string trace;
    for (const std::string& tag : r.preferred) {
      trace += tag + " ";
      // Tags that do not parse are left out, so the next one moves up.
      if (auto locale = parseLocaleTag(tag)) preferred.push_back(*locale);
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(resolveAppLocale(preferred).tag(), r.expected);
    EXPECT_EQ(languageCode(resolveAppLanguage(r.preferred)), r.expected);
  }
}

TEST(LocaleResolution, MatchOrderForSupportedLocalesWithScriptsAndCountries) {
  // Fields are language, script and country. English is not in this list, so an expected "en" is
  // the fixed fallback and not a match. pt-PT stands before pt to show that pt-BR picks the entry
  // without a country over an earlier one with another country.
  const std::vector<LocaleId> supported = {{"pt", "", "PT"},   {"pt", "", ""},   {"sr", "Cyrl", ""},
                                           {"sr", "Latn", ""}, {"zh", "", "TW"}, {"zh", "Hans", "CN"}};
  struct Row {
    LocaleId preferred;
    std::string expected;
  };
  const Row rows[] = {
      {{"pt", "", "PT"}, "pt-PT"},        // exact
      {{"pt", "", "BR"}, "pt"},           // same language: the one without a country
      {{"sr", "Latn", "RS"}, "sr-Latn"},  // language and script
      {{"sr", "", "RS"}, "en"},           // no script-less Serbian: next preferred, then English
      {{"zh", "Hant", "TW"}, "zh-TW"},    // language and country
      {{"zh", "", ""}, "zh-TW"},          // first same-language locale without a script
      {{"iw", "", "IL"}, "en"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.preferred.tag());
    const std::vector<LocaleId> preferred = {r.preferred};
    EXPECT_EQ(resolveAppLocale(preferred, supported).tag(), r.expected);
  }
}

TEST(LocaleResolution, EnvironmentGivesTheMessageLocales) {
  struct Row {
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;
  };
  // LC_ALL beats LC_MESSAGES, which beats LANG. The LANGUAGE entries, split at colons with empty
  // ones dropped, go ahead of that locale, but count only if one is set and is not C. Values come
  // back as written, still unparsed.
  const Row rows[] = {
      {{{"LANG", "de_DE.UTF-8"}}, {"de_DE.UTF-8"}},
      {{{"LANGUAGE", "fr:en"}, {"LANG", "de_DE.UTF-8"}}, {"fr", "en", "de_DE.UTF-8"}},
      {{{"LC_ALL", "pt_BR.UTF-8"}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "de_DE"}}, {"pt_BR.UTF-8"}},
      {{{"LC_MESSAGES", "ru_RU"}, {"LANG", "de_DE"}}, {"ru_RU"}},
      // The C library ignores LANGUAGE under the C locale.
      {{{"LANGUAGE", "fr"}, {"LANG", "C"}}, {}},
      {{{"LANGUAGE", "fr"}}, {}},
      {{{"LANG", "C.UTF-8"}}, {}},
      {{{"LANGUAGE", "::it::"}, {"LANG", "es_ES"}}, {"it", "es_ES"}},
      {{}, {}},
  };
  for (const Row& r : rows) {
    // Plays the part of getenv, with null for an unset name. The returned pointers stay valid
    // because the row's map outlives the call.
    auto reader = [&](const char* name) -> const char* {
      auto it = r.env.find(name);
      return it == r.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(environmentPreferredLocales(reader), r.expected);
  }
}

TEST(CurrentLocale, RememberedAcrossThreadsAndResolvedWhenUnset) {
  setCurrentLocale(AppLanguage::tr);
  // Starts as another language than the one set, so tr can only come from the remembered locale.
  AppLanguage seen = AppLanguage::en;
  // Joining before the check makes sure that seen has been written and is no longer shared.
  std::thread([&] { seen = currentAppLanguage(); }).join();
  EXPECT_EQ(seen, AppLanguage::tr);
  EXPECT_EQ(currentLocale().tag(), "tr");

  const std::vector<LocaleId> preferred = {{"es", "", "MX"}};
  // es-MX resolves to es, and the call also replaces the remembered tr, as the next check shows.
  EXPECT_EQ(resolveAndRememberLocale(preferred, supportedAppLocales()).tag(), "es");
  EXPECT_EQ(currentAppLanguage(), AppLanguage::es);

  // Unset: the next read resolves the environment's locales.
  forgetCurrentLocale();
  // Worked out from the real environment, so the test does not depend on the language of the
  // machine it runs on.
  const AppLanguage expected = resolveAppLanguage(environmentPreferredLocales());
  EXPECT_EQ(currentAppLanguage(), expected);
}

TEST(LanguageChoice, StoredValuesAndWhatTheyChoose) {
  struct Row {
    std::optional<std::string_view> stored;
    std::string expected;  // a code, or "system"
  };
  // Only a bare code counts, in either case. Nothing is trimmed down to a language as
  // parseLocaleTag does: "de.UTF-8" means "system" here.
  const Row rows[] = {
      {std::nullopt, "system"},
      {"", "system"},
      {"system", "system"},
      {"de", "de"},
      {"EN", "en"},
      {"ar", "ar"},
      // A country, or a language outside the eleven, means "system".
      {"de-DE", "system"},
      {"de_DE", "system"},
      {"pt-BR", "system"},
      {"xx", "system"},
      {"iw", "system"},
      {"ja", "system"},
      {"de-", "system"},
      {"-de", "system"},
      {"d", "system"},
      {"de.UTF-8", "system"},
      {"Deutsch", "system"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.stored.value_or("(absent)")));
    // Goes through both functions: an absent choice comes out as "system", so rejected values and
    // a stored "system" look the same.
    EXPECT_EQ(appLanguageChoiceValue(parseAppLanguageChoice(r.stored)), r.expected);
  }
}

TEST(LanguageChoice, StoreReadsBackAndKeepsValuesItIgnores) {
  MemoryStore store;
  EXPECT_EQ(readAppLanguageChoice(store), std::nullopt);
  storeAppLanguageChoice(store, AppLanguage::es);
  EXPECT_EQ(store.getString("app_language"), "es");
  EXPECT_EQ(readAppLanguageChoice(store), AppLanguage::es);
  storeAppLanguageChoice(store, std::nullopt);
  // Choosing automatic writes the word "system" and does not remove the key.
  EXPECT_EQ(store.getString("app_language"), "system");
  EXPECT_EQ(readAppLanguageChoice(store), std::nullopt);
  // An ignored value is left as it is until the user chooses again.
  store.setString("app_language", "pt-BR");
  EXPECT_EQ(readAppLanguageChoice(store), std::nullopt);
  // Reading must not rewrite the store.
  EXPECT_EQ(store.getString("app_language"), "pt-BR");
}

TEST(LanguageNames, AutonymsAndTheirFallback) {
  struct Row {
    LocaleId locale;
    std::string expected;
  };
  // Script and country do not change an autonym: pt-BR is plain Português. A language without one
  // shows its canonical tag, so ja-JP stays whole and iw becomes he.
  const Row rows[] = {
      {{"de", "", ""}, "Deutsch"},     {{"pt", "", "BR"}, "Português"}, {{"ar", "", ""}, "العربية"},
      {{"ru", "Cyrl", ""}, "Русский"}, {{"ja", "", "JP"}, "ja-JP"},     {{"iw", "", ""}, "he"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.locale.tag());
    EXPECT_EQ(languageAutonym(r.locale), r.expected);
  }
}

TEST(LanguagePicker, AutomaticFirstThenAutonymOrderWithTheChoiceSelected) {
  // Sorted by the languages' own names, not by code: Türkçe follows Português, and the names in
  // Cyrillic and Arabic letters come after the Latin ones.
  const std::vector<std::string> expectedKeys = {"language-system", "language-de", "language-en", "language-es",
                                                 "language-fr",     "language-it", "language-nl", "language-pl",
                                                 "language-pt",     "language-tr", "language-ru", "language-ar"};
  // Covers no choice, a language in the middle of the list and the last one.
  for (std::optional<AppLanguage> choice : {std::optional<AppLanguage>(), std::optional<AppLanguage>(AppLanguage::es),
                                            std::optional<AppLanguage>(AppLanguage::ar)}) {
    SCOPED_TRACE(appLanguageChoiceValue(choice));
    const std::vector<LanguagePickerEntry> entries = languagePickerEntries(choice);
    std::vector<std::string> keys;
    int selected = 0;
    for (const LanguagePickerEntry& e : entries) {
      keys.push_back(e.key);
      if (e.selected) {
        ++selected;
        // With no choice made, both sides are empty: the selected entry is then the automatic one,
        // which has no language.
        EXPECT_EQ(e.language, choice);
      }
    }
    EXPECT_EQ(keys, expectedKeys);
    // Needed besides the check in the loop, which would pass if no entry were selected.
    EXPECT_EQ(selected, 1);
  }
}

}  // namespace
}  // namespace tavero
