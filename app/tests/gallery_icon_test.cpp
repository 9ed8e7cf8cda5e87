// The gallery's drawn icons: each name leaves ink of its colour inside its
// box, centred and scaled to the shorter side; an unknown name draws nothing;
// a view binds the item by name and colour.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRect>

#include <memory>

#include "widgets/gallery_icon.h"

namespace tavero {
namespace {

// The bounding box of the pixels with any ink in them.
QRect inkOf(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

QImage drawn(const QString& name, QSize size, const QColor& color = QColor(255, 95, 200), bool* known = nullptr) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const bool result = GalleryIcon::draw(painter, name, color, QSizeF(size));
  painter.end();
  if (known != nullptr) *known = result;
  return image;
}

TEST(GalleryIconDrawing, EachNameLeavesInkOfItsColourInsideItsBoxCentredAndScaled) {
  struct Case {
    const char* name;
    bool filledCentre;  // the middle of the grid is inked (a filled shape)
    int side;           // where the ink of the middle row lies: -1 left half only, 1 right half only, 0 both or none
    QPoint clear;       // a point of the 24-unit grid the drawing leaves clear
  };
  const Case cases[] = {
      {"chevronLeft", false, -1, {16, 12}}, {"chevronRight", false, 1, {8, 12}}, {"star", true, 0, {12, 2}},
      {"check", false, 0, {5, 5}},          {"live", true, 0, {12, 5}},          {"tv", false, 0, {12, 3}},
      {"film", false, 0, {12, 12}},         {"history", true, 0, {12, 1}},       {"search", false, 0, {20, 5}},
      {"guide", true, 0, {19, 12}},         {"link", true, 0, {3, 3}},           {"trash", false, 0, {12, 23}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool known = false;
    const QImage square = drawn(QString::fromLatin1(c.name), QSize(48, 48), QColor(255, 95, 200), &known);
    EXPECT_TRUE(known);
    const QRect ink = inkOf(square);
    ASSERT_FALSE(ink.isEmpty());
    // Scaled to 48 px: the drawing spans more than a third of the box.
    EXPECT_GT(std::max(ink.width(), ink.height()), 16);
    EXPECT_EQ(qAlpha(square.pixel(24, 24)) > 128, c.filledCentre) << "centre alpha " << qAlpha(square.pixel(24, 24));
    EXPECT_EQ(qAlpha(square.pixel(2 * c.clear.x(), 2 * c.clear.y())), 0) << c.clear.x() << "," << c.clear.y();
    if (c.side != 0) {
      int left = 0;
      int right = 0;
      for (int x = 0; x < 48; ++x) (x < 24 ? left : right) += qAlpha(square.pixel(x, 24)) > 0 ? 1 : 0;
      EXPECT_EQ(c.side<0, left> 0) << left << " inked on the left";
      EXPECT_EQ(c.side > 0, right > 0) << right << " inked on the right";
    }
    // The ink is the colour given (its most opaque pixel, unpremultiplied).
    QRgb strongest = 0;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) {
        if (qAlpha(square.pixel(x, y)) > qAlpha(strongest)) strongest = square.pixel(x, y);
      }
    }
    EXPECT_EQ(qAlpha(strongest), 255);
    EXPECT_EQ(QColor(strongest).rgb(), QColor(255, 95, 200).rgb());
    // In a wide box the drawing keeps its shape, centred.
    const QRect wide = inkOf(drawn(QString::fromLatin1(c.name), QSize(96, 48)));
    EXPECT_NEAR(wide.width(), ink.width(), 1);
    EXPECT_NEAR(wide.height(), ink.height(), 1);
    EXPECT_NEAR(wide.left(), ink.left() + 24, 1);
  }
}

TEST(GalleryIconDrawing, AnUnknownNameOrAnEmptyBoxDrawsNothing) {
  bool known = true;
  EXPECT_TRUE(inkOf(drawn(QStringLiteral("emoji"), QSize(24, 24), Qt::white, &known)).isEmpty());
  EXPECT_FALSE(known);
  EXPECT_TRUE(inkOf(drawn(QString(), QSize(24, 24), Qt::white, &known)).isEmpty());
  EXPECT_FALSE(known);
  QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  EXPECT_FALSE(GalleryIcon::draw(painter, QStringLiteral("star"), Qt::white, QSizeF(0, 24)));
}

TEST(GalleryIconItem, AViewSetsItsNameAndColourAndItIs24PixelsUnlessSized) {
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  QQmlComponent component(&engine);
  component.setData(
      "import QtQuick\nimport Tavero\nItem { GalleryIcon { objectName: 'a'; name: 'star'; color: 'red' }\n"
      "GalleryIcon { objectName: 'b'; width: 14; height: 14 } }",
      QUrl(QStringLiteral("qrc:/tavero-test/IconHost.qml")));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  auto* a = root->findChild<QQuickItem*>(QStringLiteral("a"));
  auto* b = root->findChild<QQuickItem*>(QStringLiteral("b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->property("name").toString(), QStringLiteral("star"));
  EXPECT_EQ(a->property("color").value<QColor>(), QColor(Qt::red));
  EXPECT_EQ(a->width(), 24);
  EXPECT_EQ(a->height(), 24);
  EXPECT_EQ(b->property("name").toString(), QString());
  EXPECT_EQ(b->property("color").value<QColor>(), QColor(Qt::white));
  EXPECT_EQ(b->width(), 14);
}

}  // namespace
}  // namespace tavero
