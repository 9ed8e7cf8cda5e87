// The compiled message tables: key counts, English texts and their edge
// cases, every key of every table rendering cleanly, the completeness of the
// languages, lookup, and the labels of core values. The forms of the
// translated tables are in l10n_translated_tables_test.cpp.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/core_labels.h"
#include "l10n/language_names.h"
#include "l10n/localization_lookup.h"

namespace tavero {
namespace {

// Checks the message tables through their public calls: first the list of keys, then exact English
// strings, then loops that render all keys in all languages, and finally lookup and the labels
// built on top. This English table, looked up once before the tests run, is the shared reference.
// One index k addresses the same message in messageKeys(), text(k) and message(k, args), which
// lets the loops compare languages without naming a getter. sentinelTexts and argsFor turn a key's
// argument list into values for such a call. Just one test changes the remembered locale; the
// others pass their table explicitly.
const AppLocalizations kEn = lookupAppLocalizations(AppLanguage::en);

// Takes the lower-case letters up to the first other character: "homeChannelCount" gives "home"
// and "upNextHide" gives "up". A key that begins with anything else gives an empty word, which
// belongs to no area and fails the count test.
std::string firstWord(std::string_view key) {
  std::size_t i = 0;
  while (i < key.size() && key[i] >= 'a' && key[i] <= 'z') ++i;
  return std::string(key.substr(0, i));
}

// Adding or removing a key means changing its area's number and the totals below, and the argument
// counts if it takes arguments. A key with a new first word also needs an entry in areaOf.
TEST(MessageKeys, CountsPerAreaAndArgumentKind) {
  // Areas by the first word of the key, with the number of keys each has.
  const std::map<std::string, std::string> areaOf = {
      {"language", "names"},      {"home", "home"},         {"gallery", "home"},      {"category", "home"},
      {"favorites", "home"},      {"welcome", "home"},      {"add", "home"},          {"common", "home"},
      {"lite", "home"},           {"settings", "settings"}, {"parental", "settings"}, {"pin", "settings"},
      {"forced", "settings"},     {"ad", "settings"},       {"device", "settings"},   {"download", "downloads"},
      {"downloads", "downloads"}, {"player", "player"},     {"track", "player"},      {"video", "player"},
      {"stats", "player"},        {"engine", "player"},     {"up", "player"},         {"error", "player"},
      {"guide", "guide"},         {"account", "accounts"},  {"reader", "accounts"},   {"tv", "accounts"},
      {"library", "library"},     {"license", "settings"}};
  // These numbers add up to the total of 572 keys checked below.
  const std::map<std::string, int> expected = {{"names", 1},    {"home", 126}, {"settings", 108}, {"downloads", 59},
                                               {"player", 108}, {"guide", 26}, {"accounts", 107}, {"library", 37}};

  std::map<std::string, int> perArea;
  std::map<MessageArgType, int> perType;
  std::set<std::string_view> unique;
  std::size_t getters = 0;
  for (const MessageKeyInfo& info : messageKeys()) {
    SCOPED_TRACE(std::string(info.key));
    unique.insert(info.key);
    auto area = areaOf.find(firstWord(info.key));
    // Has to stop the test, because the next line reads through the iterator.
    ASSERT_NE(area, areaOf.end()) << "key outside every area";
    ++perArea[area->second];
    // A key without arguments is a plain getter. With 482 of them, 90 keys take arguments.
    if (info.args.empty()) ++getters;
    // Counts arguments, not keys: a message with two texts adds two. The 64, 46 and 2 expected
    // below make 112 arguments spread over those 90 keys.
    for (const MessageArgSpec& arg : info.args) ++perType[arg.type];
  }
  EXPECT_EQ(messageKeys().size(), 572u);
  // The set drops duplicates, so a key listed twice makes this smaller than the size above.
  EXPECT_EQ(unique.size(), 572u);
  EXPECT_EQ(getters, 482u);
  // The constant is compared with the same number as the getters counted in the loop, so the two
  // can't drift apart.
  EXPECT_EQ(kMessageGetterCount, 482u);
  // Compares whole maps, so an area that has lost all its keys fails as well.
  EXPECT_EQ(perArea, expected);
  EXPECT_EQ(perType[MessageArgType::text], 64);
  EXPECT_EQ(perType[MessageArgType::wholeNumber], 46);
  EXPECT_EQ(perType[MessageArgType::decimalNumber], 2);
}

// Reduces the address set at build time to its bare host, the part that the engine question shows
// to the user.
std::string siteHost() {
  std::string url = TAVERO_SITE_HOST_URL;
  const std::size_t scheme = url.find("://");
  // The scheme must go first, since the cut below stops at the first colon and would otherwise
  // keep just the scheme's name. An address without a scheme is used from its start.
  if (scheme != std::string::npos) url = url.substr(scheme + 3);
  // Cuts off a port or a path. With neither, find_first_of gives npos and substr keeps the whole
  // rest.
  return url.substr(0, url.find_first_of(":/"));
}

// Each row holds a call's name for the trace, its result and the expected text. The results are
// rendered while the array is built, and the loop then compares them without stopping, so one run
// reports all wrong texts.
TEST(EnglishTexts, EdgeCases) {
  const AppLocalizations& en = kEn;
  struct Row {
    std::string name;
    std::string actual;
    std::string expected;
  };
  // Some rows come in pairs that show a rule. 12500 is plain in homeChannelCount but grouped in
  // homeLoadChannels. 1.25 must become 1.3, although it is an exact half that rounding to even
  // would turn into 1.2. An unknown signal level reads like level 1. In playerSignalDetail the
  // levels 5 and 1 have fixed texts whatever the count, while 3 and 4 depend on it.
  const Row rows[] = {
      {"homeChannelCount(0)", en.homeChannelCount(0), "0 channels"},
      {"homeChannelCount(1)", en.homeChannelCount(1), "1 channel"},
      {"homeChannelCount(2)", en.homeChannelCount(2), "2 channels"},
      {"homeChannelCount(12500)", en.homeChannelCount(12500), "12500 channels"},
      {"homeLoadChannels(12500)", en.homeLoadChannels(12500), "Channels found: 12,500"},
      {"homeLoadChannels(999)", en.homeLoadChannels(999), "Channels found: 999"},
      {"homeRuntimeHoursMinutes(1, 35)", en.homeRuntimeHoursMinutes(1, 35), "1 h 35 min"},
      {"playerSignalBuffer(3)", en.playerSignalBuffer(3), "Buffer: 3.0 s"},
      {"playerSignalTuning(1.25)", en.playerSignalTuning(1.25), "Auto adjustment: waits 1.3 s after an interruption"},
      {"playerSignalLabel(5)", en.playerSignalLabel("5"), "Excellent signal"},
      {"playerSignalLabel(2)", en.playerSignalLabel("2"), "Unstable signal"},
      {"playerSignalLabel(1)", en.playerSignalLabel("1"), "Weak signal"},
      {"playerSignalLabel(x)", en.playerSignalLabel("x"), "Weak signal"},
      {"playerSignalDetail(5, 3)", en.playerSignalDetail("5", 3), "stable stream"},
      {"playerSignalDetail(1, 3)", en.playerSignalDetail("1", 3), "the stream keeps cutting out"},
      {"playerSignalDetail(3, 0)", en.playerSignalDetail("3", 0), "playback is choppy"},
      {"playerSignalDetail(3, 1)", en.playerSignalDetail("3", 1), "1 interruption in the last minute"},
      {"playerSignalDetail(4, 2)", en.playerSignalDetail("4", 2), "2 interruptions in the last minute"},
      {"playerSignalSummary", en.playerSignalSummary("Fair signal", "playback is choppy"),
       "Fair signal · playback is choppy"},
      {"playerReconnecting(1, 4)", en.playerReconnecting(1, 4), "Reconnecting… attempt 1 of 4"},
      {"errorLoadHttpStatus(0)", en.errorLoadHttpStatus(0),
       "The server responded with error 0. Check the address and your login details."},
      {"downloadFailureHttp(404)", en.downloadFailureHttp(404), "The server rejected the download (error 404)."},
      {"settingsUpdatesDownloading(0)", en.settingsUpdatesDownloading(0), "Downloading the update… 0%"},
      {"settingsUpdatesDownloading(100)", en.settingsUpdatesDownloading(100), "Downloading the update… 100%"},
      {"guideHoursOption(24)", en.guideHoursOption(24), "24h"},
      {"guideTimeRange", en.guideTimeRange("20:00", "21:30"), "20:00 – 21:30"},
      {"accountDevicesTitle(2, 5)", en.accountDevicesTitle(2, 5), "Devices (2 of 5)"},
      {"readerResendIn(0:07)", en.readerResendIn("0:07"), "Resend in 0:07"},
      {"pinWrongAttempts(1)", en.pinWrongAttempts(1), "Wrong PIN. 1 attempt left before you have to wait."},
      {"pinWrongAttempts(4)", en.pinWrongAttempts(4), "Wrong PIN. 4 attempts left before you have to wait."},
      {"upNextSeriesSeasonsEpisodes(1, 1)", en.upNextSeriesSeasonsEpisodes(1, 1), "1 season · 1 episode"},
      {"upNextSeriesSeasonsEpisodes(3, 30)", en.upNextSeriesSeasonsEpisodes(3, 30), "3 seasons · 30 episodes"},
      {"libraryRemainingMinutes(1)", en.libraryRemainingMinutes(1), "1 min left"},
      {"libraryWatchedCount(0)", en.libraryWatchedCount(0), "0 watched"},
      {"librarySeriesCount(1)", en.librarySeriesCount(1), "1 series"},
      {"libraryHistoryEntrySeen", en.libraryHistoryEntrySeen("Movie", "Today, 20:15", "Watched"),
       "Movie · Today, 20:15 · Watched"},
      {"commonSeasonEpisode(2, 7)", en.commonSeasonEpisode(2, 7), "Season 2 · Episode 7"},
      {"languageName(en)", en.languageName("en"), "English"},
      {"languageName(mk)", en.languageName("mk"), "Macedonian"},
      // Not a two-lower-case-letter code of the list: shown unchanged.
      {"languageName(eng)", en.languageName("eng"), "eng"},
      {"languageName(EN)", en.languageName("EN"), "EN"},
      {"languageName(und)", en.languageName("und"), "und"},
      {"languageName()", en.languageName(""), ""},
      // Names go in unchanged: quotes, markup, placeholders of their own.
      {"settingsPlaylistRemoveMessage", en.settingsPlaylistRemoveMessage("“A” \"B\" %1 {x} <b>y</b>"),
       "““A” \"B\" %1 {x} <b>y</b>” will be removed from this device. Your provider isn’t affected."},
      {"tvListsAdded(empty)", en.tvListsAdded(""), "Added “”."},
      {"downloadEngineAsk", en.downloadEngineAsk("48 MB"),
       "Converting needs a component (FFmpeg, 48 MB) downloaded from " + siteHost() +
           ". Its signature is verified before it is used, and it is only installed on this "
           "computer. Download it now?"},
      // Stored exactly: typographic apostrophes, straight ones, line breaks.
      {"homeLoadFailed", std::string(en.homeLoadFailed()), "Couldn’t load the playlist."},
      {"downloadConvertFailed", std::string(en.downloadConvertFailed()),
       "Couldn't convert: the original file was kept."},
      {"homeCompleteListBody", en.homeCompleteListBody("Mi lista"),
       "The link for “Mi lista” returns a basic playlist, without categories, logos or a TV guide. "
       "To show them, Tavero.TV can request the full playlist by adding type=m3u_plus to the link."
       "\n\nIt’s the same server and the same credentials; only the playlist format changes."},
      // The player's up-next countdown runs 30 s; the setting says so.
      {"settingsAutoplayDescription", std::string(en.settingsAutoplayDescription()),
       "When an episode or a movie ends, the next one starts on its own after 30 seconds. You can "
       "always cancel it."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.actual, r.expected);
  }
}

// Arguments for rendering any key: distinct text per argument, a whole
// number, a decimal.
std::vector<std::string> sentinelTexts(const MessageKeyInfo& info) {
  std::vector<std::string> texts;
  // The argument's name makes each text distinct, so a swapped or lost argument can be told from
  // the others. Number arguments get an entry too, which keeps the positions equal to those in
  // info.args. The marks are not braces, because the rendering test takes any brace as a leftover
  // placeholder.
  for (const MessageArgSpec& arg : info.args) texts.push_back("«" + std::string(arg.name) + "»");
  return texts;
}

// `texts` needs an entry for each argument of the key, as sentinelTexts makes them. The result
// holds views into these strings, so `texts` must outlive it and must not be changed meanwhile.
std::vector<MessageArg> argsFor(const MessageKeyInfo& info, const std::vector<std::string>& texts, std::int64_t count) {
  std::vector<MessageArg> args;
  for (std::size_t i = 0; i < info.args.size(); ++i) {
    const MessageArgSpec& spec = info.args[i];
    switch (spec.type) {
      case MessageArgType::text:
        args.push_back({spec.name, std::string_view(texts[i])});
        break;
      case MessageArgType::wholeNumber:
        // All whole-number arguments of a message receive the same count, so one value drives each
        // plural in it.
        args.push_back({spec.name, count});
        break;
      case MessageArgType::decimalNumber:
        args.push_back({spec.name, 2.5});
        break;
    }
  }
  return args;
}

// Uses English as the measure of what a message must show, and the counts to reach the different
// plural forms of each language.
TEST(MessageTables, EveryKeyOfEveryTableRendersCleanly) {
  // Chosen for languages with more than two forms. Russian treats 1 and 21 alike, 2, 3 and 22
  // alike, and 5 and 11 alike. Arabic has forms of its own for 0, 1 and 2, and separates 3, 11 and
  // 100. A million has its own category in some Romance languages.
  const std::int64_t counts[] = {0, 1, 2, 3, 5, 11, 21, 22, 100, 103, 1000000};
  for (AppLanguage language : kAppLanguages) {
    const AppLocalizations l10n = lookupAppLocalizations(language);
    SCOPED_TRACE(std::string(l10n.localeName()));
    const std::span<const MessageKeyInfo> keys = messageKeys();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      SCOPED_TRACE(std::string(keys[k].key));
      // Kept in a variable because the arguments made from it below only point into it.
      const std::vector<std::string> texts = sentinelTexts(keys[k]);
      for (std::int64_t count : counts) {
        const std::string out = l10n.message(k, argsFor(keys[k], texts, count));
        // Rendered with the same count, since English itself may drop an argument in some of its
        // forms.
        const std::string english = kEn.message(k, argsFor(keys[k], texts, count));
        EXPECT_FALSE(out.empty());
        // A brace in the output means a placeholder that was not filled or a pattern that was not
        // understood. The arguments contain none, so it can only come from the table.
        EXPECT_EQ(out.find_first_of("{}"), std::string::npos) << out;
        // A text argument English shows is shown in every language.
        for (const std::string& text : texts) {
          // The text of a number argument is never passed on, so it doesn't appear in the English
          // output and is skipped here.
          if (english.find(text) != std::string::npos) {
            EXPECT_NE(out.find(text), std::string::npos) << out;
          }
        }
        // Without arguments the count changes nothing, so one round is enough. The general call
        // and the direct access to the text must agree.
        if (keys[k].args.empty()) {
          EXPECT_EQ(out, l10n.text(k));
          break;
        }
      }
    }
  }
}

// Languages whose own texts are compiled in. Each translation adds its code
// here; every language is complete once this lists all eleven.
TEST(MessageTables, CompleteLanguagesAndTheFallbackOfTheOthers) {
  // Collected in the order of kAppLanguages, and the comparison at the end depends on that order.
  std::vector<std::string> complete;
  for (AppLanguage language : kAppLanguages) {
    const AppLocalizations l10n = lookupAppLocalizations(language);
    SCOPED_TRACE(std::string(l10n.localeName()));
    EXPECT_EQ(l10n.language(), language);
    // The table must name itself with the code of the requested language, even when the texts it
    // shows are English.
    EXPECT_EQ(l10n.localeName(), languageCode(language));
    if (l10n.hasOwnTexts()) {
      complete.emplace_back(l10n.localeName());
      continue;
    }
    // A language without its texts shows English, with English rules: a
    // Russian count of 21 must not take a "one" form it never wrote.
    for (std::size_t k = 0; k < kMessageKeyCount; ++k) EXPECT_EQ(l10n.text(k), kEn.text(k));
    EXPECT_EQ(l10n.homeChannelCount(21), "21 channels");
    EXPECT_EQ(l10n.homeLoadChannels(12500), "Channels found: 12,500");
  }
  std::string listed;
  for (const std::string& code : complete) listed += code + " ";
  // Printed on success too, so the test log shows which languages have their own texts.
  std::printf("complete languages: %s\n", listed.c_str());
  EXPECT_EQ(complete, (std::vector<std::string>{"ar", "de", "en", "es", "fr", "it", "nl", "pl", "pt", "ru", "tr"}));
}

// Some texts appear in two places of the interface under different keys. This keeps each pair
// equal, so a translator who changes one has to change the other.
TEST(MessageTables, TextsEqualWhereTheyMustInEveryLanguage) {
  using Getter = std::function<std::string(const AppLocalizations&)>;
  struct Row {
    std::string name;
    Getter a;
    Getter b;
  };
  // Wraps a getter without arguments so that it fits the Getter type, and copies its view into a
  // string so both sides compare as strings. The pointer is captured by value, since the parameter
  // is gone when the lambda runs. Messages that take arguments don't match this signature and are
  // written as lambdas in the rows.
  auto g = [](std::string_view (AppLocalizations::*getter)() const noexcept) {
    return [getter](const AppLocalizations& l) { return std::string((l.*getter)()); };
  };
  const Row rows[] = {
      {"settingsTitle", g(&AppLocalizations::settingsTitle), g(&AppLocalizations::homeSettingsTooltip)},
      {"settingsPlaybackTitle", g(&AppLocalizations::settingsPlaybackTitle),
       g(&AppLocalizations::settingsSectionPlayback)},
      {"settingsParentalTitle", g(&AppLocalizations::settingsParentalTitle),
       g(&AppLocalizations::settingsSectionParental)},
      {"settingsPinChangeTitle", g(&AppLocalizations::settingsPinChangeTitle),
       g(&AppLocalizations::settingsParentalChangePin)},
      {"downloadStart", g(&AppLocalizations::downloadStart), g(&AppLocalizations::settingsUpdatesDownload)},
      {"playerDetachedTitle", g(&AppLocalizations::playerDetachedTitle), g(&AppLocalizations::libraryInOtherWindow)},
      {"upNextHide", g(&AppLocalizations::upNextHide), g(&AppLocalizations::addSourcePasswordHide)},
      {"statsAspectRatio", g(&AppLocalizations::statsAspectRatio), g(&AppLocalizations::playerFitTooltip)},
      {"tvListsNewCode", g(&AppLocalizations::tvListsNewCode), g(&AppLocalizations::accountTvNewCode)},
      // Joins written the same way in every language.
      {"trackLanguageAndTitle", [](const AppLocalizations& l) { return l.trackLanguageAndTitle("A", "B"); },
       [](const AppLocalizations&) { return std::string("A · B"); }},
      {"trackWithLayout", [](const AppLocalizations& l) { return l.trackWithLayout("A", "5.1"); },
       [](const AppLocalizations&) { return std::string("A · 5.1"); }},
      {"playerSignalSummary", [](const AppLocalizations& l) { return l.playerSignalSummary("A", "B"); },
       [](const AppLocalizations&) { return std::string("A · B"); }},
      {"libraryHistoryEntry", [](const AppLocalizations& l) { return l.libraryHistoryEntry("A", "B"); },
       [](const AppLocalizations&) { return std::string("A · B"); }},
      {"libraryHistoryEntrySeen", [](const AppLocalizations& l) { return l.libraryHistoryEntrySeen("A", "B", "C"); },
       [](const AppLocalizations&) { return std::string("A · B · C"); }},
  };
  for (AppLanguage language : kAppLanguages) {
    const AppLocalizations l10n = lookupAppLocalizations(language);
    for (const Row& r : rows) {
      // The same rows run for all languages, so the trace needs both the language and the row's
      // name.
      SCOPED_TRACE(std::string(l10n.localeName()) + " " + r.name);
      EXPECT_EQ(r.a(l10n), r.b(l10n));
    }
  }
}

// `text` with its first letter in upper case, in any script ("árabe" gives
// "Árabe", "английский" gives "Английский").
std::string capitaliseFirst(const std::string& text) {
  // Goes through QString because a letter outside ASCII takes several bytes in UTF-8, and changing
  // the first byte alone would break it. In UTF-16 the letters of these names are single units.
  QString q = QString::fromStdString(text);
  // An empty text has no first letter and comes back empty. toUpper follows no locale, so "i"
  // becomes "I" even for Turkish.
  if (!q.isEmpty()) q[0] = q[0].toUpper();
  return q.toStdString();
}

// The names of the 41 content languages follow ICU's names in each language
// that has its texts (first letter as in a menu entry). On a mismatch the
// message gives ICU's whole select text to paste.
TEST(MessageTables, LanguageNamesMatchIcu) {
  // The codes are the select cases of the English text.
  std::vector<std::string> codes;
  // The raw text of the first key, with its select cases still in it.
  const std::string_view english = kEn.text(0);
  // The line above relies on the key's position. If another key moved to the front, the scan below
  // would read the wrong text.
  ASSERT_EQ(messageKeys()[0].key, "languageName");
  // Written as a sum so that a text shorter than three characters ends the loop at once;
  // subtracting from the unsigned size would wrap round.
  for (std::size_t i = 0; i + 2 < english.size(); ++i) {
    // A code is two lower-case letters directly before a brace and after a space. " en{English}"
    // gives "en", while "other{" gives nothing, because the letter before its "er" is an "h".
    if (english[i + 2] == '{' && english[i] >= 'a' && english[i] <= 'z' && english[i + 1] >= 'a' &&
        english[i + 1] <= 'z' && (i == 0 || english[i - 1] == ' ')) {
      codes.emplace_back(english.substr(i, 2));
    }
  }
  // Stops if the scan found too few or too many codes, since the loop below would then compare an
  // incomplete or wrong list.
  ASSERT_EQ(codes.size(), 41u);
  for (AppLanguage language : kAppLanguages) {
    const AppLocalizations l10n = lookupAppLocalizations(language);
    // Such a language shows the English names, which ICU's names in that language could not match.
    if (!l10n.hasOwnTexts()) continue;
    SCOPED_TRACE(std::string(l10n.localeName()));
    // Grows into a complete select text while the codes are compared, and is shown only if a name
    // differs.
    std::string icuSelect = "{code, select,";
    int mismatches = 0;
    for (const std::string& code : codes) {
      std::string icu = icuLanguageName(code, language);
      // Stops with the code that ICU has no name for, before an empty entry gets into the text to
      // paste.
      ASSERT_FALSE(icu.empty()) << code;
      icu = capitaliseFirst(icu);
      icuSelect += " " + code + "{" + icu + "}";
      const std::string ours = l10n.languageName(code);
      const std::string ourCapitalised = capitaliseFirst(ours);
      // Both sides have their first letter raised, so a table may write a name in either case.
      // Differences further on in the word still count.
      if (ourCapitalised != icu && ourCapitalised != icuLanguageName(code, language)) {
        ++mismatches;
        // Reports each wrong name and goes on, so that icuSelect holds all codes by the time it is
        // printed.
        ADD_FAILURE() << code << ": " << ours << " (ICU: " << icu << ")";
      }
    }
    // The closing part adds the case for unknown codes, which shows the code itself, and the last
    // brace ends the select.
    EXPECT_EQ(mismatches, 0) << icuSelect << " other{{code}}}";
  }
}

// The rows show that the language part alone decides: "pt" with region BR and "ru" with a script
// find their tables, and "AR" in upper case finds Arabic.
TEST(Lookup, LanguageDecidesAndUnsupportedLanguagesFail) {
  struct Row {
    LocaleId locale;
    std::string expected;  // a code, or "error"
  };
  const Row rows[] = {
      {{"pt", "", "BR"}, "pt"},  {{"ru", "Cyrl", ""}, "ru"}, {{"en", "", "GB"}, "en"},    {{"AR", "", ""}, "ar"},
      {{"iw", "", ""}, "error"}, {{"ja", "", ""}, "error"},  {{"xx", "", "YY"}, "error"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.locale.tag());
    // isSupported and the lookup must agree, so a caller can ask first and then look up without an
    // exception.
    EXPECT_EQ(isSupported(r.locale), r.expected != "error");
    try {
      // Also covers a lookup that wrongly succeeds: the name of a real table never equals "error",
      // so the row fails without a separate check.
      EXPECT_EQ(lookupAppLocalizations(r.locale).localeName(), r.expected);
    } catch (const UnsupportedLocaleError& e) {
      EXPECT_EQ(r.expected, "error");
      // The exception must name the rejected locale by its full tag in quotation marks, not just
      // by its language.
      EXPECT_NE(std::string(e.what()).find("\"" + r.locale.tag() + "\""), std::string::npos) << e.what();
    }
  }
}

// The remembered locale is shared by the whole process. Setting it twice shows that currentL10n
// follows each change and does not hold on to the table of its first call. German stays set
// afterwards.
TEST(Lookup, CurrentTableFollowsTheRememberedLocale) {
  setCurrentLocale(AppLanguage::tr);
  EXPECT_EQ(currentL10n().localeName(), "tr");
  setCurrentLocale(AppLanguage::de);
  EXPECT_EQ(currentL10n().localeName(), "de");
}

TEST(CoreLabels, VideoFitEpisodeAndUpNext) {
  using labels::VideoFit;
  // Matched by position with the labels and descriptions in `expected`, so both arrays must keep
  // the same order and length.
  const VideoFit fits[] = {VideoFit::original, VideoFit::wide, VideoFit::standard, VideoFit::zoom, VideoFit::stretch};
  const std::string expected[][2] = {{"Original", "Keeps the video’s aspect ratio"},
                                     {"Wide 16:9", "Stretches the picture to 16:9"},
                                     {"Classic 4:3", "Brings the picture back to 4:3"},
                                     {"Zoom", "Fills the screen without distortion; crops the edges"},
                                     {"Stretch", "Fills the screen by distorting the picture"}};
  for (std::size_t i = 0; i < std::size(fits); ++i) {
    EXPECT_EQ(videoFitLabel(fits[i], kEn), expected[i][0]);
    EXPECT_EQ(videoFitDescription(fits[i], kEn), expected[i][1]);
  }

  // Without a season the episode stands alone, with no separator and no placeholder for the
  // missing part.
  EXPECT_EQ(episodePositionLabel({std::nullopt, 7}, kEn), "Episode 7");
  EXPECT_EQ(episodePositionLabel({2, 7}, kEn), "Season 2 · Episode 7");

  struct UpNextRow {
    bool isSeries;
    const char* detail;  // null: none
    int seasons;
    int episodes;
    const char* expected;  // null: no detail line
  };
  // A film shows its detail as it is, or has no line at all. A series shows its number of episodes
  // and adds the seasons only from two upwards: 1 season with 10 episodes reads "10 episodes", 2
  // with 20 reads "2 seasons · 20 episodes".
  const UpNextRow upNext[] = {
      {false, nullptr, 0, 0, nullptr},
      {false, "Acción", 0, 0, "Acción"},
      {true, nullptr, 1, 10, "10 episodes"},
      {true, nullptr, 0, 1, "1 episode"},
      {true, nullptr, 2, 20, "2 seasons · 20 episodes"},
      {true, nullptr, 3, 30, "3 seasons · 30 episodes"},
  };
  for (const UpNextRow& r : upNext) {
    labels::UpNextSuggestionInfo suggestion;
    suggestion.isSeries = r.isSeries;
    // A string can't be made from a null pointer, so the field keeps its default, which stands for
    // no detail.
    if (r.detail != nullptr) suggestion.detail = r.detail;
    suggestion.seasonCount = r.seasons;
    suggestion.episodeCount = r.episodes;
    const std::optional<std::string> label = upNextSuggestionDetailLabel(suggestion, kEn);
    SCOPED_TRACE(r.expected != nullptr ? r.expected : "(none)");
    // No detail has to be a missing value, not an empty string. Stopping here keeps the comparison
    // below from meeting a label where the expected text is null.
    ASSERT_EQ(label.has_value(), r.expected != nullptr);
    if (label) {
      EXPECT_EQ(*label, r.expected);
    }
  }
}

// A label is put together from the language's name, the title and the channel layout, in this
// order and joined by " · ". The track's number serves as a name only when both language and title
// are missing.
TEST(CoreLabels, TrackLabels) {
  using labels::ChannelLayout;
  using labels::TrackDescription;
  struct Row {
    TrackDescription track;
    std::string expected;
  };
  // The title is dropped only if it equals the language's name as shown in the interface.
  // "ENGLISH" is, but "Русский" stays beside "Russian". "eng" is not a listed code and is shown
  // unchanged, so the title "English" differs from it and is kept.
  const Row rows[] = {
      {{std::nullopt, std::nullopt, std::nullopt, 3}, "Track 3"},
      {{std::nullopt, std::nullopt, ChannelLayout::mono, 3}, "Track 3 · mono"},
      {{std::nullopt, "Director's commentary", std::nullopt, 2}, "Director's commentary"},
      // The title equals the language name ignoring case: the name alone.
      {{"en", "English", std::nullopt, 1}, "English"},
      {{"en", "ENGLISH", std::nullopt, 1}, "English"},
      {{"en", "English SDH", std::nullopt, 1}, "English · English SDH"},
      {{"ru", "Русский", std::nullopt, 1}, "Russian · Русский"},
      {{"eng", std::nullopt, std::nullopt, 1}, "eng"},
      {{"eng", "English", std::nullopt, 1}, "eng · English"},
      {{"es", std::nullopt, ChannelLayout::surround51, 1}, "Spanish · 5.1"},
      {{"es", "Latino", ChannelLayout::surround71, 1}, "Spanish · Latino · 7.1"},
      {{"de", std::nullopt, ChannelLayout::mono, 1}, "German · mono"},
      {{"fr", std::nullopt, ChannelLayout::surround61, 1}, "French · 6.1"},
      // An empty language or title is no language or title.
      {{"", "", std::nullopt, 4}, "Track 4"},
      {{"", "Audio 2", std::nullopt, 4}, "Audio 2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(trackDescriptionLabel(r.track, kEn), r.expected);
  }
}

}  // namespace
}  // namespace tavero
