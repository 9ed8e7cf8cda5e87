/*
 * Runs the download helpers over tables of inputs and expected results, with no network or disk
 * involved. The tables follow a download's decisions: whether a URL may be downloaded, which
 * extension it gets, how a display name becomes a file name, how a name clash is resolved and
 * which content types are refused. Each table is local to its test and a loop feeds it to the
 * helper row by row, so the tests share no state and can run in any order. Two small text helpers
 * build long names and measure them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "downloads/download_names.h"
#include "downloads/download_support.h"
#include "util/utf8.h"

namespace tavero {
namespace {

// Counts a code point above U+FFFF as two units, since UTF-16 stores it as a surrogate pair:
// "aЖ映😀" gives 1+1+1+2 = 5. The loop ends only because nextCodePoint moves pos forward.
std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    nextCodePoint(text, pos, cp);
    units += cp > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DownloadSupport, JudgedFromTheUrl) {
  struct Row {
    const char* url;
    // std::nullopt means that nothing blocks the download.
    std::optional<DownloadBlock> block;
  };
  // Scheme, extension and path all count. Extensions match in any letter case, with the query and
  // outer blanks ignored. Without an extension the path decides: /movie/ and /series/ pass, while
  // /live/ and an unknown page are blocked as live.
  const std::vector<Row> rows = {
      {"rtmp://h/movie/u/p/1.mp4", DownloadBlock::live},     {"h/movie/u/p/1.mp4", DownloadBlock::live},
      {"http://[::1/movie.mp4", DownloadBlock::live},        {"file:///home/u/film.mkv", DownloadBlock::live},
      {"http://h/list/INDEX.M3U8", DownloadBlock::hls},      {"http://h/chan/5.TS", DownloadBlock::transportStream},
      {"http://h/music/song.MP3", DownloadBlock::audioOnly}, {"https://h/a/track.aac?x=1", DownloadBlock::audioOnly},
      {"  http://h/film.mkv?token=abc  ", std::nullopt},     {"http://h/movie/user/pass/123", std::nullopt},
      {"http://h/series/user/pass/123", std::nullopt},       {"http://h/live/user/pass/123", DownloadBlock::live},
      {"http://h/some/page", DownloadBlock::live},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(downloadSupportOf(Channel("x", row.url)).block, row.block) << row.url;
  }
}

TEST(DownloadNames, SafeFileNamesFromDisplayNames) {
  struct Row {
    std::string name;
    std::string file;
  };
  // Dots and blanks are stripped before the reserved-name check, so " . .CON.. " becomes CON and
  // then CON_. That check ignores case and needs the whole name: aux gains an underscore,
  // auxiliary and com0 do not. The literal after \x01 is split because the hex escape would
  // otherwise swallow the following c as another digit.
  const std::vector<Row> rows = {
      {"Film: Part 1/2?", "Film Part 1 2.mp4"},
      {"...Hidden.", "Hidden.mp4"},
      {". .Hidden", "Hidden.mp4"},  // no hidden file once the space is trimmed
      {" . .CON.. ", "CON_.mp4"},
      {" . . . ", "video.mp4"},
      {"", "video.mp4"},
      {"aux", "aux_.mp4"},
      {"Com3", "Com3_.mp4"},
      {"LPT9", "LPT9_.mp4"},
      {"com0", "com0.mp4"},
      {"auxiliary", "auxiliary.mp4"},
      {"Show S1E2", "Show - S01E02.mp4"},
      {"Show: The *Return* S3E112", "Show The Return - S03E112.mp4"},
      {"a\tb\x01"
       "c<>\"\\|d  \u00a0 e",
       "a b c d e.mp4"},
      // An untitled entry is named after its address: its credentials
      // never reach the file name.
      {"http://panel.example:8080/movie/juan/S3cretPw/9001.mkv", "video.mp4"},
      {"Film (http://panel.example/movie/juan/S3cretPw/9001.mkv)", "Film ( ).mp4"},
      {repeated("a", 130), repeated("a", 120) + ".mp4"},
      // A cut that ends in a blank trims it.
      {repeated("a", 119) + " bcd", repeated("a", 119) + ".mp4"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(downloadFileName(row.name, ".mp4"), row.file) << row.name;
  }
}

// Two limits apply to the base at once, 120 UTF-16 units and a byte budget, and non-Latin text can
// reach the second first: 120 units of "映" would already take 360 bytes.
TEST(DownloadNames, LongNamesFitLinuxWithTheWorkSuffix) {
  struct Row {
    const char* script;
    std::string name;
  };
  const std::vector<Row> rows = {
      {"Cyrillic", repeated("Ж", 130)},  // 2 bytes each
      {"CJK", repeated("映", 130)},      // 3 bytes each
      {"emoji", repeated("😀", 130)},     // 4 bytes, two UTF-16 units each
      {"mixed", repeated("aЖ映😀", 40)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    // The extensions differ in length, 4 and 5 bytes, yet the size check below reserves 5 for
    // both, so a base stays short enough if the extension changes later.
    for (std::string_view extension : {".mp4", ".webm"}) {
      const std::string file = downloadFileName(row.name, extension);
      // These two checks are ASSERTs because the next steps depend on them: the subtraction in
      // substr needs the extension to be present, and utf16Units decodes the result.
      ASSERT_TRUE(isValidUtf8(file)) << "cut inside a character";
      ASSERT_TRUE(file.ends_with(extension));
      const std::string base = file.substr(0, file.size() - extension.size());
      EXPECT_LE(utf16Units(base), 120u);
      EXPECT_TRUE(row.name.starts_with(base)) << "the base is a prefix of the name";
      // The longest name the download can come to: variant 9999, the longest
      // extension and the conversion's work file.
      EXPECT_LE(base.size() + std::string_view(" (9999)").size() + std::max<std::size_t>(extension.size(), 5) +
                    kConversionWorkSuffix.size(),
                kMaxFileNameBytes);
      // A lower bound, so that cutting far too much fails as well; for "Ж" it means at least 101
      // letters.
      EXPECT_GT(base.size(), 200u) << "the cut keeps as much as fits";
    }
  }
}

TEST(DownloadNames, UniqueNames) {
  struct Row {
    std::string name;
    std::set<std::string> taken;
    std::string result;
  };
  // Numbering starts at 2 and goes before the extension, which is the part from the last dot. A
  // leading dot does not start an extension, so .hidden becomes ".hidden (2)".
  const std::vector<Row> rows = {
      {"Film.mp4", {}, "Film.mp4"},
      {"Film.mp4", {"Film.mp4", "Film (2).mp4"}, "Film (3).mp4"},
      {".hidden", {".hidden"}, ".hidden (2)"},
      {"noext", {"noext", "noext (2)"}, "noext (3)"},
      {"a.b.mkv", {"a.b.mkv"}, "a.b (2).mkv"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> asked;
    // Records each candidate as its own string, then answers whether it is taken.
    const std::string unique = uniqueFileName(row.name, [&](std::string_view candidate) {
      asked.emplace_back(candidate);
      return row.taken.count(std::string(candidate)) > 0;
    });
    EXPECT_EQ(unique, row.result) << row.name;
    // Holds because each taken set contains just the first candidates: with Film.mp4 and "Film
    // (2).mp4" taken, the third question finds "Film (3).mp4" free.
    EXPECT_EQ(asked.size(), row.taken.size() + 1) << "one question per candidate, in order";
  }
}

TEST(DownloadNames, ExtensionsAndContentTypes) {
  struct Row {
    const char* url;
    std::optional<std::string_view> type;
    const char* extension;
  };
  // A known video extension in the URL path wins over the content type, so film.webm stays .webm
  // despite video/mp4. Otherwise the type decides, ignoring case, blanks and parameters, and .mp4
  // is the fallback.
  const std::vector<Row> rows = {
      {"http://h/a/FILM.MKV?x=.mp4", std::nullopt, ".mkv"},
      {"http://h/a/film.webm", "video/mp4", ".webm"},
      {"http://h/movie/u/p/7", "Video/Quicktime; charset=binary", ".mov"},
      {"http://h/movie/u/p/7", " video/x-matroska ", ".mkv"},
      {"http://h/movie/u/p/7", "video/x-msvideo", ".avi"},
      {"http://h/movie/u/p/7", "video/x-m4v", ".m4v"},
      {"http://h/movie/u/p/7", "video/webm", ".webm"},
      {"http://h/movie/u/p/7", "application/octet-stream", ".mp4"},
      {"http://h/movie/u/p/7", std::nullopt, ".mp4"},
      {"http://h/movie/u/p/7.ts", std::nullopt, ".mp4"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(downloadExtensionFor(row.url, row.type), row.extension) << row.url << " " << row.type.value_or("-");
  }

  struct TypeRow {
    std::optional<std::string_view> type;
    bool refused;
  };
  // Only a type that is present and known to be unsuitable is refused; a missing or blank one
  // passes. The match covers the whole type, so application/jsonx is not taken for
  // application/json.
  const std::vector<TypeRow> types = {
      {"TEXT/HTML; charset=UTF-8", true},
      {"text/plain", true},
      {"application/vnd.apple.mpegurl", true},
      {"audio/x-mpegURL", true},
      {"application/json", true},
      {"application/xml", true},
      {"application/xhtml+xml", true},
      {"video/mp2t", false},
      {"audio/mpeg", false},
      {"application/octet-stream", false},
      {"application/jsonx", false},
      {"", false},
      {" ; charset=x", false},
      {std::nullopt, false},
  };
  for (const TypeRow& row : types) {
    EXPECT_EQ(isNotVideoContentType(row.type), row.refused) << row.type.value_or("(none)");
  }
}

}  // namespace
}  // namespace tavero
