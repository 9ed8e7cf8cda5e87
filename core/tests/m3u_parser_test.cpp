/*
 * Feeds short playlist texts to the parser and compares what comes back with expected values
 * written next to each text. Most tests are tables: checkRows parses a row's text, describeAll
 * turns every entry into one line of text, and the lines must match in content, number and order.
 * Each table text is then parsed again in tiny parts on several threads and must give the same
 * result. The remaining tests look at what those lines cannot show: header attributes and guide
 * URLs, calls to a refiner, storage shared between entries, and the time taken by very long lines.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "m3u/m3u_parser.h"

namespace tavero {
namespace {

// One line per entry with every field, "-" for an absent one, so a table row
// states the whole parse.
std::string describe(const Channel& c) {
  // Quotes mark a present value, so a present but empty one would show as '' and not pass for an
  // absent "-".
  const auto opt = [](std::optional<std::string_view> v) { return v ? "'" + std::string(*v) + "'" : std::string("-"); };
  std::string s = "'" + std::string(c.name()) + "' " + std::string(c.url());
  s += " id=" + opt(c.tvgId()) + " tvg=" + opt(c.tvgName()) + " logo=" + opt(c.logo()) + " group=" + opt(c.group());
  s += " no=" + (c.number() ? std::to_string(*c.number()) : std::string("-"));
  // The catch-up part is left out when the entry has none, so a row without "cu=" also states that
  // there is no catch-up.
  if (const auto& cu = c.catchup()) {
    s += " cu=" + opt(cu->mode) + "/" + (cu->days ? std::to_string(*cu->days) : std::string("-")) + "/" +
         opt(cu->source);
  }
  // Headers come in the map's order, not the file's: the first row of DirectivesLinesAndEntries
  // sets User-Agent before Referer but expects Referer first.
  for (const auto& [key, value] : c.headers()) s += " " + key + ":" + value;
  return s;
}

// Keeps the playlist's order, so comparing two such lists also finds missing, extra and swapped
// entries.
std::vector<std::string> describeAll(const Playlist& playlist) {
  std::vector<std::string> all;
  for (const auto& c : playlist.channels()) all.push_back(describe(c));
  return all;
}

// One table case. An empty entries list is an expectation too: the text must give no entry at all.
struct Row {
  const char* label;
  std::string text;
  std::vector<std::string> entries;
};

// Uses EXPECT throughout, so one bad row does not hide the rows after it; the trace names the row
// that failed.
void checkRows(const std::vector<Row>& rows) {
  const M3uParser parser;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(describeAll(parser.parse(row.text)), row.entries);
    // Read in parts of a byte or more on several threads, the text gives
    // the same entries.
    for (const unsigned threads : {2u, 3u, 64u}) {
      // A least part size of one byte forces splits even in these short texts, where the default
      // split would not make any.
      EXPECT_EQ(describeAll(parser.parse(row.text, nullptr, M3uParser::Split{threads, 1})), row.entries) << threads;
    }
  }
}

// The first comma outside quotes separates attributes from title, so "Film, Part 2" keeps its own
// comma and the comma in "A,B" is no separator. In the row with text between attributes, the comma
// after "more" ends them, which is why tvg-name="n",T becomes the title and tvg-name stays absent.
// With a quote left open every later comma would count as quoted, so the last comma is taken
// instead.
TEST(M3uParser, ReadsExtinfAttributesAndTitle) {
  // The duration rows show where a name may start. After "-1" the name tvg-id begins at once and
  // is read. In "1." the dot has no digits, so it stays with the name, and ".tvg-id" is not
  // tvg-id. A number after the duration, as in "1.5tvg-id", is simply part of a name nobody looks
  // up.
  checkRows({
      {"full m3u_plus entry",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.b\" tvg-name=\"News HD\" tvg-logo=\"http://l/n.png\" group-title=\"News\","
       "News HD\nhttp://h/live/u/p/1.ts\n",
       {"'News HD' http://h/live/u/p/1.ts id='a.b' tvg='News HD' logo='http://l/n.png' group='News' no=-"}},
      {"comma inside a quoted value, commas in the title",
       "#EXTINF:-1 group-title=\"A,B\",Film, Part 2\nhttp://f\n",
       {"'Film, Part 2' http://f id=- tvg=- logo=- group='A,B' no=-"}},
      {"unbalanced quote: the last comma separates, the open attribute is not read",
       "#EXTINF:-1 tvg-id=\"x\" group-title=\"News,The Title\nhttp://u\n",
       {"'The Title' http://u id='x' tvg=- logo=- group=- no=-"}},
      {"empty title takes tvg-name",
       "#EXTINF:-1 tvg-name=\" Guide \",  \nhttp://u\n",
       {"'Guide' http://u id=- tvg='Guide' logo=- group=- no=-"}},
      {"empty title without tvg-name takes the URL",
       "#EXTINF:-1,\nhttp://u\n",
       {"'http://u' http://u id=- tvg=- logo=- group=- no=-"}},
      {"no comma: no title",
       "#EXTINF:-1 tvg-name=\"N\"\nhttp://u\n",
       {"'N' http://u id=- tvg='N' logo=- group=- no=-"}},
      {"names ignore case, values keep case and inner spaces, blanks are absent",
       "#EXTINF:-1 TVG-LOGO=\"http://L/A B.png\" Tvg-Id=\"  \" GROUP-TITLE=\" Mixed  Case \",T\nhttp://u\n",
       {"'T' http://u id=- tvg=- logo='http://L/A B.png' group='Mixed  Case' no=-"}},
      {"later duplicate wins; unquoted and nameless values are not read",
       "#EXTINF:-1 tvg-id=\"one\" tvg-id=\"two\" tvg-logo=bare =\"x\" group-title='s',T\nhttp://u\n",
       {"'T' http://u id='two' tvg=- logo=- group=- no=-"}},
      {"text between attributes is skipped",
       "#EXTINF:-1 junk tvg-id=\"i\" \"q\" more, tvg-name=\"n\",T\nhttp://u\n",
       {"'tvg-name=\"n\",T' http://u id='i' tvg=- logo=- group=- no=-"}},
      {"the duration is no attribute name",
       "#EXTINF:10=\"x\" 1.5tvg-id=\"y\",T\nhttp://u\n",
       {"'T' http://u id=- tvg=- logo=- group=- no=-"}},
      {"a name right after the duration starts after it",
       "#EXTINF:-1tvg-id=\"y\",T\nhttp://u\n",
       {"'T' http://u id='y' tvg=- logo=- group=- no=-"}},
      {"a dot without digits ends the duration",
       "#EXTINF:1.tvg-id=\"y\",T\nhttp://u\n",
       {"'T' http://u id=- tvg=- logo=- group=- no=-"}},
      {"no duration", "#EXTINF:tvg-id=\"i\",T\nhttp://u\n", {"'T' http://u id='i' tvg=- logo=- group=- no=-"}},
      {"name chars include dots and underscores",
       "#EXTINF:-1 x.y_z-1=\"v\" tvg-chno=\"7\",T\nhttp://u\n",
       {"'T' http://u id=- tvg=- logo=- group=- no=7"}},
      {"title keeps non-Latin text",
       "#EXTINF:-1,\xD8\xA7\xD9\x84\xD8\xAC\xD8\xB2\xD9\x8A\xD8\xB1\xD8\xA9 \xE2\x80\x94 HD\nhttp://u\n",
       {"'\xD8\xA7\xD9\x84\xD8\xAC\xD8\xB2\xD9\x8A\xD8\xB1\xD8\xA9 \xE2\x80\x94 HD' http://u id=- tvg=- logo=- "
        "group=- no=-"}},
  });
}

// Presence decides before value does: a tvg-chno that is empty or no number still keeps
// channel-number from being read. A group-title is different, since a blank one lets EXTGRP
// through.
TEST(M3uParser, GroupsNumbersAndCatchup) {
  // Numbers must fit a signed 64-bit integer: 9223372036854775808 is one too large and leaves the
  // number absent, while the same digits with a minus are the smallest value and are kept. Blanks
  // around a number, a plus sign and leading zeros are accepted, so " +12 " gives 12 and "-0042"
  // gives -42. Catch-up needs one usable attribute: "7d" is no number and "  " is blank, so both
  // entries have none, but -2 days is kept as it stands.
  checkRows({
      {"EXTGRP only without a non-blank group-title",
       "#EXTGRP:Fallback\n#EXTINF:-1 group-title=\" \",A\nhttp://a\n"
       "#EXTINF:-1 group-title=\"Own\",B\n#EXTGRP: Ignored \nhttp://b\n"
       "#EXTGRP:  Alone  \nhttp://c\n",
       {"'A' http://a id=- tvg=- logo=- group='Fallback' no=-", "'B' http://b id=- tvg=- logo=- group='Own' no=-",
        "'http://c' http://c id=- tvg=- logo=- group='Alone' no=-"}},
      {"tvg-chno wins over channel-number even when not a number",
       "#EXTINF:-1 tvg-chno=\"x1\" channel-number=\"5\",A\nhttp://a\n"
       "#EXTINF:-1 channel-number=\" +12 \",B\nhttp://b\n"
       "#EXTINF:-1 tvg-chno=\"\" channel-number=\"5\",C\nhttp://c\n"
       "#EXTINF:-1 tvg-chno=\"-0042\",D\nhttp://d\n"
       "#EXTINF:-1 tvg-chno=\"9223372036854775808\",E\nhttp://e\n"
       "#EXTINF:-1 tvg-chno=\"-9223372036854775808\",F\nhttp://f\n"
       "#EXTINF:-1 tvg-chno=\"0x10\",G\nhttp://g\n",
       {"'A' http://a id=- tvg=- logo=- group=- no=-", "'B' http://b id=- tvg=- logo=- group=- no=12",
        "'C' http://c id=- tvg=- logo=- group=- no=-", "'D' http://d id=- tvg=- logo=- group=- no=-42",
        "'E' http://e id=- tvg=- logo=- group=- no=-", "'F' http://f id=- tvg=- logo=- group=- no=-9223372036854775808",
        "'G' http://g id=- tvg=- logo=- group=- no=-"}},
      {"catch-up only when one of its attributes is present",
       "#EXTINF:-1 catchup=\"default\" catchup-days=\" 7 \" catchup-source=\"?utc={utc}\",A\nhttp://a\n"
       "#EXTINF:-1 catchup-days=\"7d\",B\nhttp://b\n"
       "#EXTINF:-1 catchup-days=\"-2\",C\nhttp://c\n"
       "#EXTINF:-1 catchup=\"  \",D\nhttp://d\n",
       {"'A' http://a id=- tvg=- logo=- group=- no=- cu='default'/7/'?utc={utc}'",
        "'B' http://b id=- tvg=- logo=- group=- no=-", "'C' http://c id=- tvg=- logo=- group=- no=- cu=-/-2/-",
        "'D' http://d id=- tvg=- logo=- group=- no=-"}},
  });
}

// An option is split at its first "=", so http-user-agent=Two=2 sets "Two=2". One without a value,
// or with a blank one, leaves the earlier value alone, and the spelling http-referer sets nothing.
// Once a URL line has closed an entry, its headers are gone for the next one.
TEST(M3uParser, DirectivesLinesAndEntries) {
  // In the row on Unicode white space the literal is broken before the A on purpose: A is a hex
  // digit and would otherwise become part of the escape in front of it. Keep the break when
  // editing such texts.
  checkRows({
      {"VLC options set the two headers",
       "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=Foo/1\n#EXTVLCOPT: HTTP-REFERRER = http://r/ \n"
       "#EXTVLCOPT:http-referer=http://ignored\n#EXTVLCOPT:http-user-agent\n#EXTVLCOPT:http-user-agent=  \n"
       "#EXTVLCOPT:network-caching=1000\nhttp://a\n",
       {"'A' http://a id=- tvg=- logo=- group=- no=- Referer:http://r/ User-Agent:Foo/1"}},
      {"a later option replaces the value; headers belong to one entry",
       "#EXTVLCOPT:http-user-agent=One\n#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=Two=2\nhttp://a\n"
       "#EXTINF:-1,B\nhttp://b\n",
       {"'A' http://a id=- tvg=- logo=- group=- no=- User-Agent:Two=2", "'B' http://b id=- tvg=- logo=- group=- no=-"}},
      {"URL lines without directives are entries named after them",
       "http://a\n  http://b  \n\n#EXTINF:-1,C\nhttp://c\nhttp://d\n",
       {"'http://a' http://a id=- tvg=- logo=- group=- no=-", "'http://b' http://b id=- tvg=- logo=- group=- no=-",
        "'C' http://c id=- tvg=- logo=- group=- no=-", "'http://d' http://d id=- tvg=- logo=- group=- no=-"}},
      {"prefixes compare with case; other comments are skipped",
       "#extinf:-1,Lower\n#EXTINF -1,NoColon\n#EXT-X-VERSION:3\n# comment\n#EXTINF:-1,Real\nrtmp://a b\n",
       {"'Real' rtmp://a b id=- tvg=- logo=- group=- no=-"}},
      {"leading white space before a directive",
       "  \t#EXTINF:-1,Indented\nhttp://a\n",
       {"'Indented' http://a id=- tvg=- logo=- group=- no=-"}},
      {"byte-order mark", "\xEF\xBB\xBF#EXTINF:-1,A\nhttp://a\n", {"'A' http://a id=- tvg=- logo=- group=- no=-"}},
      {"CRLF and CR line ends",
       "#EXTM3U\r\n#EXTINF:-1,A\r\nhttp://a\r\n#EXTINF:-1,B\rhttp://b\r",
       {"'A' http://a id=- tvg=- logo=- group=- no=-", "'B' http://b id=- tvg=- logo=- group=- no=-"}},
      {"Unicode white space is trimmed",
       "\xC2\xA0#EXTINF:-1,\xE3\x80\x80"
       "A\xC2\x85\nhttp://a\xE2\x80\x8A\n",
       {"'A' http://a id=- tvg=- logo=- group=- no=-"}},
      {"last line without a line break", "#EXTINF:-1,A\nhttp://a", {"'A' http://a id=- tvg=- logo=- group=- no=-"}},
      {"a trailing EXTINF adds nothing",
       "#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B\n",
       {"'A' http://a id=- tvg=- logo=- group=- no=-"}},
      {"no URL line", "#EXTM3U\n#EXTINF:-1,A\n#EXTGRP:G\n", {}},
      {"empty text", "", {}},
  });
}

// An entry whose URL never came (commented out, say) must not lend its
// group or its headers to the next channel: those headers would go to that
// channel's own host.
TEST(M3uParser, AnEntryWithoutUrlIsDroppedWholeAtTheNextExtinf) {
  // What decides is whether an EXTINF is already waiting for its URL. If none is, the directives
  // gathered so far stay and join the new entry. If one is, the new EXTINF throws away that entry
  // with all that was gathered, including directives that stood before its own EXTINF. So UA-A,
  // G-A, EXTINF A, EXTINF B and a URL give B without group or headers. Directives after the last
  // EXTINF are kept, as with "Own" in the third row.
  checkRows({
      {"headers of a channel whose address is commented out",
       "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.pt\",Channel A\n#EXTVLCOPT:http-user-agent=UA-A/1.0\n"
       "#EXTVLCOPT:http-referrer=http://a.invalid/\n#http://a.invalid/old.m3u8\n"
       "#EXTINF:-1 tvg-id=\"b.br\",Channel B\nhttp://b.invalid/live.m3u8\n",
       {"'Channel B' http://b.invalid/live.m3u8 id='b.br' tvg=- logo=- group=- no=-"}},
      {"the group of a channel without URL",
       "#EXTINF:-1,Channel A\n#EXTGRP:Sports\n#EXTINF:-1,Channel B\nhttp://b.invalid/1.m3u8\n",
       {"'Channel B' http://b.invalid/1.m3u8 id=- tvg=- logo=- group=- no=-"}},
      {"two EXTINF then a URL: the second entry alone, its own directives kept",
       "#EXTINF:-1 tvg-id=\"first\" group-title=\"G1\",First\n#EXTGRP:G\n#EXTVLCOPT:http-user-agent=UA\n"
       "#EXTINF:-1 tvg-logo=\"l\",Second\n#EXTGRP:Own\n#EXTVLCOPT:http-referrer=http://r/\nhttp://a\n",
       {"'Second' http://a id=- tvg=- logo='l' group='Own' no=- Referer:http://r/"}},
      {"directives before the first EXTINF belong to its entry",
       "#EXTGRP:Sports\n#EXTVLCOPT:http-user-agent=UA/2\n#EXTINF:-1,A\nhttp://a\n"
       "#EXTVLCOPT:http-referrer=http://r/\n#EXTGRP:News\n#EXTINF:-1,B\nhttp://b\n",
       {"'A' http://a id=- tvg=- logo=- group='Sports' no=- User-Agent:UA/2",
        "'B' http://b id=- tvg=- logo=- group='News' no=- Referer:http://r/"}},
      {"directives before a dropped entry's EXTINF go with it",
       "#EXTVLCOPT:http-user-agent=UA-A\n#EXTGRP:G-A\n#EXTINF:-1,A\n#EXTINF:-1,B\nhttp://b\n",
       {"'B' http://b id=- tvg=- logo=- group=- no=-"}},
      {"three EXTINF lines in a row",
       "#EXTINF:-1,A\n#EXTVLCOPT:http-user-agent=UA\n#EXTINF:-1,B\n#EXTGRP:G\n#EXTINF:-1 tvg-id=\"c\",C\nhttp://c\n"
       "#EXTINF:-1,D\nhttp://d\n",
       {"'C' http://c id='c' tvg=- logo=- group=- no=-", "'D' http://d id=- tvg=- logo=- group=- no=-"}},
      {"a URL line without EXTINF after a dropped entry",
       "#EXTINF:-1,A\n#EXTGRP:G\n#EXTINF:-1,B\nhttp://b\n#EXTGRP:Loose\nhttp://c\n",
       {"'B' http://b id=- tvg=- logo=- group=- no=-", "'http://c' http://c id=- tvg=- logo=- group='Loose' no=-"}},
  });
}

// Covers what the entry lines leave out: the attributes of the EXTM3U line and the guide URLs
// taken from them.
TEST(M3uParser, HeaderAttributesAndGuideUrls) {
  struct HeaderRow {
    const char* label;
    std::string text;
    std::vector<std::string> epg;
    StringMap attributes;
  };
  const HeaderRow rows[] = {
      {"url-tvg split at commas, blanks dropped",
       "#EXTM3U url-tvg=\" http://a , ,http://b,\" X-TVG-URL=\"http://c\"",
       {"http://a", "http://b"},
       {{"url-tvg", " http://a , ,http://b,"}, {"x-tvg-url", "http://c"}}},
      {"x-tvg-url without url-tvg", "#EXTM3U x-tvg-url=\"http://c\"", {"http://c"}, {{"x-tvg-url", "http://c"}}},
      {"an empty url-tvg does not fall back",
       "#EXTM3U url-tvg=\"\" x-tvg-url=\"http://c\"",
       {},
       {{"url-tvg", ""}, {"x-tvg-url", "http://c"}}},
      {"a later header replaces the first whole",
       "#EXTM3U url-tvg=\"http://a\" m=\"1\"\n#EXTM3U tvg-shift=\"2\"",
       {},
       {{"tvg-shift", "2"}}},
      {"a bare EXTM3U of joined lists keeps the header read so far",
       "#EXTM3U url-tvg=\"http://a,http://b\" m=\"1\"\n#EXTINF:-1,A\nhttp://a\n#EXTM3U\n#EXTINF:-1,B\nhttp://b\n",
       {"http://a", "http://b"},
       {{"url-tvg", "http://a,http://b"}, {"m", "1"}}},
      {"an EXTM3U with only text that is no attribute keeps it too",
       "#EXTM3U x-tvg-url=\"http://c\"\n#EXTM3U junk url-tvg=bare\n",
       {"http://c"},
       {{"x-tvg-url", "http://c"}}},
      {"an EXTM3U with attributes mid-file replaces the earlier whole",
       "#EXTM3U url-tvg=\"http://a\" m=\"1\"\n#EXTINF:-1,A\nhttp://a\n#EXTM3U x-tvg-url=\"http://c\"\n"
       "#EXTINF:-1,B\nhttp://b\n",
       {"http://c"},
       {{"x-tvg-url", "http://c"}}},
      {"a bare EXTM3U first, attributes later",
       "#EXTM3U\n#EXTINF:-1,A\nhttp://a\n#EXTM3U url-tvg=\"\"\n",
       {},
       {{"url-tvg", ""}}},
      {"no header", "http://a", {}, {}},
  };
  const M3uParser parser;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const Playlist playlist = parser.parse(row.text);
    EXPECT_EQ(playlist.epgUrls(), row.epg);
    EXPECT_EQ(playlist.attributes(), row.attributes);
    // The order comes from a refiner, and none was passed.
    EXPECT_TRUE(playlist.order().empty());
    // These texts are short enough to be read as one part by default, and a parse in one part
    // returns without its catalog. The threaded parses below skip this check, because reading in
    // several parts brings the catalog along.
    EXPECT_FALSE(playlist.hasCatalog());
    for (const unsigned threads : {2u, 3u, 64u}) {
      const Playlist threaded = parser.parse(row.text, nullptr, M3uParser::Split{threads, 1});
      EXPECT_EQ(threaded.epgUrls(), row.epg) << threads;
      EXPECT_EQ(threaded.attributes(), row.attributes) << threads;
    }
  }
}

// Gives chosen URLs a new group and notes every call, so a test can check both the outcome and
// what the parser passed in.
class RecordingRefiner : public CategoryRefiner {
 public:
  // Returning nothing leaves the entry's own group in place. A returned view points into byUrl, so
  // the map must be filled before the parse and left alone while the result is in use.
  std::optional<std::string_view> refine(std::optional<std::string_view> group, std::string_view name,
                                         std::string_view url) override {
    calls.push_back(std::string(group.value_or("<none>")) + "|" + std::string(name) + "|" + std::string(url));
    auto it = byUrl.find(std::string(url));
    if (it == byUrl.end()) return std::nullopt;
    return it->second;
  }
  // The reverse of the order in which the panels first appear in the test's text, so a catalog
  // that merely followed the file would be noticed.
  std::vector<std::string> order() const override { return {"Panel B", "Panel A"}; }

  std::map<std::string, std::string> byUrl;
  std::vector<std::string> calls;
};

TEST(M3uParser, RefinerReplacesGroupsAndGivesTheOrder) {
  RecordingRefiner refiner;
  refiner.byUrl = {{"http://a", "Panel A"}, {"http://c", "Panel B"}};
  const Playlist playlist = M3uParser().parse(
      "#EXTINF:-1 group-title=\"Own\",A\nhttp://a\n#EXTINF:-1 group-title=\"Kept\",B\n  http://b \n"
      "#EXTINF:-1 tvg-name=\"C name\",\nhttp://c\n",
      &refiner);
  EXPECT_EQ(describeAll(playlist),
            (std::vector<std::string>{"'A' http://a id=- tvg=- logo=- group='Panel A' no=-",
                                      "'B' http://b id=- tvg=- logo=- group='Kept' no=-",
                                      "'C name' http://c id=- tvg='C name' logo=- group='Panel B' no=-"}));
  EXPECT_EQ(refiner.calls, (std::vector<std::string>{"Own|A|http://a", "Kept|B|http://b", "<none>|C name|http://c"}));
  EXPECT_EQ(playlist.order(), (std::vector<std::string>{"Panel B", "Panel A"}));
  // Panel A comes first in the file, so finding Panel B here shows that the refiner's order
  // reaches the catalog.
  EXPECT_EQ(playlist.catalog().liveCategories()[0].name, "Panel B");
}

// Long lists repeat the same few groups and headers, so equal ones are kept once. The News entries
// have a Sport entry between them, which shows that sharing does not depend on being neighbours.
TEST(M3uParser, EntriesShareGroupTextsAndHeaderMaps) {
  const Playlist playlist = M3uParser().parse(
      "#EXTINF:-1 group-title=\"News\",A\n#EXTVLCOPT:http-user-agent=UA\nhttp://a\n"
      "#EXTINF:-1 group-title=\"Sport\",B\n#EXTVLCOPT:http-user-agent=UA\nhttp://b\n"
      "#EXTINF:-1 group-title=\"News\",C\nhttp://c\n");
  const auto& c = playlist.channels();
  ASSERT_EQ(c.size(), 3u);
  // Compares the storage and not the text: two separate copies of "News" would fail here.
  EXPECT_TRUE(c[0].sharedGroup().sameStorage(c[2].sharedGroup()));
  EXPECT_EQ(c[0].sharedHeaders(), c[1].sharedHeaders());
  // Entry C has no option lines. It must get the common empty map, and not the headers last used
  // by B.
  EXPECT_EQ(c[2].sharedHeaders(), Channel::emptyHeaders());
}

// No time limit is checked: slow code shows only as a test that hardly ends. The three EXTINF
// lines share a single URL line, so the first two entries are dropped and one channel remains.
TEST(M3uParser, LongLinesParseInLinearTime) {
  // Pathological lines for every scanner: quotes, commas, "=" runs and a
  // multi-megabyte URL. Quadratic work would take minutes here.
  std::string text = "#EXTINF:-1 ";
  // Each piece adds one quote. The number is even, so all quotes are closed and the comma before
  // the T lies outside them.
  for (int i = 0; i < 100000; ++i) text += "a=\"";
  text += ",T\n#EXTINF:-1 ";
  for (int i = 0; i < 100000; ++i) text += "=\"=";
  text += "\n#EXTINF:";
  // A long run of blanks between the colon and the duration, for the code that skips white space
  // there.
  text += std::string(300000, ' ');
  text += "1\nhttp://h/series/u/p/";
  // The third EXTINF has no comma and no tvg-name, so the entry is named after this URL, and code
  // that scans names gets the two million characters as well.
  text += std::string(2000000, '?');
  text += "\n";
  const Playlist playlist = M3uParser().parse(text);
  ASSERT_EQ(playlist.channels().size(), 1u);
  // Asking for the catalog matters as much as the count, since sorting the entry into a kind also
  // has to scan the long URL and name. In spite of /series/ in its path, the entry is expected
  // among the live ones.
  EXPECT_EQ(playlist.catalog().live().size(), 1u);
}

}  // namespace
}  // namespace tavero
