// TvFit and TvFitWidth over the real QML module: the child is laid out at
// the full (or given) width and scaled down uniformly, never up, with its
// alignment (mirrored in right-to-left); outside TV mode TvFit leaves the
// child exactly as it would be without it.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include "app/app_mode.h"
#include "support/qt_wait.h"

namespace tavero {
namespace {

class TvFitView : public ::testing::Test {
 protected:
  void TearDown() override {
    root.reset();
    engine.reset();
    AppMode::configure(false, false);
  }
  // A fit `boxWidth` × `boxHeight` around a child of `childHeight`.
  QQuickItem* load(bool television, const QString& fit, double boxWidth, double boxHeight, double childHeight,
                   bool mirrored = false) {
    AppMode::configure(false, television);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine.get());
    const QString text = QStringLiteral(
                             "import QtQuick\nimport Tavero\n"
                             "Item {\n"
                             "  width: 2000; height: 2000\n"
                             "  LayoutMirroring.enabled: %1\n"
                             "  LayoutMirroring.childrenInherit: true\n"
                             "  property alias fit: theFit\n"
                             "  property alias child: theChild\n"
                             "  %2 {\n"
                             "    id: theFit\n"
                             "    width: %3; height: %4\n"
                             "    Rectangle { id: theChild; implicitWidth: 50; implicitHeight: %5 }\n"
                             "  }\n"
                             "}\n")
                             .arg(mirrored ? "true" : "false", fit)
                             .arg(boxWidth)
                             .arg(boxHeight)
                             .arg(childHeight);
    component.setData(text.toUtf8(), QUrl(QStringLiteral("qrc:/tavero-test/TvFitScene.qml")));
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    EXPECT_NE(root, nullptr) << component.errorString().toStdString();
    return root.get();
  }
  QQuickItem* child() const { return root->property("child").value<QQuickItem*>(); }
  QQuickItem* fit() const { return root->property("fit").value<QQuickItem*>(); }

  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickItem> root;
};

TEST_F(TvFitView, ScalesDownUniformlyNeverUpWithItsAlignment) {
  struct Row {
    const char* what;
    const char* alignment;
    bool mirrored;
    double boxHeight, childHeight;
    double scale, x;
  };
  // The box is 400 wide; the child is laid out 400 wide at its own height.
  const Row rows[] = {
      {"fits: unchanged", "Qt.AlignHCenter", false, 300, 200, 1, 0},
      {"exactly fits", "Qt.AlignHCenter", false, 300, 300, 1, 0},
      {"twice too high: half, centred", "Qt.AlignHCenter", false, 300, 600, 0.5, 100},
      {"start edge", "Qt.AlignLeft", false, 300, 600, 0.5, 0},
      {"start edge, right-to-left", "Qt.AlignLeft", true, 300, 600, 0.5, 200},
      {"right edge", "Qt.AlignRight", false, 300, 600, 0.5, 200},
      {"right edge, right-to-left (the start)", "Qt.AlignRight", true, 300, 600, 0.5, 0},
      {"a quarter", "Qt.AlignHCenter", false, 100, 400, 0.25, 150},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(load(true, QStringLiteral("TvFit"), 400, row.boxHeight, row.childHeight, row.mirrored), nullptr);
    const QString alignment = QString::fromUtf8(row.alignment);
    fit()->setProperty("alignment", alignment == "Qt.AlignLeft"    ? int(Qt::AlignLeft)
                                    : alignment == "Qt.AlignRight" ? int(Qt::AlignRight)
                                                                   : int(Qt::AlignHCenter));
    EXPECT_DOUBLE_EQ(child()->width(), 400) << "laid out at the full width";
    EXPECT_DOUBLE_EQ(child()->height(), row.childHeight) << "at its own height";
    EXPECT_DOUBLE_EQ(child()->scale(), row.scale);
    EXPECT_DOUBLE_EQ(child()->x(), row.x);
    EXPECT_DOUBLE_EQ(fit()->implicitHeight(), row.childHeight * row.scale);
    // What shows stays inside the box.
    const QRectF shown = child()->mapRectToItem(fit(), QRectF(0, 0, child()->width(), child()->height()));
    EXPECT_LE(shown.bottom(), row.boxHeight + 1e-9);
    EXPECT_GE(shown.left(), -1e-9);
    EXPECT_LE(shown.right(), 400 + 1e-9);
  }
}

TEST_F(TvFitView, OutsideTvModeTheChildIsUnchanged) {
  // Much too high for its box: on the desktop it keeps its size (the caller
  // scrolls it), at the start edge, and the fit is as high as the child.
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "right-to-left" : "left-to-right");
    ASSERT_NE(load(false, QStringLiteral("TvFit"), 400, 300, 900, mirrored), nullptr);
    EXPECT_FALSE(fit()->property("active").toBool());
    EXPECT_DOUBLE_EQ(child()->scale(), 1);
    EXPECT_DOUBLE_EQ(child()->x(), 0);
    EXPECT_DOUBLE_EQ(child()->width(), 400);
    EXPECT_DOUBLE_EQ(child()->height(), 900);
    EXPECT_DOUBLE_EQ(fit()->implicitHeight(), 900);
    // The child follows its content while shown.
    child()->setProperty("implicitHeight", 1200);
    EXPECT_DOUBLE_EQ(child()->height(), 1200);
    EXPECT_DOUBLE_EQ(fit()->implicitHeight(), 1200);
  }
}

TEST_F(TvFitView, TheScaleFollowsTheChildAndTheBox) {
  ASSERT_NE(load(true, QStringLiteral("TvFit"), 400, 300, 200), nullptr);
  EXPECT_DOUBLE_EQ(child()->scale(), 1);
  // The content grows past the box: scaled; shrinks again: back to 1, not
  // above.
  child()->setProperty("implicitHeight", 600);
  EXPECT_DOUBLE_EQ(child()->scale(), 0.5);
  fit()->setHeight(450);
  EXPECT_DOUBLE_EQ(child()->scale(), 0.75);
  child()->setProperty("implicitHeight", 100);
  EXPECT_DOUBLE_EQ(child()->scale(), 1);
  // A box not laid out yet scales nothing.
  fit()->setHeight(0);
  EXPECT_DOUBLE_EQ(child()->scale(), 1);
}

TEST_F(TvFitView, FitWidthLaysOutAtItsWidthAndScalesDownToTheBox) {
  struct Row {
    const char* what;
    bool television;
    double boxWidth, boxHeight, childHeight;
    double scale, x;
  };
  // contentWidth 640 (the TV address dialog's), in every mode.
  const Row rows[] = {
      {"room to spare: unchanged, centred", false, 1000, 800, 400, 1, 180},
      {"too narrow: half", false, 320, 800, 400, 0.5, 0},
      {"too low", true, 1000, 200, 400, 0.5, 340},
      {"both: the smaller ratio", true, 480, 100, 400, 0.25, 160},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(load(row.television, QStringLiteral("TvFitWidth"), row.boxWidth, row.boxHeight, row.childHeight),
              nullptr);
    EXPECT_DOUBLE_EQ(child()->width(), 640);
    EXPECT_DOUBLE_EQ(child()->height(), row.childHeight);
    EXPECT_DOUBLE_EQ(child()->scale(), row.scale);
    EXPECT_DOUBLE_EQ(child()->x(), row.x);
  }
}

}  // namespace
}  // namespace tavero
