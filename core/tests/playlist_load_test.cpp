// The vocabulary of a playlist load: entry counting on raw bytes, progress
// fractions and throttling, the failure's text form, the login verdict and
// the web-page guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/playlist_load.h"
#include "sources/playlist_loader.h"

namespace tavero {
namespace {

TEST(ExtinfCounter, CountsEveryOccurrenceWhateverTheChunking) {
  struct Row {
    std::vector<std::string> chunks;
    std::int64_t count;
    int position;
  };
  // position is how much of #EXTINF the end of the input has matched: abc#EXTI leaves 5, and a
  // complete match goes back to 0. In #EXT#EXTINF the second '#' breaks a match of 4 but must
  // itself count as a first character, or the entry would be missed.
  const std::vector<Row> rows = {
      {{"#EXT", "INF:-1,A\nhttp://a\n"}, 1, 0},  // split across two chunks counts once
      {{"#EXTM3U\n#EXTINF:-1,A\n#EXTINF:-1,B\n"}, 2, 0},
      {{"##EXTINF"}, 1, 0},  // a second '#' restarts the match
      {{"#EXT#EXTINF"}, 1, 0},
      {{"#EXTinf #extinf"}, 0, 0},          // case as written only
      {{"name #EXTINF in a title"}, 1, 0},  // not only at line starts
      {{"#", "E", "X", "T", "I", "N", "F"}, 1, 0},
      {{"abc#EXTI"}, 0, 5},
      {{"#EXTINF#EXTIN"}, 1, 6},
      {{""}, 0, 0},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& c : row.chunks) joined += c;
    SCOPED_TRACE(joined);
    ExtinfCounter counter;
    // One counter takes the chunks in turn, so a match begun in one call has to carry over to the
    // next.
    for (const auto& c : row.chunks) counter.add(c);
    EXPECT_EQ(counter.count(), row.count);
    EXPECT_EQ(counter.position(), row.position);
    // Byte by byte gives the same.
    ExtinfCounter bytewise;
    for (char c : joined) bytewise.add(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.count(), row.count);
  }
}

TEST(PlaylistLoadProgress, FractionOnlyWhileDownloadingWithAKnownLength) {
  struct Row {
    PlaylistLoadStage stage;
    std::int64_t bytes;
    std::optional<std::int64_t> total;
    std::optional<double> fraction;
  };
  // The fraction is bytes / total, 250 / 1000 = 0.25. A total of 0 counts as unknown, which avoids
  // a division by zero, and the processing stage has no fraction even with both numbers given.
  const std::vector<Row> rows = {
      {PlaylistLoadStage::downloading, 250, 1000, 0.25},
      {PlaylistLoadStage::downloading, 0, 1000, 0.0},
      {PlaylistLoadStage::downloading, 1000, 1000, 1.0},
      {PlaylistLoadStage::downloading, 1500, 1000, 1.0},  // a lying length is clamped
      {PlaylistLoadStage::downloading, 250, std::nullopt, std::nullopt},
      {PlaylistLoadStage::downloading, 250, 0, std::nullopt},
      {PlaylistLoadStage::processing, 1000, 1000, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.bytes) + "/" + (row.total ? std::to_string(*row.total) : "none"));
    const PlaylistLoadProgress progress{row.stage, 3, row.bytes, row.total};
    EXPECT_EQ(progress.fraction(), row.fraction);
  }
}

TEST(ProgressThrottle, AdmitsOneReportPerIntervalExceptForcedOnes) {
  using std::chrono::microseconds;
  // Time is passed in by the caller, so the test walks through the intervals without sleeping.
  const ProgressThrottle::Clock::time_point t0{};
  ProgressThrottle throttle;
  EXPECT_TRUE(throttle.admit(t0, false));  // the very first goes out
  EXPECT_FALSE(throttle.admit(t0 + microseconds(249'999), false));
  // Exactly one interval after the first report is enough. The refused call just before must not
  // have moved the reference time, or this one would be refused as well.
  EXPECT_TRUE(throttle.admit(t0 + microseconds(250'000), false));
  EXPECT_FALSE(throttle.admit(t0 + microseconds(250'001), false));
  EXPECT_TRUE(throttle.admit(t0 + microseconds(250'002), true));  // forced, and remembered
  // Counted from the report at 250 000 this would be due, since 500 000 is enough; it is refused
  // because the forced report at 250 002 moved the next slot to 500 002.
  EXPECT_FALSE(throttle.admit(t0 + microseconds(500'001), false));
  EXPECT_TRUE(throttle.admit(t0 + microseconds(500'002), false));
}

TEST(PlaylistLoadException, TextForm) {
  struct Row {
    PlaylistLoadFailure failure;
    std::optional<int> status;
    std::string text;
  };
  const std::vector<Row> rows = {
      {PlaylistLoadFailure::network, std::nullopt, "PlaylistLoadException(PlaylistLoadFailure.network, status: null)"},
      {PlaylistLoadFailure::timeout, std::nullopt, "PlaylistLoadException(PlaylistLoadFailure.timeout, status: null)"},
      {PlaylistLoadFailure::httpStatus, 404, "PlaylistLoadException(PlaylistLoadFailure.httpStatus, status: 404)"},
      {PlaylistLoadFailure::empty, std::nullopt, "PlaylistLoadException(PlaylistLoadFailure.empty, status: null)"},
      {PlaylistLoadFailure::unauthorized, std::nullopt,
       "PlaylistLoadException(PlaylistLoadFailure.unauthorized, status: null)"},
  };
  for (const Row& row : rows) {
    const PlaylistLoadException e(row.failure, row.status);
    EXPECT_EQ(e.toString(), row.text);
    EXPECT_STREQ(e.what(), row.text.c_str());
    EXPECT_EQ(e.failure(), row.failure);
    EXPECT_EQ(e.status(), row.status);
  }
}

TEST(XtreamLoginRejected, OnlyAuthZeroInUserInfo) {
  struct Row {
    std::string json;
    bool rejected;
  };
  // A rejection takes an object with a user_info object whose auth is a numeric zero, false or
  // exactly the text 0. Text is not converted to a number, so 00 does not reject, and neither does
  // a missing auth or a list in place of an object.
  const std::vector<Row> rows = {
      {R"({"user_info":{"auth":0}})", true},
      {R"({"user_info":{"auth":"0"}})", true},
      {R"({"user_info":{"auth":false}})", true},
      {R"({"user_info":{"auth":0.0}})", true},
      {R"({"user_info":{"auth":1}})", false},
      {R"({"user_info":{"auth":"1"}})", false},
      {R"({"user_info":{"auth":true}})", false},
      {R"({"user_info":{"auth":null}})", false},
      {R"({"user_info":{"auth":"00"}})", false},
      {R"({"user_info":{"auth":""}})", false},
      {R"({"user_info":{"status":"Expired"}})", false},  // no "auth": no rejection
      {R"({"user_info":[{"auth":0}]})", false},
      {R"({"user_info":"auth 0"})", false},
      {R"({"auth":0})", false},
      {R"([{"user_info":{"auth":0}}])", false},
      {R"([])", false},
      {R"("0")", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const auto value = parseJson(row.json);
    // Ends the test here, since the value is dereferenced next; it also proves that a false
    // verdict does not stem from unreadable JSON.
    ASSERT_TRUE(value);
    EXPECT_EQ(xtreamLoginRejected(*value), row.rejected);
  }
}

TEST(LooksLikeWebPage, HtmlWithoutEntriesOnly) {
  struct Row {
    std::string body;
    bool page;
  };
  // A leading byte order mark and white space do not hide the page behind them. The <b> row is no
  // page although it holds a tag and no entries, because the text does not begin with the tag.
  const std::vector<Row> rows = {
      {"<html><body>Expired</body></html>", true},
      {"\n\r\n  \t<!DOCTYPE html><html>", true},
      {"\xEF\xBB\xBF<html>", true},
      {"<html>#EXTINF:-1,A\nhttp://a\n</html>", false},  // entries win
      {"#EXTM3U\n<b>not a page</b>\n", false},
      {"http://host/stream.ts\n", false},  // a bare URL list stays a list
      {"", false},
      {"   ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    ExtinfCounter counter;
    counter.add(row.body);
    // The count comes from the same body, so <html> with one #EXTINF passes 1 and is taken as a
    // list.
    EXPECT_EQ(looksLikeWebPage(row.body, counter.count()), row.page);
  }
}

}  // namespace
}  // namespace tavero
