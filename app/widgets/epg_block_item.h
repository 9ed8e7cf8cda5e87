#pragma once

// One programme block of the guide grid, drawn by one item: the rounded
// tile (tinted while the programme is live), the title on one elided line
// and, from 96 wide, the time range under it, both kept inside the tile 8
// in from its sides. A scroll that brings a row's blocks in makes one such
// item per block instead of a tree of rectangles, texts and layouts.
//
// Neither the GUI thread nor the render thread draws a block: the tile is a
// stretched picture of a rounded tile shared by all blocks, and the texts
// are one small picture shaped, elided and drawn on a worker thread, handed
// to the scene graph when it comes (a block shows its tile first, its texts
// a frame or so later). The picture is made again only when what it shows
// changes: a block that moves, or whose width changes while its texts stay
// whole (the block clipped at the grid's edge while the grid scrolls),
// keeps it; while a new one is drawn for a new width, the old one shows,
// cut at the new text box.
//
// `mirrored`: the grid is mirrored as a whole (time runs leftwards); the
// block shows its texts mirrored back so they read normally. The title
// starts at its own script's start edge; the time range at the left, as the
// interface's own texts in the grid do.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QString>

#include <limits>
#include <memory>

namespace tavero {

class EpgBlockItem : public QQuickItem {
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
  /// The title as its picture shows it now (elided to the text box); empty
  /// while none shows.
  Q_PROPERTY(QString shownTitle READ shownTitle NOTIFY textShown)

 public:
  explicit EpgBlockItem(QQuickItem* parent = nullptr);
  ~EpgBlockItem() override;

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
  QString shownTitle() const;
  /// Where the text picture shows in the item, before the grid's mirroring
  /// is undone; empty while none shows.
  QRectF textRect() const;
  /// How many text pictures this block has had drawn (tests: a move, or a
  /// width change that keeps the texts whole, draws none).
  int textDraws() const { return textDraws_; }

  static constexpr qreal kTitleWidth = 36;
  static constexpr qreal kTimeWidth = 96;

  /// What a text picture is drawn from.
  struct TextRequest {
    QString title;
    /// Empty when the block is too narrow for it.
    QString time;
    /// The text box: the tile less 8 on each side.
    qreal boxWidth = 0;
    qreal ratio = 1;
    bool operator==(const TextRequest&) const = default;
  };
  /// A text picture and the text boxes it is right for.
  struct TextPicture {
    TextRequest from;
    QImage image;
    QString shownTitle;
    /// Logical size of the picture.
    qreal width = 0;
    qreal height = 0;
    /// The picture keeps to the text box's right edge (a right-to-left
    /// title alone), else to its left edge.
    bool atRight = false;
    /// Right, unchanged, for text boxes this wide: the title whole and the
    /// time uncut; a single width otherwise.
    qreal fitsFrom = 0;
    qreal fitsTo = 0;
    bool fits(const TextRequest& request) const {
      return request.title == from.title && request.time == from.time && request.ratio == from.ratio &&
             request.boxWidth >= fitsFrom && request.boxWidth <= fitsTo;
    }
  };
  /// Shapes, elides and draws a block's texts (any thread).
  static TextPicture drawTexts(const TextRequest& request);

 Q_SIGNALS:
  void titleChanged();
  void timeRangeChanged();
  void liveChanged();
  void mirroredChanged();
  void shownChanged();
  /// A new text picture shows, or none does any more.
  void textShown();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void updatePolish() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  struct Mailbox;

  TextRequest request() const;
  void takePicture(quint64 number, TextPicture picture);
  void dropPicture();

  QString title_;
  QString timeRange_;
  bool live_ = false;
  bool mirrored_ = false;

  /// The picture showing (possibly cut at a narrower text box while the one
  /// for it is drawn).
  std::shared_ptr<const TextPicture> picture_;
  /// The request drawing now, its number (later answers win).
  TextRequest pending_;
  bool drawing_ = false;
  quint64 requestNumber_ = 0;
  std::shared_ptr<Mailbox> mailbox_;
  int textDraws_ = 0;
  // For the scene graph: a new text picture, a new tile state.
  bool textDirty_ = false;
  bool tileDirty_ = true;
};

}  // namespace tavero
