/*
 * Checks calendar arithmetic, the formatting of instants as UTC text and the reading of such text,
 * down to the microsecond. Most tests are tables that pair a text with the expected instant, where
 * nullopt means the reader must refuse it. Formatted text is also read back, so writer and readers
 * have to agree. Where a row's result depends on local time, the test holds a ScopedTimeZone for
 * its whole length, so the outcome does not depend on the machine's own zone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scoped_time_zone.h"
#include "util/iso_time.h"

namespace tavero {
namespace {

using std::chrono::microseconds;

TEST(IsoTime, CalendarArithmeticCarriesOver) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  // Days past the end of a month run on into the next one. February 30 is two days too far in 2023
  // and gives March 2, but only one too far in leap year 2024 and gives March 1.
  EXPECT_EQ(daysFromCivil(2024, 4, 31), daysFromCivil(2024, 5, 1));
  EXPECT_EQ(daysFromCivil(2023, 2, 30), daysFromCivil(2023, 3, 2));
  EXPECT_EQ(daysFromCivil(2024, 2, 30), daysFromCivil(2024, 3, 1));
  EXPECT_EQ(civilFromDays(daysFromCivil(2000, 2, 29)), (CivilDate{2000, 2, 29}));
  // Day numbers are negative before 1970, so the conversion back must work below zero too.
  EXPECT_EQ(civilFromDays(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(civilFromDays(daysFromCivil(-4712, 1, 1)), (CivilDate{-4712, 1, 1}));
  EXPECT_TRUE(isRealDate(2024, 2, 29));
  // 2100 is divisible by 100 but not by 400, so it has no February 29, unlike 2000 above.
  // isRealDate refuses what daysFromCivil would carry over.
  EXPECT_FALSE(isRealDate(2100, 2, 29));
  EXPECT_FALSE(isRealDate(2024, 4, 31));
  EXPECT_FALSE(isRealDate(2024, 13, 1));
}

TEST(IsoTime, IsoTextRoundTrips) {
  struct Row {
    Instant t;
    std::string text;
  };
  // The fraction has three digits for whole milliseconds and six otherwise. One microsecond before
  // the epoch must round down to second 59 of the previous day, not towards zero. Years outside 0
  // to 9999 get a sign and, by default, six digits.
  const std::vector<Row> rows = {
      {utcInstant(2024, 5, 1, 18, 30), "2024-05-01T18:30:00.000Z"},
      {utcInstant(2024, 5, 1, 18, 30) + microseconds(123000), "2024-05-01T18:30:00.123Z"},
      {utcInstant(2024, 5, 1, 18, 30) + microseconds(123456), "2024-05-01T18:30:00.123456Z"},
      {Instant(microseconds(-1)), "1969-12-31T23:59:59.999999Z"},
      {utcInstant(12345, 1, 1), "+012345-01-01T00:00:00.000Z"},
      {utcInstant(-1, 12, 31, 23, 59, 59), "-000001-12-31T23:59:59.000Z"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(formatIsoUtc(r.t), r.text);
    EXPECT_EQ(parseIsoDateTime(r.text), r.t);
  }
}

TEST(IsoTime, IsoReaderForms) {
  const test::ScopedTimeZone zone("Europe/Madrid");
  const Instant base = utcInstant(2024, 5, 1, 18, 30);
  struct Row {
    std::string text;
    std::optional<Instant> expected;
  };
  // An offset is subtracted to reach UTC: 20:30 at +02:00 is 18:30, and 16:30:00.5 at -02 is
  // 18:30:00.5. Fraction digits count from the left, so ",25" is 250000 microseconds. A text that
  // is cut short or has something after the zone is refused whole, not read in part.
  const std::vector<Row> rows = {
      {"2024-05-01T18:30:00Z", base},
      {"2024-05-01 18:30:00z", base},
      {"2024-05-01T20:30:00+02:00", base},
      {"2024-05-01T20:30+0200", base},
      {"2024-05-01T16:30:00.5-02", base + microseconds(500000)},
      {"20240501T183000Z", base},
      {"2024-05-01T18:30:00.1234567Z", base + microseconds(123456)},  // beyond microseconds: dropped
      {"2024-05-01T18:30:00,25Z", base + microseconds(250000)},
      // No zone designator: local time (Madrid is two hours ahead in May).
      {"2024-05-01T20:30:00", base},
      {"2024-05-01", utcInstant(2024, 4, 30, 22)},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T25:00:00Z", std::nullopt},
      {"2024-05-01T18:30:00", base - std::chrono::hours(2)},
      {"2024-5-1", std::nullopt},
      {"2024-05-01T", std::nullopt},
      {"2024-05-01T18:30:00Zjunk", std::nullopt},
      {"2024-05-01T18:30:00+2", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parseIsoDateTime(r.text), r.expected);
  }
}

TEST(IsoTime, ExpandedYearWidths) {
  struct Row {
    Instant t;
    // Minimum width of a signed year. It pads -1 to "-0001" or "-000001" but never cuts 12345, and
    // years 0 to 9999 stay at four digits without a sign under either setting.
    IsoYearDigits digits;
    std::string text;
  };
  const std::vector<Row> rows = {
      {utcInstant(12345, 1, 1), IsoYearDigits::four, "+12345-01-01T00:00:00.000Z"},
      {utcInstant(-1, 12, 31, 23, 59, 59), IsoYearDigits::four, "-0001-12-31T23:59:59.000Z"},
      {utcInstant(-1, 12, 31, 23, 59, 59), IsoYearDigits::six, "-000001-12-31T23:59:59.000Z"},
      {utcInstant(9999, 12, 31), IsoYearDigits::four, "9999-12-31T00:00:00.000Z"},
      {utcInstant(0, 1, 1), IsoYearDigits::six, "0000-01-01T00:00:00.000Z"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(formatIsoUtc(r.t, r.digits), r.text);
    EXPECT_EQ(parseIsoDateTimeStrict(r.text), r.t);
    EXPECT_EQ(parseIsoDateTime(r.text), r.t);
  }
}

// The lenient reader takes six year digits, further out than an instant
// goes: the edge of the range is read to the millisecond, and years past it
// (where counting microseconds would overflow) are refused, in any zone.
TEST(IsoTime, LenientReaderStopsAtTheEdgeOfTheInstantRange) {
  // The range reaches equally far on both sides of the epoch, and both end points are themselves
  // valid.
  const Instant last{std::chrono::milliseconds(kMaxInstantMillis)};
  const Instant first{std::chrono::milliseconds(-kMaxInstantMillis)};
  struct Row {
    const char* text;
    std::optional<Instant> read;
  };
  // The limit applies after the offset: 01:00 at +01:00 on the last day is exactly the last
  // instant and is read. The 99:99 offsets push their dates still further out, later at the top
  // and earlier at the bottom, so the arithmetic must hold up there as well.
  const Row rows[] = {
      {"+275760-09-13T00:00:00.000Z", last},
      {"+275760-09-13T00:00:00.001Z", std::nullopt},
      {"+275760-09-13T01:00:00+01:00", last},
      {"-271821-04-20T00:00:00Z", first},
      {"-271821-04-19T23:59:59.999Z", std::nullopt},
      {"682397-05-01T10:20:30.367Z", std::nullopt},
      {"+999999-12-31T24:00:00-99:99", std::nullopt},
      {"-999999-01-01T00:00:00+99:99", std::nullopt},
      {"999999-12-31T23:59:59", std::nullopt},  // local time
      {"-999999-01-01", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parseIsoDateTime(row.text), row.read);
  }
}

// The two grammars part on purpose; each row is a text one reads and the
// other refuses (or reads differently).
TEST(IsoTime, StrictAndLenientGrammarsDiffer) {
  // Madrid is two hours ahead of UTC here, which keeps the strictLocal and strictUtc columns
  // apart; in a UTC zone they would be equal.
  const test::ScopedTimeZone zone("Europe/Madrid");
  const Instant base = utcInstant(2024, 5, 1, 18, 30);
  struct Row {
    std::string text;
    std::optional<Instant> lenient;
    std::optional<Instant> strictLocal;
    std::optional<Instant> strictUtc;
  };
  // Only rows without a zone designator differ between the two strict columns: "2024-05-01T18:30"
  // is 16:30 UTC as local time and 18:30 as UTC. The lenient reader turns 24:00 into midnight of
  // the next day, which the strict one refuses.
  const std::vector<Row> rows = {
      {"20240501T183000Z", base, std::nullopt, std::nullopt},  // basic form
      {"2024-05-01T1830Z", base, std::nullopt, std::nullopt},  // no colon
      {"2024-05-01T18Z", utcInstant(2024, 5, 1, 18), std::nullopt, std::nullopt},
      {"2024-04-31T18:30Z", utcInstant(2024, 5, 1, 18, 30), std::nullopt, std::nullopt},  // carries over
      {"2024-05-01T24:00Z", utcInstant(2024, 5, 2), std::nullopt, std::nullopt},
      {"2024-05-01T18:30 Z", base, std::nullopt, std::nullopt},  // blank before the zone
      {"2024-05-01T18:30+24:00", base - std::chrono::hours(24), std::nullopt, std::nullopt},
      {"+0012345-01-01T00:00Z", std::nullopt, utcInstant(12345, 1, 1), utcInstant(12345, 1, 1)},  // 7 digits
      {"2024-05-01T18:30", base - std::chrono::hours(2), base - std::chrono::hours(2), base},
      {"2024-05-01", utcInstant(2024, 4, 30, 22), utcInstant(2024, 4, 30, 22), utcInstant(2024, 5, 1)},
      {"2024-05-01T18:30:00.25", base - std::chrono::hours(2) + microseconds(250000),
       base - std::chrono::hours(2) + microseconds(250000), base + microseconds(250000)},
      {"2024-05-01T18:30:00.Z", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parseIsoDateTime(r.text), r.lenient);
    // Without a second argument the strict reader takes zoneless text as local time, like the
    // lenient one; UTC has to be asked for.
    EXPECT_EQ(parseIsoDateTimeStrict(r.text), r.strictLocal);
    EXPECT_EQ(parseIsoDateTimeStrict(r.text, ZonelessTime::utc), r.strictUtc);
  }
}

}  // namespace
}  // namespace tavero
