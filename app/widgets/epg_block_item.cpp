#include "widgets/epg_block_item.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNinePatchNode>
#include <QSGTexture>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace tavero {
namespace {

constexpr qreal kInset = 8;
constexpr int kRadius = 8;
constexpr qreal kLineGap = 2;
const QColor kTile = QColor::fromRgba(0xFF161A42);
const QColor kTileBorder = QColor::fromRgba(0xFF2D3375);
const QColor kLiveTile = QColor::fromRgba(qRgba(0xFF, 0x5F, 0xC8, 41));
const QColor kLiveBorder = QColor::fromRgba(qRgba(0xFF, 0x5F, 0xC8, 179));
const QColor kSecondary = QColor::fromRgba(0xFF9EA2D0);

/// The threads that draw the blocks' texts: few, so the render thread and
/// the rest of the application keep the processors they need.
QThreadPool* textPool() {
  static QPointer<QThreadPool> pool;
  if (pool.isNull()) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 4, 1, 2));
    pool->setExpiryTimeout(30'000);
  }
  return pool.data();
}

/// One line of text shaped once, drawn with its left end at x.
struct Line {
  QTextLayout layout;
  qreal width = 0;
  Line(const QString& text, const QFont& font, bool rightToLeft) : layout(text, font) {
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
      line.setLineWidth(std::numeric_limits<float>::max() / 4);
      line.setPosition(QPointF(0, 0));
      width = line.naturalTextWidth();
    }
    layout.endLayout();
  }
};

/// The corner radius of a tile of that size: 8, less on narrow slivers.
int radiusFor(qreal w, qreal h) {
  return std::clamp(static_cast<int>(std::floor(std::min(w, h) / 2)), 0, kRadius);
}

/// A tile with corners of `radius` and a one-pixel border inside its edge
/// (as a QML Rectangle draws it) around a small stretchable middle: the
/// scene graph stretches it to any block, so no block draws its tile. Made
/// once per look and shared (the render thread asks for them).
QImage tileImage(bool live, int radius, qreal ratio) {
  static std::mutex lock;
  static std::map<std::tuple<bool, int, qreal>, QImage> made;
  const std::scoped_lock guard(lock);
  QImage& image = made[{live, radius, ratio}];
  if (!image.isNull()) return image;
  const int side = 2 * radius + 4;
  const int pixels = static_cast<int>(std::ceil(side * ratio));
  image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(live ? kLiveBorder : kTileBorder, 1));
  painter.setBrush(live ? kLiveTile : kTile);
  painter.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), radius, radius);
  return image;
}

/// A block's nodes: the tile and, when there is text, the text picture.
class BlockNode final : public QSGNode {
 public:
  QSGNinePatchNode* tile = nullptr;
  QSGImageNode* text = nullptr;
  /// The look of the tile's picture.
  bool live = false;
  int radius = -1;
  qreal ratio = 0;
};

/// `value` moved to the nearest device pixel of the scene, for an item whose
/// scene position is `origin` (the grid's rows lie at whole pixels).
qreal snapped(qreal value, qreal origin, qreal ratio) {
  return std::round((origin + value) * ratio) / ratio - origin;
}

}  // namespace


/// Where a picture's answers go: the item, until it is destroyed.
struct EpgBlockItem::Mailbox {
  std::mutex lock;
  EpgBlockItem* item = nullptr;
};

EpgBlockItem::EpgBlockItem(QQuickItem* parent) : QQuickItem(parent), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->item = this;
  setFlag(ItemHasContents, true);
}

EpgBlockItem::~EpgBlockItem() {
  const std::scoped_lock guard(mailbox_->lock);
  mailbox_->item = nullptr;
}

void EpgBlockItem::setTitle(const QString& title) {
  if (title == title_) return;
  title_ = title;
  polish();
  Q_EMIT titleChanged();
}

void EpgBlockItem::setTimeRange(const QString& timeRange) {
  if (timeRange == timeRange_) return;
  timeRange_ = timeRange;
  polish();
  Q_EMIT timeRangeChanged();
}

void EpgBlockItem::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  tileDirty_ = true;
  update();
  Q_EMIT liveChanged();
}

void EpgBlockItem::setMirrored(bool mirrored) {
  if (mirrored == mirrored_) return;
  mirrored_ = mirrored;
  update();
  Q_EMIT mirroredChanged();
}

QColor EpgBlockItem::color() const { return live_ ? kLiveTile : kTile; }

QString EpgBlockItem::shownTitle() const { return picture_ ? picture_->shownTitle : QString(); }

void EpgBlockItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) {
    tileDirty_ = true;
    update();
    // The texts are looked at again; they are drawn again only if what
    // they show changes.
    polish();
    const auto shown = [](qreal w) { return std::pair(w >= kTitleWidth, w >= kTimeWidth); };
    if (shown(newGeometry.width()) != shown(oldGeometry.width())) Q_EMIT shownChanged();
    return;
  }
  // A move by a part of a pixel places the text picture on whole pixels again.
  const auto fraction = [](QPointF p) { return QPointF(p.x() - std::floor(p.x()), p.y() - std::floor(p.y())); };
  if (picture_ && fraction(newGeometry.topLeft()) != fraction(oldGeometry.topLeft())) update();
}

void EpgBlockItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) {
    tileDirty_ = true;
    polish();
  }
}

EpgBlockItem::TextRequest EpgBlockItem::request() const {
  TextRequest r;
  if (!titleShown() || height() <= 0) return r;
  r.title = title_;
  if (timeShown()) r.time = timeRange_;
  r.boxWidth = width() - 2 * kInset;
  r.ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1;
  return r;
}

void EpgBlockItem::updatePolish() {
  const TextRequest r = request();
  if (r.title.isEmpty() && r.time.isEmpty()) {
    ++requestNumber_;
    drawing_ = false;
    dropPicture();
    return;
  }
  if (picture_ && picture_->fits(r)) {
    // Only the text box changed; the picture is placed again.
    ++requestNumber_;
    drawing_ = false;
    update();
    return;
  }
  if (drawing_ && pending_ == r) return;
  // Another title: the one showing goes at once. The same title at another
  // width: it shows, cut at the new text box, until its new picture comes.
  if (picture_ && (picture_->from.title != r.title || picture_->from.ratio != r.ratio))
    dropPicture();
  else
    update();
  pending_ = r;
  drawing_ = true;
  const quint64 number = ++requestNumber_;
  textPool()->start([mailbox = mailbox_, r, number] {
    TextPicture picture = drawTexts(r);
    const std::scoped_lock guard(mailbox->lock);
    EpgBlockItem* item = mailbox->item;
    if (item == nullptr) return;
    QMetaObject::invokeMethod(
        item, [item, number, picture = std::move(picture)]() mutable { item->takePicture(number, std::move(picture)); },
        Qt::QueuedConnection);
  });
}

void EpgBlockItem::takePicture(quint64 number, TextPicture picture) {
  if (number == requestNumber_) drawing_ = false;
  // An answer to an older request still serves while it shows the present
  // title (it is cut at the text box); one for another title never shows.
  if (number != requestNumber_ && !(drawing_ && picture.from.title == pending_.title)) return;
  ++textDraws_;
  picture_ = std::make_shared<const TextPicture>(std::move(picture));
  textDirty_ = true;
  update();
  Q_EMIT textShown();
}

void EpgBlockItem::dropPicture() {
  if (!picture_) return;
  picture_.reset();
  textDirty_ = true;
  update();
  Q_EMIT textShown();
}

EpgBlockItem::TextPicture EpgBlockItem::drawTexts(const TextRequest& request) {
  TextPicture out;
  out.from = request;
  const qreal box = request.boxWidth;
  if (box <= 0) return out;
  QFont titleFont = QGuiApplication::font();
  titleFont.setPixelSize(12);
  titleFont.setBold(true);
  QFont timeFont = QGuiApplication::font();
  timeFont.setPixelSize(10);
  const QFontMetricsF titleMetrics(titleFont);
  const QFontMetricsF timeMetrics(timeFont);

  // The title is a text from outside: its own script sets its direction and
  // its start edge. It is shaped once; elided (and shaped again) only when
  // it does not fit.
  const bool rightToLeft = request.title.isRightToLeft();
  auto title = std::make_unique<Line>(request.title, titleFont, rightToLeft);
  const qreal wholeTitle = title->width;
  bool whole = wholeTitle <= box;
  if (!whole) {
    title = std::make_unique<Line>(titleMetrics.elidedText(request.title, Qt::ElideRight, box), titleFont, rightToLeft);
  }
  out.shownTitle = title->layout.text();
  std::unique_ptr<Line> time;
  if (!request.time.isEmpty()) {
    time = std::make_unique<Line>(request.time, timeFont, false);
    whole = whole && time->width <= box;
  }

  const qreal titleWidth = std::min(box, std::ceil(title->width));
  qreal titleX = rightToLeft ? box - titleWidth : 0;
  qreal left = titleX;
  qreal right = titleX + titleWidth;
  qreal height = titleMetrics.height();
  if (time) {
    // The time range is cut at the text box's end, never elided.
    left = std::min(left, 0.0);
    right = std::max(right, std::min(box, std::ceil(time->width)));
    height += kLineGap + timeMetrics.height();
  }
  titleX -= left;
  out.width = std::max(0.0, right - left);
  out.height = std::ceil(height);
  out.atRight = rightToLeft && !time;
  if (whole && !(rightToLeft && time)) {
    out.fitsFrom = std::max(wholeTitle, time ? time->width : 0.0);
    out.fitsTo = std::numeric_limits<qreal>::infinity();
  } else {
    out.fitsFrom = box;
    out.fitsTo = box;
  }
  if (out.width <= 0) return out;

  const qreal ratio = request.ratio > 0 ? request.ratio : 1;
  QImage image(static_cast<int>(std::ceil(out.width * ratio)), static_cast<int>(std::ceil(out.height * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setPen(Qt::white);
  title->layout.draw(&painter, QPointF(titleX, 0));
  if (time) {
    painter.setPen(kSecondary);
    time->layout.draw(&painter, QPointF(0, titleMetrics.height() + kLineGap));
  }
  painter.end();
  out.image = std::move(image);
  return out;
}

QRectF EpgBlockItem::textRect() const {
  if (!picture_ || picture_->image.isNull()) return {};
  const qreal box = width() - 2 * kInset;
  const qreal shown = std::min(picture_->width, box);
  if (shown <= 0) return {};
  const qreal left = picture_->atRight ? box - shown : 0;
  return QRectF(kInset + left, (height() - picture_->height) / 2, shown, picture_->height);
}

QSGNode* EpgBlockItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const qreal w = width();
  const qreal h = height();
  QQuickWindow* win = window();
  if (w <= 0 || h <= 0 || win == nullptr) {
    delete old;
    tileDirty_ = true;
    textDirty_ = true;
    return nullptr;
  }
  auto* node = static_cast<BlockNode*>(old);
  if (node == nullptr) {
    node = new BlockNode;
    node->tile = win->createNinePatchNode();
    tileDirty_ = true;
    textDirty_ = true;
  }
  const qreal ratio = win->effectiveDevicePixelRatio();
  if (tileDirty_) {
    tileDirty_ = false;
    const int radius = radiusFor(w, h);
    if (node->live != live_ || node->radius != radius || node->ratio != ratio) {
      node->live = live_;
      node->radius = radius;
      node->ratio = ratio;
      // The node takes the texture over.
      node->tile->setTexture(
          win->createTextureFromImage(tileImage(live_, radius, ratio), QQuickWindow::TextureCanUseAtlas));
      node->tile->setDevicePixelRatio(ratio);
      node->tile->setPadding(radius, radius, radius, radius);
    }
    node->tile->setBounds(QRectF(0, 0, w, h));
    node->tile->update();
    if (node->tile->parent() == nullptr) node->appendChildNode(node->tile);
  }

  const bool withText = picture_ && !picture_->image.isNull();
  // The text node is made with the block's nodes and stays (a node added
  // later is drawn untransformed by the software renderer); without text it
  // shows an empty rectangle.
  if (node->text == nullptr) {
    node->text = win->createImageNode();
    node->text->setOwnsTexture(true);
    node->text->setFiltering(QSGTexture::Linear);
    static const QImage blank = [] {
      QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      return image;
    }();
    node->text->setTexture(win->createTextureFromImage(withText ? picture_->image : blank,
                                                       QQuickWindow::TextureCanUseAtlas));
    node->text->setRect(QRectF());
    node->appendChildNode(node->text);
    textDirty_ = false;
  }
  if (textDirty_) {
    textDirty_ = false;
    if (withText)
      node->text->setTexture(win->createTextureFromImage(picture_->image, QQuickWindow::TextureCanUseAtlas));
  }
  if (!withText) {
    node->text->setRect(QRectF());
    return node;
  }
  {
    // Mirrored back in a mirrored grid: the picture sits where the mirror
    // puts the text box's contents and shows them the right way round. A
    // picture wider than the text box shows only the part inside it.
    QRectF rect = textRect();
    const qreal pictureRatio = picture_->image.devicePixelRatio();
    const qreal cut = picture_->width - rect.width();
    node->text->setSourceRect(QRectF(picture_->atRight ? cut * pictureRatio : 0, 0, rect.width() * pictureRatio,
                                     picture_->height * pictureRatio));
    if (mirrored_) rect.moveLeft(w - rect.right());
    rect.moveTo(snapped(rect.x(), x(), ratio), snapped(rect.y(), y(), ratio));
    node->text->setRect(rect);
    node->text->setTextureCoordinatesTransform(mirrored_ ? QSGImageNode::MirrorHorizontally
                                                         : QSGImageNode::NoTransform);
  }
  return node;
}

}  // namespace tavero
