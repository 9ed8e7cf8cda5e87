// The guide's programme block: its text picture (drawn off the GUI thread),
// when a new picture is drawn and when the one showing is kept, a block
// dropped while its picture is being drawn, and what the scene graph shows
// of live and other blocks, in a plain and a mirrored grid.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "support/qt_wait.h"
#include "widgets/epg_block_item.h"

namespace tavero {
namespace {

using test::spin;
using test::waitFor;

const QString kArabicTitle = QStringLiteral("\u0627\u0644\u0623\u062E\u0628\u0627\u0631 \u0627\u0644\u0645\u0633\u0627\u0626\u064A\u0629");
const QString kShortArabicTitle = QStringLiteral("\u0623\u062E\u0628\u0627\u0631");
const QString kLongTitle = QStringLiteral("The Very Long Evening Programme About Everything That Happened Today");

QFont titleFont() {
  QFont font = QGuiApplication::font();
  font.setPixelSize(12);
  font.setBold(true);
  return font;
}

/// Whether any pixel of `image` is not fully transparent.
bool anyInk(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(argb.pixel(x, y)) != 0) return true;
  return false;
}

TEST(EpgBlockTexts, DrawnElidedAndFittingARangeOfWidths) {
  const QFontMetricsF metrics(titleFont());
  struct Case {
    const char* name;
    QString title;
    QString time;
    qreal box;
    bool elided;
    bool atRight;
  };
  const std::vector<Case> cases = {
      {"short title alone", QStringLiteral("News"), {}, 200, false, false},
      {"short title and time", QStringLiteral("News"), QStringLiteral("20:00 - 20:30"), 200, false, false},
      {"long title cut", kLongTitle, {}, 120, true, false},
      {"long title cut with time", kLongTitle, QStringLiteral("20:00 - 20:30"), 120, true, false},
      {"right-to-left title alone", kArabicTitle, {}, 300, false, true},
      {"right-to-left title cut", kArabicTitle, {}, 40, true, true},
      {"right-to-left title with time", kArabicTitle, QStringLiteral("20:00 - 20:30"), 300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EpgBlockItem::TextRequest request{c.title, c.time, c.box, 1};
    const EpgBlockItem::TextPicture picture = EpgBlockItem::drawTexts(request);
    ASSERT_FALSE(picture.image.isNull());
    EXPECT_TRUE(anyInk(picture.image));
    EXPECT_EQ(picture.atRight, c.atRight);
    // Never wider than the text box; two lines are taller than one.
    EXPECT_LE(picture.width, c.box);
    EXPECT_LE(picture.image.width(), std::ceil(c.box));
    EXPECT_GT(picture.height, 0);
    if (!c.time.isEmpty()) {
      EXPECT_GT(picture.height, metrics.height() + 2);
    } else {
      EXPECT_LT(picture.height, metrics.height() + 2);
    }
    EXPECT_TRUE(picture.fits(request));
    if (c.elided) {
      EXPECT_NE(picture.shownTitle, c.title);
      EXPECT_TRUE(picture.shownTitle.endsWith(QChar(0x2026))) << picture.shownTitle.toStdString();
      EXPECT_LE(metrics.horizontalAdvance(picture.shownTitle), c.box + 1);
      // A cut title is right for its own width only.
      for (qreal other : {c.box - 1, c.box + 1, c.box + 200}) {
        EXPECT_FALSE(picture.fits({c.title, c.time, other, 1})) << other;
      }
    } else {
      EXPECT_EQ(picture.shownTitle, c.title);
      if (c.atRight || c.time.isEmpty() || !c.title.isRightToLeft()) {
        // Whole: right for every box it still fits in, and no narrower.
        const qreal whole = metrics.horizontalAdvance(c.title);
        EXPECT_TRUE(picture.fits({c.title, c.time, std::ceil(picture.fitsFrom), 1}));
        EXPECT_TRUE(picture.fits({c.title, c.time, 4000, 1}));
        EXPECT_FALSE(picture.fits({c.title, c.time, whole - 2, 1}));
        EXPECT_GE(picture.fitsFrom, whole - 1);
      }
    }
    // Another title, time or pixel ratio is never served by it.
    EXPECT_FALSE(picture.fits({c.title + QStringLiteral("!"), c.time, c.box, 1}));
    EXPECT_FALSE(picture.fits({c.title, c.time.isEmpty() ? QStringLiteral("1") : QString(), c.box, 1}));
    EXPECT_FALSE(picture.fits({c.title, c.time, c.box, 2}));
  }
}

TEST(EpgBlockTexts, PixelRatioAndEmptyBox) {
  // At twice the pixel ratio the picture has twice the pixels of the same
  // logical size.
  const auto one = EpgBlockItem::drawTexts({QStringLiteral("News"), QStringLiteral("20:00 - 20:30"), 200, 1});
  const auto two = EpgBlockItem::drawTexts({QStringLiteral("News"), QStringLiteral("20:00 - 20:30"), 200, 2});
  EXPECT_EQ(one.width, two.width);
  EXPECT_EQ(two.image.width(), static_cast<int>(std::ceil(two.width * 2)));
  EXPECT_EQ(two.image.devicePixelRatio(), 2);
  // No room: no picture.
  for (qreal box : {0.0, -4.0}) {
    EXPECT_TRUE(EpgBlockItem::drawTexts({QStringLiteral("News"), {}, box, 1}).image.isNull()) << box;
  }
}

/// A block of its own, in a window of the software scene graph.
class EpgBlockItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QQuickWindow>();
    window_->resize(600, 200);
    window_->setColor(Qt::black);
    window_->show();
    ASSERT_TRUE(waitFor([&] { return window_->isExposed(); }));
  }
  EpgBlockItem* block(const QString& title, qreal width, const QString& time = QStringLiteral("20:00 - 20:30")) {
    auto* item = new EpgBlockItem(window_->contentItem());
    item->setTitle(title);
    item->setTimeRange(time);
    item->setSize(QSizeF(width, 60));
    item->setPosition(QPointF(10, 10));
    return item;
  }
  std::unique_ptr<QQuickWindow> window_;
};

TEST_F(EpgBlockItemTest, WhatShowsAtEachWidth) {
  struct Case {
    qreal width;
    bool title;
    bool time;
  };
  const std::vector<Case> cases = {{20, false, false}, {35, false, false}, {36, true, false},
                                   {95, true, false},  {96, true, true},   {300, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::unique_ptr<EpgBlockItem> item(block(QStringLiteral("News at ten"), c.width));
    EXPECT_EQ(item->titleShown(), c.title);
    EXPECT_EQ(item->timeShown(), c.time);
    if (!c.title) {
      spin(100);
      EXPECT_EQ(item->textDraws(), 0);
      EXPECT_TRUE(item->shownTitle().isEmpty());
      EXPECT_TRUE(item->textRect().isEmpty());
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return item->textDraws() == 1; }));
    const QRectF rect = item->textRect();
    // Inside the tile, 8 in from its sides; two lines only with the time.
    EXPECT_GE(rect.left(), 8);
    EXPECT_LE(rect.right(), c.width - 8 + 0.01);
    EXPECT_GT(rect.height(), 0);
    const QFontMetricsF metrics(titleFont());
    if (c.time) {
      EXPECT_GT(rect.height(), metrics.height() + 2);
    } else {
      EXPECT_LT(rect.height(), metrics.height() + 2);
    }
  }
}

TEST_F(EpgBlockItemTest, RightToLeftTitleKeepsToTheRightEdge) {
  struct Case {
    QString title;
    qreal width;
    bool right;
  };
  // Too narrow for the time: the title alone, at its own start edge.
  const std::vector<Case> cases = {
      {kShortArabicTitle, 90, true}, {kArabicTitle, 60, true}, {QStringLiteral("News"), 90, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString() + " " + std::to_string(c.width));
    std::unique_ptr<EpgBlockItem> item(block(c.title, c.width));
    ASSERT_TRUE(waitFor([&] { return item->textDraws() == 1; }));
    const QRectF rect = item->textRect();
    ASSERT_FALSE(rect.isEmpty());
    if (c.right) {
      EXPECT_NEAR(rect.right(), c.width - 8, 0.01);
    } else {
      EXPECT_NEAR(rect.left(), 8, 0.01);
    }
    // Short enough not to fill the box: the other edge is left free.
    if (c.width == 90) {
      EXPECT_LT(rect.width(), c.width - 16);
    }
  }
}

TEST_F(EpgBlockItemTest, MovesAndWholeWidthsKeepThePicture) {
  std::unique_ptr<EpgBlockItem> item(block(QStringLiteral("News at ten"), 300));
  ASSERT_TRUE(waitFor([&] { return item->textDraws() == 1; }));
  const QRectF first = item->textRect();
  // Each step, then how many pictures have been drawn by then. A step that
  // draws none is waited out long enough for a picture to have come.
  struct Step {
    const char* name;
    std::function<void(EpgBlockItem*)> change;
    int draws;
  };
  const std::vector<Step> steps = {
      {"moved", [](EpgBlockItem* b) { b->setPosition(QPointF(120.5, 40)); }, 1},
      {"wider", [](EpgBlockItem* b) { b->setWidth(420); }, 1},
      {"narrower, the title still whole", [](EpgBlockItem* b) { b->setWidth(200); }, 1},
      {"narrower than the title", [](EpgBlockItem* b) { b->setWidth(50); }, 2},
      {"wide again", [](EpgBlockItem* b) { b->setWidth(300); }, 3},
      {"another title", [](EpgBlockItem* b) { b->setTitle(QStringLiteral("Weather")); }, 4},
      {"the same title set again", [](EpgBlockItem* b) { b->setTitle(QStringLiteral("Weather")); }, 4},
      {"another time", [](EpgBlockItem* b) { b->setTimeRange(QStringLiteral("21:00 - 21:30")); }, 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(item.get());
    waitFor([&] { return item->textDraws() >= step.draws + 1; }, 300);
    EXPECT_EQ(item->textDraws(), step.draws);
  }
  EXPECT_EQ(item->shownTitle(), QStringLiteral("Weather"));
  EXPECT_LT(item->textRect().width(), first.width());
}

/// Starts the drawing of a block's texts at once, without a frame.
struct DirectBlock : EpgBlockItem {
  using EpgBlockItem::updatePolish;
};

TEST(EpgBlockDrawing, LaterTitlesWinAndDroppedBlocksAreSafe) {
  // Two titles asked for one after the other: the first one's picture,
  // whenever it comes, never shows.
  {
    DirectBlock item;
    item.setSize(QSizeF(300, 60));
    item.setTitle(kLongTitle);
    item.updatePolish();
    item.setTitle(QStringLiteral("Weather"));
    item.updatePolish();
    ASSERT_TRUE(waitFor([&] { return item.textDraws() >= 1; }));
    spin(100);
    EXPECT_EQ(item.textDraws(), 1);
    EXPECT_EQ(item.shownTitle(), QStringLiteral("Weather"));
  }
  // Blocks dropped while their pictures are drawn on the worker threads (a
  // scroll lets go of a screen of them): none of their answers reaches a
  // block that is gone.
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<DirectBlock>> items;
    for (int i = 0; i < 50; ++i) {
      auto item = std::make_unique<DirectBlock>();
      item->setSize(QSizeF(100 + i, 60));
      item->setTitle(kLongTitle + QString::number(i));
      item->updatePolish();
      items.push_back(std::move(item));
    }
    if (round % 2 == 1) QCoreApplication::processEvents();
    items.clear();
  }
  // The answers still under way arrive to no one.
  spin(300);
  // A block made now gets its own picture as before.
  DirectBlock after;
  after.setSize(QSizeF(300, 60));
  after.setTitle(QStringLiteral("After"));
  after.updatePolish();
  ASSERT_TRUE(waitFor([&] { return after.textDraws() == 1; }));
  EXPECT_EQ(after.shownTitle(), QStringLiteral("After"));
}

// A live and a plain block, in a plain grid and in one mirrored as the
// Arabic grid is (the whole grid turned, the blocks' texts turned back).
const char* const kScene = R"QML(
import QtQuick
import QtQuick.Window
import Tavero
Window {
    width: 640
    height: 200
    color: "black"
    visible: true
    Repeater {
        model: 2
        Item {
            id: grid
            objectName: "grid-" + index
            y: index * 100
            width: 640
            height: 100
            transform: Scale { origin.x: 320; xScale: index === 1 ? -1 : 1 }
            EpgBlock {
                objectName: "plain"
                x: 20; y: 10; width: 280; height: 72
                title: "Evening News"
                timeRange: "20:00 - 20:30"
                mirrored: index === 1
            }
            EpgBlock {
                objectName: "live"
                x: 320; y: 10; width: 280; height: 72
                title: "Evening News"
                timeRange: "20:00 - 20:30"
                live: true
                mirrored: index === 1
            }
        }
    }
}
)QML";

TEST(EpgBlockScene, TilesAndTextsInAPlainAndAMirroredGrid) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(kScene, QUrl(QStringLiteral("qrc:/tavero-test/EpgBlockScene.qml")));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  std::vector<EpgBlockItem*> blocks;
  std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (auto* b = qobject_cast<EpgBlockItem*>(item)) blocks.push_back(b);
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(window->contentItem());
  ASSERT_EQ(blocks.size(), 4u);
  ASSERT_TRUE(waitFor([&] {
    for (EpgBlockItem* b : blocks)
      if (b->textDraws() == 0) return false;
    return true;
  }));
  spin(50);
  const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(640, 200));

  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
           std::abs(qBlue(a) - qBlue(b)) <= 3;
  };
  // The plain tile's colour; the live tint (pink at 16 %) over black.
  const QRgb plainFill = qRgb(0x16, 0x1A, 0x42);
  const QRgb liveFill = qRgb(std::lround(0xFF * 41 / 255.0), std::lround(0x5F * 41 / 255.0),
                             std::lround(0xC8 * 41 / 255.0));
  for (EpgBlockItem* b : blocks) {
    const bool live = b->live();
    const bool mirrored = b->mirrored();
    SCOPED_TRACE(std::string(live ? "live" : "plain") + (mirrored ? " mirrored" : ""));
    // Where the block lies in the window, and where its text shows: the
    // mirrored grid turns the block round and the block turns its text
    // back, so the text keeps its place from the tile's left edge.
    const QRectF tile = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
    const QRectF text = b->textRect().translated(tile.topLeft());
    ASSERT_FALSE(text.isEmpty());
    // The tile's fill below the texts, away from the rounded corners.
    const QPoint fill(static_cast<int>(tile.center().x()), static_cast<int>(tile.bottom()) - 5);
    EXPECT_TRUE(near(shot.pixel(fill), live ? liveFill : plainFill))
        << std::hex << shot.pixel(fill) << " at " << std::dec << fill.x() << "," << fill.y();
    // The text is drawn: light pixels in its rectangle, none elsewhere in
    // the tile.
    const QRect inText = text.toAlignedRect().adjusted(-1, -1, 1, 1);
    int light = 0;
    int lightElsewhere = 0;
    for (int y = static_cast<int>(tile.top()) + 3; y < static_cast<int>(tile.bottom()) - 3; ++y) {
      for (int x = static_cast<int>(tile.left()) + 3; x < static_cast<int>(tile.right()) - 3; ++x) {
        if (qGray(shot.pixel(x, y)) <= 160) continue;
        if (inText.contains(x, y)) ++light;
        else ++lightElsewhere;
      }
    }
    EXPECT_GT(light, 40);
    EXPECT_EQ(lightElsewhere, 0);
  }
  // The mirrored texts read as the plain ones do: their pixels match, while
  // the plain ones turned round do not.
  const auto textImage = [&](EpgBlockItem* b) {
    const QRectF tile = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
    return shot.copy(b->textRect().translated(tile.topLeft()).toAlignedRect());
  };
  const auto difference = [](const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
  };
  for (const char* name : {"plain", "live"}) {
    SCOPED_TRACE(name);
    std::vector<EpgBlockItem*> pair;
    for (EpgBlockItem* b : blocks)
      if (b->objectName() == QLatin1String(name)) pair.push_back(b);
    ASSERT_EQ(pair.size(), 2u);
    if (pair[0]->mirrored()) std::swap(pair[0], pair[1]);
    const QImage plain = textImage(pair[0]);
    const QImage mirrored = textImage(pair[1]);
    const double same = difference(plain, mirrored);
    const double turned = difference(plain, mirrored.mirrored(true, false));
    EXPECT_LT(same, 4) << "turned " << turned;
    EXPECT_GT(turned, 4 * std::max(same, 1.0));
  }
}

}  // namespace
}  // namespace tavero
