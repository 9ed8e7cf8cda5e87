// The gallery's TV rules: the card's title, picture and fallback by tile
// width, its bar, the see-all card, the first focus and the featured row's
// form.

#include "widgets/gallery_tv_forms.h"

#include <gtest/gtest.h>

namespace tavero {
namespace {

TEST(GalleryTvForms, CardTitleAndPictureFollowTheTile) {
  struct Row {
    const char* what;
    bool large, poster;
    double width;
    int lines;
    double size;
    bool bold;
    int decode;
    const char* icon;
    double iconSize;
    bool smallRating;
  };
  const Row rows[] = {
      {"shelf tile", false, true, 130, 2, 12, false, 260, "film", 28.6, true},
      {"large tile", true, true, 200, 1, 12, true, 400, "film", 44, false},
      {"landscape tile", false, false, 130, 2, 12, false, 260, "tv", 28.6, true},
      // Narrower than 100: one small line, whatever the size.
      {"90 px tile", false, false, 90, 1, 10.5, false, 180, "tv", 19.8, true},
      {"99.9 px tile", false, true, 99.9, 1, 10.5, false, 200, "film", 21.978, true},
      {"100 px tile", false, true, 100, 2, 12, false, 200, "film", 22, true},
      {"150 px tile: full badge", false, true, 150, 2, 12, false, 300, "film", 33, false},
      {"half pixel rounds up", false, true, 100.25, 2, 12, false, 201, "film", 22.055, true},
      // A tile not laid out yet decodes one pixel, never zero or less.
      {"no width", false, false, 0, 1, 10.5, false, 1, "tv", 0, true},
      {"negative width", true, false, -5, 1, 10.5, true, 1, "tv", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const GalleryTvCard card = galleryTvCard(row.large, row.poster, row.width);
    EXPECT_EQ(card.titleLines, row.lines);
    EXPECT_DOUBLE_EQ(card.titleSize, row.size);
    EXPECT_EQ(card.boldTitle, row.bold);
    EXPECT_EQ(card.decodeWidth, row.decode);
    EXPECT_EQ(card.fallbackIcon, QString::fromUtf8(row.icon));
    EXPECT_NEAR(card.fallbackIconSize, row.iconSize, 1e-9);
    EXPECT_EQ(card.smallRating, row.smallRating);
  }
}

TEST(GalleryTvForms, BarShowsProgressOnlyClamped) {
  struct Row {
    double progress, want;
  };
  // -1 is "no progress": a live card's programme is not drawn on a TV.
  const Row rows[] = {{-1, -1}, {-0.01, -1}, {0, 0}, {0.4, 0.4}, {1, 1}, {1.3, 1}};
  for (const Row& row : rows) EXPECT_DOUBLE_EQ(galleryTvBarValue(row.progress), row.want) << row.progress;
}

TEST(GalleryTvForms, SeeAllCardFirstFocusAndFeaturedForm) {
  struct SeeAll {
    bool television, large;
    int view;
    bool want;
  };
  const SeeAll seeAll[] = {
      {true, false, 3, true},    // a category shelf on a TV
      {true, false, 0, true},    // view 0 is a view
      {true, false, -1, false},  // continue watching, history: no full view
      {true, true, 3, false},    // the featured shelf never
      {false, false, 3, false},  // the desktop has the heading link instead
  };
  for (const SeeAll& row : seeAll) {
    EXPECT_EQ(galleryShelfHasSeeAllCard(row.television, row.large, row.view), row.want)
        << row.television << row.large << row.view;
  }

  struct Focus {
    bool television, first;
    int index;
    bool want;
  };
  const Focus focus[] = {
      {true, true, 0, true}, {true, true, 1, false}, {true, false, 0, false}, {false, true, 0, false}};
  for (const Focus& row : focus) {
    EXPECT_EQ(galleryCardAutofocus(row.television, row.first, row.index), row.want)
        << row.television << row.first << row.index;
  }

  EXPECT_EQ(galleryFeaturedForm(true, 12), QStringLiteral("shelf"));
  EXPECT_EQ(galleryFeaturedForm(false, 12), QStringLiteral("carousel"));
  EXPECT_EQ(galleryFeaturedForm(false, 1), QStringLiteral("carousel"));
  EXPECT_EQ(galleryFeaturedForm(true, 0), QString());
  EXPECT_EQ(galleryFeaturedForm(false, 0), QString());

  // The tile plus the focus frame: 300 + 14 and 195 + 14.
  EXPECT_DOUBLE_EQ(galleryTvShelfListHeight(true), 314);
  EXPECT_DOUBLE_EQ(galleryTvShelfListHeight(false), 209);
}

}  // namespace
}  // namespace tavero
