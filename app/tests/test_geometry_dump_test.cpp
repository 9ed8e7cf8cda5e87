// The test-only geometry dump that GUI tests read to click items by name.

#include <gtest/gtest.h>

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "app/test_geometry_dump.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"

namespace tavero {
namespace {

using test::waitFor;

constexpr char kScene[] = R"QML(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 300; visible: true
    property alias moving: moving
    Rectangle { objectName: "plain"; x: 10; y: 20; width: 100; height: 50 }
    Item { objectName: "hidden"; visible: false; width: 10; height: 10
        Rectangle { objectName: "under-hidden"; width: 10; height: 10 } }
    Rectangle { objectName: "faded"; opacity: 0; width: 10; height: 10 }
    Rectangle { objectName: "empty"; x: 5; y: 5; width: 0; height: 10 }
    Item { x: 300; y: 100; width: 50; height: 50
        Rectangle { objectName: "nested"; x: 5; y: 6; width: 10; height: 12 } }
    Item { objectName: "clipper"; x: 200; y: 0; width: 50; height: 50; clip: true
        Rectangle { objectName: "half-seen"; x: 25; y: 10; width: 50; height: 10 }
        Rectangle { objectName: "clipped-away"; x: 60; y: 10; width: 50; height: 10 } }
    Rectangle { objectName: "past-the-edge"; x: 380; y: 290; width: 50; height: 50 }
    Rectangle { id: moving; objectName: "moving"; x: 0; y: 200; width: 20; height: 20 }
    Item { x: 40; y: 250; width: 10; height: 10
        Popup { id: dialog; objectName: "a-dialog"; x: 5; y: 6; width: 30; height: 20; padding: 0
            Rectangle { objectName: "in-dialog"; width: 8; height: 8 } }
        Popup { objectName: "closed-dialog"; width: 30; height: 20 } }
    Popup { objectName: "overlay-dialog"; parent: Overlay.overlay; x: 300; y: 200; width: 40; height: 30
        padding: 0; visible: dialog.visible }
    property alias dialog: dialog
}
)QML";

class TestGeometryDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QQmlComponent component(&engine_);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/tavero-test/Geometry.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return window_->isExposed(); }));
  }

  QQmlEngine engine_;
  std::unique_ptr<QQuickWindow> window_;
};

// Only visible, named items with something on screen are listed, in window
// coordinates and cut to what their clipping ancestors and the window show.
TEST_F(TestGeometryDumpTest, ListsTheSeenPartOfVisibleNamedItems) {
  EXPECT_EQ(namedItemGeometry(*window_).toStdString(),
            "plain\t10\t20\t100\t50\n"
            "nested\t305\t106\t10\t12\n"
            "clipper\t200\t0\t50\t50\n"
            "half-seen\t225\t10\t25\t10\n"
            "past-the-edge\t380\t290\t20\t10\n"
            "moving\t0\t200\t20\t20\n");
}

// An open dialog is listed by its own name, in window coordinates, whether
// it shows beside the item that declares it or in the window's overlay; a
// closed one is not. Named items inside it are listed as any other.
TEST_F(TestGeometryDumpTest, ListsOpenDialogsByTheirNames) {
  QObject* dialog = window_->property("dialog").value<QObject*>();
  ASSERT_NE(dialog, nullptr);
  QMetaObject::invokeMethod(dialog, "open");
  ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
  const std::string lines = namedItemGeometry(*window_).toStdString();
  EXPECT_NE(lines.find("a-dialog\t45\t256\t30\t20\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("overlay-dialog\t300\t200\t40\t30\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("in-dialog\t45\t256\t8\t8\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("closed-dialog"), std::string::npos) << lines;
}

// The file holds the same lines, is written again only when they change,
// and a file that cannot be written is no failure of the application.
TEST_F(TestGeometryDumpTest, RewritesTheFileOnlyWhenTheItemsChange) {
  test::TempDir dir;
  const QString path = QString::fromStdString((dir / "geometry.tsv").string());
  auto read = [&] {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
  };
  TestGeometryDump dump(path, 60'000);
  EXPECT_TRUE(dump.write());
  EXPECT_EQ(read(), namedItemGeometry(*window_));
  EXPECT_FALSE(dump.write());

  window_->property("moving").value<QQuickItem*>()->setX(40);
  EXPECT_TRUE(dump.write());
  EXPECT_TRUE(read().contains("moving\t40\t200\t20\t20\n")) << read().toStdString();

  window_->hide();
  EXPECT_TRUE(dump.write());
  EXPECT_EQ(read(), QByteArray());

  TestGeometryDump nowhere(QString::fromStdString((dir / "missing" / "geometry.tsv").string()), 60'000);
  EXPECT_FALSE(nowhere.write());
}

// The timer writes on its own while the application runs.
TEST_F(TestGeometryDumpTest, WritesOnItsOwnEveryPeriod) {
  test::TempDir dir;
  const QString path = QString::fromStdString((dir / "geometry.tsv").string());
  TestGeometryDump dump(path, 20);
  ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }, 5000));
  window_->property("moving").value<QQuickItem*>()->setY(150);
  EXPECT_TRUE(waitFor(
      [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("moving\t0\t150\t20\t20\n");
      },
      5000));
}

}  // namespace
}  // namespace tavero
