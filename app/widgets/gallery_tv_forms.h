#pragma once
// The gallery's forms on a TV, where a remote moves a focus from tile to
// tile: the featured row becomes a shelf of large tiles that takes the first
// focus, category shelves end with a see-all card, and every card is a
// fixed tile with its title on a bar over the picture. Pure rules here; the
// card, shelf and page views read them through the GalleryTv singleton.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace tavero {

/// The theme's small body text size, the TV card's title size from 100 px.
inline constexpr double kGalleryTvSmallBody = 12;

/// How a TV card draws its parts.
struct GalleryTvCard {
  /// At most this many title lines: 1 on large tiles and on tiles narrower
  /// than 100, else 2.
  int titleLines = 2;
  /// 10.5 on tiles narrower than 100, else the small body size.
  double titleSize = kGalleryTvSmallBody;
  /// Bold on large tiles, medium otherwise.
  bool boldTitle = false;
  /// Pictures are decoded at twice the tile width (a TV is far away but
  /// large), rounded.
  int decodeWidth = 0;
  /// What shows without a picture: "film" on poster cards, "tv" otherwise.
  QString fallbackIcon;
  /// The fallback icon is 22 % of the tile width.
  double fallbackIconSize = 0;
  /// Small rating badges below 150 px.
  bool smallRating = false;
};
[[nodiscard]] GalleryTvCard galleryTvCard(bool large, bool poster, double width);

/// The TV card's bar: the watch progress alone, clamped to 0 … 1; -1 (no
/// bar) when there is none. The programme on air is not drawn on a TV.
[[nodiscard]] double galleryTvBarValue(double progress);

/// Whether a shelf ends with a see-all card: on a TV, on a shelf that is not
/// the large featured one, for a row with a full view to open (view ≥ 0).
[[nodiscard]] bool galleryShelfHasSeeAllCard(bool television, bool large, int view);

/// Whether card `index` of a shelf takes the focus when first shown: only
/// the first card of the featured shelf on a TV.
[[nodiscard]] bool galleryCardAutofocus(bool television, bool autofocusFirst, int index);

/// How the featured row shows: "shelf" (large tiles) on a TV, "carousel"
/// elsewhere, "" when the row has no cards.
[[nodiscard]] QString galleryFeaturedForm(bool television, int cardCount);

/// The height of a TV shelf's list: the tile plus the focus frame.
[[nodiscard]] double galleryTvShelfListHeight(bool large);

/// The TV forms for QML.
class GalleryTv : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit GalleryTv(QObject* parent = nullptr) : QObject(parent) {}
  /// {titleLines, titleSize, boldTitle, decodeWidth, fallbackIcon,
  /// fallbackIconSize, smallRating}.
  Q_INVOKABLE QVariantMap card(bool large, bool poster, double width) const;
  Q_INVOKABLE double barValue(double progress) const { return galleryTvBarValue(progress); }
  Q_INVOKABLE bool seeAllCard(bool television, bool large, int view) const {
    return galleryShelfHasSeeAllCard(television, large, view);
  }
  Q_INVOKABLE bool autofocus(bool television, bool autofocusFirst, int index) const {
    return galleryCardAutofocus(television, autofocusFirst, index);
  }
  Q_INVOKABLE QString featuredForm(bool television, int cardCount) const {
    return galleryFeaturedForm(television, cardCount);
  }
  Q_INVOKABLE double shelfListHeight(bool large) const { return galleryTvShelfListHeight(large); }
};

}  // namespace tavero
