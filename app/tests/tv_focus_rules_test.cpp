// The decisions of remote-control navigation: the ring, the lift, arrows,
// focus recovery, holding select, fitting.

#include "tv/tv_focus_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tavero::tv {
namespace {

// Checks the decision functions of remote-control navigation with plain rectangles and numbers, so
// no window or QML item takes part. Most tests walk a table whose rows hold the inputs, the
// expected answer and a text that names the row when it fails. The functions for ring, lift,
// arrows, recovery and fitting get all they need as arguments, including the current lift, so the
// order of their rows does not matter. The hold test differs: one object carries its state from
// step to step, so its table has to run from top to bottom.
TEST(TvRing, ShowsOnlyAroundALaidOutControlThatDoesNotFillTheRoot) {
  const QSizeF root(1000, 600);
  struct Case {
    const char* what;
    FocusedKind kind;
    QRectF bounds;
    bool ring;
  };
  const std::vector<Case> cases = {
      {"a button", FocusedKind::control, {10, 20, 120, 48}, true},
      {"nothing focused", FocusedKind::nothing, {10, 20, 120, 48}, false},
      {"the root's own node", FocusedKind::root, {0, 0, 1000, 600}, false},
      {"a dialog's scope", FocusedKind::scope, {100, 100, 400, 300}, false},
      {"a text field draws its own border", FocusedKind::textField, {10, 20, 300, 48}, false},
      {"a control not laid out", FocusedKind::notLaidOut, {0, 0, 0, 0}, false},
      {"a control without a size", FocusedKind::control, {40, 40, 0, 30}, false},
      {"the full-screen video", FocusedKind::control, {0, 0, 1000, 600}, false},
      {"95 % in both directions", FocusedKind::control, {0, 0, 950, 570}, false},
      {"just under 95 % wide", FocusedKind::control, {0, 0, 949, 600}, true},
      {"as wide as the screen, half as high", FocusedKind::control, {0, 0, 1000, 300}, true},
  };
  for (const Case& c : cases) {
    // A control counts as filling the root when both sides reach 95 %: 950 of 1000 and 570 of 600
    // give no ring, while 949 of 1000 keeps it even at full height. The kind is tested too, so a
    // text field or scope of ordinary size gets none.
    const auto ring = ringRectFor(c.kind, c.bounds, root);
    EXPECT_EQ(ring.has_value(), c.ring) << c.what;
    if (ring) {
      // The ring is the control's own rectangle, without any margin added.
      EXPECT_EQ(*ring, c.bounds) << c.what;
    }
  }
  EXPECT_FALSE(ringRectFor(FocusedKind::control, {0, 0, 10, 10}, QSizeF(0, 0)));
}

TEST(TvLift, KeepsTheFieldAboveAFloatingKeyboardWithinLimits) {
  struct Case {
    const char* what;
    bool floats;
    bool inField;
    qreal measuredBottom;
    qreal currentLift;
    qreal expected;
  };
  // The expected lifts follow from a line at 54 % of the height and a 32 px gap above it: 800 -
  // 540 + 32 = 292. At 1000 the same sum is 492, which the 46 % cap cuts to 460; at 200 it is
  // negative and becomes 0. The measured bottom already includes the current lift, so 508 with 292
  // applied stands for 800 and gives 292 again, which keeps the page from oscillating.
  const std::vector<Case> cases = {
      {"field bottom at 800 of 1000", true, true, 800, 0, 292},
      {"field at the very bottom: capped at 46 %", true, true, 1000, 0, 460},
      {"field high up: never moves down", true, true, 200, 0, 0},
      {"measured with the current lift applied", true, true, 508, 292, 292},
      {"keyboard not floating", false, true, 800, 292, 0},
      {"focus outside a text field", true, false, 800, 292, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(liftFor(c.floats, c.inField, true, c.measuredBottom, c.currentLift, 1000), c.expected) << c.what;
  }
  EXPECT_DOUBLE_EQ(liftFor(true, true, false, 800, 0, 1000), 0) << "not laid out";
  // A keyboard whose top edge is known sets the line itself: a tall one
  // (top at 400 of 1000) lifts further than the 54 % rule would, and a
  // field at the very bottom still clears it; a short one lifts less.
  struct KnownTop {
    const char* what;
    qreal measuredBottom;
    qreal currentLift;
    std::optional<qreal> keyboardTop;
    qreal expected;
  };
  // With a known top the line is that top and the 46 % cap is gone: 800 - 400 + 32 = 432, and 1000
  // - 400 + 32 = 632. The short keyboard gives 790 - 800 + 32 = 22, but 700 - 800 + 32 is
  // negative, hence 0. A top of 1000 in a root 1000 high already counts as outside.
  const std::vector<KnownTop> known = {
      {"tall keyboard, field at 800", 800, 0, 400, 432},
      {"tall keyboard, field at the very bottom", 1000, 0, 400, 632},
      {"tall keyboard, measured with the lift applied", 368, 432, 400, 432},
      {"short keyboard (top at 800), field at 700", 700, 0, 800, 0},
      {"short keyboard, field at 790", 790, 0, 800, 22},
      {"top outside the root: the 54 % rule", 800, 0, 1000, 292},
      {"top above the root: the 54 % rule", 800, 0, -5, 292},
  };
  for (const KnownTop& c : known) {
    EXPECT_DOUBLE_EQ(liftFor(true, true, true, c.measuredBottom, c.currentLift, 1000, c.keyboardTop), c.expected)
        << c.what;
  }
  EXPECT_DOUBLE_EQ(liftFor(false, true, true, 800, 0, 1000, 400), 0) << "a known top without a floating keyboard";
  EXPECT_FALSE(liftChanges(292, 292.5)) << "half a pixel is noise";
  EXPECT_FALSE(liftChanges(292, 291.6));
  // The difference must exceed 0.5 in size: 0.5 and 0.4 are ignored, 0.51 counts.
  EXPECT_TRUE(liftChanges(292, 292.51));
  EXPECT_TRUE(liftChanges(0, 460));
}

// A 3 x 3 grid of 100 x 50 cells with 20 px gaps, in reading order.
std::vector<QRectF> grid() {
  std::vector<QRectF> cells;
  for (int row = 0; row < 3; ++row) {
    // The steps are cell plus gap, 100 + 20 across and 50 + 20 down. The index of a cell is row *
    // 3 + col, so the centre is 4, at (120, 70).
    for (int col = 0; col < 3; ++col) cells.emplace_back(col * 120, row * 70, 100, 50);
  }
  return cells;
}

TEST(TvSpatialFocus, PicksTheNearestItemBeyondTheFacingEdge) {
  const std::vector<QRectF> cells = grid();
  struct Case {
    const char* what;
    int from;
    Direction direction;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"down from the centre", 4, Direction::down, 7},
      {"up from the centre", 4, Direction::up, 1},
      {"left from the centre", 4, Direction::left, 3},
      {"right from the centre", 4, Direction::right, 5},
      {"down from the bottom row: nothing", 7, Direction::down, std::nullopt},
      {"left from the first column: nothing", 3, Direction::left, std::nullopt},
      {"right skips nothing in between", 3, Direction::right, 4},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, and the focused cell is blanked instead of erased so that
    // the other indexes still match the grid. The picker has to skip empty rectangles: going left
    // from cell 3, whose left edge is 0, a blank one at (0, 0) would otherwise lie exactly at that
    // edge and be picked.
    std::vector<QRectF> others = cells;
    const QRectF from = others[c.from];
    others[c.from] = QRectF();  // the focused item itself is no candidate
    EXPECT_EQ(spatialPick(from, c.direction, others, false), c.expected) << c.what;
  }
}

TEST(TvSpatialFocus, WeighsTheOffsetAcrossTheArrowTwice) {
  // Uneven rows: a wide item above two narrow ones and one far off to the side.
  const QRectF from(0, 0, 300, 40);
  const std::vector<QRectF> below = {
      {400, 60, 100, 40},  // gap 20, across 100 -> 220
      {150, 90, 100, 40},  // gap 50, spans overlap -> 50
      {0, 140, 100, 40},   // gap 100, spans overlap -> 100
  };
  // The lowest score wins. The distance across is measured between the two spans, not between
  // centres, so it is 0 as soon as they overlap.
  EXPECT_EQ(spatialPick(from, Direction::down, below, false), std::optional<std::size_t>(1));
  // Near in the arrow's direction but far across loses to a farther aligned item.
  const QRectF button(0, 0, 100, 40);
  const std::vector<QRectF> choices = {{300, 50, 100, 40}, {0, 200, 100, 40}};
  // first: gap 10 + 2 * 200 = 410; second: gap 160 + 0 = 160
  EXPECT_EQ(spatialPick(button, Direction::down, choices, false), std::optional<std::size_t>(1));
}

// The focused item's bottom is at 160. The first candidate starts at 120 and is out; the second
// starts at 159.5, half a pixel short, and is still accepted. Going up, both candidates end below
// the top edge at 100, so nothing is found.
TEST(TvSpatialFocus, IgnoresItemsThatOverlapTheFocusedOneAlongTheArrow) {
  const QRectF from(0, 100, 200, 60);
  const std::vector<QRectF> candidates = {
      {50, 120, 100, 60},   // starts inside the focused item: not beyond its bottom
      {0, 159.5, 200, 40},  // touches within rounding: counts
  };
  EXPECT_EQ(spatialPick(from, Direction::down, candidates, false), std::optional<std::size_t>(1));
  EXPECT_EQ(spatialPick(from, Direction::up, candidates, false), std::nullopt);
}

TEST(TvSpatialFocus, ArrowsStayPhysicalInRightToLeftAndTiesFollowReadingOrder) {
  const QRectF from(200, 0, 100, 40);
  // Two items below at the same distance, one to each side.
  const std::vector<QRectF> below = {{80, 60, 100, 40}, {320, 60, 100, 40}};
  // Both items score the same, gap 20 plus twice 20 across, or 60. The right-to-left flag then
  // decides which comes first in reading order.
  EXPECT_EQ(spatialPick(from, Direction::down, below, false), std::optional<std::size_t>(0)) << "left first";
  EXPECT_EQ(spatialPick(from, Direction::down, below, true), std::optional<std::size_t>(1)) << "right first";
  const std::vector<QRectF> sides = {{80, 0, 100, 40}, {320, 0, 100, 40}};
  // The flag changes ties but does not swap left and right: with it set, left still picks the item
  // on the left.
  EXPECT_EQ(spatialPick(from, Direction::left, sides, true), std::optional<std::size_t>(0));
  EXPECT_EQ(spatialPick(from, Direction::right, sides, true), std::optional<std::size_t>(1));
}

TEST(TvFocusRecovery, FocusesTheFirstInReadingOrderPreferringInitialFocusRegions) {
  const std::vector<RecoveryCandidate> plain = {
      {{300, 0, 80, 40}, false}, {{0, 100, 80, 40}, false}, {{0, 0.5, 80, 40}, false}};
  // Tops of 0 and 0.5 count as one row, so x decides between items 0 and 2. A strict comparison of
  // y would have put item 0 first here.
  EXPECT_EQ(recoveryPick(plain, false), std::optional<std::size_t>(2)) << "top row, leftmost";
  EXPECT_EQ(recoveryPick(plain, true), std::optional<std::size_t>(0)) << "top row, rightmost";
  const std::vector<RecoveryCandidate> withList = {
      {{0, 0, 80, 40}, false}, {{0, 300, 400, 60}, true}, {{0, 240, 400, 60}, true}};
  // The flag outranks position: item 0 is the highest but is not in an initial focus region.
  // Between the two flagged ones the upper wins, 240 against 300, although it comes later in the
  // list.
  EXPECT_EQ(recoveryPick(withList, false), std::optional<std::size_t>(2));
  EXPECT_EQ(recoveryPick({}, false), std::nullopt);
}

TEST(TvHoldToFavorite, FiresOncePerHoldAndSwallowsTheRepeats) {
  HoldToFavorite hold;
  struct Step {
    KeyPhase phase;
    bool handled;
    bool fire;
  };
  // Steps 0 to 6 are one long hold, 7 to 9 a second one and 10 to 11 a short press. The first
  // repeat after a press fires; later repeats are still handled, so they cannot act as further
  // selects. Press and release are reported as unhandled.
  const std::vector<Step> steps = {
      {KeyPhase::press, false, false},   {KeyPhase::repeat, true, true},  {KeyPhase::repeat, true, false},
      {KeyPhase::repeat, true, false},   {KeyPhase::repeat, true, false}, {KeyPhase::repeat, true, false},
      {KeyPhase::release, false, false}, {KeyPhase::press, false, false}, {KeyPhase::repeat, true, true},
      {KeyPhase::release, false, false}, {KeyPhase::press, false, false}, {KeyPhase::release, false, false},
  };
  int calls = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto outcome = hold.onSelectKey(steps[i].phase);
    EXPECT_EQ(outcome.handled, steps[i].handled) << "step " << i;
    EXPECT_EQ(outcome.fire, steps[i].fire) << "step " << i;
    calls += outcome.fire ? 1 : 0;
    // Step 1 is the first repeat, so the flag must be set at once and not wait for the release.
    if (i == 1) {
      EXPECT_TRUE(hold.fired());
    }
  }
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(hold.fired()) << "a short press after the holds fires nothing";
}

TEST(TvFit, ScalesDownUniformlyAndNeverUp) {
  struct Case {
    QSizeF content;
    QSizeF available;
    qreal scale;
  };
  // The scale is the smallest of 1, the width ratio and the height ratio. For 800 x 400 in 640 x
  // 600 that is 640 / 800 = 0.8, as the height ratio is 1.5. Empty content has no ratio and keeps
  // 1.
  const std::vector<Case> cases = {
      {{640, 300}, {640, 600}, 1.0},   // fits: unchanged
      {{640, 300}, {1280, 900}, 1.0},  // room to spare: never enlarged
      {{640, 900}, {640, 600}, 600.0 / 900.0},
      {{800, 400}, {640, 600}, 0.8},
      {{800, 900}, {640, 600}, 600.0 / 900.0},  // the tighter ratio wins
      {{0, 0}, {640, 600}, 1.0},                // nothing to fit yet
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(fitScale(c.content, c.available), c.scale);
}

}  // namespace
}  // namespace tavero::tv
