// Where the German, Spanish, French, Italian and Dutch tables must differ from
// the English shape: joins of dates and times, dashes, the space before "%",
// number-first and word-first phrases, names put first, each language's own
// quotation marks, plural forms, the table's number separators, and names of
// products and protocols that stay untranslated. Checked on rendered texts.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/language_names.h"
#include "l10n/locale_resolution.h"
#include "l10n/localization_lookup.h"

namespace tavero {
namespace {

// Renders messages in five translated languages with fixed arguments and compares them with
// literal strings. Most tests loop over a local array with one row per language: the row picks the
// table through lookupAppLocalizations and carries the strings and flags that its texts must meet.
// Two tests also walk the message keys and hold a language's raw text against the English text at
// the same index, so all tables must share one key order. The tables are passed around explicitly
// and the current locale is left alone, so the tests can run in any order.
const AppLanguage kTranslated[] = {AppLanguage::de, AppLanguage::es, AppLanguage::fr, AppLanguage::it, AppLanguage::nl};

std::string code(AppLanguage language) { return std::string(languageCode(language)); }

// Looks at the first byte only and accepts ASCII digits: "10 s zurück" gives true, "Noch 2 Std."
// false, and an empty text false. A text that begins with a multi-byte character such as « is not
// a digit either.
bool startsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// Counts matches that don't overlap, because the search resumes behind the end of the last match:
// "aa" is found once in "aaa". `what` must not be empty; an empty one would match at the same
// position forever.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// The weekday, date and times go in ready-made, so only what the message puts between them is
// tested. German and Spanish set a comma after the weekday, the other three a space. Before the
// time German writes a comma and French "à".
TEST(LanguageRules, JoinsOfDaysTimesAndRanges) {
  struct Row {
    AppLanguage language;
    std::string weekday, date;
    std::string dayLabel;      // commonDayLabel(weekday, date)
    std::string whenDateTime;  // commonWhenDateTime(date, "20:15")
    std::string range;         // guideTimeRange("20:00", "21:30")
  };
  const Row rows[] = {
      {AppLanguage::de, "Montag", "12. Mai", "Montag, 12. Mai", "12. Mai, 20:15", "20:00 – 21:30"},
      {AppLanguage::es, "lunes", "12 may", "lunes, 12 may", "12 may 20:15", "20:00 - 21:30"},
      {AppLanguage::fr, "lundi", "12 mai", "lundi 12 mai", "12 mai à 20:15", "20:00 – 21:30"},
      {AppLanguage::it, "lunedì", "12 mag", "lunedì 12 mag", "12 mag 20:15", "20:00 - 21:30"},
      {AppLanguage::nl, "maandag", "12 mei", "maandag 12 mei", "12 mei 20:15", "20:00 - 21:30"},
  };
  for (const Row& r : rows) {
    const AppLocalizations l = lookupAppLocalizations(r.language);
    SCOPED_TRACE(code(r.language));
    EXPECT_EQ(l.commonDayLabel(r.weekday, r.date), r.dayLabel);
    EXPECT_EQ(l.commonWhenDateTime(r.date, "20:15"), r.whenDateTime);
    EXPECT_EQ(l.guideTimeRange("20:00", "21:30"), r.range);
    // The programme line with a category uses the same dash.
    EXPECT_EQ(l.guideTimeRangeInCategory("20:00", "21:30", "News"), r.range + " · News");
  }
}

// The spacing of the percent sign is a property of the whole table, so one string per language is
// held against four different messages.
TEST(LanguageRules, PercentSignsAndRunningTimes) {
  struct Row {
    AppLanguage language;
    std::string percent;  // how 42 percent ends every progress text
    std::string runtime;  // homeRuntimeHoursMinutes(1, 30)
    std::string minutes;  // homeRuntimeMinutes(45)
  };
  const Row rows[] = {
      {AppLanguage::de, "42 %", "1 Std. 30 Min.", "45 Min."}, {AppLanguage::es, "42 %", "1 h 30 min", "45 min"},
      {AppLanguage::fr, "42 %", "1 h 30 min", "45 min"},      {AppLanguage::it, "42%", "1 h 30 min", "45 min"},
      {AppLanguage::nl, "42%", "1 u 30 min", "45 min"},
  };
  for (const Row& r : rows) {
    const AppLocalizations l = lookupAppLocalizations(r.language);
    SCOPED_TRACE(code(r.language));
    // The update, the download, the conversion and the engine installation each have a message of
    // their own, and all of them must end with the same form of the percentage.
    for (const std::string& text : {l.settingsUpdatesDownloading(42), l.downloadStatusProgress(42),
                                    l.downloadStatusConverting(42), l.downloadEngineInstalling(42)}) {
      SCOPED_TRACE(text);
      // The checks below cut off the tail and then read the byte before it. A shorter text would
      // make those unsigned subtractions wrap round, so the test stops here instead.
      ASSERT_GE(text.size(), r.percent.size() + 1);
      EXPECT_EQ(text.substr(text.size() - r.percent.size()), r.percent);
      // "42%" must not be the tail of "42 %" written with a no-break space.
      EXPECT_NE(text[text.size() - r.percent.size() - 1], '4');
    }
    EXPECT_EQ(l.homeRuntimeHoursMinutes(1, 30), r.runtime);
    EXPECT_EQ(l.homeRuntimeMinutes(45), r.minutes);
  }
}

// Pins the word order of short phrases twice, once as exact text and once as the property behind
// it, namely whether a number or a word comes first.
TEST(LanguageRules, NumberFirstAndWordFirstPhrases) {
  struct Row {
    AppLanguage language;
    bool skipNumberFirst;  // German and Dutch put the seconds first
    std::string back, forward, hoursLeft, hoursMinutesLeft, progress;
  };
  const Row rows[] = {
      {AppLanguage::de, true, "10 s zurück", "10 s vor", "Noch 2 Std.", "Noch 1 Std. 5 Min.",
       "Gesehen: 12:00 von 45:00"},
      {AppLanguage::es, false, "Retroceder 10 s", "Avanzar 10 s", "Quedan 2 h", "Quedan 1 h 5 min",
       "Visto 12:00 de 45:00"},
      {AppLanguage::fr, false, "Reculer de 10 s", "Avancer de 10 s", "Reste 2 h", "Reste 1 h 5 min",
       "Vu\u00a0: 12:00 sur 45:00"},
      {AppLanguage::it, false, "Indietro di 10 s", "Avanti di 10 s", "Mancano 2 h", "Mancano 1 h 5 min",
       "Visti 12:00 di 45:00"},
      {AppLanguage::nl, true, "10 s terug", "10 s vooruit", "Nog 2 u", "Nog 1 u 5 min", "Bekeken: 12:00 van 45:00"},
  };
  for (const Row& r : rows) {
    const AppLocalizations l = lookupAppLocalizations(r.language);
    SCOPED_TRACE(code(r.language));
    EXPECT_EQ(l.playerSkipBack(10), r.back);
    EXPECT_EQ(l.playerSkipForward(10), r.forward);
    // The exact text has been compared above, so this ties the row's flag to its strings. If a row
    // is reworded and the number moves, the flag has to be changed with it.
    EXPECT_EQ(startsWithDigit(l.playerSkipBack(10)), r.skipNumberFirst);
    EXPECT_EQ(startsWithDigit(l.playerSkipForward(10)), r.skipNumberFirst);
    // Time left and time watched begin with a word in all five, and the
    // position stays before the duration.
    EXPECT_EQ(l.libraryRemainingHours(2), r.hoursLeft);
    EXPECT_EQ(l.libraryRemainingHoursMinutes(1, 5), r.hoursMinutesLeft);
    const std::string progress = l.libraryProgressOf("12:00", "45:00");
    EXPECT_EQ(progress, r.progress);
    EXPECT_FALSE(startsWithDigit(progress));
    // Should the position be missing, find gives npos, the largest value, and the comparison
    // fails. A missing duration would pass here but is caught by the exact comparison above.
    EXPECT_LT(progress.find("12:00"), progress.find("45:00"));
    // 1 and 7 reach the singular and the plural form, which are separate texts in a table and
    // could differ in their word order.
    for (std::int64_t minutes : {1, 7}) EXPECT_FALSE(startsWithDigit(l.libraryRemainingMinutes(minutes)));
  }
}

// The same names, "Sport" and "Wohnzimmer", go into every language, so the rows differ only in
// what the table puts around them. The French opening mark includes its no-break space, which
// makes each search for it check the space as well.
TEST(LanguageRules, NamesFirstAndEachLanguagesQuotationMarks) {
  struct Row {
    AppLanguage language;
    std::string open;      // the opening quotation mark around a name
    bool addedNameFirst;   // tvListsAdded and its siblings
    bool removeNameFirst;  // accountRemoveTitle
    std::string added, removeTitle;
  };
  const Row rows[] = {
      {AppLanguage::de, "„", true, true, "„Sport“ hinzugefügt.", "„Wohnzimmer“ entfernen?"},
      {AppLanguage::es, "«", false, false, "Se añadió «Sport».", "¿Quitar «Wohnzimmer»?"},
      {AppLanguage::fr, "«\u00a0", true, false, "«\u00a0Sport\u00a0» ajoutée.",
       "Retirer «\u00a0Wohnzimmer\u00a0»\u00a0?"},
      {AppLanguage::it, "«", true, false, "«Sport» aggiunta.", "Rimuovere «Wohnzimmer»?"},
      {AppLanguage::nl, "‘", true, true, "‘Sport’ toegevoegd.", "‘Wohnzimmer’ verwijderen?"},
  };
  // English is the reference that decides which messages quote something at all.
  const AppLocalizations en = lookupAppLocalizations(AppLanguage::en);
  for (const Row& r : rows) {
    const AppLocalizations l = lookupAppLocalizations(r.language);
    SCOPED_TRACE(code(r.language));
    EXPECT_EQ(l.tvListsAdded("Sport"), r.added);
    EXPECT_EQ(l.accountRemoveTitle("Wohnzimmer"), r.removeTitle);
    for (const std::string& text : {l.tvListsAdded("Sport"), l.tvListsUpdated("Sport"), l.tvListsDeleted("Sport")}) {
      SCOPED_TRACE(text);
      // rfind with start position 0 can match only at the very beginning, so this asks whether the
      // text starts with the quoted name. "«Sport» aggiunta." does, "Se añadió «Sport»." does not.
      EXPECT_EQ(text.rfind(r.open + "Sport", 0) == 0, r.addedNameFirst);
    }
    EXPECT_EQ(l.accountRemoveTitle("Wohnzimmer").rfind(r.open + "Wohnzimmer", 0) == 0, r.removeNameFirst);
    // Every text that quotes something in English quotes it with this
    // language's own marks, never with the English opening mark.
    std::size_t quoted = 0;
    // The index k means the same message in both tables and in messageKeys(). The raw texts are
    // compared, before any argument is filled in.
    for (std::size_t k = 0; k < kMessageKeyCount; ++k) {
      if (en.text(k).find("“") == std::string_view::npos) continue;
      SCOPED_TRACE(std::string(messageKeys()[k].key));
      ++quoted;
      EXPECT_NE(l.text(k).find(r.open), std::string_view::npos) << l.text(k);
      // German is left out because its closing mark is the same character as the English opening
      // mark, as in „Sport“.
      if (r.language != AppLanguage::de) {
        EXPECT_EQ(l.text(k).find("“"), std::string_view::npos) << l.text(k);
      }
    }
    // Guards against a loop that checks nothing: if the English texts changed their quotation
    // marks, every key would be skipped and the test would pass without this floor.
    EXPECT_GE(quoted, 10u);
  }
  // German closes the expiry countdown with a word after the time.
  EXPECT_EQ(lookupAppLocalizations(AppLanguage::de).accountTvExpiresIn("4:59"), "Läuft in 4:59 ab");
}

// Covers both plural forms and zero. 21 is among the counts because some languages, Russian for
// one, treat it like 1, while these five must use the plural.
TEST(LanguageRules, PluralForms) {
  struct Row {
    AppLanguage language;
    std::vector<std::string> channels;  // homeChannelCount of 0, 1, 2, 21
    std::string noMovies;               // libraryMovieCount(0)
    std::string oneAttempt;             // pinWrongAttempts(1)
    std::string seasonsEpisodes;        // upNextSeriesSeasonsEpisodes(2, 1)
  };
  const Row rows[] = {
      {AppLanguage::de,
       {"0 Sender", "1 Sender", "2 Sender", "21 Sender"},
       "0 Filme",
       "Falsche PIN. Noch 1 Versuch, bevor du warten musst.",
       "2 Staffeln · 1 Folge"},
      {AppLanguage::es,
       {"0 canales", "1 canal", "2 canales", "21 canales"},
       "0 películas",
       "PIN incorrecto. Te queda 1 intento antes de tener que esperar.",
       "2 temporadas · 1 episodio"},
      // French puts 0 in the one category, so its one forms write the count.
      {AppLanguage::fr,
       {"0 chaîne", "1 chaîne", "2 chaînes", "21 chaînes"},
       "0 film",
       "Code PIN incorrect. Encore 1 essai avant de devoir patienter.",
       "2 saisons · 1 épisode"},
      {AppLanguage::it,
       {"0 canali", "1 canale", "2 canali", "21 canali"},
       "0 film",
       "PIN errato. Ancora 1 tentativo prima di dover attendere.",
       "2 stagioni · 1 episodio"},
      {AppLanguage::nl,
       {"0 zenders", "1 zender", "2 zenders", "21 zenders"},
       "0 films",
       "Onjuiste pincode. Nog 1 poging voordat je moet wachten.",
       "2 seizoenen · 1 aflevering"},
  };
  for (const Row& r : rows) {
    const AppLocalizations l = lookupAppLocalizations(r.language);
    SCOPED_TRACE(code(r.language));
    const std::int64_t counts[] = {0, 1, 2, 21};
    // The counts and the row's strings are matched by position, so a row may hold at most four
    // strings.
    for (std::size_t i = 0; i < r.channels.size(); ++i) EXPECT_EQ(l.homeChannelCount(counts[i]), r.channels[i]);
    EXPECT_EQ(l.libraryMovieCount(0), r.noMovies);
    EXPECT_EQ(l.pinWrongAttempts(1), r.oneAttempt);
    // Only the presence of the number is required here, which leaves the plural wording free.
    EXPECT_NE(l.pinWrongAttempts(3).find('3'), std::string::npos);
    EXPECT_EQ(l.upNextSeriesSeasonsEpisodes(2, 1), r.seasonsEpisodes);
    // No interruption reads as choppy playback, never as "0 interruptions".
    const std::string choppy = l.playerSignalDetail("3", 0);
    EXPECT_EQ(choppy.find('0'), std::string::npos) << choppy;
    // The level passed in is "3" while the counts are 4 and 1, so a text that printed the level in
    // place of the count would fail. The singular has to write its number too.
    EXPECT_NE(l.playerSignalDetail("3", 4).find('4'), std::string::npos);
    EXPECT_NE(l.playerSignalDetail("3", 1).find('1'), std::string::npos);
  }
}

// 12500 has five digits, enough for a grouping mark to show. It also goes into the HTTP failure
// text, where a real three-digit status could never reveal unwanted grouping.
TEST(LanguageRules, NumbersUseTheSeparatorsOfTheTable) {
  struct Row {
    AppLanguage language;
    std::string grouped;  // 12500 in homeLoadChannels
    std::string buffer;   // playerSignalBuffer(12.34)
  };
  // French groups with a narrow no-break space (U+202F), the others with a full stop. All five use
  // a decimal comma and one decimal, so 12.34 becomes 12,3.
  const Row rows[] = {
      {AppLanguage::de, "Gefundene Sender: 12.500", "Puffer: 12,3 s"},
      {AppLanguage::es, "Canales encontrados: 12.500", "Búfer: 12,3 s"},
      {AppLanguage::fr, "Chaînes trouvées\u00a0: 12\u202f500", "Tampon\u00a0: 12,3 s"},
      {AppLanguage::it, "Canali trovati: 12.500", "Buffer: 12,3 s"},
      {AppLanguage::nl, "Gevonden zenders: 12.500", "Buffer: 12,3 s"},
  };
  for (const Row& r : rows) {
    const AppLocalizations l = lookupAppLocalizations(r.language);
    SCOPED_TRACE(code(r.language));
    EXPECT_EQ(l.homeLoadChannels(12500), r.grouped);
    EXPECT_EQ(l.playerSignalBuffer(12.34), r.buffer);
    // Plain whole numbers are never grouped.
    EXPECT_NE(l.downloadFailureHttp(12500).find("12500"), std::string::npos);
  }
}

// Compares how often each fixed string occurs in the raw English text and in the translation of
// the same key.
TEST(LanguageRules, NamesOfProductsAndProtocolsAndLineBreaksStay) {
  const std::string_view kept[] = {"Tavero.TV", "M3U",   "Xtream Codes", "XMLTV", "xmltv.php", "type=m3u_plus",
                                   "FFmpeg",    "H.264", "AAC",          "HLS",   "mpv",       "http://",
                                   "https://",  "{@",    "16:9",         "4:3"};
  const AppLocalizations en = lookupAppLocalizations(AppLanguage::en);
  for (AppLanguage language : kTranslated) {
    const AppLocalizations l = lookupAppLocalizations(language);
    SCOPED_TRACE(code(language));
    // A table without its own texts shows the English ones, and English compared with itself would
    // pass every check below.
    ASSERT_TRUE(l.hasOwnTexts());
    std::size_t checked = 0;
    for (std::size_t k = 0; k < kMessageKeyCount; ++k) {
      SCOPED_TRACE(std::string(messageKeys()[k].key));
      for (std::string_view name : kept) {
        if (count(en.text(k), name) == 0) continue;
        ++checked;
        // A translation may repeat a name more often than English does, but not less often. Line
        // breaks, in contrast, must match exactly, since they carry the layout of the text.
        EXPECT_GE(count(l.text(k), name), count(en.text(k), name)) << name << ": " << l.text(k);
      }
      EXPECT_EQ(count(l.text(k), "\n"), count(en.text(k), "\n")) << l.text(k);
    }
    // Counts pairs of key and name that were really compared, so the test can't pass because the
    // names were no longer found in the English texts.
    EXPECT_GE(checked, 40u);
  }
}

// The gendered forms are pinned as exact words. For the clear-history texts only their difference
// counts, so either may be reworded as long as they don't become equal.
TEST(LanguageRules, WordingsThatDifferWhereTheLanguageNeedsIt) {
  const AppLocalizations es = lookupAppLocalizations(AppLanguage::es);
  const AppLocalizations it = lookupAppLocalizations(AppLanguage::it);
  // Spanish favourites of films and series take the feminine form.
  EXPECT_EQ(es.categoryFavoritesChannels(), "Favoritos");
  EXPECT_EQ(es.categoryFavoritesMovies(), "Favoritas");
  EXPECT_EQ(es.categoryFavoritesSeries(), "Favoritas");
  // Italian series are feminine, films are not.
  EXPECT_EQ(it.categoryFavoritesMovies(), "Preferiti");
  EXPECT_EQ(it.categoryFavoritesSeries(), "Preferite");
  // The clear-history button and the dialog's title are worded apart.
  EXPECT_NE(es.libraryClearHistory(), es.libraryClearHistoryTitle());
  EXPECT_NE(it.libraryClearHistory(), it.libraryClearHistoryTitle());
}

// The picker shows each interface language by its own name; those names are
// ICU's names of the languages in themselves.
TEST(LanguageNames, AutonymsOfThePickerAreIcusNames) {
  for (AppLanguage language : kAppLanguages) {
    const std::string c = code(language);
    SCOPED_TRACE(c);
    std::string icu = icuLanguageName(c, language);
    // Besides a missing name, this rules out an empty string before its first character is read.
    ASSERT_FALSE(icu.empty());
    // ICU gives many names in lower case, such as "español", while the picker shows "Español".
    // Only a to z are raised; a name that begins with a multi-byte letter, such as a Cyrillic one,
    // is compared exactly as ICU gives it.
    if (icu[0] >= 'a' && icu[0] <= 'z') icu[0] = static_cast<char>(icu[0] - 'a' + 'A');
    EXPECT_EQ(languageAutonym(LocaleId{c, "", ""}), icu);
  }
}

}  // namespace
}  // namespace tavero
