// The seek bar's logic: step sizes, pointer and preview geometry, the delta
// line, and the model that gathers key presses and drags into one seek.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/qt_wait.h"
#include "widgets/seek_bar_model.h"

namespace tavero {
namespace {

using test::spin;
using test::waitFor;

// Tests that run Qt's event loop.
using EventLoopTest = ::testing::Test;

TEST(SeekBarMathTest, StepsGrowWithTheHold) {
  struct Row {
    int repeats;
    std::int64_t stepMs;
  };
  // The rows sit on both sides of each threshold: the first press moves 10 s, repeats 1 to 5 move
  // 30 s, 6 to 15 move 60 s, and from 16 on 300 s. The last row shows that the step grows no
  // further.
  const Row rows[] = {{0, 10'000}, {1, 30'000}, {5, 30'000}, {6, 60'000}, {15, 60'000}, {16, 300'000}, {90, 300'000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.repeats);
    EXPECT_EQ(seekStepMs(row.repeats), row.stepMs);
  }
}

TEST(SeekBarMathTest, PointerFractionAndPreviewSlotStayInsideTheBar) {
  struct Row {
    double x, bar, fraction;
  };
  // The track is inset by 12 at each end, so the fraction is (x - 12) / (bar - 24), held between 0
  // and 1: at 62 on a bar of 224 that is 50 / 200 = 0.25. Bars of 24 or less have no track left
  // and give 0 instead of a division by zero.
  const Row fractions[] = {{12, 224, 0},    {0, 224, 0},     {-40, 224, 0}, {212, 224, 1}, {300, 224, 1},
                           {112, 224, 0.5}, {62, 224, 0.25}, {10, 24, 0},   {10, 10, 0},   {24, 24, 0}};
  for (const Row& row : fractions) {
    SCOPED_TRACE(std::to_string(row.x) + " of " + std::to_string(row.bar));
    EXPECT_DOUBLE_EQ(seekFractionAt(row.x, row.bar), row.fraction);
  }
  struct Slot {
    double fraction, bar, left;
  };
  // The preview is 64 wide and centred on the inset track: 0.75 on 424 lies at 12 + 300 = 312, so
  // its left edge is 280. At 0.95 on 224 the edge would be 170 and is held at 224 - 64 = 160. A
  // bar narrower than the preview gives 0, never a negative edge.
  const Slot slots[] = {{0, 224, 0},      {1, 224, 160}, {0.5, 224, 80}, {0.1, 224, 0},
                        {0.95, 224, 160}, {0.5, 60, 0},  {0.5, 64, 0},   {0.75, 424, 280}};
  for (const Slot& slot : slots) {
    SCOPED_TRACE(std::to_string(slot.fraction) + " on " + std::to_string(slot.bar));
    EXPECT_DOUBLE_EQ(seekPreviewLeft(slot.fraction, slot.bar), slot.left);
  }
}

TEST(SeekBarMathTest, PreviewDeltaLine) {
  struct Row {
    std::int64_t target, position;
    const char* text;
  };
  // Only whole seconds count, cut towards zero: differences of 500 ms and -999 ms both give an
  // empty line. Negative deltas use the minus sign U+2212, not a hyphen, and hours appear once
  // they are needed, as in 3,650 s = 1:00:50.
  const Row rows[] = {{60'000, 50'000, "+0:10"}, {40'000, 50'000, "\u22120:10"}, {50'500, 50'000, ""},
                      {49'001, 50'000, ""},      {51'000, 50'000, "+0:01"},      {3'650'000, 0, "+1:00:50"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(seekPreviewDelta(row.target, row.position), QString::fromUtf8(row.text));
  }
}

using SeekBarModelTest = EventLoopTest;

TEST_F(SeekBarModelTest, OnePressShowsTheTargetAndSeeksOnceAfterTheQuietTime) {
  SeekBarModel bar;
  // Short enough to wait for, yet long enough for the checks on the pending target to run before
  // the seek goes out.
  bar.setCommitDelayMs(150);
  std::vector<qint64> seeks;
  int interactions = 0;
  QObject::connect(&bar, &SeekBarModel::seekRequested, [&](qint64 ms) { seeks.push_back(ms); });
  QObject::connect(&bar, &SeekBarModel::interacted, [&] { ++interactions; });
  bar.setDurationMs(600'000);
  bar.setPositionMs(50'000);

  EXPECT_TRUE(bar.arrow(+1, false));
  EXPECT_EQ(bar.keyTargetMs(), 60'000);
  EXPECT_EQ(bar.shownMs(), 60'000);
  EXPECT_EQ(bar.previewMs(), 60'000);
  EXPECT_EQ(bar.previewDelta(), QStringLiteral("+0:10"));
  EXPECT_EQ(interactions, 1);
  EXPECT_TRUE(seeks.empty()) << "no seek per key press";
  // The playhead moving meanwhile does not move the pending target.
  bar.setPositionMs(51'000);
  // A target recomputed from the new playhead would read 61,000 here.
  EXPECT_EQ(bar.shownMs(), 60'000);

  ASSERT_TRUE(waitFor([&] { return !seeks.empty(); }));
  // Longer than the 150 ms delay, so a timer that fired a second time would add another seek.
  spin(200);
  EXPECT_EQ(seeks, std::vector<qint64>{60'000});
  EXPECT_FALSE(bar.keyPending());
  // -1 stands for no preview; 0 would be a valid place at the start of the bar.
  EXPECT_EQ(bar.previewFraction(), -1);
}

TEST_F(SeekBarModelTest, HoldingAnArrowGathersGrowingStepsIntoOneTarget) {
  SeekBarModel bar;
  // A minute keeps the quiet-time seek out of this test, so only Enter can send one.
  bar.setCommitDelayMs(60'000);
  std::vector<qint64> seeks;
  QObject::connect(&bar, &SeekBarModel::seekRequested, [&](qint64 ms) { seeks.push_back(ms); });
  // Two hours leave room for the whole hold, which ends at 1,660 s; a shorter film could clamp the
  // target and hide a wrong step.
  bar.setDurationMs(2 * 3600 * 1000);
  bar.setPositionMs(0);

  struct Step {
    bool repeat;
    qint64 target;
  };
  std::vector<Step> steps;
  qint64 expected = 10'000;
  steps.push_back({false, expected});
  // The compound assignment yields the new sum, so each row holds the target expected after its
  // own key press. The three loops follow the ranges of seekStepMs.
  for (int i = 1; i <= 5; ++i) steps.push_back({true, expected += 30'000});
  for (int i = 6; i <= 15; ++i) steps.push_back({true, expected += 60'000});
  for (int i = 16; i <= 18; ++i) steps.push_back({true, expected += 300'000});
  for (const Step& step : steps) {
    bar.arrow(+1, step.repeat);
    EXPECT_EQ(bar.keyTargetMs(), step.target) << "repeat " << bar.repeatCount();
  }
  // 10 + 150 + 600 + 900 = 1,660 s, written out again as a check on the loops above.
  EXPECT_EQ(bar.keyTargetMs(), 10'000 + 5 * 30'000 + 10 * 60'000 + 3 * 300'000);
  // A new key-down starts the steps again from 10 s, from the pending target.
  bar.arrow(-1, false);
  EXPECT_EQ(bar.repeatCount(), 0);
  EXPECT_EQ(bar.keyTargetMs(), 1'660'000 - 10'000);
  EXPECT_TRUE(seeks.empty());

  // Enter seeks at once; a repeated Enter does nothing more.
  EXPECT_TRUE(bar.confirm(false));
  EXPECT_EQ(seeks, std::vector<qint64>{1'650'000});
  // A false return leaves the key unconsumed, which is how it gets past the bar.
  EXPECT_FALSE(bar.confirm(true)) << "no pending target left: Enter goes to the player view";
}

TEST_F(SeekBarModelTest, TargetsClampAndConfirmAndCancelOnlyWithATarget) {
  SeekBarModel bar;
  bar.setCommitDelayMs(60'000);
  std::vector<qint64> seeks;
  QObject::connect(&bar, &SeekBarModel::seekRequested, [&](qint64 ms) { seeks.push_back(ms); });
  bar.setDurationMs(600'000);

  // With nothing pending, both calls decline the key.
  EXPECT_FALSE(bar.confirm(false));
  EXPECT_FALSE(bar.cancel());

  bar.setPositionMs(5'000);
  bar.arrow(-1, false);
  // 5 s less a 10 s step would be -5 s, so the target stops at the start.
  EXPECT_EQ(bar.keyTargetMs(), 0);
  EXPECT_TRUE(bar.cancel());
  EXPECT_FALSE(bar.keyPending());
  EXPECT_EQ(bar.shownMs(), 5'000) << "the bar returns to the playhead";

  bar.setPositionMs(595'000);
  bar.arrow(+1, false);
  // 595 s plus 10 s passes the end and stops at the duration.
  EXPECT_EQ(bar.keyTargetMs(), 600'000);
  // The key still held down is swallowed while a target waits, but it neither seeks nor drops the
  // target, as the focus step below relies on.
  EXPECT_TRUE(bar.confirm(true)) << "a repeated confirm is consumed";
  EXPECT_TRUE(seeks.empty());

  // Losing the focus seeks to the pending target.
  bar.focusChanged(false);
  EXPECT_EQ(seeks, std::vector<qint64>{600'000});
  // The first loss of focus used up the target, so a second one has nothing to send.
  bar.focusChanged(false);
  EXPECT_EQ(seeks.size(), 1u);
}

TEST_F(SeekBarModelTest, WithoutADurationKeysAreConsumedAndNothingShows) {
  SeekBarModel bar;
  std::vector<qint64> seeks;
  QObject::connect(&bar, &SeekBarModel::seekRequested, [&](qint64 ms) { seeks.push_back(ms); });
  bar.setPositionMs(3'000);
  // The press is consumed although there is no range to seek in, so it does not go on to another
  // handler.
  EXPECT_TRUE(bar.arrow(+1, false));
  EXPECT_FALSE(bar.keyPending());
  bar.setHoverFraction(0.5);
  EXPECT_EQ(bar.previewFraction(), -1);
  // Even a finished drag sends nothing: a fraction has no time without a duration.
  bar.release(0.7);
  EXPECT_TRUE(seeks.empty());
}

TEST_F(SeekBarModelTest, DragAndHoverDriveTheShownFractionAndPreview) {
  SeekBarModel bar;
  std::vector<qint64> seeks;
  QObject::connect(&bar, &SeekBarModel::seekRequested, [&](qint64 ms) { seeks.push_back(ms); });
  bar.setDurationMs(600'000);
  bar.setPositionMs(60'000);
  EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.1);
  bar.setHoverFraction(0.25);
  // A quarter of 600 s. The hover feeds the preview only, while the bar keeps showing the
  // playhead.
  EXPECT_EQ(bar.previewMs(), 150'000);
  EXPECT_DOUBLE_EQ(bar.shownFraction(), 0.1) << "hovering does not move the bar";
  bar.setDragFraction(0.5);
  EXPECT_EQ(bar.shownMs(), 300'000);
  EXPECT_EQ(bar.previewMs(), 300'000) << "the drag wins over the hover";
  // Releasing seeks directly, without the quiet time that key presses wait for: the seek is
  // checked with no event loop run in between.
  bar.release(0.5);
  EXPECT_EQ(bar.dragFraction(), -1);
  EXPECT_EQ(seeks, std::vector<qint64>{300'000});
  // Position beyond the duration shows a full bar.
  bar.setPositionMs(700'000);
  // 700 / 600 would overshoot the bar, so the fraction is capped at 1.
  EXPECT_DOUBLE_EQ(bar.shownFraction(), 1.0);
}

}  // namespace
}  // namespace tavero
