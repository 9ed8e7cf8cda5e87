// The programme guide grid and the channel panel's guide choices: the
// grid's geometry and ruler, which blocks a row draws where (clipped at the
// left edge and the range end, tiny, empty and overlapping programmes), the
// controller's scrolling (kept left-edge time, shiftBy adding up on the
// pending target, minute-floored visibleStart, attach and detach), and the
// panel's availability, mode, hours and range in fixed time zones.
#include <gtest/gtest.h>

#include <QObject>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>

#include "support/qt_wait.h"
#include "support/scoped_time_zone.h"
#include "util/iso_time.h"
#include "widgets/channel_panel_state.h"
#include "widgets/epg_grid.h"
#include "widgets/epg_grid_layout.h"

namespace tavero {

// Stands in for the grid's Flickable: a contentX with a notify signal.
class FakeScrollView : public QObject {
  Q_OBJECT
  Q_PROPERTY(qreal contentX READ contentX WRITE setContentX NOTIFY contentXChanged)

 public:
  qreal contentX() const { return x_; }
  void setContentX(qreal x) {
    if (x == x_) return;
    x_ = x;
    Q_EMIT contentXChanged();
  }
 Q_SIGNALS:
  void contentXChanged();

 private:
  qreal x_ = 0;
};

namespace {

using namespace std::chrono_literals;
using test::waitFor;

Instant at(const char* iso) { return *parseIsoDateTime(iso); }

Programme programme(Instant start, Instant stop, const char* title = "P") {
  return Programme{start, stop, title, {}, {}, {}, false};
}

TEST(EpgGridGeometryTest, ColumnScaleStepAndScrollLimits) {
  const Instant start = at("2026-03-10T11:00:00Z");
  const Instant end = start + 185'400s;
  struct Row {
    const char* what;
    double width;
    GridSpan span;
    Instant rangeEnd;
    double column;
    double pixelsPerHour;
    GridSpan step;
  };
  const Row rows[] = {
      {"559 wide: narrow column", 559, 4h, end, 112, (559.0 - 112) / 4, 1h},
      {"560 wide: wide column", 560, 4h, end, 190, (560.0 - 190) / 4, 1h},
      {"960 wide, 4 h", 960, 4h, end, 190, 192.5, 30min},
      {"960 wide, 8 h", 960, 8h, end, 190, 96.25, 1h},
      {"960 wide, 24 h", 960, 24h, end, 190, 770.0 / 24, 2h},
      {"300 wide, 24 h: even 6 h is narrow", 300, 24h, end, 112, 188.0 / 24, 6h},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto g = EpgGridGeometry::of(row.width, row.span, start, row.rangeEnd);
    EXPECT_EQ(g.column, row.column);
    EXPECT_NEAR(g.scale * 3'600'000'000.0, row.pixelsPerHour, 1e-9);
    EXPECT_EQ(g.step(), row.step);
    EXPECT_NEAR(g.contentWidth, 51.5 * row.pixelsPerHour + row.column, 1e-6);
    EXPECT_NEAR(g.maxOffset, (51.5 - row.span / 1.0h) * row.pixelsPerHour, 1e-6);
  }

  // A range shorter than the span still fills the timeline and cannot scroll.
  const auto shortRange = EpgGridGeometry::of(960, 8h, start, start + 2h);
  EXPECT_EQ(shortRange.total, GridSpan(8h));
  EXPECT_DOUBLE_EQ(shortRange.contentWidth, 960);
  EXPECT_EQ(shortRange.maxOffset, 0);
  EXPECT_EQ(shortRange.offsetOf(start + 5h), 0);
  // Offsets clamp at both ends, and time and offset convert both ways.
  const auto g = EpgGridGeometry::of(960, 4h, start, end);
  EXPECT_EQ(g.offsetOf(start - 1h), 0);
  EXPECT_DOUBLE_EQ(g.offsetOf(end), g.maxOffset);
  EXPECT_EQ(g.timeAt(g.offsetOf(start + 90min)), start + 90min);
  // Bad input still gives a usable grid.
  const auto bad = EpgGridGeometry::of(std::nan(""), GridSpan(-5), start, start - 1h);
  EXPECT_EQ(bad.timeline, 1);
  EXPECT_EQ(bad.total, GridSpan(1h));
}

TEST(EpgGridGeometryTest, TicksStartFromLocalMidnight) {
  struct Row {
    const char* what;
    const char* zone;
    const char* rangeStart;
    GridSpan span;
    const char* firstTick;
  };
  const Row rows[] = {
      // UTC+5:45: local 14:05 on a 30 min step ticks at local 14:30.
      {"fixed +05:45, 30 min", "<+0545>-5:45", "2026-03-10T08:20:00Z", 4h, "2026-03-10T08:45:00Z"},
      // A 2 h step counts from local midnight (00:00 = 18:15 UTC), not UTC.
      {"fixed +05:45, 2 h", "<+0545>-5:45", "2026-03-10T08:20:00Z", 24h, "2026-03-10T10:15:00Z"},
      // On a tick already.
      {"UTC, on a tick", "UTC0", "2026-03-10T12:00:00Z", 24h, "2026-03-10T12:00:00Z"},
      // Madrid, the spring-forward night (02:00 CET -> 03:00 CEST): midnight
      // is 23:00 UTC the day before, and steps are absolute time, so the
      // first 2 h tick after 05:10 local is 07:00 local (05:00 UTC).
      {"Madrid DST night", "CET-1CEST,M3.5.0,M10.5.0/3", "2025-03-30T03:10:00Z", 24h, "2025-03-30T05:00:00Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScopedTimeZone zone(row.zone);
    const Instant start = at(row.rangeStart);
    const auto g = EpgGridGeometry::of(960, row.span, start, start + 185'400s);
    EXPECT_EQ(g.firstTick(), at(row.firstTick));
    const auto ticks = g.ticks();
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), at(row.firstTick));
    EXPECT_EQ(ticks[1] - ticks[0], g.step());
    EXPECT_LT(ticks.back(), g.laidOutEnd());
    EXPECT_GE(ticks.back() + g.step(), g.laidOutEnd());
  }
}

TEST(EpgGridGeometryTest, ADateHidesTheTimesItWouldRunOver) {
  struct Row {
    const char* what;
    std::vector<RulerLabel> labels;
    std::vector<bool> shown;
  };
  // Ticks 64 apart, times 30 wide, a gap of 6.
  const std::vector<Row> rows = {
      {"everything fits", {{0, 30, false}, {64, 58, true}, {128, 30, false}}, {true, true, true}},
      {"a date over the next time",
       {{0, 30, false}, {64, 100, true}, {128, 30, false}, {192, 30, false}},
       {true, true, false, true}},
      {"a date over two times",
       {{64, 140, true}, {128, 30, false}, {192, 30, false}, {256, 30, false}},
       {true, false, false, true}},
      {"a time that would reach the date", {{0, 30, false}, {64, 60, false}, {128, 80, true}}, {true, false, true}},
      {"the gap counts", {{0, 59, true}, {64, 30, false}, {128, 58, true}}, {true, false, true}},
      {"no labels", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(rulerLabelsShown(row.labels, 6), row.shown);
  }
}

// A row of a 960-wide grid over 4 h from 12:00 (192.5 px per hour, column 190).
class EpgRowTest : public ::testing::Test {
 protected:
  const Instant start = at("2026-03-10T12:00:00Z");
  EpgGridGeometry g = EpgGridGeometry::of(960, 4h, start, start + 6h);
  std::vector<Programme> programmes;

  std::vector<EpgBlockPlace> place(double offset) {
    std::vector<const Programme*> pointers;
    for (const Programme& p : programmes) pointers.push_back(&p);
    std::vector<EpgBlockPlace> out;
    EpgRowLayout(std::move(pointers)).place(g, offset, out);
    return out;
  }
};

TEST_F(EpgRowTest, BlocksAreClippedToTheVisibleTimelineAndTheRange) {
  programmes = {
      programme(start - 1h, start + 30min),  // 0: began before the range
      programme(start + 30min, start + 1h),  // 1
      programme(start + 5h, start + 8h),     // 2: runs past the range end
  };
  // At offset 0: block 0 starts at the left edge (the range start).
  auto blocks = place(0);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], (EpgBlockPlace{0, 190, 96.25}));
  EXPECT_EQ(blocks[1], (EpgBlockPlace{1, 286.25, 96.25}));
  // Scrolled by 15 min: block 0 is clipped at the visible left edge.
  blocks = place(192.5 / 4);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_DOUBLE_EQ(blocks[0].x, 190 + 48.125);
  EXPECT_DOUBLE_EQ(blocks[0].width, 48.125);
  // At the far end: block 2 ends at the range end (6 h), not at its stop.
  blocks = place(g.maxOffset);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].index, 2u);
  EXPECT_DOUBLE_EQ(blocks[0].x + blocks[0].width, g.xOf(start + 6h));
}

TEST_F(EpgRowTest, TinyEmptyAndOverlappingProgrammes) {
  g = EpgGridGeometry::of(960, 24h, start, start + 30h);
  programmes = {
      programme(start + 1h, start + 1h + 1min),   // 0: 0.53 px at 24 h: not drawn
      programme(start + 2h, start + 2h),          // 1: zero length
      programme(start + 3h, start + 2h),          // 2: stops before it starts
      programme(start + 4h, start + 6h),          // 3
      programme(start + 5h, start + 7h),          // 4: overlaps 3: starts where 3 ends
      programme(start + 5h + 30min, start + 6h),  // 5: inside 3: nothing left
  };
  const auto blocks = place(0);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].index, 3u);
  EXPECT_EQ(blocks[1].index, 4u);
  EXPECT_DOUBLE_EQ(blocks[1].x, g.xOf(start + 6h));
  EXPECT_DOUBLE_EQ(blocks[1].x + blocks[1].width, g.xOf(start + 7h));
}

// The bisection on the running latest stop finds exactly what a scan of
// every programme finds, also with long programmes among short ones.
TEST_F(EpgRowTest, BisectionAgreesWithAFullScan) {
  std::mt19937 random(7);
  Instant t = start - 2h;
  for (int i = 0; i < 400; ++i) {
    const auto length = std::chrono::minutes(1 + static_cast<int>(random() % 50));
    const bool longOne = random() % 23 == 0;
    programmes.push_back(programme(t, t + (longOne ? 3h : length)));
    t += std::chrono::minutes(random() % 40);
  }
  g = EpgGridGeometry::of(1200, 8h, start, start + 185'400s);
  auto fullScan = [&](double offset) {
    std::vector<EpgBlockPlace> out;
    const double left = offset + g.column, right = offset + g.width;
    double drawn = left;
    for (std::size_t i = 0; i < programmes.size(); ++i) {
      const Programme& p = programmes[i];
      double x0 = g.xOf(std::max(p.start, g.rangeStart));
      const double x1 = g.xOf(std::min(p.stop, g.laidOutEnd()));
      if (x1 <= left || x0 >= right) continue;
      x0 = std::max(x0, drawn);
      if (x1 - x0 < kGridSmallestBlock) continue;
      out.push_back({i, x0, x1 - x0});
      drawn = x1;
    }
    return out;
  };
  for (int step = 0; step <= 200; ++step) {
    const double offset = g.maxOffset * step / 200;
    ASSERT_EQ(place(offset), fullScan(offset)) << "offset " << offset;
  }
}

// The controller over a fake scroll view.
class EpgGridControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller.setGridWidth(960);
    controller.setSpan(4h);
    controller.setRange(start, start + 185'400s);
    controller.setAnchorInstant(start + 2h);
  }
  Instant visibleStart() const { return instantOf(controller.visibleStart()); }
  static Instant instantOf(const QDateTime& t) { return Instant(std::chrono::milliseconds(t.toMSecsSinceEpoch())); }

  const Instant start = at("2026-03-10T11:00:00Z");
  EpgGridController controller;
  FakeScrollView view;
};

TEST_F(EpgGridControllerTest, FirstLayoutAtTheAnchorAndShiftsAddUp) {
  // Nothing happens before a view is attached.
  controller.shiftBy(1h);
  controller.goToInstant(start + 5h);
  EXPECT_FALSE(controller.visibleStart().isValid());
  EXPECT_EQ(view.contentX(), 0);

  controller.attach(&view);
  EXPECT_DOUBLE_EQ(view.contentX(), 2 * 192.5);
  ASSERT_TRUE(waitFor([&] { return controller.visibleStart().isValid(); }));
  EXPECT_EQ(visibleStart(), start + 2h);

  // Two quick presses: the second adds to the first one's target.
  controller.shiftBy(1h);
  ASSERT_TRUE(waitFor([&] { return view.contentX() > 2 * 192.5; }, 1000));
  controller.shiftBy(1h);
  EXPECT_EQ(controller.pendingTarget(), start + 4h);
  ASSERT_TRUE(waitFor([&] { return !controller.pendingTarget(); }, 2000));
  EXPECT_DOUBLE_EQ(view.contentX(), 4 * 192.5);
  EXPECT_EQ(visibleStart(), start + 4h);

  // Going before the range stops at its start.
  controller.goToInstant(start - 10h);
  ASSERT_TRUE(waitFor([&] { return !controller.pendingTarget(); }, 2000));
  EXPECT_EQ(view.contentX(), 0);
  EXPECT_EQ(visibleStart(), start);
}

TEST_F(EpgGridControllerTest, SpanAndRangeChangesKeepTheLeftEdgeTime) {
  controller.attach(&view);
  ASSERT_TRUE(waitFor([&] { return controller.visibleStart().isValid(); }));
  view.setContentX(3.5 * 192.5);  // 14:30
  EXPECT_EQ(visibleStart(), start + 3h + 30min);

  controller.setSpan(12h);  // 64.17 px per hour
  ASSERT_TRUE(waitFor([&] { return std::abs(view.contentX() - 3.5 * 770 / 12) < 1e-6; }));
  EXPECT_EQ(visibleStart(), start + 3h + 30min);

  // The range moves half an hour on: the same time, at another offset.
  controller.setRange(start + 30min, start + 30min + 185'400s);
  ASSERT_TRUE(waitFor([&] { return std::abs(view.contentX() - 3.0 * 770 / 12) < 1e-6; }));
  EXPECT_EQ(visibleStart(), start + 3h + 30min);
}

TEST_F(EpgGridControllerTest, VisibleStartIsNotifiedOncePerMinute) {
  controller.attach(&view);
  ASSERT_TRUE(waitFor([&] { return controller.visibleStart().isValid(); }));
  int notified = 0;
  QObject::connect(&controller, &EpgGridController::visibleStartChanged, [&] { ++notified; });
  const double perMinute = 192.5 / 60;
  // Ten small scrolls inside the same minute (2:00:00 to 2:00:54).
  for (int i = 1; i <= 10; ++i) view.setContentX(2 * 192.5 + perMinute * 0.09 * i);
  EXPECT_EQ(notified, 0);
  // Into the next minute: exactly one notification, floored.
  view.setContentX(2 * 192.5 + perMinute * 1.5);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(visibleStart(), start + 2h + 1min);
  EXPECT_EQ(controller.visibleStart().timeSpec(), Qt::UTC);
}

TEST_F(EpgGridControllerTest, DetachOnlyTheAttachedViewAndThenDoNothing) {
  FakeScrollView other;
  controller.attach(&view);
  controller.detach(&other);  // not the attached one: no effect
  EXPECT_TRUE(controller.attached());
  controller.detach(&view);
  EXPECT_FALSE(controller.attached());
  const double before = view.contentX();
  controller.shiftBy(2h);
  EXPECT_FALSE(controller.pendingTarget());
  test::spin(50);
  EXPECT_EQ(view.contentX(), before);
  // A rebuilt view comes back at the time the old one showed.
  view.setContentX(0);
  controller.attach(&other);
  EXPECT_DOUBLE_EQ(other.contentX(), 2 * 192.5);
}

// A row told of a scroll changes only the blocks that came, went or moved,
// so the view keeps the delegates of the others: a copy kept up to date
// from the row's insert, remove and change signals alone always shows
// the blocks a fresh row lays out there, followed only by hidden, empty
// spare slots, and the row is never reset.
TEST_F(EpgGridControllerTest, ScrollingChangesOnlyTheBlocksThatComeGoOrMove) {
  // Programmes of 10 to 100 minutes, some overlapping, over the whole range.
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  channels.put("one", EpgChannel{"one", {"One"}, std::nullopt});
  EpgGuide::ProgrammeList list;
  std::mt19937 random(11);
  int n = 0;
  for (Instant t = start - 3h; t < start + 60h; ++n) {
    const Instant stop = t + std::chrono::minutes(10 + random() % 91);
    list.push_back(programme(t, stop, ("Show " + std::to_string(n)).c_str()));
    t = random() % 5 == 0 ? t + (stop - t) / 2 : stop;
  }
  programmes.put("one", std::move(list));
  controller.setGuide(std::make_shared<EpgGuide>(std::move(channels), std::move(programmes)), start + 3h);
  Channel::Fields fields;
  fields.tvgId = "one";
  const Channel channel("One", "http://127.0.0.1:9/1.ts", fields);
  controller.setChannels({&channel});
  controller.attach(&view);
  ASSERT_TRUE(waitFor([&] { return controller.visibleStart().isValid(); }));

  EpgGridRow row;
  row.setController(&controller);
  row.setRow(0);
  struct Shown {
    QString title;
    double x;
    double width;
    bool shown = true;
    bool operator==(const Shown&) const = default;
  };
  auto read = [&](int i) {
    const QModelIndex at = row.index(i);
    return Shown{row.data(at, EpgGridRow::TitleRole).toString(), row.data(at, EpgGridRow::XRole).toDouble(),
                 row.data(at, EpgGridRow::WidthRole).toDouble(), row.data(at, EpgGridRow::ShownRole).toBool()};
  };
  std::vector<Shown> copy;
  for (int i = 0; i < row.rowCount(); ++i) copy.push_back(read(i));
  ASSERT_FALSE(copy.empty());
  int resets = 0, inserted = 0, removed = 0;
  QObject::connect(&row, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&row, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
    ++inserted;
    for (int i = first; i <= last; ++i) copy.insert(copy.begin() + i, read(i));
  });
  QObject::connect(&row, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
    ++removed;
    copy.erase(copy.begin() + first, copy.begin() + last + 1);
  });
  QObject::connect(&row, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    for (int i = from.row(); i <= to.row(); ++i) copy[static_cast<std::size_t>(i)] = read(i);
  });

  // Small steps and jumps, forwards and back.
  std::vector<double> offsets;
  for (double x = 0; x <= controller.maxOffset(); x += 7.3) offsets.push_back(x);
  for (double x = controller.maxOffset(); x >= 0; x -= 431) offsets.push_back(x);
  offsets.push_back(0);
  int maxSpare = 0;
  for (const double x : offsets) {
    view.setContentX(x);
    EpgGridRow fresh;
    fresh.setController(&controller);
    fresh.setRow(0);
    std::vector<Shown> expected;
    for (int i = 0; i < fresh.rowCount(); ++i) {
      const QModelIndex at = fresh.index(i);
      expected.push_back(Shown{fresh.data(at, EpgGridRow::TitleRole).toString(),
                               fresh.data(at, EpgGridRow::XRole).toDouble(),
                               fresh.data(at, EpgGridRow::WidthRole).toDouble()});
    }
    ASSERT_EQ(row.rowCount(), static_cast<int>(copy.size())) << "offset " << x;
    ASSERT_EQ(row.places().size(), expected.size()) << "offset " << x;
    ASSERT_LE(row.spareSlots(), EpgGridRow::kMaxSpareSlots);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), copy.begin())) << "offset " << x;
    ASSERT_TRUE(std::all_of(copy.begin() + static_cast<std::ptrdiff_t>(expected.size()), copy.end(),
                            [](const Shown& slot) { return slot == Shown{QString(), 0, 0, false}; }))
        << "offset " << x;
    maxSpare = std::max(maxSpare, row.spareSlots());
  }
  EXPECT_EQ(resets, 0);
  EXPECT_GT(inserted, 20);
  EXPECT_GT(removed, 20);
  // Blocks leaving at the end were kept for the ones coming there.
  EXPECT_GT(maxSpare, 0);
}

// A row a list view hands to another channel takes that channel's blocks
// into the block delegates it has (changed in place, the surplus hidden as
// spare slots, only a shortfall beyond every slot inserted) and is never
// reset, so a jump through the rows makes no block items again: a copy
// kept from the row's signals alone shows a fresh row of that channel
// after every move, then hidden slots only, between channels with many,
// few and no blocks. A row keeps no more spare slots than the cap.
TEST_F(EpgGridControllerTest, ARowMovedToAnotherChannelChangesItsBlocksInPlace) {
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  auto add = [&](const char* id, std::chrono::minutes length) {
    channels.put(id, EpgChannel{id, {id}, std::nullopt});
    EpgGuide::ProgrammeList list;
    int n = 0;
    for (Instant t = start; t < start + 52h; t += length, ++n)
      list.push_back(programme(t, t + length, (std::string(id) + " " + std::to_string(n)).c_str()));
    programmes.put(id, std::move(list));
  };
  add("many", 15min);
  add("few", 150min);
  controller.setGuide(std::make_shared<EpgGuide>(std::move(channels), std::move(programmes)), start + 3h);
  auto fields = [](const char* id) {
    Channel::Fields f;
    f.tvgId = id;
    return f;
  };
  const Channel many("Many", "http://127.0.0.1:9/1.ts", fields("many"));
  const Channel few("Few", "http://127.0.0.1:9/2.ts", fields("few"));
  const Channel none("None", "http://127.0.0.1:9/3.ts", fields("missing"));
  controller.setChannels({&many, &few, &none});
  controller.attach(&view);
  ASSERT_TRUE(waitFor([&] { return controller.visibleStart().isValid(); }));

  using Shown = std::tuple<std::string, std::string, double, double, bool>;
  auto read = [](const EpgGridRow& r, int i) {
    const QModelIndex at = r.index(i);
    return Shown{r.data(at, EpgGridRow::TitleRole).toString().toStdString(),
                 r.data(at, EpgGridRow::TipRole).toString().toStdString(), r.data(at, EpgGridRow::XRole).toDouble(),
                 r.data(at, EpgGridRow::WidthRole).toDouble(), r.data(at, EpgGridRow::ShownRole).toBool()};
  };
  const Shown spare{"", "", 0, 0, false};
  EpgGridRow row;
  row.setController(&controller);
  row.setRow(0);
  std::vector<Shown> copy;
  for (int i = 0; i < row.rowCount(); ++i) copy.push_back(read(row, i));
  int resets = 0, inserted = 0, removed = 0;
  QObject::connect(&row, &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(&row, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
    ++inserted;
    for (int i = first; i <= last; ++i) copy.insert(copy.begin() + i, read(row, i));
  });
  QObject::connect(&row, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
    ++removed;
    copy.erase(copy.begin() + first, copy.begin() + last + 1);
  });
  QObject::connect(&row, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
    for (int i = from.row(); i <= to.row(); ++i) copy[static_cast<std::size_t>(i)] = read(row, i);
  });

  const struct {
    int to;
    double contentX;
  } moves[] = {{1, 0}, {2, 0}, {0, 0}, {2, 500}, {1, 500}, {0, 500}, {1, 1700}, {0, 1700}};
  for (const auto& move : moves) {
    view.setContentX(move.contentX);
    const int slots = row.rowCount();
    const int insertedBefore = inserted;
    const int removedBefore = removed;
    row.setRow(move.to);
    EpgGridRow fresh;
    fresh.setController(&controller);
    fresh.setRow(move.to);
    std::vector<Shown> expected;
    for (int i = 0; i < fresh.rowCount(); ++i) expected.push_back(read(fresh, i));
    const std::string where = "to row " + std::to_string(move.to) + " at " + std::to_string(move.contentX);
    ASSERT_EQ(row.rowCount(), std::max(slots, fresh.rowCount())) << where;
    ASSERT_EQ(row.rowCount(), static_cast<int>(copy.size())) << where;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), copy.begin())) << where;
    EXPECT_EQ(std::count(copy.begin() + static_cast<std::ptrdiff_t>(expected.size()), copy.end(), spare),
              row.rowCount() - fresh.rowCount())
        << where;
    // The channel change itself removes nothing and inserts only past the
    // slots the row had.
    EXPECT_EQ(removed, removedBefore) << where;
    EXPECT_EQ(inserted > insertedBefore, fresh.rowCount() > slots) << where;
    EXPECT_EQ(row.empty(), move.to == 2);
  }
  EXPECT_EQ(resets, 0);
  EXPECT_GT(inserted, 0);

  // More spare slots than the cap: the surplus goes.
  EpgGuide::ChannelMap dense;
  EpgGuide::ProgrammeMap denseProgrammes;
  dense.put("dense", EpgChannel{"dense", {"dense"}, std::nullopt});
  EpgGuide::ProgrammeList list;
  for (Instant t = start; t < start + 52h; t += 2min) list.push_back(programme(t, t + 2min, "D"));
  denseProgrammes.put("dense", std::move(list));
  controller.setGuide(std::make_shared<EpgGuide>(std::move(dense), std::move(denseProgrammes)), start + 3h);
  const Channel crowded("Dense", "http://127.0.0.1:9/4.ts", fields("dense"));
  controller.setChannels({&crowded, &none});
  view.setContentX(0);
  row.setRow(1);
  row.setRow(0);
  const int blocks = static_cast<int>(row.places().size());
  ASSERT_GT(blocks, EpgGridRow::kMaxSpareSlots);
  removed = 0;
  row.setRow(1);
  EXPECT_TRUE(row.places().empty());
  EXPECT_EQ(row.spareSlots(), EpgGridRow::kMaxSpareSlots);
  EXPECT_EQ(row.rowCount(), EpgGridRow::kMaxSpareSlots);
  EXPECT_EQ(static_cast<int>(copy.size()), EpgGridRow::kMaxSpareSlots);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(std::count(copy.begin(), copy.end(), spare), EpgGridRow::kMaxSpareSlots);
}

TEST(ChannelPanelRulesTest, RangeAnchorAndShiftsInLocalTime) {
  struct Row {
    const char* what;
    const char* zone;
    const char* now;
    int spanHours;
    const char* rangeStart;
    const char* anchored;
  };
  const Row rows[] = {
      {"14:29 UTC", "UTC0", "2026-03-10T14:29:59Z", 4, "2026-03-10T11:00:00Z", "2026-03-10T13:00:00Z"},
      {"14:30 UTC", "UTC0", "2026-03-10T14:30:00Z", 4, "2026-03-10T11:30:00Z", "2026-03-10T13:30:00Z"},
      {"8 h span: anchor 2 h back", "UTC0", "2026-03-10T14:30:00Z", 8, "2026-03-10T11:30:00Z", "2026-03-10T12:30:00Z"},
      // +05:45: local 14:29 is 08:44 UTC; the half hour is the local one.
      {"+05:45 at 14:29 local", "<+0545>-5:45", "2026-03-10T08:44:00Z", 24, "2026-03-10T05:15:00Z",
       "2026-03-10T02:15:00Z"},
      // Madrid, 04:40 CEST just after the spring-forward: minus 3 h is 00:40
      // CET; floored to 00:30 CET.
      {"Madrid DST morning", "CET-1CEST,M3.5.0,M10.5.0/3", "2025-03-30T02:40:00Z", 4, "2025-03-29T23:30:00Z",
       "2025-03-30T01:30:00Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScopedTimeZone zone(row.zone);
    const GuideRange range = guideRangeAt(at(row.now), row.spanHours);
    EXPECT_EQ(range.start, at(row.rangeStart));
    EXPECT_EQ(range.end - range.start, GridSpan(51h + 30min));
    EXPECT_EQ(range.anchored, at(row.anchored));
  }
  const std::pair<int, int> shifts[] = {{4, 2}, {8, 4}, {12, 6}, {24, 12}};
  for (const auto& [span, shift] : shifts) EXPECT_EQ(shiftHoursOf(span), shift) << span;
}

TEST(ChannelPanelRulesTest, AvailabilityModeAndHours) {
  // Availability: lite never, TV always, else the shorter side from 600.
  EXPECT_FALSE(guideAvailable(false, false, 1280, 599));
  EXPECT_TRUE(guideAvailable(false, false, 600, 600));
  EXPECT_FALSE(guideAvailable(false, false, 599, 900));
  EXPECT_TRUE(guideAvailable(false, true, 400, 300));
  EXPECT_FALSE(guideAvailable(true, true, 1920, 1080));

  struct Row {
    const char* what;
    bool available;
    std::optional<bool> chosen;
    GuidePhase phase;
    bool eventsView;
    bool derivedOnly;
    bool guide;
  };
  const Row rows[] = {
      {"feed guide, a category", true, {}, GuidePhase::ready, false, false, true},
      {"derived-only, a category: list", true, {}, GuidePhase::ready, false, true, false},
      {"derived-only, events view: guide", true, {}, GuidePhase::ready, true, true, true},
      {"still loading: list", true, {}, GuidePhase::loading, true, false, false},
      {"failed: list until chosen", true, {}, GuidePhase::error, false, false, false},
      {"failed, guide chosen: guide (its message)", true, true, GuidePhase::error, false, false, true},
      {"ready, list chosen", true, false, GuidePhase::ready, true, false, false},
      {"not available beats the choice", false, true, GuidePhase::ready, true, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(guideModeOf(row.available, row.chosen, row.phase, row.eventsView, row.derivedOnly), row.guide)
        << row.what;
  }
  EXPECT_EQ(spanHoursOf({}, 599), 4);
  EXPECT_EQ(spanHoursOf({}, 600), 8);
  EXPECT_EQ(spanHoursOf(24, 300), 24);
}

TEST(ChannelPanelRulesTest, TheStateForgetsChoicesWithANewViewKey) {
  ChannelPanelState state;
  state.setWindowWidth(1280);
  state.setWindowHeight(720);
  state.setPanelWidth(759);
  state.setViewKey("s1-live-3");
  state.setGuideState(GuidePhase::ready, true, at("2026-03-10T14:30:00Z"));
  EXPECT_TRUE(state.derivedOnly());
  EXPECT_FALSE(state.guideMode());
  EXPECT_FALSE(state.controlsInline());
  state.chooseMode(true);
  state.chooseHours(12);
  state.chooseHours(5);  // not an option: ignored
  EXPECT_TRUE(state.guideMode());
  EXPECT_EQ(state.spanHours(), 12);
  EXPECT_EQ(state.shiftHours(), 6);
  // Phase changes keep the choices; a new view does not.
  state.setGuideState(GuidePhase::loading, false, at("2026-03-10T14:31:00Z"));
  EXPECT_TRUE(state.guideMode());
  EXPECT_EQ(state.message(), "loading");
  state.setViewKey("guide-s1");
  EXPECT_FALSE(state.guideMode());
  EXPECT_EQ(state.spanHours(), 8);
  state.setWindowHeight(599);
  state.chooseMode(true);
  EXPECT_FALSE(state.isGuideAvailable());
  EXPECT_FALSE(state.guideMode());
}

}  // namespace
}  // namespace tavero

#include "epg_grid_test.moc"
