#pragma once

// One programme block of the guide grid, drawn by one item: the rounded
// tile (tinted while the programme is live), the title on one elided line
// and, from 96 wide, the time range under it, both kept inside the tile 8
// in from its sides. A scroll that brings a row's blocks in makes one such
// item per block instead of a tree of rectangles, texts and layouts, and a
// block that only moves is not drawn again.
//
// `mirrored`: the grid is mirrored as a whole (time runs leftwards); the
// block draws its text mirrored back so it reads normally. The title starts
// at its own script's start edge; the time range at the left, as the
// interface's own texts in the grid do.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

class QPainter;

namespace tavero {

class EpgBlockItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(EpgBlock)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
  Q_PROPERTY(QString timeRange READ timeRange WRITE setTimeRange NOTIFY timeRangeChanged)
  Q_PROPERTY(bool live READ live WRITE setLive NOTIFY liveChanged)
  Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
  /// The tile's fill: pink at 16 % while live, else the guide's dark blue.
  Q_PROPERTY(QColor color READ color NOTIFY liveChanged)
  /// Whether the texts are drawn at this width (36 and 96 in).
  Q_PROPERTY(bool titleShown READ titleShown NOTIFY shownChanged)
  Q_PROPERTY(bool timeShown READ timeShown NOTIFY shownChanged)

 public:
  explicit EpgBlockItem(QQuickItem* parent = nullptr);

  QString title() const { return title_; }
  void setTitle(const QString& title);
  QString timeRange() const { return timeRange_; }
  void setTimeRange(const QString& timeRange);
  bool live() const { return live_; }
  void setLive(bool live);
  bool mirrored() const { return mirrored_; }
  void setMirrored(bool mirrored);
  QColor color() const;
  bool titleShown() const { return width() >= kTitleWidth; }
  bool timeShown() const { return width() >= kTimeWidth; }

  void paint(QPainter* painter) override;

  static constexpr qreal kTitleWidth = 36;
  static constexpr qreal kTimeWidth = 96;

 Q_SIGNALS:
  void titleChanged();
  void timeRangeChanged();
  void liveChanged();
  void mirroredChanged();
  void shownChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QString title_;
  QString timeRange_;
  bool live_ = false;
  bool mirrored_ = false;
};

}  // namespace tavero
