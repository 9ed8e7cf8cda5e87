// Reading an M3U body while it arrives must give what parsing the whole
// decoded body gives, wherever the pieces and the handed-on stretches end:
// inside a line, between "\r" and "\n", inside a multi-byte character or an
// ill-formed byte sequence.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "m3u/m3u_parser.h"
#include "support/catalog_compare.h"
#include "support/fake_playlist.h"
#include "util/utf8.h"

namespace tavero {
namespace {

void expectSame(const Playlist& streamed, const Playlist& whole) {
  ASSERT_EQ(streamed.channels().size(), whole.channels().size());
  for (std::size_t i = 0; i < whole.channels().size(); ++i) {
    const Channel& a = streamed.channels()[i];
    const Channel& b = whole.channels()[i];
    ASSERT_TRUE(a == b) << "entry " << i << ": '" << a.name() << "' " << a.url() << " vs '" << b.name() << "' "
                        << b.url();
  }
  EXPECT_EQ(streamed.epgUrls(), whole.epgUrls());
  EXPECT_EQ(streamed.attributes(), whole.attributes());
  EXPECT_EQ(streamed.order(), whole.order());
  // The catalog (built as the stretches joined, unless a refiner made the
  // parser leave it for later) is the one built over the whole list at once.
  test::expectSameCatalog(streamed.catalog(), whole.catalog());
}

// Feeds bytes in pieces of `piece` bytes, handing a stretch on as soon as
// `partBytes` wait; returns the number of stretches.
std::size_t checkStreamed(const std::string& bytes, std::size_t piece, std::size_t partBytes, unsigned threads = 0) {
  const Playlist whole = M3uParser().parse(decodeUtf8Lenient(bytes));
  M3uStreamParser parser(nullptr, M3uStreamParser::Options{threads, partBytes});
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    parser.feed(std::string_view(bytes).substr(at, piece));
  }
  const std::size_t parts = parser.partsHandedOn();
  SCOPED_TRACE(testing::Message() << "pieces of " << piece << ", stretches of " << partBytes << ", " << parts
                                  << " handed on before the end");
  const Playlist streamed = parser.finish();
  EXPECT_TRUE(streamed.hasCatalog());
  expectSame(streamed, whole);
  return parts;
}

TEST(M3uStreamParser, GeneratedListsMatchTheWholeBody) {
  struct Variant {
    const char* label;
    test::FakeListOptions options;
  };
  std::vector<Variant> variants(4);
  variants[0] = {"m3u_plus", {}};
  variants[1] = {"CRLF with a byte order mark", {}};
  variants[1].options.crlf = true;
  variants[1].options.bom = true;
  variants[2] = {"stray Latin-1 bytes", {}};
  variants[2].options.invalidUtf8 = true;
  variants[3] = {"plain with EXTGRP", {}};
  variants[3].options.plain = true;
  for (Variant& variant : variants) {
    SCOPED_TRACE(variant.label);
    variant.options.entries = 3000;
    const std::string text = test::generateFakeList(variant.options);
    // From a byte at a time to pieces larger than the stretches.
    EXPECT_GT(checkStreamed(text, 1, 4096), 10u);
    EXPECT_GT(checkStreamed(text, 1000, 50'000), 3u);
    EXPECT_GT(checkStreamed(text, 65'536, 1), 3u);
    EXPECT_EQ(checkStreamed(text, text.size(), text.size() + 1), 0u);
  }
  // The default stretch size on a list of some megabytes, one worker or many.
  const std::string large = test::generateM3uPlus(30'000, 5);
  EXPECT_GT(checkStreamed(large, 16'384, M3uStreamParser::kPartBytes, 1), 1u);
  EXPECT_GT(checkStreamed(large, 16'384, M3uStreamParser::kPartBytes, 8), 1u);
}

// A worker keeps filling the same chunks from one stretch to the next: a
// list read in many stretches holds about as many chunks as one read by the
// same workers in a few, and gives them all back when it goes.
TEST(M3uStreamParser, ManyStretchesShareTheirWorkersChunks) {
  const std::string text = test::generateM3uPlus(20'000, 3);
  constexpr std::size_t kPart = 64 * 1024;
  const std::size_t before = ChannelArena::liveChunks();
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " workers");
    std::optional<Playlist> streamed;
    std::size_t parts = 0;
    {
      M3uStreamParser parser(nullptr, M3uStreamParser::Options{threads, kPart});
      for (std::size_t at = 0; at < text.size(); at += 16'384) parser.feed(std::string_view(text).substr(at, 16'384));
      parts = parser.partsHandedOn();
      streamed = parser.finish();
    }
    ASSERT_GT(parts, 60u);
    expectSame(*streamed, M3uParser().parse(text));
    // A worker's chunks double from 64 KiB as they fill: about 4 MB of
    // texts take at most eight of them per worker (an arena per stretch
    // left one or two for every stretch).
    const std::size_t held = ChannelArena::liveChunks() - before;
    EXPECT_LE(held, threads * 8) << parts << " stretches";
    streamed.reset();
    EXPECT_EQ(ChannelArena::liveChunks(), before);
  }
}

TEST(M3uStreamParser, AKnownLengthLeavesLittleToReadAfterTheLastByte) {
  const std::string text = test::generateM3uPlus(30'000, 5);
  const Playlist whole = M3uParser().parse(decodeUtf8Lenient(text));
  constexpr std::size_t kPart = 256 * 1024;
  constexpr std::size_t kPiece = 16 * 1024;
  // The exact length, none, and wrong ones: a hint changes only the cuts.
  struct Case {
    const char* label;
    std::optional<std::uint64_t> expected;
    bool shortEnd;
  };
  const Case cases[] = {
      {"exact", text.size(), true},
      {"none", std::nullopt, false},
      {"too short", text.size() / 2, false},
      {"zero", 0, false},
      {"too long", std::uint64_t{text.size()} * 3, false},
      // A length no body has (a hostile Content-Length): the room kept for
      // the list is bounded, and the parse goes on.
      {"absurd", std::numeric_limits<std::uint64_t>::max() / 2, false},
  };
  std::size_t partsWithout = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    M3uStreamParser parser(nullptr, M3uStreamParser::Options{4, kPart});
    if (c.expected) parser.expectBytes(*c.expected);
    for (std::size_t at = 0; at < text.size(); at += kPiece) parser.feed(std::string_view(text).substr(at, kPiece));
    const std::size_t waiting = parser.bytesWaiting();
    const std::size_t parts = parser.partsHandedOn();
    if (!c.expected) partsWithout = parts;
    if (c.shortEnd) {
      // Stretches halve toward the end, down to a sixteenth: what is left is
      // at most half of the shortest, plus the piece that crossed it and a
      // line.
      EXPECT_LE(waiting, kPart / 32 + kPiece + 1024) << parts << " stretches";
    }
    const Playlist streamed = parser.finish();
    expectSame(streamed, whole);
  }
  // Without a length the last stretch is as long as any.
  M3uStreamParser plain(nullptr, M3uStreamParser::Options{4, kPart});
  for (std::size_t at = 0; at < text.size(); at += kPiece) plain.feed(std::string_view(text).substr(at, kPiece));
  EXPECT_GT(plain.bytesWaiting(), kPart / 32 + kPiece + 1024) << "the check above would show nothing";
  EXPECT_EQ(plain.partsHandedOn(), partsWithout);
  (void)plain.finish();
}

// Each text is cut into two pieces at every byte, with stretches handed on
// at the first chance, so that both the piece edge and the stretch edge
// fall on every hazard.
TEST(M3uStreamParser, EveryPieceEdgeGivesTheWholeBodysResult) {
  const std::string hazards[] = {
      // Multi-byte characters in names, groups and URLs, and ill-formed
      // sequences (a truncated one right before a line end, a stray
      // continuation byte, a surrogate).
      "#EXTM3U url-tvg=\"http://g/\xE6\x97\xA5\"\n#EXTINF:-1 group-title=\"\xD0\x9D\xD0\xBE\",\xF0\x9F\x93\xBA TV\n"
      "http://h/\xE6\x97\xA5\n#EXTINF:-1,Bad\xE2\x82\nhttp://h/\x80x\n#EXTINF:-1,\xED\xA0\x80s\nhttp://h/s\n"
      "#EXTINF:-1,\xC3\xA9t\xC3\xA9\nhttp://h/\xF0\x9F\x93\n",
      // "\r\n", lone "\r" and directives pending across the edge.
      "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"http://g\"\r\n#EXTGRP:G\r\n#EXTVLCOPT:http-user-agent=U\r\n#EXTINF:-1,A\r\n"
      "http://a\r\n#EXTINF:-1,B\rhttp://b\r#EXTINF:-1,C\r\n#EXTINF:-1,D\r\nhttp://d\r\n\r\nhttp://e",
      // A header with attributes late, a bare one after it, quotes holding
      // line ends.
      "#EXTINF:-1 tvg-name=\"x\nhttp://fake\n\",T\nhttp://a\n#EXTM3U url-tvg=\"http://late\"\nhttp://b\n#EXTM3U\n"
      "#EXTINF:-1,\xE2\x80\x94\nhttp://c\n",
  };
  for (const std::string& text : hazards) {
    SCOPED_TRACE(testing::Message() << "text of " << text.size() << " bytes");
    const Playlist whole = M3uParser().parse(decodeUtf8Lenient(text));
    ASSERT_GT(whole.channels().size(), 2u);
    for (std::size_t edge = 0; edge <= text.size(); ++edge) {
      SCOPED_TRACE(testing::Message() << "edge at byte " << edge);
      M3uStreamParser parser(nullptr, M3uStreamParser::Options{2, 1});
      parser.feed(std::string_view(text).substr(0, edge));
      parser.feed(std::string_view(text).substr(edge));
      expectSame(parser.finish(), whole);
      if (HasFatalFailure()) return;
    }
    // A byte at a time hands on a stretch after nearly every URL line.
    EXPECT_GE(checkStreamed(text, 1, 1), 2u);
  }
}

TEST(M3uStreamParser, ARefinerSeesTheEntriesInFileOrder) {
  // Refines every entry to a category named after its position, and keeps
  // the order it saw them in: a worker reading stretches out of order, or
  // two at once, would show in both.
  struct Numbering : CategoryRefiner {
    std::optional<std::string_view> refine(std::optional<std::string_view>, std::string_view,
                                           std::string_view url) override {
      seen.emplace_back(url);
      names.push_back("C" + std::to_string(seen.size() / 50));
      return names.back();
    }
    std::vector<std::string> order() const override { return {"first", std::to_string(seen.size())}; }
    std::vector<std::string> seen;
    std::deque<std::string> names;
  };
  const std::string text = test::generateM3uPlus(2000, 9);
  Numbering onePass;
  const Playlist whole = M3uParser().parse(decodeUtf8Lenient(text), &onePass);
  Numbering streamedRefiner;
  M3uStreamParser parser(&streamedRefiner, M3uStreamParser::Options{8, 2048});
  for (std::size_t at = 0; at < text.size(); at += 777) parser.feed(std::string_view(text).substr(at, 777));
  EXPECT_GT(parser.partsHandedOn(), 10u);
  expectSame(parser.finish(), whole);
  EXPECT_EQ(streamedRefiner.seen, onePass.seen);
}

TEST(M3uStreamParser, EmptyAndEntrylessBodies) {
  for (const std::string text : {"", "\xEF\xBB\xBF", "#EXTM3U url-tvg=\"http://g\"\n", "#EXTINF:-1,A\n#EXTGRP:G"}) {
    SCOPED_TRACE(text);
    checkStreamed(text, 1, 1);
  }
  // Nothing fed at all.
  M3uStreamParser parser;
  EXPECT_TRUE(parser.finish().channels().empty());
}

TEST(M3uStreamParser, FuzzCorpusMatchesTheWholeBody) {
  const std::filesystem::path source(__FILE__);
  std::filesystem::path folder = source.parent_path() / ".." / "fuzz" / "corpus" / "m3u_parser_fuzz";
  if (!source.is_absolute()) {
    for (auto base = std::filesystem::current_path(); !base.empty(); base = base.parent_path()) {
      if (std::filesystem::exists(base / source)) {
        folder = (base / source).parent_path() / ".." / "fuzz" / "corpus" / "m3u_parser_fuzz";
        break;
      }
      if (base == base.parent_path()) break;
    }
  }
  std::size_t files = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(item.path(), std::ios::binary);
    std::string text(std::filesystem::file_size(item.path()), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(in) << item.path();
    SCOPED_TRACE(item.path().filename().string());
    for (const std::size_t piece : {1, 3, 64}) checkStreamed(text, piece, 1);
    ++files;
  }
  EXPECT_GE(files, 2u);
}

}  // namespace
}  // namespace tavero
