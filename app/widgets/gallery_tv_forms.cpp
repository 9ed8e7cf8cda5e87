/*
 * Chooses the look of cards and shelves on a TV from sizes and flags alone. The functions keep no
 * state and can be called in any order; GalleryTv::card packs the card's form into a map for QML.
 */
#include "widgets/gallery_tv_forms.h"

#include <algorithm>
#include <cmath>

#include "widgets/gallery_geometry.h"

namespace tavero {

GalleryTvCard galleryTvCard(bool large, bool poster, double width) {
  const double shown = std::max(0.0, width);
  const bool narrow = shown < 100;
  GalleryTvCard card;
  card.titleLines = large || narrow ? 1 : 2;
  card.titleSize = narrow ? 10.5 : kGalleryTvSmallBody;
  card.boldTitle = large;
  // Never below 1, so a zero or negative width still gives a usable decode size; 150.3 gives 301.
  card.decodeWidth = std::max(1, static_cast<int>(std::lround(2 * shown)));
  card.fallbackIcon = poster ? QStringLiteral("film") : QStringLiteral("tv");
  card.fallbackIconSize = 0.22 * shown;
  card.smallRating = shown < 150;
  return card;
}

// Zero stays 0, an empty bar, unlike the -1 that any negative progress becomes; 1.3 becomes 1.
double galleryTvBarValue(double progress) { return progress < 0 ? -1 : std::min(progress, 1.0); }

bool galleryShelfHasSeeAllCard(bool television, bool large, int view) { return television && !large && view >= 0; }

bool galleryCardAutofocus(bool television, bool autofocusFirst, int index) {
  return television && autofocusFirst && index == 0;
}

QString galleryFeaturedForm(bool television, int cardCount) {
  if (cardCount <= 0) return {};
  return television ? QStringLiteral("shelf") : QStringLiteral("carousel");
}

double galleryTvShelfListHeight(bool large) {
  return galleryTileSize(large, GallerySize{}, true).height + kGalleryFocusFrame;
}

QVariantMap GalleryTv::card(bool large, bool poster, double width) const {
  const GalleryTvCard form = galleryTvCard(large, poster, width);
  // QML finds the values by these keys, so a field added to GalleryTvCard stays invisible there
  // until it is listed here.
  return {
      {QStringLiteral("titleLines"), form.titleLines},     {QStringLiteral("titleSize"), form.titleSize},
      {QStringLiteral("boldTitle"), form.boldTitle},       {QStringLiteral("decodeWidth"), form.decodeWidth},
      {QStringLiteral("fallbackIcon"), form.fallbackIcon}, {QStringLiteral("fallbackIconSize"), form.fallbackIconSize},
      {QStringLiteral("smallRating"), form.smallRating},
  };
}

}  // namespace tavero
