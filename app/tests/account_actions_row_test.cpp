/*
 * Checks where a row of account buttons is placed, and how tall it gets, for wide, narrow and
 * mirrored rows. One table holds sizes, width and expected result, and a single loop runs it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "widgets/account_actions_row.h"

namespace tavero {
namespace {

TEST(AccountActionsRow, PlacesTheButtonsByTheWidthAvailable) {
  const std::vector<QSizeF> three{{120, 48}, {100, 48}, {140, 48}};
  struct Case {
    const char* name;
    std::vector<QSizeF> sizes;
    double width;
    bool mirrored;
    std::vector<QPointF> positions;
    double height;
  };
  // Buttons and lines are 10 apart: the second starts at 120 + 10 = 130, a second line at 48 + 10
  // = 58. At width 700 the last starts at 700 - 140 = 560. Mirroring turns x into width - x -
  // button width, so 130 becomes 700 - 130 - 100 = 470.
  const Case cases[] = {
      {"wide: the last at the line's end", three, 700, false, {{0, 0}, {130, 0}, {560, 0}}, 48},
      {"wide from exactly 620", three, 620, false, {{0, 0}, {130, 0}, {480, 0}}, 48},
      {"wide, mirrored: the line starts at the right", three, 700, true, {{580, 0}, {470, 0}, {0, 0}}, 48},
      {"just under 620: the three wrap together", three, 619, false, {{0, 0}, {130, 0}, {240, 0}}, 48},
      {"narrow: the last goes to a second line", three, 300, false, {{0, 0}, {130, 0}, {0, 58}}, 106},
      {"narrow, mirrored", three, 300, true, {{180, 0}, {70, 0}, {160, 58}}, 106},
      {"wide, the first two wrap in the room the last leaves",
       {{300, 48}, {300, 48}, {140, 48}},
       640,
       false,
       {{0, 0}, {0, 58}, {500, 0}},
       106},
      {"a button wider than the row keeps its own line", {{400, 48}, {100, 40}}, 300, false, {{0, 0}, {0, 58}}, 98},
      {"one button is never pushed to the end", {{120, 48}}, 700, false, {{0, 0}}, 48},
      {"nothing shown", {}, 700, false, {}, 0},
  };
  for (const Case& c : cases) {
    // Names the table row in a failure, and the loop still goes on to the remaining rows.
    SCOPED_TRACE(c.name);
    const AccountActionsPlacement placement = placeAccountActions(c.sizes, c.width, c.mirrored);
    EXPECT_EQ(placement.positions, c.positions);
    EXPECT_DOUBLE_EQ(placement.height, c.height);
  }
}

}  // namespace
}  // namespace tavero
