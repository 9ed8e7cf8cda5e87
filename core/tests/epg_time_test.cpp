/*
 * Checks the conversions between calendar fields, instants and text behind the programme guide.
 * The day arithmetic is tried first, then ISO text in both directions, then the XMLTV timestamps.
 * The text tests are tables of an input and the instant it stands for, where nullopt means the
 * reader must refuse the text. The two readers differ on purpose in the expectations: without a
 * zone the ISO reader takes local time and the XMLTV reader UTC, and the XMLTV reader lets hour 24
 * or 31 April roll over where the ISO reader refuses hour 25.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "epg/epg_time.h"
#include "epg/xmltv_parser.h"
#include "support/scoped_time_zone.h"

namespace tavero {
namespace {

using std::chrono::microseconds;

TEST(EpgTime, CalendarArithmeticCarriesOver) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  // A day past the end of its month counts on into the next one. 30 February 2023 is two days
  // after the 28th and so 2 March, while in the leap year 2024 it is one day after the 29th, 1
  // March.
  EXPECT_EQ(daysFromCivil(2024, 4, 31), daysFromCivil(2024, 5, 1));
  EXPECT_EQ(daysFromCivil(2023, 2, 30), daysFromCivil(2023, 3, 2));
  EXPECT_EQ(daysFromCivil(2024, 2, 30), daysFromCivil(2024, 3, 1));
  EXPECT_EQ(civilFromDays(daysFromCivil(2000, 2, 29)), (CivilDate{2000, 2, 29}));
  // Days before 1970 are negative, so the way back has to round towards the past: day -1 is the
  // last day of 1969, not the first of 1970.
  EXPECT_EQ(civilFromDays(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(civilFromDays(daysFromCivil(-4712, 1, 1)), (CivilDate{-4712, 1, 1}));
  // The strict counterpart to the rolling arithmetic. 2100 divides by 100 but not by 400, so it
  // has no 29 February.
  EXPECT_TRUE(isRealDate(2024, 2, 29));
  EXPECT_FALSE(isRealDate(2100, 2, 29));
  EXPECT_FALSE(isRealDate(2024, 4, 31));
  EXPECT_FALSE(isRealDate(2024, 13, 1));
}

TEST(EpgTime, IsoTextRoundTrips) {
  struct Row {
    Instant t;
    std::string text;
  };
  // The writer uses three fraction digits when the microseconds are whole milliseconds and six
  // otherwise. One microsecond before the epoch borrows from the second before it, and years
  // outside four digits get a sign and six digits.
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

TEST(EpgTime, IsoReaderForms) {
  // Must stand before the loop: the rows without a zone designator are read in this zone, and
  // their expected instants hold for Madrid only.
  const test::ScopedTimeZone zone("Europe/Madrid");
  const Instant base = utcInstant(2024, 5, 1, 18, 30);
  struct Row {
    std::string text;
    std::optional<Instant> expected;
  };
  // An offset is taken away from the clock time, so 20:30 at +02:00 and 16:30 at -02 both mean
  // 18:30 UTC. A one-digit offset, unpadded date fields or text after the zone make the whole
  // input invalid.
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

TEST(XmltvTime, Forms) {
  const Instant base = utcInstant(2024, 5, 1, 18, 30);
  struct Row {
    std::string text;
    std::optional<Instant> expected;
  };
  // Eight, ten, twelve or fourteen digits are accepted. The month must be 1 to 12 and the day 1 to
  // 31, but hours and minutes may run over: 18:75 becomes 19:15. With -0530, 18:30 moves to 24:00
  // and so to the next day.
  const std::vector<Row> rows = {
      {"20240501183000 +0200", utcInstant(2024, 5, 1, 16, 30)},
      {"20240501183000 -0530", utcInstant(2024, 5, 2, 0, 0)},  // later in UTC, next day
      {"20240501183000+0100", utcInstant(2024, 5, 1, 17, 30)},
      {"20240501183000 +01", utcInstant(2024, 5, 1, 17, 30)},  // hours alone
      {"20240501183000 +", base},  // a sign without digits: no offset
      {"  20240501183000\xC2\xA0+0200 ", utcInstant(2024, 5, 1, 16, 30)},  // Unicode blanks
      {"20240501183000", base},
      {"202405011830", base},         // 12 digits: no seconds
      {"2024050118", utcInstant(2024, 5, 1, 18)},
      {"20240501", utcInstant(2024, 5, 1)},  // the date alone: midnight UTC
      {"20240501183000 0200", base},   // offset without sign: ignored
      {"2024050118300002", base},      // two trailing digits read as an unsigned offset
      {"20240501 1830", utcInstant(2024, 5, 1)},  // likewise after a blank
      {"20240501 183000", std::nullopt},  // blank between date and time digits
      {"20241301000000", std::nullopt},   // month 13
      {"20240001000000", std::nullopt},
      {"20240500000000", std::nullopt},   // day 0
      {"20240532000000", std::nullopt},   // day 32
      {"20240431120000", utcInstant(2024, 5, 1, 12)},  // 31 April rolls over
      {"20230229000000", utcInstant(2023, 3, 1)},
      {"20240501240000", utcInstant(2024, 5, 2)},  // hour 24
      {"20240501187500", utcInstant(2024, 5, 1, 19, 15)},  // minute 75
      {"2024050118300", std::nullopt},     // odd digit count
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
    EXPECT_EQ(parseXmltvTime(r.text), r.expected);
  }
}

}  // namespace
}  // namespace tavero
