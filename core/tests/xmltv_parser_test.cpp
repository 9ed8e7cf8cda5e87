/*
 * Checks the XMLTV reader from short feeds written as strings to generated ones of several
 * megabytes. Most tests turn the feed into a guide, render that guide as text with describeGuide
 * and compare the text, so an extra line fails as surely as a missing one. The small helpers at
 * the top build filters and programme elements for the tables of rows. parseBytes takes a whole
 * feed at once; the tests about errors, piecewise input and non-guide XML drive a parser object
 * with feed calls followed by finish. The last test leaves feeds aside and checks the time format
 * alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "epg/xmltv_parser.h"
#include "models/channel.h"
#include "support/epg_describe.h"
#include "support/temp_dir.h"
#include "util/instant.h"

namespace tavero {
namespace {

using test::describeGuide;

// No field is set, and an unset field does not restrict. That differs from ids({}), where the set
// is present but empty and therefore nothing is wanted.
EpgFilter everything() { return {}; }

// Assigning the set makes the optional field present even when the set is empty. The parser
// ignores case when it matches, so "bbc1.uk" here finds a channel declared as "BBC1.uk".
EpgFilter ids(std::unordered_set<std::string> set) {
  EpgFilter f;
  f.channelIds = std::move(set);
  return f;
}

// The parser compares these keys with normalised display names, so they must be given in that
// form: "bbcone" finds "BBC One" and "cine" finds "Cine HD".
EpgFilter names(std::unordered_set<std::string> set) {
  EpgFilter f;
  f.channelNames = std::move(set);
  return f;
}

// The rendering has one "ch" line for a channel and one "pr" line for a programme, with start and
// stop in UTC. Optional parts such as d=, c= and i= are left out when the feed gave no usable
// value, so their absence is checked too.
std::string parse(std::string_view xml, const EpgFilter& filter = {}) {
  return describeGuide(XmltvParser::parseBytes(xml, filter));
}

// A programme element of one hour starting at the given hour of 1 May 2024.
std::string prog(std::string_view channel, int hour, std::string_view inner) {
  // The formatted text takes 56 characters plus the terminator for two-digit hours. Hour 1 gives
  // start 01:00 and stop 02:00; keep the hour below 23 so that the stop stays on the same day.
  char times[80];
  std::snprintf(times, sizeof times, R"(start="20240501%02d0000 +0000" stop="20240501%02d0000 +0000")", hour, hour + 1);
  // Channel and inner text go in as raw XML without escaping. Rows rely on this to place markup,
  // CDATA and entities, and a literal ampersand in an id has to be passed as "&amp;".
  return "<programme " + std::string(times) + " channel=\"" + std::string(channel) + "\">" + std::string(inner) +
         "</programme>";
}

// Mixes forms whose results are easy to get wrong: an offset to convert (18:00 +0100 is 17:00
// UTC), times without an offset, a channel id in another case, a blank description, numeric
// character references, and an entity that is not declared here.
const std::string kFeed =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
    "<tv generator-info-name=\"test\">\n"
    "  <channel id=\"BBC1.uk\">\n"
    "    <display-name lang=\"en\">BBC One</display-name>\n"
    "    <display-name> BBC 1 HD </display-name>\n"
    "    <icon src=\"http://logo/bbc1.png\"/>\n"
    "  </channel>\n"
    "  <channel id=\"cine.es\"><display-name>Cine &amp; Más</display-name></channel>\n"
    "  <programme start=\"20240501180000 +0100\" stop=\"20240501190000 +0100\" channel=\"BBC1.uk\">\n"
    "    <title lang=\"en\">News at Six</title>\n"
    "    <desc lang=\"en\"><![CDATA[Headlines <b>&</b> weather]]></desc>\n"
    "    <category lang=\"en\">News</category>\n"
    "    <icon src=\"http://img/news.jpg\"/>\n"
    "  </programme>\n"
    "  <programme start=\"20240501170000 +0000\" stop=\"20240501173000 +0000\" channel=\"bbc1.uk\">\n"
    "    <title>Quiz &#8211; caf&#xE9;</title><desc>  </desc>\n"
    "  </programme>\n"
    "  <programme start=\"20240501200000\" stop=\"20240501220000\" channel=\"cine.es\">"
    "<title>Película</title><desc>Texto&nbsp;libre</desc></programme>\n"
    "</tv>\n";

// Programmes are grouped by channel and keep feed order inside a group, here with two that start
// at the same instant. The blank description leaves no d= part. The undeclared &nbsp; survives as
// written because the DOCTYPE names an external DTD, which might have declared it; a standalone
// document with the same entity is refused in MalformedInputFails.
const std::string kFeedGuide =
    "ch BBC1.uk [BBC One|BBC 1 HD] icon=http://logo/bbc1.png\n"
    "ch cine.es [Cine & Más]\n"
    "pr BBC1.uk 2024-05-01T17:00..2024-05-01T18:00 News at Six d=Headlines <b>&</b> weather c=News "
    "i=http://img/news.jpg\n"
    "pr BBC1.uk 2024-05-01T17:00..2024-05-01T17:30 Quiz – café\n"
    "pr cine.es 2024-05-01T20:00..2024-05-01T22:00 Película d=Texto&nbsp;libre\n";

TEST(XmltvParser, ReadsATypicalFeed) { EXPECT_EQ(parse(kFeed), kFeedGuide); }

// Feeds are read in one pass, so what happens to a programme depends on the channel elements that
// came before it. Several rows differ from their neighbour just in that order or in the filter.
TEST(XmltvParser, EdgeCases) {
  struct Row {
    const char* label;
    std::string xml;
    EpgFilter filter;
    // The complete rendering. An empty string means that neither a channel nor a programme was
    // kept, which is a valid result and not an error.
    std::string expected;
  };
  // Its display name normalises to "bbcone", the key used by the row that filters by name.
  const std::string bbc = R"(<channel id="BBC1.uk"><display-name>BBC One</display-name></channel>)";
  // The window row fills EpgFilter by position: ids, names, from, to. A programme is kept when it
  // stops after from and starts before to. With 02:00 to 03:00, the one ending at 02:00 and the
  // one starting at 03:00 both fall out, and the one that fills the window exactly stays.
  const std::vector<Row> rows = {
      {"programme before its channel: kept only without a channel filter",
       "<tv>" + prog("late", 1, "<title>Early</title>") + R"(<channel id="late"/></tv>)", everything(),
       "ch late []\npr late 2024-05-01T01:00..2024-05-01T02:00 Early\n"},
      {"programme before its channel, filtered",
       "<tv>" + prog("late", 1, "<title>Early</title>") + R"(<channel id="late"/></tv>)", ids({"late"}),
       "ch late []\n"},
      {"a channel declared between its programmes wants the later ones",
       "<tv>" + prog("late", 1, "<title>Early</title>") + R"(<channel id="late"/>)" +
           prog("late", 2, "<title>Later</title>") + "</tv>",
       ids({"late"}), "ch late []\npr late 2024-05-01T02:00..2024-05-01T03:00 Later\n"},
      {"programmes of interleaved channels go to their own lists",
       "<tv>" + prog("a", 1, "<title>A1</title>") + prog("b", 1, "<title>B1</title>") +
           prog("a", 2, "<title>A2</title>") + prog("A", 3, "<title>A3</title>") + prog("b", 2, "<title>B2</title>") +
           "</tv>",
       everything(),
       "pr a 2024-05-01T01:00..2024-05-01T02:00 A1\npr a 2024-05-01T02:00..2024-05-01T03:00 A2\n"
       "pr b 2024-05-01T01:00..2024-05-01T02:00 B1\npr b 2024-05-01T02:00..2024-05-01T03:00 B2\n"
       "pr A 2024-05-01T03:00..2024-05-01T04:00 A3\n"},
      {"undeclared channel is filed as written", "<tv>" + prog(" Mixed.Case ", 1, "<title>T</title>") + "</tv>",
       everything(), "pr Mixed.Case 2024-05-01T01:00..2024-05-01T02:00 T\n"},
      {"id case variants: two channels, programmes under the first spelling",
       R"(<tv><channel id="BBC1.uk"/><channel id="bbc1.UK"/>)" + prog("BBC1.UK", 1, "<title>A</title>") +
           prog("bbc1.UK", 2, "<title>B</title>") + "</tv>",
       ids({"bbc1.uk"}),
       "ch BBC1.uk []\nch bbc1.UK []\npr BBC1.uk 2024-05-01T01:00..2024-05-01T02:00 A\n"
       "pr BBC1.uk 2024-05-01T02:00..2024-05-01T03:00 B\n"},
      {"a later unwanted element with the same id drops later programmes",
       "<tv>" + bbc + prog("BBC1.uk", 1, "<title>Kept</title>") + R"(<channel id="bbc1.UK"/>)" +
           prog("BBC1.uk", 2, "<title>Dropped</title>") + "</tv>",
       names({"bbcone"}), "ch BBC1.uk [BBC One]\npr BBC1.uk 2024-05-01T01:00..2024-05-01T02:00 Kept\n"},
      {"first title counts even when empty",
       "<tv>" + bbc + prog("BBC1.uk", 1, R"(<title lang="es"> </title><title lang="en">Later</title>)") + "</tv>",
       everything(), "ch BBC1.uk [BBC One]\n"},
      {"first title counts whatever its language",
       "<tv>" + bbc + prog("BBC1.uk", 1, R"(<title lang="es">Uno</title><title lang="en">One</title>)") + "</tv>",
       everything(), "ch BBC1.uk [BBC One]\npr BBC1.uk 2024-05-01T01:00..2024-05-01T02:00 Uno\n"},
      {"missing title, bad times, stop not after start",
       R"(<tv><programme start="20240501010000" stop="20240501020000" channel="a"><desc>x</desc></programme>)"
       R"(<programme start="2024" stop="20240501020000" channel="a"><title>t</title></programme>)"
       R"(<programme stop="20240501020000" channel="a"><title>t</title></programme>)"
       R"(<programme start="20240501020000" stop="20240501020000" channel="a"><title>t</title></programme>)"
       R"(<programme start="20240501030000" stop="20240501020000" channel="a"><title>t</title></programme>)"
       R"(<programme start="20240501010000" stop="20240501020000" channel=" "><title>t</title></programme>)"
       R"(<programme start="20240501010000" stop="20240501020000"><title>t</title></programme></tv>)",
       everything(), ""},
      {"channel without id is ignored",
       R"(<tv><channel><display-name>X</display-name></channel><channel id="  "/></tv>)", everything(), ""},
      {"nested channel is read; a channel inside a programme is not",
       R"(<tv><group><channel id="deep"><display-name>Deep</display-name></channel></group>)" +
           prog("deep", 1, R"(<title>T<channel id="inner"/></title><channel id="inner2"/>)") + "</tv>",
       everything(), "ch deep [Deep]\npr deep 2024-05-01T01:00..2024-05-01T02:00 T\n"},
      {"text of nested markup and comments is joined; only direct children count",
       "<tv>" +
           prog("a", 1,
                R"(<title>A <i>b</i><!-- no --> c</title><x><desc>not direct</desc></x>)"
                R"(<category><![CDATA[ Sport ]]></category><category>Second</category>)") +
           "</tv>",
       everything(), "pr a 2024-05-01T01:00..2024-05-01T02:00 A b c c=Sport\n"},
      {"icons: only the first icon element, src untrimmed",
       R"(<tv><channel id="a"><icon/><icon src="late.png"/></channel>)" +
           prog("a", 1, R"(<title>T</title><icon src=" p.png "/><icon src="q.png"/>)") + "</tv>",
       everything(), "ch a []\npr a 2024-05-01T01:00..2024-05-01T02:00 T i= p.png \n"},
      {"display names: trimmed, blanks dropped, Unicode blanks too",
       "<tv><channel id=\"a\"><display-name>\xC2\xA0 Uno\xEF\xBB\xBF</display-name><display-name> </display-name>"
       "<display-name/><display-name>Dos</display-name></channel></tv>",
       everything(), "ch a [Uno|Dos]\n"},
      {"channel names filter uses the normalised display names",
       "<tv>" + std::string(R"(<channel id="c1"><display-name>Cine HD</display-name></channel>)") +
           R"(<channel id="c2"><display-name>Otro</display-name></channel>)" + prog("c1", 1, "<title>P</title>") +
           prog("c2", 1, "<title>Q</title>") + "</tv>",
       names({"cine"}), "ch c1 [Cine HD]\npr c1 2024-05-01T01:00..2024-05-01T02:00 P\n"},
      {"names that normalise to nothing are never wanted by name",
       R"(<tv><channel id="ru"><display-name>Первый</display-name></channel>)" + prog("ru", 1, "<title>P</title>") +
           "</tv>",
       names({"", "other"}), ""},
      {"channel ids filter ignores case", "<tv>" + bbc + R"(<channel id="x"/></tv>)", ids({"bbc1.UK"}),
       "ch BBC1.uk [BBC One]\n"},
      {"empty filter sets want nothing", "<tv>" + bbc + prog("BBC1.uk", 1, "<title>T</title>") + "</tv>", ids({}), ""},
      {"window edges: stop at from and start at to are dropped",
       "<tv>" + prog("a", 1, "<title>Ends at from</title>") + prog("a", 2, "<title>Inside</title>") +
           prog("a", 3, "<title>Starts at to</title>") + "</tv>",
       EpgFilter{std::nullopt, std::nullopt, utcInstant(2024, 5, 1, 2), utcInstant(2024, 5, 1, 3)},
       "pr a 2024-05-01T02:00..2024-05-01T03:00 Inside\n"},
      {"entities in attributes",
       R"(<tv><channel id="a&amp;b &#x41;"/>)" + prog("a&amp;b A", 1, "<title>T</title>") + "</tv>", everything(),
       "ch a&b A []\npr a&b A 2024-05-01T01:00..2024-05-01T02:00 T\n"},
      {"a declared internal entity is expanded",
       R"(<!DOCTYPE tv [<!ENTITY show "Show">]><tv>)" + prog("a", 1, "<title>&show; time</title>") + "</tv>",
       everything(), "pr a 2024-05-01T01:00..2024-05-01T02:00 Show time\n"},
      {"byte-order mark and foreign declaration without non-ASCII bytes",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv>" + prog("a", 1, "<title>T</title>") + "</tv>",
       everything(), "pr a 2024-05-01T01:00..2024-05-01T02:00 T\n"},
      {"empty body", "", everything(), ""},
      {"only blanks and a byte-order mark", "\xEF\xBB\xBF \n\t", everything(), ""},
      {"empty root", "<tv/>", everything(), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // An exception that left the loop would end the test and hide the remaining rows. Caught here,
    // it becomes a failure of this row and the loop goes on.
    try {
      EXPECT_EQ(parse(r.xml, r.filter), r.expected);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "threw: " << e.what();
    }
  }
}

// The filter takes ids from tvgId as written, and name keys from both the entry name and tvgName
// after normalising. "BBC 1" gives "bbc1", "BBC One HD" gives "bbcone" and "Cine+" gives "cine".
TEST(XmltvParser, FilterForPlaylistEntries) {
  Channel::Fields withIds;
  withIds.tvgId = "BBC1.uk";
  withIds.tvgName = "BBC One HD";
  Channel::Fields cyrillic;
  cyrillic.tvgName = "Первый канал";
  // Just the first entry has a tvgId. The other two must add nothing to the id set, not even an
  // empty string.
  const std::vector<Channel> channels = {Channel("BBC 1", "http://s/1", withIds),
                                         Channel("Россия", "http://s/2", cyrillic), Channel("Cine+", "http://s/3")};
  // Input for the overload that takes pointers. They point into the vector above, which must not
  // be resized or destroyed while they are in use.
  std::vector<const Channel*> pointers;
  for (const Channel& c : channels) pointers.push_back(&c);
  const Instant from = utcInstant(2024, 5, 1);
  // Both overloads have to give the same filter, so one set of checks runs over the two results.
  // The window is 51 hours long, from 1 May 00:00 to 3 May 03:00.
  for (const EpgFilter& filter : {epgFilterForChannels(channels, from, from + std::chrono::hours(51)),
                                  epgFilterForChannels(pointers, from, from + std::chrono::hours(51))}) {
    // The id keeps its spelling; differences in case are dealt with when the parser matches it.
    EXPECT_EQ(filter.channelIds, (std::unordered_set<std::string>{"BBC1.uk"}));
    // No empty key for the Cyrillic names.
    EXPECT_EQ(filter.channelNames, (std::unordered_set<std::string>{"bbc1", "bbcone", "cine"}));
    EXPECT_EQ(filter.from, from);
    EXPECT_EQ(filter.to, from + std::chrono::hours(51));
  }
  // Channel x carries exactly the tvgName of a playlist entry, but that name normalises to
  // nothing. If empty keys could match, one such entry would pull in every channel whose name also
  // normalises to nothing.
  const std::string feed = R"(<tv><channel id="x"><display-name>Первый канал</display-name></channel>)"
                           R"(<channel id="y"><display-name>CINE</display-name></channel></tv>)";
  // The time window is empty here (from equals to), which does not matter: the window applies to
  // programmes, and channels are chosen by id or name.
  EXPECT_EQ(parse(feed, epgFilterForChannels(channels, from, from)), "ch y [CINE]\n");
}

// A broken feed must raise XmltvParseException and not return the part read so far. Both truncated
// rows hold a complete programme before the cut, and that programme must not come back as a guide.
TEST(XmltvParser, MalformedInputFails) {
  struct Row {
    const char* label;
    std::string xml;
  };
  // The ISO-8859-1 row fails through its byte E9; a feed with the same declaration and plain ASCII
  // is accepted in EdgeCases. The NUL row needs an explicit length, since a C string would end
  // before the NUL. In the entity row each level names the one below twenty times over five
  // levels, so &f; stands for 3.2 million copies of the first text.
  const std::vector<Row> rows = {
      {"ISO-8859-1 feed with non-ASCII bytes",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv><channel id=\"a\"><display-name>Caf\xE9</display-name>"
       "</channel></tv>"},
      {"malformed UTF-8 (surrogate)", "<tv><channel id=\"\xED\xA0\x80\"/></tv>"},
      {"truncated inside an element", "<tv>" + prog("a", 1, "<title>T</title>") + "<programme start=\"2024"},
      {"truncated between elements", "<tv>" + prog("a", 1, "<title>T</title>")},
      {"mismatched tags", "<tv><channel id=\"a\"></tv></channel>"},
      {"not XML at all", "<html><body>404 Not Found<br></body></html>"},
      {"standalone document with an undefined entity",
       "<?xml version=\"1.0\" standalone=\"yes\"?><tv><channel id=\"a&nbsp;\"/></tv>"},
      {"text after the root", "<tv/>trailing"},
      {"a declaration without a root element", "<?xml version=\"1.0\"?>\n<!-- nothing today -->"},
      {"a blank and a NUL byte", std::string("\n\0", 2)},
      {"a cut-off byte-order mark", "\xEF\xBB"},
      {"entity expansion bomb",
       "<!DOCTYPE tv [<!ENTITY a "
       "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
       "<tv><channel id=\"a\"><display-name>&f;</display-name></channel></tv>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // Another exception type would fail the row, because callers are promised this one. The cast
    // discards the guide that would be returned if nothing were thrown.
    EXPECT_THROW((void)XmltvParser::parseBytes(r.xml, {}), XmltvParseException);
  }
}

// A parser that has failed stays failed: later calls to feed and finish throw again, so a caller
// cannot get a partial guide by carrying on after an error.
TEST(XmltvParser, ErrorsStickAndNamePosition) {
  XmltvParser parser({});
  parser.feed("<tv>\n<channel id=\"a\">");
  // Written as try and catch instead of EXPECT_THROW because the text of the message is examined.
  try {
    parser.feed("</tv>");
    FAIL() << "no exception";
  } catch (const XmltvParseException& e) {
    // Lines count from 1 and go on across feed calls: the line break came in the first call, the
    // faulty tag in the second.
    EXPECT_NE(std::string(e.what()).find("línea 2"), std::string::npos) << e.what();
  }
  EXPECT_THROW(parser.feed("more"), XmltvParseException);
  EXPECT_THROW((void)parser.finish(), XmltvParseException);
}

// A reference to an external entity adds no text and is no error either. The title "x&s;y" must
// come out as "xy", with neither the file content nor the reference in it.
TEST(XmltvParser, ExternalEntitiesAreNeverRead) {
  test::TempDir dir;
  const auto secret = dir / "secret.txt";
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the parser runs. Otherwise the test could pass just because the file was still empty.
  std::ofstream(secret) << "TOP SECRET";
  const std::string xml = "<!DOCTYPE tv [<!ENTITY s SYSTEM \"file://" + secret.string() + "\">]><tv>" +
                          prog("a", 1, "<title>x&s;y</title>") + "</tv>";
  EXPECT_EQ(parse(xml), "pr a 2024-05-01T01:00..2024-05-01T02:00 xy\n");
}

// The whole programme goes, title included, not merely the long description. Reading then carries
// on: the following programme is kept and no exception is raised.
TEST(XmltvParser, OversizedElementIsDroppedAndTheRestKept) {
  // 1100 KiB, or 1,126,400 bytes, lies above the size allowed for one element. The longest
  // description in the next test, 250 KiB, lies below it.
  const std::string huge(1100 * 1024, 'x');
  const std::string xml = "<tv>" + prog("a", 1, "<title>Big</title><desc>" + huge + "</desc>") +
                          prog("a", 2, "<title>Normal</title>") + "</tv>";
  EXPECT_EQ(parse(xml), "pr a 2024-05-01T02:00..2024-05-01T03:00 Normal\n");
}

// Long descriptions below the limit are kept whole, whether one parser or
// several read the feed.
TEST(XmltvParser, LongDescriptionsAreKeptWhole) {
  // The shift by 10 turns the numbers into KiB: 71,680, 153,600 and 256,000 bytes.
  for (const std::size_t size : {std::size_t{70} << 10, std::size_t{150} << 10, std::size_t{250} << 10}) {
    std::string desc(size, 'x');
    // Puts a changing letter at every eleventh byte: 'a' at 0, 'l' at 11, 'f' at 22. In a text of
    // x alone, a piece joined in the wrong order would go unnoticed.
    for (std::size_t i = 0; i < size; i += 11) desc[i] = static_cast<char>('a' + i % 17);
    const std::string xml = "<tv>" + prog("a", 1, "<title>Long</title><desc>" + desc + "</desc>") +
                            prog("a", 2, "<title>Short</title><desc>Brief</desc>") + "</tv>";
    // The first split reads with one thread, the second with four and a piece size of 64, far
    // smaller than the description, so the long text cannot fit in one piece.
    for (const XmltvParser::Split split :
         {XmltvParser::Split{1, XmltvParser::kPieceBytes}, XmltvParser::Split{4, 64}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(split.threads) + " threads");
      const EpgGuide guide = XmltvParser::parseBytes(xml, {}, split);
      const auto& list = guide.programmesFor("a");
      // Stops the test here if the count is wrong, since the lines below index both elements.
      ASSERT_EQ(list.size(), 2u);
      ASSERT_TRUE(list[0].description.has_value());
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, up to 250
      // KiB each.
      EXPECT_TRUE(*list[0].description == desc);
      EXPECT_EQ(list[1].description, std::optional<GuideText>("Brief"));
    }
  }
}

TEST(XmltvParser, AnEndlessTokenIsRefusedButLongContentIsNot) {
  // 24 MiB of filler after `open`: a single unfinished token (which expat
  // must hold whole) is refused; the same amount of content is not.
  struct Row {
    const char* what;
    std::string open, close;
    // True when the parser must throw; false when the programme placed after the filler must still
    // be read.
    bool refused;
  };
  // Expat hands over character data and CDATA in parts as they arrive, so their total length does
  // not build up in its buffer. A comment, an attribute value or a processing instruction is
  // reported once it is complete. Each closing text makes the document well formed, which leaves
  // size as the sole reason to refuse it.
  const std::vector<Row> rows = {
      {"comment", "<tv><!-- ", " --></tv>", true},
      {"attribute value", "<tv><channel id=\"", "\"/></tv>", true},
      {"processing instruction", "<tv><?pi ", "?></tv>", true},
      {"text of an unread element", "<tv><sub-title>", "</sub-title>" + prog("a", 1, "<title>After</title>") + "</tv>",
       false},
      {"CDATA between elements", "<tv><other><![CDATA[", "]]></other>" + prog("a", 1, "<title>After</title>") + "</tv>",
       false},
  };
  // 1 MiB of dots, which are legal in all five places: they can neither end a comment nor open a
  // tag. The loop feeds it 24 times.
  const std::string filler(1 << 20, '.');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    XmltvParser parser({});
    bool threw = false;
    try {
      parser.feed(row.open);
      // The refusal may come from any of these calls; the test does not fix at which size it
      // happens.
      for (int i = 0; i < 24; ++i) parser.feed(filler);
      parser.feed(row.close);
      const std::string guide = describeGuide(parser.finish());
      // A refused row gets here only if nothing was thrown, and then the check of threw below
      // reports it.
      EXPECT_EQ(guide, row.refused ? "" : "pr a 2024-05-01T01:00..2024-05-01T02:00 After\n");
    } catch (const XmltvParseException& e) {
      threw = true;
      // The exact message tells the size limit apart from an ordinary syntax error, which raises
      // the same exception type.
      EXPECT_STREQ(e.what(), "XMLTV no válido: un elemento es demasiado grande");
    }
    EXPECT_EQ(threw, row.refused);
  }
}

// Equal categories share one stored text across the whole guide. The first one is written with
// blanks around it and belongs to another channel, so the sharing has to work on the trimmed text
// and beyond a single channel.
TEST(XmltvParser, RepeatedCategoriesAreStoredOnce) {
  const std::string xml = "<tv>" + prog("a", 1, "<title>x</title><category> News </category>") +
                          prog("b", 2, "<title>y</title><category>News</category>") +
                          prog("b", 3, "<title>z</title><category>Film</category>") + "</tv>";
  const EpgGuide guide = XmltvParser::parseBytes(xml, {});
  const Programme& first = guide.programmesFor("a").at(0);
  const Programme& second = guide.programmesFor("b").at(0);
  const Programme& third = guide.programmesFor("b").at(1);
  // The categories are optional and are dereferenced below, so a missing one has to stop the test
  // here.
  ASSERT_TRUE(first.category && second.category && third.category);
  EXPECT_EQ(*first.category, "News");
  // Compares addresses, not characters: equal text held in two copies would fail.
  EXPECT_EQ(first.category->view().data(), second.category->view().data());
  EXPECT_EQ(*third.category, "Film");
}

// Where the input is cut must not show in the result, whether the cut falls inside a tag, an
// entity, the CDATA section or a character of several bytes such as the á in "Más".
TEST(XmltvParser, EverySplitGivesTheSameGuide) {
  const EpgGuide whole = XmltvParser::parseBytes(kFeed, {});
  // Checks the reference first; if it were wrong, the comparisons below would mean nothing.
  ASSERT_EQ(describeGuide(whole), kFeedGuide);
  // Both ends are included. Split 0 feeds an empty first part and the last split an empty second
  // part, so empty input has to be accepted by feed.
  for (std::size_t split = 0; split <= kFeed.size(); ++split) {
    XmltvParser parser({});
    parser.feed(std::string_view(kFeed).substr(0, split));
    parser.feed(std::string_view(kFeed).substr(split));
    const EpgGuide guide = parser.finish();
    if (!(guide == whole)) {
      ADD_FAILURE() << "split at " << split << ":\n" << describeGuide(guide);
      // One bad position usually brings many others, each with a full guide in the output, so the
      // first is enough.
      break;
    }
  }
  XmltvParser byteByByte({});
  // The view points at the loop variable, which is gone after each turn. The parser must therefore
  // copy whatever it still needs when feed returns.
  for (const char c : kFeed) byteByByte.feed(std::string_view(&c, 1));
  EXPECT_EQ(byteByByte.finish(), whole);
}

// XML that is no guide (a sign-in page in XHTML) reads as an empty guide, as
// "<tv/>" does; the reader tells the two apart, with or without threads.
TEST(XmltvParser, TellsOtherXmlFromAnEmptyGuide) {
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body><p>Sign in</p></body></html>";
  // About 1,400 bytes, many times the piece size of 64 used below. The word "programme" stands
  // only in comments, where it must not count as an element.
  std::string longTv = "<tv>";
  for (int i = 0; i < 40; ++i) longTv += "<!-- no programme today --><extra/>";
  longTv += "</tv>";
  struct Row {
    const char* label;
    std::string xml;
    // Expected answer of readOtherXml. It is false for input without any element, and for input
    // with a tv root or a guide element somewhere.
    bool otherXml;
  };
  const std::vector<Row> rows = {
      {"a web page", page, true},
      {"a web page with a long body", "<html><body>" + std::string(4000, 'x') + "</body></html>", true},
      {"an empty tv root", "<?xml version=\"1.0\"?><tv></tv>", false},
      {"a tv root cut into pieces", longTv, false},
      {"a programme as the root", prog("a", 1, "<title>T</title>"), false},
      {"guide elements under another root", "<guide><channel id=\"a\"/></guide>", false},
      {"an empty body", "", false},
      {"blanks", " \n", false},
  };
  // A present but empty id set wants nothing, so the guide is empty even for rows that contain a
  // channel or a programme. The answer of readOtherXml therefore has to come from the elements
  // read, not from what was kept.
  EpgFilter none;
  none.channelIds.emplace();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    for (const XmltvParser::Split split :
         {XmltvParser::Split{1, XmltvParser::kPieceBytes}, XmltvParser::Split{4, 64}}) {
      XmltvParser parser(none, split);
      parser.feed(r.xml);
      // finish comes before readOtherXml, so the question is asked once the whole input has been
      // read.
      EXPECT_TRUE(parser.finish().isEmpty());
      EXPECT_EQ(parser.readOtherXml(), r.otherXml) << split.threads << " threads";
      // Proves that this row really took the threaded way; without it, the row could pass on the
      // single-threaded one alone.
      if (split.threads > 1 && r.xml == longTv) EXPECT_GT(parser.piecesRead(), 0u);  // read by pieces
    }
  }
}

// A programme repeated in a feed (feeds joined end to end, or a feed that
// repeats one programme millions of times) is kept once: same channel,
// start, stop and title. Anything else that differs is another programme.
TEST(XmltvParser, RepeatedProgrammesAreKeptOnce) {
  struct Row {
    const char* label;
    std::string xml;
    EpgFilter filter;
    std::string expected;
  };
  // The description "First" marks this copy, so the expected text shows which of several repeats
  // survived.
  const std::string a1 = prog("a", 1, "<title>News</title><desc>First</desc>");
  // The title is compared after trimming but with its case: "  News " repeats "News", while "news"
  // does not. Times are compared as instants, so 03:00 +0200 equals 01:00 +0000. The channel
  // counts by the list it is filed under, which makes two spellings of a declared id the same.
  const std::vector<Row> rows = {
      {"the same programme twice", "<tv>" + a1 + a1 + "</tv>", everything(),
       "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\n"},
      {"the first copy is the one kept, whatever the rest says",
       "<tv>" + a1 + prog("a", 1, "<title>News</title><desc>Second</desc><category>C</category>") + "</tv>",
       everything(), "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\n"},
      {"repeats apart from each other", "<tv>" + a1 + prog("a", 2, "<title>Film</title>") + a1 + a1 + "</tv>",
       everything(),
       "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\npr a 2024-05-01T02:00..2024-05-01T03:00 Film\n"},
      {"the title after trimming is what counts", "<tv>" + a1 + prog("a", 1, "<title>  News </title>") + "</tv>",
       everything(), "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\n"},
      {"another title is another programme", "<tv>" + a1 + prog("a", 1, "<title>news</title>") + "</tv>", everything(),
       "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\npr a 2024-05-01T01:00..2024-05-01T02:00 news\n"},
      {"another stop is another programme",
       "<tv>" + a1 +
           R"(<programme start="20240501010000 +0000" stop="20240501013000 +0000" channel="a"><title>News</title>)"
           "</programme></tv>",
       everything(),
       "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\npr a 2024-05-01T01:00..2024-05-01T01:30 News\n"},
      {"the same instants written in another zone are the same programme",
       "<tv>" + a1 +
           R"(<programme start="20240501030000 +0200" stop="20240501040000 +0200" channel="a"><title>News</title>)"
           "</programme></tv>",
       everything(), "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\n"},
      {"another channel is another programme", "<tv>" + a1 + prog("b", 1, "<title>News</title>") + "</tv>",
       everything(),
       "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\npr b 2024-05-01T01:00..2024-05-01T02:00 News\n"},
      {"spellings of one channel id file to one list, so they repeat",
       R"(<tv><channel id="BBC1.uk"/>)" + prog("BBC1.uk", 1, "<title>T</title>") +
           prog("bbc1.UK", 1, "<title>T</title>") + "</tv>",
       ids({"bbc1.uk"}), "ch BBC1.uk []\npr BBC1.uk 2024-05-01T01:00..2024-05-01T02:00 T\n"},
      {"a dropped copy does not drop its neighbours",
       "<tv>" + a1 + prog("a", 2, "<title>x</title>") + a1 + prog("a", 3, "<title>y</title>") + "</tv>", everything(),
       "pr a 2024-05-01T01:00..2024-05-01T02:00 News d=First\npr a 2024-05-01T02:00..2024-05-01T03:00 x\n"
       "pr a 2024-05-01T03:00..2024-05-01T04:00 y\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(parse(row.xml, row.filter), row.expected);
  }
}

// A channel keeps at most XmltvParser::kMaxProgrammesPerChannel programmes,
// the first ones of the feed; repeats that were skipped do not count.
TEST(XmltvParser, AChannelKeepsABoundedNumberOfProgrammes) {
  constexpr std::size_t kMax = XmltvParser::kMaxProgrammesPerChannel;
  // Titles such as "P19999" and "P20099" in the rows are written out for this limit. Changing the
  // limit stops the build here until they are adapted.
  static_assert(kMax == 20'000);
  // Programme i of a channel: one minute from 1 May 2024 00:00 plus i
  // minutes, titled "P<i>".
  const auto minute = [](std::string_view channel, std::size_t i) {
    // Each i has a start of its own, so no two are taken for repeats. The helper prog cannot serve
    // here because it writes whole hours of a single day, while i = 20099 already reaches 14 May
    // 22:59.
    const Instant start = utcInstant(2024, 5, 1) + std::chrono::minutes(i);
    const auto xmltv = [](Instant t) {
      const std::time_t seconds =
          std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(t));
      std::tm tm{};
      // Splits the time in UTC, to agree with the +0000 written below. Local time would shift the
      // values by the zone of the machine.
      gmtime_r(&seconds, &tm);
      char text[32];
      std::strftime(text, sizeof text, "%Y%m%d%H%M%S +0000", &tm);
      return std::string(text);
    };
    return "<programme start=\"" + xmltv(start) + "\" stop=\"" + xmltv(start + std::chrono::minutes(1)) +
           "\" channel=\"" + std::string(channel) + "\"><title>P" + std::to_string(i) + "</title></programme>\n";
  };
  // The end is excluded: many("a", 0, kMax) gives exactly kMax programmes, the last one titled
  // "P19999".
  const auto many = [&](std::string_view channel, std::size_t from, std::size_t to) {
    std::string xml;
    for (std::size_t i = from; i < to; ++i) xml += minute(channel, i);
    return xml;
  };
  struct Row {
    const char* label;
    std::string xml;
    std::size_t a;      // programmes kept for "a"
    std::string lastA;  // title of the last one
    std::size_t b;      // and for "b"
  };
  // In the third row, the programmes with the earliest times come last in the feed and are the
  // ones skipped, so the limit follows feed order and not time. In the last row, 5,000 repeats sit
  // between the first programme and 19,999 new ones; if they counted, the list would end at
  // "P14999".
  const std::vector<Row> rows = {
      {"exactly the limit", "<tv>" + many("a", 0, kMax) + "</tv>", kMax, "P19999", 0},
      {"one more is skipped", "<tv>" + many("a", 0, kMax + 1) + "</tv>", kMax, "P19999", 0},
      {"the first ones are kept, whatever their order",
       "<tv>" + many("a", 100, kMax + 100) + many("a", 0, 100) + "</tv>", kMax, "P20099", 0},
      {"another channel has a limit of its own",
       "<tv>" + many("a", 0, kMax + 5) + many("b", 0, 3) + many("a", kMax + 5, kMax + 10) + "</tv>", kMax, "P19999", 3},
      {"interleaved channels",
       "<tv>" +
           [&] {
             std::string xml;
             // Channel b gets a programme in the first ten turns only, so its count of 10 must not
             // suffer when a reaches its limit.
             for (std::size_t i = 0; i < kMax + 50; ++i) xml += minute("a", i) + (i < 10 ? minute("b", i) : "");
             return xml;
           }() +
           "</tv>",
       kMax, "P19999", 10},
      {"skipped repeats do not count",
       "<tv>" + many("a", 0, 1) +
           [&] {
             std::string xml;
             for (int i = 0; i < 5000; ++i) xml += minute("a", 0);
             return xml;
           }() +
           many("a", 1, kMax) + "</tv>",
       kMax, "P19999", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const EpgGuide guide = XmltvParser::parseBytes(row.xml, {});
    const auto& a = guide.programmesFor("a");
    // Must stop on a wrong count, because back() on an empty list is undefined.
    ASSERT_EQ(a.size(), row.a);
    EXPECT_EQ(a.back().title, row.lastA);
    // Rows that expect 0 have no programme for "b" in the feed, so asking for an unknown channel
    // has to give an empty list.
    EXPECT_EQ(guide.programmesFor("b").size(), row.b);
  }
}

// An offset is subtracted to reach UTC: 18:30 +0200 is 16:30, and 18:30 -0530 is midnight of the
// next day. Without a signed offset the time is taken as UTC. The date and time need 8, 10, 12 or
// 14 digits.
TEST(XmltvTime, Forms) {
  const Instant base = utcInstant(2024, 5, 1, 18, 30);
  struct Row {
    std::string text;
    std::optional<Instant> expected;
  };
  // Month and day are held to 1-12 and 1-31, but values within those limits may still roll over:
  // 31 April becomes 1 May, and 18:75 becomes 19:15. Rollover and offset add up, so 31 April 23:00
  // -0100 is 2 May 00:00. The twenty-character rows repeat some of these cases because both ways
  // through must agree.
  const std::vector<Row> rows = {
      {"20240501183000 +0200", utcInstant(2024, 5, 1, 16, 30)},
      {"20240501183000 -0530", utcInstant(2024, 5, 2, 0, 0)},  // later in UTC, next day
      {"20240501183000+0100", utcInstant(2024, 5, 1, 17, 30)},
      {"20240501183000 +01", utcInstant(2024, 5, 1, 17, 30)},              // hours alone
      {"20240501183000 +", base},                                          // a sign without digits: no offset
      {"  20240501183000\xC2\xA0+0200 ", utcInstant(2024, 5, 1, 16, 30)},  // Unicode blanks
      {"20240501183000", base},
      {"202405011830", base},  // 12 digits: no seconds
      {"2024050118", utcInstant(2024, 5, 1, 18)},
      {"20240501", utcInstant(2024, 5, 1)},       // the date alone: midnight UTC
      {"20240501183000 0200", base},              // offset without sign: ignored
      {"2024050118300002", base},                 // two trailing digits read as an unsigned offset
      {"20240501 1830", utcInstant(2024, 5, 1)},  // likewise after a blank
      {"20240501 183000", std::nullopt},          // blank between date and time digits
      {"20241301000000", std::nullopt},           // month 13
      {"20240001000000", std::nullopt},
      {"20240500000000", std::nullopt},                // day 0
      {"20240532000000", std::nullopt},                // day 32
      {"20240431120000", utcInstant(2024, 5, 1, 12)},  // 31 April rolls over
      {"20230229000000", utcInstant(2023, 3, 1)},
      {"20240501240000", utcInstant(2024, 5, 2)},          // hour 24
      {"20240501187500", utcInstant(2024, 5, 1, 19, 15)},  // minute 75
      {"2024050118300", std::nullopt},                     // odd digit count
      {"202405011830000000000", std::nullopt},
      // The common twenty-character form, which has a shorter way through.
      {"20241301000000 +0000", std::nullopt},
      {"20240532000000 +0100", std::nullopt},
      {"20240431230000 -0100", utcInstant(2024, 5, 2)},
      {"2024050118300a +0200", std::nullopt},
      {"20240501183000 +02x0", std::nullopt},
      {"20240501183000 +02:00", std::nullopt},
      {"20240501183000 GMT", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // Both sides are optional, and two empty ones are equal, so this one comparison covers
    // accepted and refused texts alike.
    EXPECT_EQ(parseXmltvTime(r.text), r.expected);
  }
}

}  // namespace
}  // namespace tavero
