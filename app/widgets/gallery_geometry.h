#pragma once
// Every size of the gallery layout: tiles, cards, the text area under a
// card, the hero carousel, the card grid and the bottom bar's labels. Pure
// functions of the window size, the form factor and the text scale; QML
// reads them through the GalleryGeometry singleton. All lengths are logical
// pixels. The 14 that recurs is the focus frame every card sits in (3 px of
// inset and a 4 px border on each side).

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <string>

namespace tavero {

/// The window size.
struct GallerySize {
  double width = 0;
  double height = 0;
  [[nodiscard]] double shortest() const { return width < height ? width : height; }
  /// A window narrower than 600.
  [[nodiscard]] bool compact() const { return width < 600; }
};

struct GalleryTileSize {
  double width = 0;
  double height = 0;
  bool operator==(const GalleryTileSize&) const = default;
};
/// "GalleryTileSize(130.0×195.0)".
[[nodiscard]] std::string toString(const GalleryTileSize& size);

struct GalleryCardMetrics {
  double width = 0;
  double imageHeight = 0;
  double textHeight = 0;
};

/// What the focus frame adds to a card in each direction.
inline constexpr double kGalleryFocusFrame = 14;
/// Space between the cells of a card grid.
inline constexpr double kGalleryGridSpacing = 4;

[[nodiscard]] GalleryTileSize galleryTileSize(bool large, GallerySize size, bool television);
[[nodiscard]] GalleryCardMetrics galleryCardMetrics(bool large, bool poster, GallerySize size, double textScale);
/// Two title lines and a subtitle line at a line height of 1.25, plus 8 of
/// spacing; the scale is held within 1.0 … 1.5.
[[nodiscard]] double galleryTextHeight(bool compact, double textScale);
[[nodiscard]] double galleryHeroHeight(GallerySize size, double availableWidth);
[[nodiscard]] double galleryCardGridMaxExtent(bool poster, GallerySize size);

/// The cells of a card grid across an extent (columns on a vertical grid).
struct GalleryGridCells {
  int count = 1;
  double cellWidth = 0;
  double cellHeight = 0;
  double mainStride = 0;
  double crossStride = 0;
  bool reversed = false;
  double extent = 0;
  /// Where a column starts on the cross axis; from the far edge when
  /// reversed (right-to-left).
  [[nodiscard]] double crossOffset(int column) const;
};

struct GalleryCardGrid {
  bool poster = false;
  double maxExtent = 168;
  double textHeight = 58.625;
  /// reversed: the cross axis runs up or left (right-to-left layouts).
  [[nodiscard]] GalleryGridCells layout(double extent, bool reversed) const;
};

/// The first letter or number of a title (by code point), upper-cased; "?"
/// when there is none.
[[nodiscard]] QString galleryInitial(const QString& title);

/// The phone grid: not on TV and a window narrower than 600.
[[nodiscard]] bool galleryPhoneGrid(double windowWidth, bool television);
[[nodiscard]] double galleryRailWidth(bool television);

/// The bar's label size from the widest label's width measured at the base
/// size: the base when every label fits its slot (width ÷ count − 6), else
/// the fitting size with a 2 % margin, rounded down to a half point, never
/// below 8. A base of 0 or less counts as 12.
[[nodiscard]] double navigationLabelFontSize(double widestLabel, int labelCount, double baseSize,
                                             double availableWidth);
/// The same, measuring the labels in the application's font at the base
/// size with the text scale held at most 1.3.
[[nodiscard]] double navigationLabelFontSize(const QStringList& labels, double baseSize, bool rightToLeft,
                                             double textScale, double availableWidth);

// ---------------------------------------------------------------------------
// Card and shelf rules

/// Whether a card picture covers its box: a poster always; a landscape
/// picture when its aspect (width ÷ height) is within 1.5 … 2.2, else it is
/// fitted inside with a margin (logos keep their shape). An unknown aspect
/// (0 or less) does not cover.
[[nodiscard]] bool galleryPictureCovers(bool poster, double aspect);
/// A rating with one decimal, rounded half up (7.25 reads 7.3).
[[nodiscard]] QString galleryRatingText(double rating);
/// Green from 7.0, amber from 5.5, red below (the raw value decides: 6.99
/// is amber although it reads 7.0).
[[nodiscard]] QColor galleryRatingColor(double rating);
/// The bar under a card's picture: progress when present, else the
/// programme's elapsed fraction, clamped to 0 … 1; -1 for no bar. Values
/// below 0 stand for "none".
[[nodiscard]] double galleryBarValue(double progress, double nowProgress);
/// Red for a live item, pink otherwise.
[[nodiscard]] QColor galleryBarColor(bool live);
/// The watched mark: "check" when watched, "count" when some episodes
/// are, else "" (none).
[[nodiscard]] QString galleryWatchedForm(bool watched, int watchedEpisodes);

/// The line under the detail page's resume bar: "<position> of <duration>"
/// in the current language, the times as the player shows them.
[[nodiscard]] QString galleryResumeText(qint64 positionMs, qint64 durationMs);

/// A horizontal shelf's arrows: shown only when it scrolls (a maximum extent
/// above 0); the backward one unless at the start (offset at most 1), the
/// forward one unless at the end (offset at least the maximum − 1).
struct ShelfArrows {
  bool back = false;
  bool forward = false;
  bool operator==(const ShelfArrows&) const = default;
};
[[nodiscard]] ShelfArrows galleryShelfArrows(double offset, double maxExtent);
/// Where a page turn lands: 0.85 of the viewport in `direction` (−1 or +1),
/// held within 0 … maxExtent.
[[nodiscard]] double galleryShelfPageTarget(double offset, int direction, double viewport, double maxExtent);

/// The gallery's sizes for QML.
class GalleryGeometry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  /// The factor the text scaler applies to a 14-point font; 1 on the
  /// desktop, which has no text scaler of its own.
  Q_PROPERTY(double textScale READ textScale CONSTANT)
  Q_PROPERTY(double focusFrame READ focusFrame CONSTANT)
  Q_PROPERTY(double bottomBarHeight READ bottomBarHeight CONSTANT)

 public:
  explicit GalleryGeometry(QObject* parent = nullptr) : QObject(parent) {}
  double textScale() const { return 1.0; }
  double focusFrame() const { return kGalleryFocusFrame; }
  double bottomBarHeight() const { return 60; }

  Q_INVOKABLE QSizeF tileSize(bool large, double windowWidth, double windowHeight, bool television) const;
  /// {width, imageHeight, textHeight}.
  Q_INVOKABLE QVariantMap cardMetrics(bool large, bool poster, double windowWidth, double windowHeight) const;
  Q_INVOKABLE double textHeight(bool compact) const;
  Q_INVOKABLE double heroHeight(double windowWidth, double windowHeight, double availableWidth) const;
  Q_INVOKABLE double gridMaxExtent(bool poster, double windowWidth, double windowHeight) const;
  /// {columns, cellWidth, cellHeight, mainStride, crossStride}.
  Q_INVOKABLE QVariantMap gridLayout(bool poster, double windowWidth, double windowHeight, double extent,
                                     bool rightToLeft) const;
  Q_INVOKABLE QString initial(const QString& title) const { return galleryInitial(title); }
  Q_INVOKABLE bool phoneGrid(double windowWidth, bool television) const {
    return galleryPhoneGrid(windowWidth, television);
  }
  Q_INVOKABLE double railWidth(bool television) const { return galleryRailWidth(television); }
  Q_INVOKABLE double labelFontSize(const QStringList& labels, double baseSize, bool rightToLeft,
                                   double availableWidth) const;
  Q_INVOKABLE bool pictureCovers(bool poster, double aspect) const { return galleryPictureCovers(poster, aspect); }
  Q_INVOKABLE QString ratingText(double rating) const { return galleryRatingText(rating); }
  Q_INVOKABLE QColor ratingColor(double rating) const { return galleryRatingColor(rating); }
  Q_INVOKABLE double barValue(double progress, double nowProgress) const {
    return galleryBarValue(progress, nowProgress);
  }
  Q_INVOKABLE QColor barColor(bool live) const { return galleryBarColor(live); }
  Q_INVOKABLE QString watchedForm(bool watched, int watchedEpisodes) const {
    return galleryWatchedForm(watched, watchedEpisodes);
  }
  Q_INVOKABLE QString resumeText(qint64 positionMs, qint64 durationMs) const {
    return galleryResumeText(positionMs, durationMs);
  }
  Q_INVOKABLE bool shelfBackArrow(double offset, double maxExtent) const {
    return galleryShelfArrows(offset, maxExtent).back;
  }
  Q_INVOKABLE bool shelfForwardArrow(double offset, double maxExtent) const {
    return galleryShelfArrows(offset, maxExtent).forward;
  }
  Q_INVOKABLE double shelfPageTarget(double offset, int direction, double viewport, double maxExtent) const {
    return galleryShelfPageTarget(offset, direction, viewport, maxExtent);
  }
  /// The label style of a bar destination in each state, in the medium
  /// weight at `size`: {size, weight, disabled, selected, normal}, from the
  /// theme's on-surface and variant colours (disabled: the variant at 38 %).
  Q_INVOKABLE QVariantMap labelStyles(double size, const QColor& onSurface, const QColor& onSurfaceVariant) const;
};

}  // namespace tavero
