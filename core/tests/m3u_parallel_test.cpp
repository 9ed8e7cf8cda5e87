// The M3U parser reading a text in parts on several threads must give what
// one thread gives: every field of every entry, their order, the header
// attributes and the guide URLs. Tiny forced parts put part edges on the
// hazards (quotes, pending directives, line ends, UTF-8) one by one.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "m3u/m3u_parser.h"
#include "support/catalog_compare.h"
#include "support/fake_playlist.h"

namespace tavero {
namespace {

// Field by field: Channel's == compares every field, headers and catch-up
// included.
void expectSame(const Playlist& threaded, const Playlist& single) {
  ASSERT_EQ(threaded.channels().size(), single.channels().size());
  for (std::size_t i = 0; i < single.channels().size(); ++i) {
    const Channel& a = threaded.channels()[i];
    const Channel& b = single.channels()[i];
    ASSERT_TRUE(a == b) << "entry " << i << ": '" << a.name() << "' " << a.url() << " vs '" << b.name() << "' "
                        << b.url();
  }
  EXPECT_EQ(threaded.epgUrls(), single.epgUrls());
  EXPECT_EQ(threaded.attributes(), single.attributes());
  EXPECT_EQ(threaded.order(), single.order());
  test::expectSameCatalog(threaded.catalog(), single.catalog());
}

// Parses text in parts of at least one byte on `threads` threads and checks
// it against one thread; returns the number of parts used.
unsigned checkInParts(const std::string& text, unsigned threads) {
  const M3uParser parser;
  const Playlist single = parser.parse(text, nullptr, M3uParser::Split{1, 1});
  unsigned parts = 0;
  const Playlist threaded = parser.parse(text, nullptr, M3uParser::Split{threads, 1}, &parts);
  SCOPED_TRACE(testing::Message() << threads << " threads, " << parts << " parts");
  // Read in parts, the catalog comes with the list: its parts were numbered
  // as they were read.
  EXPECT_EQ(threaded.hasCatalog(), parts > 1);
  expectSame(threaded, single);
  return parts;
}

// Up to 64 threads makes a part of nearly every entry of a small text.
constexpr unsigned kThreadCounts[] = {2, 3, 4, 5, 8, 64};

TEST(M3uParserParallel, GeneratedListMatchesOneThreadAtEveryThreadCount) {
  const std::string text = test::generateM3uPlus(3000, 7);
  for (unsigned threads : kThreadCounts) {
    EXPECT_EQ(checkInParts(text, threads), threads);
  }
  // The default split reads a list of some megabytes in parts when the
  // machine has more than one core.
  const std::string large = test::generateM3uPlus(20000, 3);
  unsigned parts = 0;
  const M3uParser parser;
  const Playlist threaded = parser.parse(large, nullptr, M3uParser::Split{}, &parts);
  expectSame(threaded, parser.parse(large, nullptr, M3uParser::Split{1, 1}));
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(parts, 1u);
  }
  EXPECT_EQ(threaded.channels().size(), 20000u);
}

TEST(M3uParserParallel, SmallTextsAndRefinedParsesStayOnOneThread) {
  const M3uParser parser;
  unsigned parts = 0;
  (void)parser.parse(test::generateM3uPlus(200, 1), nullptr, M3uParser::Split{8}, &parts);
  EXPECT_EQ(parts, 1u);

  // A refiner sees every entry once, in file order, from one thread.
  struct CountingRefiner : CategoryRefiner {
    std::optional<std::string_view> refine(std::optional<std::string_view>, std::string_view,
                                           std::string_view url) override {
      seen.emplace_back(url);
      return std::nullopt;
    }
    std::vector<std::string> order() const override { return {"A"}; }
    std::vector<std::string> seen;
  } refiner;
  const std::string text = test::generateM3uPlus(500, 2);
  const Playlist playlist = parser.parse(text, &refiner, M3uParser::Split{8, 1}, &parts);
  EXPECT_EQ(parts, 1u);
  ASSERT_EQ(refiner.seen.size(), playlist.channels().size());
  for (std::size_t i = 0; i < refiner.seen.size(); ++i) EXPECT_EQ(refiner.seen[i], playlist.channels()[i].url());
  EXPECT_EQ(playlist.order(), std::vector<std::string>{"A"});
}

TEST(M3uParserParallel, SplitHazardsGiveWhatOneThreadGives) {
  struct Hazard {
    const char* label;
    std::string text;
  };
  const std::string entry = "#EXTINF:-1 tvg-id=\"i\" group-title=\"G\",Name\nhttp://h/live/u/p/1.ts\n";
  std::string repeated;
  for (int i = 0; i < 6; ++i) repeated += entry;
  const Hazard hazards[] = {
      {"line breaks inside quoted attributes",
       "#EXTINF:-1 group-title=\"A\nhttp://fake/1\n\",T1\nhttp://a\n#EXTINF:-1 tvg-name=\"x\rhttp://fake/2\r\",T2\n"
       "http://b\n#EXTINF:-1 tvg-logo=\"\nhttp://fake/3\n#EXTINF:-1,T3\nhttp://c\n"},
      {"directives before EXTINF at part edges",
       "http://a\n#EXTGRP:G1\n#EXTVLCOPT:http-user-agent=UA1\n#EXTINF:-1,A\nhttp://b\n#EXTVLCOPT:http-referrer=R\n"
       "#EXTGRP:G2\nhttp://c\n#EXTGRP:G3\n#EXTINF:-1,D\n#EXTVLCOPT:http-user-agent=UA2\nhttp://d\n"
       "#EXTVLCOPT:http-user-agent=UA2\n#EXTINF:-1,E\nhttp://e\n"},
      {"an entry dropped at a second EXTINF next to an edge",
       "#EXTINF:-1,A\nhttp://a\n#EXTINF:-1,B\n#EXTGRP:G\n#EXTVLCOPT:http-user-agent=U\n#EXTINF:-1,C\nhttp://c\n"
       "#EXTINF:-1,D\n#http://commented\n#EXTINF:-1,E\nhttp://e\nhttp://f\n"},
      {"CRLF line ends", "#EXTM3U url-tvg=\"http://g\"\r\n" + std::string("#EXTINF:-1,A\r\nhttp://a\r\n") +
                             "#EXTGRP:G\r\n#EXTINF:-1,B\r\nhttp://b\r\n\r\n#EXTINF:-1,C\r\nhttp://c\r\n"},
      {"CR line ends", "#EXTINF:-1,A\rhttp://a\r#EXTGRP:G\r#EXTINF:-1,B\rhttp://b\r\r#EXTINF:-1,C\rhttp://c\r"},
      {"mixed line ends", "#EXTINF:-1,A\r\nhttp://a\r#EXTINF:-1,B\n\rhttp://b\n\r\n#EXTGRP:G\rhttp://c\r\n"},
      {"byte-order mark", "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"http://g\"\n" + repeated},
      {"byte-order mark before an entry",
       "\xEF\xBB\xBFhttp://a\nhttp://b\n#EXTINF:-1,\xEF\xBB\xBF"
       "C\nhttp://c\n"},
      {"last line without a line break", repeated + "#EXTINF:-1,Last\nhttp://last"},
      {"last line a directive", repeated + "#EXTINF:-1,Last\n#EXTGRP:G"},
      {"multi-byte UTF-8 around the edges",
       "#EXTINF:-1 group-title=\"\xD0\x9D\xD0\xBE\xD0\xB2\",\xF0\x9F\x93\xBA TV\nhttp://h/\xE6\x97\xA5\n"
       "\xC2\xA0http://h/nbsp\xC2\xA0\n\xE3\x80\x80\n#EXTINF:-1,\xE2\x80\x94\nhttp://h/\xF0\x9F\x93\xBA\n"
       "\xE2\x80\xA8#EXTINF:-1,Z\nhttp://z\n"},
      {"blank and white-space-only lines",
       "\n\n  \t\nhttp://a\n \xC2\xA0 \n#EXTINF:-1,B\n\n  \nhttp://b\n\xE2\x80\x8A\n\n"},
      {"mid-file EXTM3U with attributes in a later part",
       "#EXTM3U url-tvg=\"http://a\" m=\"1\"\n" + repeated + "#EXTM3U x-tvg-url=\"http://c\"\n" + repeated},
      {"mid-file bare EXTM3U keeps the header",
       "#EXTM3U url-tvg=\"http://a,http://b\"\n" + repeated + "#EXTM3U\n" + repeated + "#EXTM3U junk\n" + repeated},
      {"several headers, the last with attributes wins",
       "#EXTM3U a=\"1\"\n" + repeated + "#EXTM3U b=\"2\"\n" + repeated + "#EXTM3U\n" + repeated},
      {"a header between an entry's directives",
       "#EXTINF:-1,A\n#EXTM3U url-tvg=\"http://x\"\nhttp://a\n#EXTGRP:G\n#EXTM3U\nhttp://b\n" + repeated},
      {"no header at all, only URL lines", "http://a\nhttp://b\nhttp://c\nhttp://d\nhttp://e\nhttp://f\n"},
      {"shared headers across parts",
       [] {
         std::string t;
         for (int i = 0; i < 8; ++i)
           t += "#EXTINF:-1,N\n#EXTVLCOPT:http-user-agent=Same\nhttp://s/" + std::to_string(i) + "\n";
         return t;
       }()},
      {"comments that look like URLs", "# http://a\n#EXTINF:-1,A\n  #x\nhttp://a\n#\n#EXT-X-VERSION:3\nhttp://b\n"},
  };
  for (const Hazard& hazard : hazards) {
    SCOPED_TRACE(hazard.label);
    unsigned mostParts = 0;
    for (unsigned threads : kThreadCounts) mostParts = std::max(mostParts, checkInParts(hazard.text, threads));
    // Every hazard holds URL lines before its end, so some split happened.
    EXPECT_GT(mostParts, 1u);
  }
}

// This source's folder. The compiler may name the source relative to the
// build folder, which is the test's working folder or one above it.
std::filesystem::path sourceFolder() {
  const std::filesystem::path source(__FILE__);
  if (source.is_absolute()) return source.parent_path();
  for (auto base = std::filesystem::current_path(); !base.empty(); base = base.parent_path()) {
    if (std::filesystem::exists(base / source)) return (base / source).parent_path();
    if (base == base.parent_path()) break;
  }
  return source.parent_path();
}

TEST(M3uParserParallel, FuzzCorpusMatchesOneThread) {
  const auto folder = sourceFolder() / ".." / "fuzz" / "corpus" / "m3u_parser_fuzz";
  std::size_t files = 0;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(item.path(), std::ios::binary);
    std::string text(std::filesystem::file_size(item.path()), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(in) << item.path();
    SCOPED_TRACE(item.path().filename().string());
    // The fuzz target reads the first byte as its options; the whole file
    // is a playlist too.
    for (unsigned threads : kThreadCounts) {
      checkInParts(text, threads);
      checkInParts(text.substr(1), threads);
    }
    ++files;
  }
  EXPECT_GE(files, 2u);
}

}  // namespace
}  // namespace tavero
