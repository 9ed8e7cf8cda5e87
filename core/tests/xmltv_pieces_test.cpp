// A long feed is cut into pieces that threads read apart; the guide must be
// the one a single parser builds, wherever the cuts fall. Tiny pieces put a
// cut before every element the scanner allows.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "epg/xmltv_parser.h"
#include "epg/xmltv_split.h"
#include "support/epg_describe.h"
#include "util/instant.h"

namespace tavero {
namespace {

using test::describeGuide;

// Makes a one-hour programme that ends with a line feed, so each call adds a line unless the inner
// text holds more. Hour 1 gives a start of 20240501010000 and a stop of 20240501020000. Keep the
// hour between 0 and 22: 23 would write a stop at hour 24. Channel and inner text go in unescaped,
// so callers can pass markup, CDATA and entities, and must write a plain ampersand as an entity
// themselves.
std::string prog(std::string_view channel, int hour, std::string_view inner) {
  char times[80];
  std::snprintf(times, sizeof times, R"(start="20240501%02d0000 +0000" stop="20240501%02d0000 +0000")", hour, hour + 1);
  return "<programme " + std::string(times) + " channel=\"" + std::string(channel) + "\">" + std::string(inner) +
         "</programme>\n";
}

// What one run of the parser left behind. The guide is set only when finish() returned; after a
// parse exception it stays empty and the error holds the message.
struct Outcome {
  std::optional<EpgGuide> guide;
  std::string error;
  std::size_t pieces = 0;
};

// Feeds the text in slices of chunk bytes and turns a parse exception into a value, so that two
// runs can be compared. The chunk must not be zero, or the loop would never advance. The last
// slice may be shorter, as substr clamps it.
Outcome read(std::string_view xml, const EpgFilter& filter, const XmltvParser::Split& split, std::size_t chunk) {
  Outcome out;
  XmltvParser parser(filter, split);
  try {
    for (std::size_t at = 0; at < xml.size(); at += chunk) parser.feed(xml.substr(at, chunk));
    out.guide = parser.finish();
  } catch (const XmltvParseException& e) {
    out.error = e.what();
  }
  // Taken after the try block, so the count is filled in for failed runs too.
  out.pieces = parser.piecesRead();
  return out;
}

// Any name other than the three tested here gives the default filter, which is how "none" works.
// The ids are in lower case although the documents also write BBC1.uk and LATE.TV, and the names
// are in lower case without blanks although the documents say "BBC One", so a match depends on
// both sides being normalised alike.
EpgFilter filterNamed(const std::string& which) {
  EpgFilter f;
  if (which == "ids" || which == "both") f.channelIds = std::unordered_set<std::string>{"bbc1.uk", "late.tv"};
  if (which == "names" || which == "both") f.channelNames = std::unordered_set<std::string>{"bbcone", "cinemas"};
  if (which == "both") {
    // The window runs from 03:00 to 20:00, so a programme from 01:00 to 02:00 lies wholly outside
    // it and one from 04:00 to 05:00 wholly inside.
    f.from = utcInstant(2024, 5, 1, 3);
    f.to = utcInstant(2024, 5, 1, 20);
  }
  return f;
}

// One input for the comparison. Its text must be accepted by a single parser, since the test stops
// when the reference run yields no guide.
struct Doc {
  const char* what;
  std::string xml;
  bool cut;  // pieces are expected
};

std::vector<Doc> documents() {
  // The root's attribute value contains a ">", so the root's start tag does not end at the first
  // one found.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv source=\"a > b\">\n";
  std::string many = head;
  // Channels rotate by three and hours by twenty, so programmes that share an hour get different
  // channels: 0 and 20 both start at 00:00, but 0 % 3 is 0 and 20 % 3 is 2. The nbsp entity is not
  // one of the five that XML predefines, and the document must still parse.
  for (int i = 0; i < 40; ++i) {
    const std::string id = i % 3 == 0 ? "BBC1.uk" : i % 3 == 1 ? "cine.es" : "other";
    many += prog(id, i % 20,
                 "<title>Show " + std::to_string(i) + "</title><desc>Part &amp; " + std::to_string(i) +
                     "&nbsp;!</desc><category>News</category><icon src='p" + std::to_string(i) + "'/>");
  }
  many += "</tv>\n";
  return {
      {"channels first, then their programmes",
       head + "<channel id=\"BBC1.uk\"><display-name>BBC One</display-name><icon src=\"http://l/1.png\"/></channel>\n" +
           "<channel id=\"cine.es\"><display-name>Cinemas</display-name></channel>\n" +
           prog("BBC1.uk", 1, "<title>News</title><desc><![CDATA[Head <b>&</b> lines]]></desc>") +
           prog("bbc1.UK", 2, "<title>Weather</title><category> Info </category>") +
           prog("cine.es", 3, "<title>Film</title>") + "<!-- a comment -->\n<?pi data?>\n" +
           prog("cine.es", 4, "<title>Film 2</title>") + "</tv>\n",
       true},
      {"programmes before their channel, and a channel declared twice",
       head + prog("late.tv", 1, "<title>Early</title>") + prog("LATE.TV", 2, "<title>Early 2</title>") +
           "<channel id=\"late.tv\"><display-name>Late</display-name></channel>\n" +
           prog("late.tv", 3, "<title>After</title>") +
           "<channel id=\"BBC1.uk\"><display-name>Nope</display-name></channel>\n" +
           prog("BBC1.uk", 4, "<title>Unwanted by name</title>") +
           "<channel id=\"bbc1.uk\"><display-name>BBC One</display-name></channel>\n" +
           prog("BBC1.uk", 5, "<title>Wanted again</title>") + "</tv>",
       true},
      {"repeats, within a piece and across pieces and channels",
       head + prog("BBC1.uk", 1, "<title>Same</title>") + prog("BBC1.uk", 1, "<title>Same</title><desc>B</desc>") +
           "<channel id=\"BBC1.uk\"><display-name>BBC One</display-name></channel>\n" +
           prog("BBC1.uk", 1, "<title>Same</title>") + prog("BBC1.uk", 1, "<title> Same </title>") +
           prog("BBC1.uk", 2, "<title>Same</title>") + prog("bbc1.uk", 2, "<title>Same</title>") + "</tv>",
       true},
      {"programme tags inside a comment, CDATA, a processing instruction and an attribute",
       head + "<channel id=\"cine.es\"><display-name>Cinemas</display-name></channel>\n<!--\n" +
           prog("cine.es", 1, "<title>Commented out</title>") + "-->\n" +
           prog("cine.es", 2,
                "<title>T</title><desc><![CDATA[\n" + prog("cine.es", 3, "<title>In CDATA</title>") + "]]></desc>") +
           "<?pi\n" + prog("cine.es", 4, "<title>In a PI</title>") + "?>\n" +
           prog("cine.es", 5, "<title a='x > y \"'>Quoted</title>") + "</tv>",
       true},
      {"programmes one level deeper",
       head + "<group>\n" + prog("cine.es", 1, "<title>Deep</title>") + prog("cine.es", 2, "<title>Deep 2</title>") +
           "</group>\n<group>" + prog("cine.es", 3, "<title>Deep 3</title>") + "</group></tv>",
       true},
      {"forty programmes with entities", many, true},
      {"entities declared by the document",
       "<!DOCTYPE tv [<!ENTITY who \"Ann\">]>\n<tv>\n" + prog("cine.es", 1, "<title>By &who;</title>") +
           prog("cine.es", 2, "<title>With &who;</title>") + "</tv>",
       false},
      {"a standalone document",
       "<?xml version=\"1.0\" standalone=\"yes\"?>\n<tv>\n" + prog("cine.es", 1, "<title>A</title>") +
           prog("cine.es", 2, "<title>B</title>") + "</tv>",
       false},
      {"elements at the top that are empty, or whose last value ends in a slash",
       head + "<channel id=\"cine.es\" />\n<marker\n\t/>" + prog("cine.es", 1, "<title>A</title>") +
           "<note href=\"a/\">" + prog("cine.es", 2, "<title>Nested</title>") + "</note>\n<note href='/'\n>" +
           prog("cine.es", 3, "<title>Nested 2</title>") + "</note>" + prog("cine.es", 4, "<title>B</title>") + "<x/>" +
           prog("cine.es", 5, "<title>C</title>") + "</tv>",
       true},
      {"an empty root", "<?xml version=\"1.0\"?>\n<tv/>\n", false},
      // Any other root is read whole: its attributes would be lost on the
      // copies wrapped around the pieces.
      {"one programme as the document",
       "<programme start=\"20240501180000 +0000\" stop=\"20240501190000 +0000\" channel=\"cine.es\">\n" +
           std::string("<credits>") + std::string(30, ' ') + "<actor>A</actor><actor>B</actor></credits>\n" +
           "<title>Alone</title><desc>D</desc></programme>\n",
       false},
      {"one channel as the document",
       "<channel id=\"cine.es\">\n<display-name>Cinemas</display-name>\n<display-name>Cine 2</display-name>\n"
       "<display-name>Cine 3</display-name></channel>",
       false},
      {"a feed under another root",
       "<listing source=\"x\">\n" + prog("cine.es", 1, "<title>A</title>") + prog("cine.es", 2, "<title>B</title>") +
           "</listing>",
       false},
      {"a byte-order mark and blanks",
       "\xEF\xBB\xBF  \n<tv>\n" + prog("cine.es", 1, "<title>A</title>") + prog("cine.es", 2, "<title>B</title>") +
           "</tv>\n  ",
       true},
  };
}

// Each document is read once whole for every filter, then ten more times, with five piece sizes
// and two chunk sizes. The reference is rebuilt for each filter, so a cut that changes what a
// filter keeps shows up as well.
TEST(XmltvPieces, EveryCutGivesTheGuideOneParserGives) {
  for (const Doc& doc : documents()) {
    for (const std::string filterName : {"none", "ids", "names", "both"}) {
      const EpgFilter filter = filterNamed(filterName);
      const Outcome one = read(doc.xml, filter, {1, 1}, doc.xml.size());
      ASSERT_TRUE(one.guide) << doc.what << ": " << one.error;
      // Shows that the reference came from the path without pieces; otherwise the test would
      // compare one split run with another.
      EXPECT_EQ(one.pieces, 0u);
      // Sizes 1 and 40 are shorter than any programme made by prog(), while the larger ones let
      // neighbours share a piece, so repeats meet both inside a piece and across two.
      for (const std::size_t pieceBytes : {1, 40, 150, 450, 700}) {
        // The first chunk size hands over each document in one call; 13 bytes breaks tags,
        // entities and attribute values between calls.
        for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{13}}) {
          SCOPED_TRACE(std::string(doc.what) + ", filter " + filterName + ", pieces of " + std::to_string(pieceBytes) +
                       ", chunks of " + std::to_string(chunk));
          const Outcome split = read(doc.xml, filter, {4, pieceBytes}, chunk);
          ASSERT_TRUE(split.guide) << split.error;
          // The description gives a readable difference on failure. The equality check below it
          // does not depend on what the description includes.
          EXPECT_EQ(describeGuide(*split.guide), describeGuide(*one.guide));
          EXPECT_TRUE(*split.guide == *one.guide);
          // Larger pieces can swallow a short document whole, so the count says nothing there: two
          // programmes titled "A" and "B" on cine.es take 230 bytes together, which fits in 450.
          // The check works both ways, so a document marked as not cut must stay at one piece or
          // none.
          if (pieceBytes < 100) {
            EXPECT_EQ(split.pieces > 1, doc.cut) << split.pieces;
          }
        }
      }
    }
  }
}

// The scanner reports a place to cut before every start tag that is a
// direct child of the root, and nowhere else: an empty element taken for an
// open one hides the cuts after it; an open one taken for empty puts cuts
// inside it. Bytes arrive one at a time, so every construct is also resumed
// from each of its bytes.
TEST(XmltvSplitScanner, CutsBeforeEveryElementAtTheTopAndNowhereElse) {
  struct Part {
    std::string text;
    bool element;  // starts with a start tag at the top
  };
  // Slashes appear as the end of an empty tag, after blanks, and as the last byte of a quoted
  // value, where they must not close the element. Tags inside comments, instructions, CDATA and
  // nested elements add no boundary.
  const std::vector<Part> parts = {
      {"<channel id=\"c\" />\n", true},
      {"<marker\n\t/>", true},
      {"<note href=\"a/\"><p x='/'/><title>t</title></note>\n", true},
      {"<note href='/'\n><i/><i /><j k=\"/\" ></j></note>", true},
      {"<x/>", true},
      {"<!-- <y/> --><?pi <y/> ?>\n", false},
      {"<z><![CDATA[<w/>]]><q a='>'/></z>", true},
      {"<last b = \"/>\" />", true},
  };
  // The root's own attribute is a lone slash, so a root mistaken for an empty element would yield
  // no boundaries at all.
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv SYSTEM \"x.dtd\">\n<tv a=\"/\">\n";
  std::vector<std::size_t> expected;
  for (const Part& part : parts) {
    // The offset must be noted before the text is appended, as a boundary is the position of the
    // element's "<". The prologue and root tag take 62 bytes, so the first is 62; the first part
    // is 19 bytes long, so the second is 81.
    if (part.element) expected.push_back(doc.size());
    doc += part.text;
  }
  doc += "</tv>\n";

  XmltvSplitScanner scanner;
  std::vector<std::size_t> found;
  // Each call passes the whole document so far, not just the new byte, so boundaries are offsets
  // from its start.
  for (std::size_t size = 1; size <= doc.size(); ++size) {
    scanner.scan(std::string_view(doc).substr(0, size));
    // Zero means no boundary yet. The value persists between calls, so it is recorded only when it
    // changes. Growing by one byte matters here: a longer step could pass two boundaries and show
    // only the later one.
    if (scanner.lastBoundary() != 0 && (found.empty() || found.back() != scanner.lastBoundary())) {
      found.push_back(scanner.lastBoundary());
    }
  }
  EXPECT_EQ(scanner.state(), XmltvSplitScanner::State::splittable);
  EXPECT_EQ(scanner.rootName(), "tv");
  EXPECT_EQ(found, expected);
}

TEST(XmltvPieces, AMalformedFeedFailsAtTheSamePlace) {
  std::string body;
  for (int i = 0; i < 12; ++i) body += prog("cine.es", i, "<title>Show</title>");
  struct Row {
    const char* what;
    std::string xml;
    // When false, only the fixed start of the message is checked for the split run.
    bool samePlace;  // the message names the same line and column
  };
  const std::string mismatched = "<tv>\n" + body.substr(0, 500) + "<a></b>\n" + body.substr(500) + "</tv>";
  // Expat ends a line at a carriage return too, alone or before a line feed.
  const auto withLineEnds = [&](std::string_view end) {
    // With a carriage return and line feed the text grows by one byte per line while its line
    // count stays the same, so a position worked out from byte offsets alone would drift.
    std::string xml;
    for (const char c : mismatched) {
      if (c == '\n') {
        xml += end;
      } else {
        xml += c;
      }
    }
    return xml;
  };
  const std::vector<Row> rows = {
      {"a mismatched tag on line 8", mismatched, true},
      {"the same, lines ended by carriage returns", withLineEnds("\r"), true},
      {"the same, lines ended by carriage returns and line feeds", withLineEnds("\r\n"), true},
      {"a bad attribute in the last programme", "<tv>\n" + body + "<programme a=b/></tv>", true},
      {"text after the root", "<tv>\n" + body + "</tv>\nmore", true},
      {"a second root", "<tv>\n" + body + "</tv>\n<tv/>", false},
      {"cut off inside a programme", "<tv>\n" + body.substr(0, body.size() - 30), false},
      {"an unclosed element at a cut", "<tv>\n" + body.substr(0, 300) + "<wrap>\n" + body.substr(300) + "</tv>", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Outcome one = read(row.xml, {}, {1, 1}, row.xml.size());
    // The reference must fail too, or there would be no message to compare with.
    ASSERT_FALSE(one.guide);
    for (const std::size_t pieceBytes : {1, 64, 256}) {
      const Outcome split = read(row.xml, {}, {4, pieceBytes}, 97);
      ASSERT_FALSE(split.guide) << pieceBytes;
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      EXPECT_EQ(split.error.rfind("XMLTV no válido: ", 0), 0u) << split.error;
      if (row.samePlace) {
        // The whole text is compared, so a position found inside a piece has to be reported as a
        // position in the full feed.
        EXPECT_EQ(split.error, one.error) << pieceBytes;
      }
    }
  }
}

TEST(XmltvPieces, AFailureSticksAndEarlierPiecesReportFirst) {
  std::string xml = "<tv>\n";
  for (int i = 0; i < 20; ++i) xml += prog("a", i % 20, i == 3 ? "<title>x</bad>" : "<title>ok</title>");
  xml += "</tv>";
  XmltvParser parser({}, {4, 64});
  std::string first;
  try {
    // The error may surface in a later feed() or only in finish(), depending on when its piece is
    // read, so both calls sit in one try block.
    for (std::size_t at = 0; at < xml.size(); at += 50) parser.feed(std::string_view(xml).substr(at, 50));
    (void)parser.finish();
  } catch (const XmltvParseException& e) {
    first = e.what();
  }
  EXPECT_NE(first.find("(línea 5,"), std::string::npos) << first;
  // The new text is well formed by itself; the throw comes from the earlier failure.
  EXPECT_THROW(parser.feed("<x/>"), XmltvParseException);
  try {
    (void)parser.finish();
    ADD_FAILURE() << "finished after a failure";
  } catch (const XmltvParseException& e) {
    // The same message must come back, so neither the refused feed() nor the repeated finish() may
    // replace the first error.
    EXPECT_EQ(std::string(e.what()), first);
  }
}

}  // namespace
}  // namespace tavero
