/*
 * Checks the value types behind a user's library: when playback counts as finished, how progress,
 * history and favourites are ordered and capped, and what their JSON looks like. The books behave
 * as values: a change returns a new book and leaves the old one as it was, so the tests chain
 * calls and compare before with after. A progress book stores each entry's own fields with its key
 * added. The readers skip bad entries one by one and keep the rest, and the strict time reader
 * they depend on is tested here too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/favorite_book.h"
#include "library/watch_history.h"
#include "library/watch_progress.h"
#include "util/iso_time.h"
#include "util/json.h"

namespace tavero {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Takes whole seconds since 1970, so small numbers such as 10 and 20 are enough to set an order in
// time.
Instant at(std::int64_t secondsSinceEpoch) { return Instant(seconds(secondsSinceEpoch)); }

// A literal that does not parse fails the test here and shows its text, but EXPECT does not stop
// the run: the caller goes on with a default value.
OrderedJson json(std::string_view text) {
  auto parsed = parseJson(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(OrderedJson());
}

// The window is 4 % of the duration with a floor of 90 s. The two meet at 2250 s: 30 minutes would
// give 72 s and is raised to 90 s, while 60 minutes gives 144 s. Zero and negative durations get
// the floor as well.
TEST(WatchProgress, CreditsWindow) {
  struct Row {
    microseconds duration;
    microseconds window;
  };
  const Row rows[] = {
      {minutes(30), seconds(90)},
      {seconds(2250), seconds(90)},  // 37.5 min: exactly 90 s
      {minutes(60), seconds(144)},
      {microseconds(0), seconds(90)},
      {microseconds(-5), seconds(90)},
      {minutes(120), seconds(288)},
      // 2,262,512 ms * 0.04 = 90,500.48 -> 90,500 ms
      {milliseconds(2'262'512), milliseconds(90'500)},
      // 2,262,513 ms * 0.04 = 90,500.52 -> 90,501 ms; microseconds are cut first
      {microseconds(2'262'513'999), milliseconds(90'501)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.duration.count());
    EXPECT_EQ(WatchProgress::creditsWindow(row.duration), row.window);
  }
}

// An item is completed once its position reaches the duration minus the credits window. For 60
// minutes that is 3600 - 144 = 3456 s: stopping there completes it, stopping at 3455 s does not.
TEST(WatchProgress, ObserveRules) {
  // The earlier state for the rows where completion has to survive. With 45 minutes the window is
  // 108 s, so a position of 5 minutes would not complete the item by itself.
  WatchProgress done;
  done.position = minutes(40);
  done.duration = minutes(45);
  done.completed = true;
  struct Row {
    const char* name;
    microseconds duration;
    bool ended;
    microseconds position;
    std::optional<WatchProgress> previous;
    bool completed;
    microseconds storedPosition;
  };
  // An ended stream moves the position to the duration only if it ended inside the credits, had no
  // position or has no known duration. With 50 minutes the window is 120 s, so 49 minutes counts
  // as the end and 3 minutes does not. For a 60 s item the 90 s window covers the whole length, so
  // position 0 has to be exempt, or merely opening the item would complete it.
  const Row rows[] = {
      {"middle", minutes(60), false, minutes(30), std::nullopt, false, minutes(30)},
      {"edge of credits", minutes(60), false, minutes(60) - seconds(144), std::nullopt, true,
       minutes(60) - seconds(144)},
      {"just before credits", minutes(60), false, minutes(60) - seconds(145), std::nullopt, false,
       minutes(60) - seconds(145)},
      {"duration zero never near the end", microseconds(0), false, seconds(5), std::nullopt, false, seconds(5)},
      {"duration zero ended", microseconds(0), true, seconds(5), std::nullopt, true, microseconds(0)},
      {"ended in the credits sets position to duration", minutes(50), true, minutes(49), std::nullopt, true,
       minutes(50)},
      {"ended without a position sets position to duration", minutes(50), true, microseconds(0), std::nullopt, true,
       minutes(50)},
      // A server that closes the connection mid-film ends the stream too.
      {"ended long before the credits keeps its place", minutes(50), true, minutes(3), std::nullopt, false, minutes(3)},
      {"ended before the credits of a completed item", minutes(45), true, minutes(5), done, true, minutes(5)},
      {"position 0 inside credits of a short item", seconds(60), false, microseconds(0), std::nullopt, false,
       microseconds(0)},
      {"positive position inside credits of a short item", seconds(60), false, seconds(1), std::nullopt, true,
       seconds(1)},
      {"completed stays after seek back", minutes(45), false, minutes(5), done, true, minutes(5)},
      {"past the end", minutes(10), false, minutes(11), std::nullopt, true, minutes(11)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const WatchProgress p = WatchProgress::observe(row.duration, row.ended, at(1000), row.position, row.previous);
    EXPECT_EQ(p.completed, row.completed);
    EXPECT_EQ(p.position, row.storedPosition);
    EXPECT_EQ(p.duration, row.duration);
    EXPECT_EQ(p.updatedAt, at(1000));
    // Completion overrides the position: even at 5 minutes after a seek back, the entry is neither
    // in progress nor untouched.
    if (p.completed) {
      EXPECT_FALSE(p.isInProgress());
      EXPECT_FALSE(p.isUntouched());
    }
  }
}

// The line between untouched and in progress is 15 s, and exactly 15 s is already in progress. The
// position may lie outside the item, so the fraction is clamped: 12 of 10 minutes gives 1.0 and -4
// ms gives 0.0. A duration of zero gives 0.0 instead of a division by zero.
TEST(WatchProgress, ThresholdsAndFraction) {
  struct Row {
    microseconds position;
    microseconds duration;
    bool completed;
    bool inProgress;
    bool untouched;
    double fraction;
  };
  const Row rows[] = {
      {milliseconds(14'999), minutes(10), false, false, true, 14.999 / 600},
      {milliseconds(15'000), minutes(10), false, true, false, 15.0 / 600},
      {minutes(5), microseconds(0), false, true, false, 0.0},
      {minutes(12), minutes(10), false, true, false, 1.0},
      {milliseconds(-4), minutes(10), false, false, true, 0.0},
      {microseconds(999), microseconds(1999), false, false, true, 0.0},  // whole milliseconds: 0 / 1
      {minutes(1), minutes(10), true, false, false, 0.1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position.count());
    // Built field by field, without observe, so the completed flag is taken as given and not
    // derived from the position.
    WatchProgress p{row.position, row.duration, at(0), row.completed};
    EXPECT_EQ(p.isInProgress(), row.inProgress);
    EXPECT_EQ(p.isUntouched(), row.untouched);
    EXPECT_DOUBLE_EQ(p.fraction(), row.fraction);
  }
}

TEST(WatchProgress, JsonRoundTripAndForms) {
  // Positions and durations are stored in whole milliseconds: 90,500,900 us becomes 90500 and the
  // rest is lost on a round trip. The update time keeps its microseconds.
  WatchProgress p{microseconds(90'500'900), minutes(60), Instant(microseconds(1'700'000'000'123'456)), false};
  EXPECT_EQ(dumpJson(p.toJson()), R"({"p":90500,"d":3600000,"t":"2023-11-14T22:13:20.123456Z"})");
  p.completed = true;
  // With nothing below the millisecond the time is written with three digits instead of six. The
  // "c" field appears only when it is true.
  p.updatedAt = Instant(milliseconds(1'700'000'000'120));
  EXPECT_EQ(dumpJson(p.toJson()), R"({"p":90500,"d":3600000,"t":"2023-11-14T22:13:20.120Z","c":true})");
  const auto back = WatchProgress::fromJson(p.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->position, milliseconds(90'500));
  EXPECT_TRUE(back->completed);
  EXPECT_EQ(back->updatedAt, p.updatedAt);

  struct Row {
    const char* text;
    bool readable;
    bool completed;
  };
  // Only p, d and t decide whether an entry can be read; a "c" other than the boolean true just
  // means not completed. The last two rows are about range: the first number does not fit a signed
  // 64-bit integer, the second does, but no longer once milliseconds are turned into microseconds.
  const Row rows[] = {
      {R"({"p":1,"d":2,"t":"2024-01-01T00:00:00Z","c":false})", true, false},
      {R"({"p":1,"d":2,"t":"2024-01-01T00:00:00Z","c":"true"})", true, false},
      {R"({"p":1,"d":2,"t":"2024-01-01T01:00:00+01:00","c":true})", true, true},
      {R"({"p":1.5,"d":2,"t":"2024-01-01T00:00:00Z"})", false, false},
      {R"({"p":"1","d":2,"t":"2024-01-01T00:00:00Z"})", false, false},
      {R"({"p":1,"t":"2024-01-01T00:00:00Z"})", false, false},
      {R"({"p":1,"d":2,"t":"yesterday"})", false, false},
      {R"({"p":1,"d":2,"t":"2024-02-30T00:00:00Z"})", false, false},
      {R"({"p":1,"d":2,"t":1704067200})", false, false},
      {R"({"p":18446744073709551615,"d":2,"t":"2024-01-01T00:00:00Z"})", false, false},
      {R"({"p":9223372036854775807,"d":2,"t":"2024-01-01T00:00:00Z"})", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto read = WatchProgress::fromJson(json(row.text));
    ASSERT_EQ(read.has_value(), row.readable);
    if (read) {
      EXPECT_EQ(read->completed, row.completed);
      // The readable rows all name the same moment: 01:00 at +01:00 is midnight UTC.
      EXPECT_EQ(read->updatedAt, Instant(seconds(1'704'067'200)));
    }
  }
}

TEST(LibraryTime, ReadsVariantsAndLocalTime) {
  // A text without an offset is read as local time, so the zone has to be fixed for the expected
  // values to hold on every machine. The C library takes up the changed variable through tzset.
  setenv("TZ", "America/Mexico_City", 1);
  tzset();
  struct Row {
    const char* text;
    std::optional<std::int64_t> micros;
  };
  // The readable rows all mean 18:30 UTC, some with a fraction added: 20:30 at +0200 and 12:30 at
  // -06 come to the same. The fraction may follow a point or a comma, and digits after the sixth
  // are cut, not rounded.
  const Row rows[] = {
      {"2024-05-01T18:30:00.000Z", 1'714'588'200'000'000},
      {"2024-05-01T18:30:00.5Z", 1'714'588'200'500'000},
      {"2024-05-01T18:30:00,1234567Z", 1'714'588'200'123'456},
      {"2024-05-01 18:30Z", 1'714'588'200'000'000},
      {"2024-05-01T20:30:00+0200", 1'714'588'200'000'000},
      {"2024-05-01T12:30:00-06", 1'714'588'200'000'000},
      {"2024-05-01T12:30:00", 1'714'588'200'000'000},  // local: UTC-6 (no DST in 2024)
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T18:30:00Zjunk", std::nullopt},
      {"24-05-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parseIsoDateTimeStrict(row.text);
    ASSERT_EQ(parsed.has_value(), row.micros.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->time_since_epoch().count(), *row.micros);
    }
  }
  // The environment belongs to the whole process, so the zone is dropped again before other tests
  // run.
  unsetenv("TZ");
  tzset();
  // Besides the epoch and the microsecond before it, these are 29 February 2000 plus 1 us, the
  // start of year 1 and the last millisecond of year 9999.
  for (std::int64_t us : {0LL, -1LL, 951'782'400'000'001LL, -62'135'596'800'000'000LL, 253'402'300'799'999'000LL}) {
    const Instant t{microseconds(us)};
    EXPECT_EQ(parseIsoDateTimeStrict(formatIsoUtc(t, IsoYearDigits::four)), t) << formatIsoUtc(t, IsoYearDigits::four);
  }
  // Before 1970 the split into seconds and fraction has to round down: -1 us is second -1 plus
  // 999,999 us. Cutting toward zero would leave second 0 with a negative fraction.
  EXPECT_EQ(formatIsoUtc(Instant(microseconds(-1)), IsoYearDigits::four), "1969-12-31T23:59:59.999999Z");
}

TEST(ProgressBook, RecordRemoveAndCount) {
  const ProgressBook& empty = ProgressBook::empty();
  WatchProgress a{minutes(1), minutes(10), at(10), false};
  WatchProgress b{minutes(9), minutes(10), at(20), true};
  const ProgressBook one = empty.record("a", a);
  EXPECT_TRUE(empty.isEmpty());  // untouched
  const ProgressBook two = one.record("b", b).record("a", b);
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two.entries()[0].first, "a");  // kept its place
  EXPECT_EQ(two.of("a"), b);
  EXPECT_EQ(one.of("a"), a);
  // Each key passed in is counted, repeats included: "a" twice and "b" once make 3, and the
  // unknown "zzz" adds nothing.
  const std::vector<std::string> keys{"a", "a", "b", "zzz"};
  EXPECT_EQ(two.completedCount(keys), 3U);
  EXPECT_EQ(two.remove("a").size(), 1U);
  EXPECT_FALSE(two.remove("a").of("a"));
  EXPECT_EQ(two.remove("none").entries(), two.entries());
}

TEST(ProgressBook, CapEvictsTheOldest) {
  // A full book, its times out of insertion order: the oldest is key 2500.
  OrderedJson stored = OrderedJson::array();
  // Times rise with the index from 100 to 5099, except that key 2500 gets 1. Eviction by place
  // would therefore remove k0 and be noticed.
  for (int i = 0; i < 5000; ++i) {
    const std::int64_t t = i == 2500 ? 1 : 100 + i;
    OrderedJson item = WatchProgress{seconds(20), minutes(10), at(t), false}.toJson();
    // An entry's own JSON does not know its key; the book expects it as "k" beside the other
    // fields.
    item["k"] = "k" + std::to_string(i);
    stored.push_back(std::move(item));
  }
  ProgressBook book = ProgressBook::fromJson(stored);
  ASSERT_EQ(book.size(), 5000U);
  EXPECT_EQ(ProgressBook::fromJson(ProgressBook::fromJson(stored).record("over", WatchProgress{}).toJson()).size(),
            5000U);
  // The 5001st key pushes out the entry with the smallest update time, k2500, and goes to the end
  // itself.
  book = book.record("new", WatchProgress{seconds(20), minutes(10), at(100000), false});
  EXPECT_EQ(book.size(), 5000U);
  EXPECT_FALSE(book.of("k2500"));
  EXPECT_TRUE(book.of("k0"));
  EXPECT_TRUE(book.of("new"));
  EXPECT_EQ(book.entries().back().first, "new");
  EXPECT_EQ(book.entries()[2500].first, "k2501");  // order of the rest kept
  // Updating a present key never evicts.
  book = book.record("k0", WatchProgress{seconds(30), minutes(10), at(0), false});
  // k0 now carries time 0, the smallest in the book, and still stays because the book did not
  // grow. That makes it the one to go in the next step.
  EXPECT_EQ(book.size(), 5000U);
  EXPECT_TRUE(book.of("k0"));
  // With the clock set back, the film being watched is the oldest entry:
  // the next oldest goes instead.
  book = book.record("behind", WatchProgress{seconds(40), minutes(10), at(-50), false});
  EXPECT_EQ(book.size(), 5000U);
  ASSERT_TRUE(book.of("behind"));
  EXPECT_EQ(book.of("behind")->position, seconds(40));
  EXPECT_FALSE(book.of("k0"));  // updated at 0: the oldest of the others
  EXPECT_TRUE(book.of("k1"));
}

TEST(ProgressBook, ReadsDamagedJsonTolerantly) {
  EXPECT_TRUE(ProgressBook::fromJson(json(R"({"k":"a"})")).isEmpty());
  // Entries that are not objects, have an empty or non-string key or hold unreadable progress are
  // skipped. The repeated "a" acts like a second record: it keeps the first place and takes the
  // last value, 3000 ms.
  const ProgressBook book = ProgressBook::fromJson(json(R"([
    {"k":"a","p":1000,"d":60000,"t":"2024-01-01T00:00:00.000Z"},
    "junk", 5, null,
    {"k":"","p":1,"d":2,"t":"2024-01-01T00:00:00Z"},
    {"k":7,"p":1,"d":2,"t":"2024-01-01T00:00:00Z"},
    {"k":"frac","p":1.5,"d":2,"t":"2024-01-01T00:00:00Z"},
    {"k":"b","p":2000,"d":60000,"t":"2024-01-02T00:00:00Z","c":true},
    {"k":"a","p":3000,"d":60000,"t":"2024-01-03T00:00:00Z"}
  ])"));
  ASSERT_EQ(book.size(), 2U);
  EXPECT_EQ(book.entries()[0].first, "a");
  EXPECT_EQ(book.entries()[0].second.position, seconds(3));
  EXPECT_EQ(book.entries()[1].first, "b");
  EXPECT_TRUE(book.entries()[1].second.completed);
  EXPECT_EQ(ProgressBook::fromJson(book.toJson()).entries(), book.entries());
  // The 61 characters are the opening bracket, the whole first entry and the comma after it, so
  // the order of the fields is checked as well.
  EXPECT_EQ(dumpJson(book.toJson()).substr(0, 61), R"([{"k":"a","p":3000,"d":60000,"t":"2024-01-03T00:00:00.000Z"},)");
}

TEST(WatchHistory, RecordMovesToFrontAndCaps) {
  WatchHistory h;
  // Recorded in rising order, so k99 leads, k0 comes last and the history is exactly full.
  for (int i = 0; i < 100; ++i) h = h.record("k" + std::to_string(i), at(i));
  ASSERT_EQ(h.size(), 100U);
  // A key already present is moved, not added a second time, so nothing is evicted and k99 slips
  // to second place.
  h = h.record("k50", at(500));
  EXPECT_EQ(h.size(), 100U);
  EXPECT_EQ(h.entries()[0], (HistoryEntry{"k50", at(500)}));
  EXPECT_EQ(h.entries()[1].key, "k99");
  h = h.record("new", at(600));
  EXPECT_EQ(h.size(), 100U);
  EXPECT_EQ(h.entries()[0].key, "new");
  EXPECT_EQ(h.entries().back().key, "k1");  // k0, the oldest, went
  const WatchHistory without = h.remove("k50");
  EXPECT_EQ(without.size(), 99U);
  EXPECT_EQ(h.remove("none").size(), 100U);
}

TEST(WatchHistory, ReadsDamagedJsonTolerantly) {
  EXPECT_TRUE(WatchHistory::fromJson(json(R"("x")")).isEmpty());
  // Unlike in the progress book, the first of two equal keys wins: "a" keeps 1 January although
  // the later entry says 9 January. The order comes from the times, newest first, and not from the
  // array.
  const WatchHistory h = WatchHistory::fromJson(json(R"([
    {"k":"a","t":"2024-01-01T00:00:00Z"},
    {"k":"b","t":"2024-01-03T00:00:00Z"},
    {"k":"a","t":"2024-01-09T00:00:00Z"},
    {"k":"c","t":"not a date"},
    {"k":"","t":"2024-01-05T00:00:00Z"},
    {"t":"2024-01-05T00:00:00Z"},
    {"k":"d","t":20240102},
    {"k":"e","t":"2024-01-02T00:00:00Z"}
  ])"));
  std::vector<std::string> keys;
  for (const HistoryEntry& e : h.entries()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "e", "a"}));
  EXPECT_EQ(h.entries()[2].watchedAt, Instant(seconds(1'704'067'200)));  // the first "a" won

  OrderedJson many = OrderedJson::array();
  // Stored oldest first and 50 over the limit, so the reader has to sort before it cuts. Cutting
  // first would keep k0 to k99 and put k99 in front.
  for (int i = 0; i < 150; ++i) {
    many.push_back({{"k", "k" + std::to_string(i)}, {"t", formatIsoUtc(at(i), IsoYearDigits::four)}});
  }
  const WatchHistory capped = WatchHistory::fromJson(many);
  EXPECT_EQ(capped.size(), 100U);
  EXPECT_EQ(capped.entries()[0].key, "k149");
  EXPECT_EQ(dumpJson(WatchHistory().record("x", at(0)).toJson()), R"([{"k":"x","t":"1970-01-01T00:00:00.000Z"}])");
}

TEST(FavoriteBook, AddRemoveToggleAndJson) {
  const FavoriteBook& empty = FavoriteBook::empty();
  const FavoriteBook ab = empty.add("a").add("b");
  // An added key goes to the front. Adding one that is already there changes nothing, not even its
  // place.
  EXPECT_EQ(ab.keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(ab.add("a").keys(), ab.keys());
  EXPECT_EQ(ab.remove("b").keys(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(ab.toggle("a").contains("a"));
  EXPECT_TRUE(ab.toggle("c").contains("c"));
  EXPECT_TRUE(ab.contains("a"));
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(dumpJson(ab.toJson()), R"(["b","a"])");
  // Favourites have no times, so the array order is kept. Empty strings, values that are not
  // strings and repeats are dropped.
  const FavoriteBook read = FavoriteBook::fromJson(json(R"(["movie:1","",5,"movie:1","show:x",null])"));
  EXPECT_EQ(read.keys(), (std::vector<std::string>{"movie:1", "show:x"}));
  EXPECT_TRUE(FavoriteBook::fromJson(json(R"({"a":1})")).isEmpty());
}

}  // namespace
}  // namespace tavero
