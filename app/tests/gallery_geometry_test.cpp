// The gallery's sizes and card rules: tiles, cards, text area, hero, card
// grid, initials, the bottom bar's label size, the picture fit, ratings,
// bars, watched marks and the shelf arrows.

#include "widgets/gallery_geometry.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include "l10n/locale_resolution.h"
#include "l10n/localization_lookup.h"

namespace tavero {
namespace {

// Feeds the gallery's sizing and card-rule functions plain numbers and compares the results with
// values worked out by hand. No window or view is created, so a failure points at a rule and not
// at a layout pass. Tables of cases run through one loop per table, and most print the case's
// label or input on failure. The tests share no fixture. Two depend on surroundings: the label
// test measures text in the application's font, and the resume text is read after the locale is
// set to English. The tolerance below absorbs floating-point rounding only.
constexpr double kEps = 1e-9;

TEST(GalleryGeometry, CardsTilesTextAndHeroFollowTheWindow) {
  struct Row {
    const char* what;
    double got;
    double want;
  };
  const GallerySize wide{1280, 720};
  const GallerySize phone{500, 900};
  // The expected figures are literals so that a changed factor shows up. A landscape card at 1280
  // x 720 is 720 / 4 = 180 wide with a 16:9 picture, 180 * 9 / 16 = 101.25. The text area at scale
  // 1 is (28 + 12.5) * 1.25 + 8 = 58.625. The hero's width bound comes from its second argument:
  // 320 * 9 / 16 = 180, although that window is 400 wide.
  const Row rows[] = {
      // 1280 x 720: landscape min(180, 375), poster 151.2 / 1.5, large
      // landscape min(237.6, 500), hero min(720, 288).
      {"1280 landscape width", galleryCardMetrics(false, false, wide, 1).width, 180},
      {"1280 landscape picture", galleryCardMetrics(false, false, wide, 1).imageHeight, 101.25},
      {"1280 poster width", galleryCardMetrics(false, true, wide, 1).width, 100.8},
      {"1280 poster picture", galleryCardMetrics(false, true, wide, 1).imageHeight, 151.2},
      {"1280 large landscape", galleryCardMetrics(true, false, wide, 1).width, 237.6},
      {"1280 hero", galleryHeroHeight(wide, 1280), 288},
      {"1280 text", galleryCardMetrics(false, false, wide, 1).textHeight, 58.625},
      // A narrow, wide-enough window: the width bound wins, (800-80)/3.2.
      {"800x1000 landscape bound by width", galleryCardMetrics(false, false, {800, 1000}, 1).width, 225},
      // 500 x 900 (compact).
      {"500 landscape", galleryCardMetrics(false, false, phone, 1).width, 150},
      {"500 large landscape", galleryCardMetrics(true, false, phone, 1).width, 220},
      {"500 poster", galleryCardMetrics(false, true, phone, 1).width, 100},
      {"500 grid poster extent", galleryCardGridMaxExtent(true, phone), 124},
      {"500 grid landscape extent", galleryCardGridMaxExtent(false, phone), 190},
      {"500 text", galleryTextHeight(true, 1), 54.875},
      // Text scale held within 1.0 … 1.5.
      {"scale 2.0 as 1.5", galleryTextHeight(false, 2.0), galleryTextHeight(false, 1.5)},
      {"scale 1.5", galleryTextHeight(false, 1.5), (28 + 12.5) * 1.25 * 1.5 + 8},
      {"scale 0.8 as 1.0", galleryTextHeight(false, 0.8), 58.625},
      // A 300 px high window: the floor of 150, not 120.
      {"hero 300 high", galleryHeroHeight({1280, 300}, 1280), 150},
      {"hero bound by width", galleryHeroHeight({400, 2000}, 320), 180},
      // Grid extents on wide windows, by the shorter side.
      {"grid poster 1280x720 floor", galleryCardGridMaxExtent(true, wide), 124},
      {"grid poster 1280x900", galleryCardGridMaxExtent(true, {1280, 900}), 900 * 0.17},
      {"grid poster 1920x1080 capped", galleryCardGridMaxExtent(true, {1920, 1080}), 168},
      {"grid landscape 1280x720", galleryCardGridMaxExtent(false, wide), 216},
      {"grid landscape 640x600 floor", galleryCardGridMaxExtent(false, {640, 600}), 200},
  };
  for (const Row& row : rows) EXPECT_NEAR(row.got, row.want, kEps) << row.what;
}

TEST(GalleryGeometry, TileSizesByFormFactor) {
  struct Row {
    const char* what;
    bool large;
    GallerySize size;
    bool tv;
    GalleryTileSize want;
  };
  // Compact is decided by width alone: 599 gives the 72 px square, while 1280 x 500 is not compact
  // in spite of its low height. Apart from that square, each expected size is 2:3, as 126 x 189 is
  // for a shorter side of 600. With the tv flag set the window no longer counts.
  const Row rows[] = {
      {"tv large", true, {1920, 1080}, true, {200, 300}},
      {"tv", false, {1920, 1080}, true, {130, 195}},
      {"tv ignores a narrow window", false, {400, 300}, true, {130, 195}},
      {"compact", false, {599, 900}, false, {72, 72}},
      {"600 is not compact", false, {600, 900}, false, {126, 189}},
      {"large floor", true, {1280, 500}, false, {120, 180}},
      {"large cap", true, {1920, 1400}, false, {200, 300}},
      {"small cap", false, {1920, 1400}, false, {130, 195}},
  };
  for (const Row& row : rows) {
    const GalleryTileSize got = galleryTileSize(row.large, row.size, row.tv);
    EXPECT_NEAR(got.width, row.want.width, kEps) << row.what;
    EXPECT_NEAR(got.height, row.want.height, kEps) << row.what;
  }
  // Both sides are written with one decimal, even whole numbers.
  EXPECT_EQ(toString(GalleryTileSize{130, 195}), "GalleryTileSize(130.0\u00d7195.0)");
}

TEST(GalleryGeometry, CardGridColumnsAndMirroring) {
  GalleryCardGrid grid;
  grid.poster = true;
  grid.maxExtent = 168;
  grid.textHeight = 58.625;
  // ceil(704 / 172) = 5 columns of (700 - 16) / 5.
  const GalleryGridCells cells = grid.layout(700, false);
  // The gap between columns is 4 px, so five columns share 700 - 4 * 4 = 684 px, which makes each
  // 136.8 wide.
  EXPECT_EQ(cells.count, 5);
  EXPECT_NEAR(cells.cellWidth, 136.8, kEps);
  // 14 px of each cell lie outside the picture in both directions: the picture is 122.8 wide and
  // 184.2 high, and the cell 184.2 + 58.625 + 14 = 256.825.
  EXPECT_NEAR(cells.cellHeight, (136.8 - 14) * 1.5 + 58.625 + 14, kEps);
  EXPECT_NEAR(cells.mainStride, cells.cellHeight + 4, kEps);
  EXPECT_NEAR(cells.crossStride, 140.8, kEps);
  EXPECT_NEAR(cells.crossOffset(0), 0, kEps);
  EXPECT_NEAR(cells.crossOffset(4), 4 * 140.8, kEps);
  // Right to left: the first column at the right edge.
  const GalleryGridCells mirrored = grid.layout(700, true);
  // Mirrored offsets count down from 563.2 in steps of 140.8, so the fifth column ends at 0, give
  // or take rounding.
  EXPECT_NEAR(mirrored.crossOffset(0), 700 - 136.8, kEps);
  EXPECT_NEAR(mirrored.crossOffset(4), 0, 1e-6);
  // Exactly fitting columns stay; a narrow grid keeps one column.
  EXPECT_EQ(grid.layout(168 * 4 + 12, false).count, 4);
  // The boundary of the column count: (684 + 4) / 172 is exactly 4, and one pixel more rounds up
  // to a fifth column.
  EXPECT_EQ(grid.layout(168 * 4 + 13, false).count, 5);
  EXPECT_EQ(grid.layout(10, false).count, 1);
  // Even without any width, 4 / 172 rounds up to one column, so the count never reaches zero here.
  EXPECT_EQ(grid.layout(0, false).count, 1);
  grid.poster = false;
  // The card's shape changes only the height: 122.8 * 9 / 16 = 69.075, plus the same 72.625 of
  // text and margin.
  EXPECT_NEAR(grid.layout(700, false).cellHeight, (136.8 - 14) * 9 / 16 + 58.625 + 14, kEps);
}

TEST(GalleryGeometry, InitialIsTheFirstLetterOrNumberByCodePoint) {
  struct Row {
    QString title;
    QString want;
  };
  // Leading spaces, punctuation and symbols are skipped, and the first letter or digit found is
  // upper-cased. A title with neither gives a question mark, as an empty one does.
  const Row rows[] = {
      {QStringLiteral("  42 News"), QStringLiteral("4")},
      {QStringLiteral("\u00e9lan"), QStringLiteral("\u00c9")},
      {QStringLiteral("!!"), QStringLiteral("?")},
      {QString(), QStringLiteral("?")},
      {QStringLiteral("\u00df-bahn"), QStringLiteral("\u00df")},  // one character stays one
      {QStringLiteral("\u2605 \u0642\u0646\u0627\u0629"), QStringLiteral("\u0642")},
      // A letter outside the basic plane is one code point (two units).
      {QStringLiteral("\U0001D400BC"), QStringLiteral("\U0001D400")},
      {QStringLiteral("\U0001F600 zed"), QStringLiteral("Z")},  // an emoji is no letter
  };
  for (const Row& row : rows) EXPECT_EQ(galleryInitial(row.title), row.want) << row.title.toStdString();
}

TEST(GalleryGeometry, PhoneGridRailAndBottomBarLabels) {
  EXPECT_TRUE(galleryPhoneGrid(599, false));
  EXPECT_FALSE(galleryPhoneGrid(600, false));
  // A true second argument rules the phone grid out even at a width below 600.
  EXPECT_FALSE(galleryPhoneGrid(400, true));
  EXPECT_EQ(galleryRailWidth(true), 84);
  EXPECT_EQ(galleryRailWidth(false), 72);

  struct Row {
    const char* what;
    double widest;
    int count;
    double base;
    double width;
    double want;
  };
  // Plain proportion would give 12 * 60 / 80 = 9 for the first case, and the rule's answer is half
  // a point lower. A base of 0 gives the same 8.5 as a base of 12. The result never drops below 8
  // here, even when the slot is negative (20 / 5 - 6 = -2). Without labels or width the base comes
  // back unchanged.
  const Row rows[] = {
      // Five slots of 66 - 6 = 60: an 80 px label shrinks to 8.5.
      {"80 in 60", 80, 5, 12, 330, 8.5}, {"fits", 60, 5, 12, 330, 12},   {"needs less than 8", 200, 5, 12, 330, 8},
      {"no labels", 80, 0, 12, 330, 12}, {"no width", 80, 5, 12, 0, 12}, {"no base size", 80, 5, 0, 330, 8.5},
      {"slot gone", 80, 5, 12, 20, 8},
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(navigationLabelFontSize(row.widest, row.count, row.base, row.width), row.want) << row.what;
  }
  // Measured in the application's font: long labels in a phone's bar
  // shrink, short ones in a wide bar keep the base.
  const QStringList labels{QStringLiteral("Live TV"), QStringLiteral("Movies"), QStringLiteral("Series"),
                           QStringLiteral("Favorites"), QStringLiteral("History")};
  EXPECT_DOUBLE_EQ(navigationLabelFontSize(labels, 12, false, 1.0, 1200), 12);
  // Only a range is checked, because the measured widths depend on the font of the machine running
  // the test.
  const double narrow = navigationLabelFontSize(labels, 12, false, 1.0, 250);
  EXPECT_LT(narrow, 12);
  EXPECT_GE(narrow, 8);
  // The scale counts up to 1.3 only: 3.0 measures as 1.3.
  EXPECT_DOUBLE_EQ(navigationLabelFontSize(labels, 12, false, 3.0, 330),
                   navigationLabelFontSize(labels, 12, false, 1.3, 330));
}

TEST(GalleryCardRules, PictureFitRatingBarAndWatchedMark) {
  struct Fit {
    bool poster;
    double aspect;
    bool covers;
  };
  // A landscape card is covered for aspects from 1.5 to 2.2, both ends included. A poster card is
  // covered even by a square picture, which a landscape card only fits.
  const Fit fits[] = {
      {false, 1.0, false},  {false, 16.0 / 9, true}, {true, 2.0 / 3, true}, {false, 1.5, true}, {false, 2.2, true},
      {false, 1.49, false}, {false, 2.21, false},    {true, 1.0, true},     {false, 0, false},  // unknown aspect: no
                                                                                                // cover
  };
  for (const Fit& f : fits)
    EXPECT_EQ(galleryPictureCovers(f.poster, f.aspect), f.covers) << f.poster << " " << f.aspect;

  struct Rating {
    double value;
    const char* text;
    QColor color;
  };
  const QColor green(0x16, 0xA3, 0x4A), amber(0xD9, 0x77, 0x06), red(0xDC, 0x26, 0x26);
  // The colour follows the exact value and the text the rounded one, so they can seem to disagree:
  // 6.99 reads 7.0 but stays amber, and 5.49 reads 5.5 but stays red. A half rounds up, 7.25 to
  // 7.3.
  const Rating ratings[] = {
      {7.25, "7.3", green}, {5.49, "5.5", red},   {5.5, "5.5", amber}, {6.99, "7.0", amber},
      {7.0, "7.0", green},  {8.46, "8.5", green}, {0, "0.0", red},     {10, "10.0", green},
  };
  for (const Rating& r : ratings) {
    EXPECT_EQ(galleryRatingText(r.value), QString::fromLatin1(r.text)) << r.value;
    EXPECT_EQ(galleryRatingColor(r.value), r.color) << r.value;
  }

  struct Bar {
    double progress, now, want;
  };
  // A negative value means there is none. Watch progress wins over the programme's, is capped at
  // 1, and counts even at 0; the programme's share is used only when there is no progress.
  const Bar bars[] = {{0.4, -1, 0.4}, {1.3, -1, 1.0}, {-1, 0.25, 0.25}, {0.4, 0.9, 0.4}, {-1, -1, -1}, {0, -1, 0}};
  for (const Bar& b : bars) EXPECT_DOUBLE_EQ(galleryBarValue(b.progress, b.now), b.want);
  EXPECT_EQ(galleryBarColor(true), QColor(0xE5, 0x39, 0x35));
  EXPECT_EQ(galleryBarColor(false), QColor(0xFF, 0x5F, 0xC8));

  // The resume text is localized, so the language has to be set before the English wording is
  // compared.
  setCurrentLocale(AppLanguage::en);
  // Times are in milliseconds: 125,000 is 2:05, and the hours appear only once there are some. A
  // negative position reads as 0:00.
  EXPECT_EQ(galleryResumeText(125'000, 3'600'000), QStringLiteral("2:05 of 1:00:00 watched"));
  EXPECT_EQ(galleryResumeText(-5, 0), QStringLiteral("0:00 of 0:00 watched"));

  // A watched item shows the check even with a count of 10; the count appears only for an
  // unwatched item and above zero.
  EXPECT_EQ(galleryWatchedForm(true, 10), QStringLiteral("check"));
  EXPECT_EQ(galleryWatchedForm(false, 3), QStringLiteral("count"));
  EXPECT_EQ(galleryWatchedForm(false, 0), QString());
}

TEST(GalleryCardRules, ShelfArrowsAndPaging) {
  struct Row {
    const char* what;
    double offset, max;
    ShelfArrows want;
  };
  // The pair is back arrow, then forward arrow. One pixel of slack at each end keeps an arrow from
  // staying on for a scroll position that stops just short.
  const Row rows[] = {
      {"fits", 0, 0, {false, false}},
      {"start", 0, 500, {false, true}},
      {"within a pixel of the start", 1, 500, {false, true}},
      {"middle", 200, 500, {true, true}},
      {"within a pixel of the end", 499, 500, {true, false}},
      {"end", 500, 500, {true, false}},
  };
  for (const Row& row : rows) EXPECT_EQ(galleryShelfArrows(row.offset, row.max), row.want) << row.what;
  // Pages of 0.85 × 1000; near the end it stops at the maximum, going back
  // from 30 % of a viewport at 0.
  EXPECT_DOUBLE_EQ(galleryShelfPageTarget(0, 1, 1000, 3000), 850);
  // 2500 + 850 = 3350 is held at 3000, and below 300 - 850 = -550 is held at 0.
  EXPECT_DOUBLE_EQ(galleryShelfPageTarget(2500, 1, 1000, 3000), 3000);
  EXPECT_DOUBLE_EQ(galleryShelfPageTarget(300, -1, 1000, 3000), 0);
  // With nothing to scroll the target is 0, even from an offset of 100 left over from a longer
  // row.
  EXPECT_DOUBLE_EQ(galleryShelfPageTarget(100, 1, 1000, 0), 0);
}

}  // namespace
}  // namespace tavero
