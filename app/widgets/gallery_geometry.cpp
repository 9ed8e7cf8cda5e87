/*
 * Computes the gallery's sizes and small display rules from the window size, form factor and text
 * scale. The free functions hold the arithmetic and keep no state; the GalleryGeometry methods at
 * the end pack window numbers into a GallerySize, add the singleton's text scale and turn structs
 * into maps for QML. Sizes build on one another: wide poster cards take their width from the
 * tiles, and the card grid combines the maximum cell extent with the text height, so a change to
 * one rule moves the others.
 */
#include "widgets/gallery_geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "player/playback_time.h"

namespace tavero {

std::string toString(const GalleryTileSize& size) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "GalleryTileSize(%.1f\u00d7%.1f)", size.width, size.height);
  return buf;
}

GalleryTileSize galleryTileSize(bool large, GallerySize size, bool television) {
  // Television is tested before compact, so a narrow TV window keeps its poster tiles instead of
  // the 72 square.
  if (television) return large ? GalleryTileSize{200, 300} : GalleryTileSize{130, 195};
  if (size.compact()) return {72, 72};
  const double height =
      large ? std::clamp(size.height * 0.27, 180.0, 300.0) : std::clamp(size.height * 0.21, 150.0, 195.0);
  // Wide windows size the tile from its height at 2:3. A height of 800 gives 216 by 144 wide when
  // large and 168 by 112 otherwise.
  return {height / 1.5, height};
}

double galleryTextHeight(bool compact, double textScale) {
  const double scale = std::clamp(textScale, 1.0, 1.5);
  const double title = compact ? 13 : 14;
  const double subtitle = compact ? 11.5 : 12.5;
  // At scale 1 this is 54.875 when compact and 58.625 otherwise; the latter is also
  // GalleryCardGrid's default textHeight.
  return (2 * title + subtitle) * 1.25 * scale + 8;
}

GalleryCardMetrics galleryCardMetrics(bool large, bool poster, GallerySize size, double textScale) {
  const bool compact = size.compact();
  double width = 0;
  if (poster) {
    width = compact ? 100 : galleryTileSize(large, size, false).width;
  } else if (compact) {
    width = large ? 220 : 150;
  } else if (large) {
    // The second term caps the card so that at least 2.4 fit across the window less 80. At 600 ×
    // 800 the height asks for 264 and the cap gives about 216.7; at 1280 wide the cap is 500 and
    // the height decides. Compact windows were handled above, so the cap cannot turn negative.
    width = std::min(std::clamp(size.height * 0.33, 220.0, 340.0), (size.width - 80) / 2.4);
  } else {
    width = std::min(std::clamp(size.height * 0.25, 170.0, 260.0), (size.width - 80) / 3.2);
  }
  GalleryCardMetrics m;
  m.width = width;
  m.imageHeight = poster ? width * 1.5 : width * 9 / 16;
  m.textHeight = galleryTextHeight(compact, textScale);
  return m;
}

double galleryHeroHeight(GallerySize size, double availableWidth) {
  // The floor of 150 is applied last and beats both limits: a window 300 high would allow 120 but
  // gets 150.
  return std::max(150.0, std::min(availableWidth * 9 / 16, size.height * 0.4));
}

double galleryCardGridMaxExtent(bool poster, GallerySize size) {
  if (size.compact()) return poster ? 124 : 190;
  const double s = size.shortest();
  return poster ? std::clamp(s * 0.17, 124.0, 168.0) : std::clamp(s * 0.3, 200.0, 260.0);
}

double GalleryGridCells::crossOffset(int column) const {
  const double start = column * crossStride;
  // Mirrors the column within the extent, so column 0 ends at the far edge and the last column
  // starts at 0.
  return reversed ? extent - start - cellWidth : start;
}

GalleryGridCells GalleryCardGrid::layout(double extent, bool reversed) const {
  GalleryGridCells cells;
  const double e = std::max(0.0, extent);
  // n cells have n - 1 gaps, so one spacing is added to both sides of the division. Rounding up
  // keeps each cell within maxExtent: 1000 across with a maximum of 168 gives 1004 / 172 = 5.8, so
  // 6 columns of about 163.3.
  cells.count = std::max(1, static_cast<int>(std::ceil((e + kGalleryGridSpacing) / (maxExtent + kGalleryGridSpacing))));
  cells.cellWidth = (e - (cells.count - 1) * kGalleryGridSpacing) / cells.count;
  // The frame comes off the width before the aspect is applied and goes back onto the height
  // below. A poster cell 163.3 wide has a picture 224 high and, with 58.625 of text, a height of
  // 296.625.
  const double picture = std::max(0.0, cells.cellWidth - kGalleryFocusFrame) * (poster ? 1.5 : 9.0 / 16);
  cells.cellHeight = picture + textHeight + kGalleryFocusFrame;
  cells.mainStride = cells.cellHeight + kGalleryGridSpacing;
  cells.crossStride = cells.cellWidth + kGalleryGridSpacing;
  cells.reversed = reversed;
  cells.extent = e;
  return cells;
}

QString galleryInitial(const QString& title) {
  for (qsizetype i = 0; i < title.size(); ++i) {
    char32_t c = title.at(i).unicode();
    // Characters outside the BMP take two UTF-16 units, which must be joined before the letter
    // test; the extra step skips the second unit. A lone surrogate is no letter and is passed
    // over.
    if (QChar::isHighSurrogate(c) && i + 1 < title.size() && title.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(title.at(i), title.at(i + 1));
      ++i;
    }
    if (!QChar::isLetterOrNumber(c)) continue;
    // The simple mapping: one character stays one (ß is not "SS").
    const char32_t upper = QChar::toUpper(c);
    return QString::fromUcs4(&upper, 1);
  }
  return QStringLiteral("?");
}

bool galleryPhoneGrid(double windowWidth, bool television) { return !television && windowWidth < 600; }

double galleryRailWidth(bool television) { return television ? 84 : 72; }

double navigationLabelFontSize(double widestLabel, int labelCount, double baseSize, double availableWidth) {
  const double base = baseSize > 0 ? baseSize : 12;
  if (labelCount <= 0 || availableWidth <= 0) return base;
  const double slot = availableWidth / labelCount - 6;
  if (widestLabel <= slot) return base;
  // Doubling, flooring and halving rounds down to a half point. Four labels in 360 have slots of
  // 84; a widest label of 100 at base 12 gives 9.88, so 9.5. A negative slot counts as 0 and ends
  // at the minimum of 8.
  const double fitting = std::floor(base * std::max(0.0, slot) / widestLabel * 0.98 * 2) / 2;
  return std::max(8.0, fitting);
}

double navigationLabelFontSize(const QStringList& labels, double baseSize, bool rightToLeft, double textScale,
                               double availableWidth) {
  const double base = baseSize > 0 ? baseSize : 12;
  if (labels.isEmpty() || availableWidth <= 0) return base;
  QFont font = QGuiApplication::font();
  // Labels are measured with the text scale applied, but the base passed on is unscaled, so the
  // result is a size before text scaling. A scale of 0 or less counts as 1.
  font.setPointSizeF(base * std::clamp(textScale > 0 ? textScale : 1.0, 0.0, 1.3));
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const QString& label : labels) {
    // One line in the given direction: the marks fix the run's direction.
    const QString line =
        (rightToLeft ? QStringLiteral("\u202B") : QStringLiteral("\u202A")) + label + QStringLiteral("\u202C");
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return navigationLabelFontSize(widest, static_cast<int>(labels.size()), base, availableWidth);
}

bool galleryPictureCovers(bool poster, double aspect) {
  // Tested before the poster rule, so a poster whose aspect is not yet known does not cover
  // either.
  if (aspect <= 0) return false;
  return poster || (aspect >= 1.5 && aspect <= 2.2);
}

QString galleryRatingText(double rating) {
  // Half up on the decimal value; the small term keeps 7.25 (72.4999… in
  // binary after the product) on the upper side.
  const double tenths = std::floor(rating * 10 + 0.5 + 1e-9);
  return QString::number(tenths / 10, 'f', 1);
}

QColor galleryRatingColor(double rating) {
  if (rating >= 7.0) return QColor(0x16, 0xA3, 0x4A);
  if (rating >= 5.5) return QColor(0xD9, 0x77, 0x06);
  return QColor(0xDC, 0x26, 0x26);
}

double galleryBarValue(double progress, double nowProgress) {
  // A progress of exactly 0 counts as present and hides the programme's fraction.
  const double value = progress >= 0 ? progress : nowProgress;
  // Must come before the clamp, which would turn -1 into 0 and so into an empty bar.
  if (value < 0) return -1;
  return std::clamp(value, 0.0, 1.0);
}

QColor galleryBarColor(bool live) { return live ? QColor(0xE5, 0x39, 0x35) : QColor(0xFF, 0x5F, 0xC8); }

QString galleryWatchedForm(bool watched, int watchedEpisodes) {
  if (watched) return QStringLiteral("check");
  if (watchedEpisodes > 0) return QStringLiteral("count");
  return {};
}

QString galleryResumeText(qint64 positionMs, qint64 durationMs) {
  using std::chrono::milliseconds;
  const auto position = formatPlaybackTime(milliseconds(std::max<qint64>(0, positionMs)));
  const auto duration = formatPlaybackTime(milliseconds(std::max<qint64>(0, durationMs)));
  return toQString(currentL10n().libraryProgressOf(position, duration));
}

ShelfArrows galleryShelfArrows(double offset, double maxExtent) {
  if (maxExtent <= 0) return {};
  // The one-pixel slack hides an arrow when a fraction of a pixel is left: at 499.5 of 500 only
  // the backward one shows.
  return {offset > 1, offset < maxExtent - 1};
}

double galleryShelfPageTarget(double offset, int direction, double viewport, double maxExtent) {
  // std::clamp needs its upper bound to be no less than the lower, hence the inner max for a
  // negative extent. From 100 in a viewport of 1000, a turn back aims at -750 and lands on 0.
  return std::clamp(offset + direction * 0.85 * viewport, 0.0, std::max(0.0, maxExtent));
}

QSizeF GalleryGeometry::tileSize(bool large, double windowWidth, double windowHeight, bool television) const {
  const GalleryTileSize t = galleryTileSize(large, {windowWidth, windowHeight}, television);
  return {t.width, t.height};
}

QVariantMap GalleryGeometry::cardMetrics(bool large, bool poster, double windowWidth, double windowHeight) const {
  const GalleryCardMetrics m = galleryCardMetrics(large, poster, {windowWidth, windowHeight}, textScale());
  return {{QStringLiteral("width"), m.width},
          {QStringLiteral("imageHeight"), m.imageHeight},
          {QStringLiteral("textHeight"), m.textHeight}};
}

double GalleryGeometry::textHeight(bool compact) const { return galleryTextHeight(compact, textScale()); }

double GalleryGeometry::heroHeight(double windowWidth, double windowHeight, double availableWidth) const {
  return galleryHeroHeight({windowWidth, windowHeight}, availableWidth);
}

double GalleryGeometry::gridMaxExtent(bool poster, double windowWidth, double windowHeight) const {
  return galleryCardGridMaxExtent(poster, {windowWidth, windowHeight});
}

QVariantMap GalleryGeometry::gridLayout(bool poster, double windowWidth, double windowHeight, double extent,
                                        bool rightToLeft) const {
  const GallerySize size{windowWidth, windowHeight};
  GalleryCardGrid grid;
  grid.poster = poster;
  grid.maxExtent = galleryCardGridMaxExtent(poster, size);
  // Compactness comes from the same window size as maxExtent, so the cell width and the text area
  // switch at the same 600 limit.
  grid.textHeight = galleryTextHeight(size.compact(), textScale());
  const GalleryGridCells cells = grid.layout(extent, rightToLeft);
  return {{QStringLiteral("columns"), cells.count},
          {QStringLiteral("cellWidth"), cells.cellWidth},
          {QStringLiteral("cellHeight"), cells.cellHeight},
          {QStringLiteral("mainStride"), cells.mainStride},
          {QStringLiteral("crossStride"), cells.crossStride}};
}

double GalleryGeometry::labelFontSize(const QStringList& labels, double baseSize, bool rightToLeft,
                                      double availableWidth) const {
  return navigationLabelFontSize(labels, baseSize, rightToLeft, textScale(), availableWidth);
}

QVariantMap GalleryGeometry::labelStyles(double size, const QColor& onSurface, const QColor& onSurfaceVariant) const {
  QColor disabled = onSurfaceVariant;
  // Replaces the alpha on a copy, leaving the "normal" colour untouched.
  disabled.setAlphaF(0.38f);
  return {{QStringLiteral("size"), size},
          {QStringLiteral("weight"), static_cast<int>(QFont::Medium)},
          {QStringLiteral("disabled"), disabled},
          {QStringLiteral("selected"), onSurface},
          {QStringLiteral("normal"), onSurfaceVariant}};
}

}  // namespace tavero
