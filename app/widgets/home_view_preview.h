#pragma once
// The miniatures of the two home layouts that the layout choice shows: the
// gallery (a rail, a hero banner and two shelves, one whose focus ring steps
// across its cards, one that slides) and the classic layout (top bar,
// categories, channels and a player). Both are drawn from rectangles, rounded
// rectangles and one triangle at a loop position t from 0 to 1; the view runs
// t over 8 s, or holds it at 0.3 when the desktop asks for no animations.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QSizeF>

class QPainter;

namespace tavero {

/// Where a stilled miniature stands.
inline constexpr double kHomePreviewStillT = 0.3;
/// One full run of a miniature's loop.
inline constexpr int kHomePreviewLoopMs = 8000;

/// The seven colours of posters and channel logos, in order.
[[nodiscard]] QColor homePreviewPalette(int index);

/// Paints the gallery miniature over (0, 0, size) at loop position t.
void paintEnhancedPreview(QPainter& painter, QSizeF size, double t);
/// Paints the classic miniature over (0, 0, size) at loop position t.
void paintClassicPreview(QPainter& painter, QSizeF size, double t);

/// What the classic miniature highlights at t: the category, the channel and
/// the progress bar's fill (0 to 1). The gallery one's focus ring stands on
/// card floor(6 t) of its first shelf.
struct ClassicPreviewFrame {
  int category = 0;
  int channel = 0;
  double progress = 0;
};
[[nodiscard]] ClassicPreviewFrame classicPreviewFrame(double t);
[[nodiscard]] int enhancedPreviewFocusCard(double t);

/// Whether the miniatures stand still: the desktop asked for no animations
/// when the run started (the motion policy's reduced-motion reason).
[[nodiscard]] bool homePreviewsStill();

/// The view: style 0 is the gallery, 1 the classic layout; t is set by the
/// QML loop. Painted into its own texture, so only it repaints per frame.
class HomeViewPainter : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int style READ style WRITE setStyle NOTIFY styleChanged)
  Q_PROPERTY(double t READ t WRITE setT NOTIFY tChanged)
  /// homePreviewsStill() when the view was made.
  Q_PROPERTY(bool still READ still CONSTANT)

 public:
  explicit HomeViewPainter(QQuickItem* parent = nullptr);

  int style() const { return style_; }
  void setStyle(int style);
  double t() const { return t_; }
  void setT(double t);
  bool still() const { return still_; }

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void styleChanged();
  void tChanged();

 private:
  int style_ = 0;
  double t_ = kHomePreviewStillT;
  bool still_ = false;
};

}  // namespace tavero
