#include <gtest/gtest.h>

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>

#include <memory>

#include "l10n/l10n.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "widgets/home_layout.h"
#include "widgets/tavero_mark.h"

namespace tavero {
namespace {

using test::waitFor;

// The thresholds of the home's layout, on both sides of each.
TEST(HomeLayoutTest, ArrangementsSwitchAtTheirThresholds) {
  struct Row {
    const char* what;
    bool got;
    bool want;
  };
  const Row rows[] = {
      {"bar 1199 desktop: two lines", HomeLayout::topBarOneRow(1199, false), false},
      {"bar 1200 desktop: one row", HomeLayout::topBarOneRow(1200, false), true},
      {"bar 360 TV: one row", HomeLayout::topBarOneRow(360, true), true},
      {"picker 1099: icon only", HomeLayout::pickerCompact(1099), true},
      {"picker 1100: with the name", HomeLayout::pickerCompact(1100), false},
      {"brand area 429: no name", HomeLayout::brandNameShown(429), false},
      {"brand area 430: name", HomeLayout::brandNameShown(430), true},
      {"vod 379: details under the poster", HomeLayout::vodLarge(379), false},
      {"vod 380: details beside the poster", HomeLayout::vodLarge(380), true},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}

// The one-row bar's tabs: full width while the row holds them and the
// actions on both sides' equal share, then only what is left, never less
// than labels can use.
TEST(HomeLayoutTest, OneRowTabsGiveWayToTheActions) {
  struct Row {
    double rowWidth;
    double actions;
    double want;
  };
  const Row rows[] = {
      {1252, 180, 392},  // a wide window: full tabs
      {416 + 392, 196, 392},  // exactly enough
      {416 + 391, 196, 391},  // one pixel short
      {692, 196, 276},        // a 720 px TV window
      {400, 196, 176},        // hardly any room: the floor
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(HomeLayout::oneRowTabsWidth(row.rowWidth, row.actions, 12), row.want) << row.rowWidth;
  }
}

// The pane of a wide home is 300 px high until its video outgrows that, then
// grows with the window up to half the body; a narrow one holds the video at
// full width, up to 45 % of the body.
TEST(HomeLayoutTest, PaneHeightFollowsTheWindow) {
  // Wide: a small column keeps the floor of 300 px.
  EXPECT_DOUBLE_EQ(HomeLayout::paneHeight(700, 900, true), 300);
  // 1280 x 720 (column 983 px beside the sidebar, body 655 px): the video's
  // 5 parts of 9 of the row, 16:9, plus the margins.
  const double at1280 = HomeLayout::paneHeight(983, 655, true);
  EXPECT_NEAR(at1280, (983 - 24 - 16) * 5.0 / 9 * 9 / 16 + 24, 1e-9);
  // A larger window: taller pane, but never more than half the body.
  const double at1920 = HomeLayout::paneHeight(1623, 1015, true);
  EXPECT_GT(at1920, at1280 + 100);
  EXPECT_LE(at1920, 1015 * 0.5);
  EXPECT_DOUBLE_EQ(HomeLayout::paneHeight(1623, 700, true), 350);
  // A short body never squeezes the wide pane below its floor.
  EXPECT_DOUBLE_EQ(HomeLayout::paneHeight(1623, 400, true), 300);
  // Narrow: 800 px is bound by the height, 360 px by the width.
  EXPECT_DOUBLE_EQ(HomeLayout::paneHeight(800, 491, false), 491 * 0.45);
  EXPECT_DOUBLE_EQ(HomeLayout::paneHeight(360, 531, false), (360 - 24) * 9.0 / 16 + 24);
  // No space gives no pane, never a negative one.
  EXPECT_DOUBLE_EQ(HomeLayout::paneHeight(0, 0, false), 0);
}

// The video frame and whether the information fits beside it.
TEST(HomeLayoutTest, InformationShowsBesideTheVideoWhereItFits) {
  struct Row {
    const char* what;
    double width, height;
    bool wide;
    double frame;
    bool info;
  };
  const Row rows[] = {
      // Wide: 5 parts of 9 of the row, the information always beside it.
      {"wide, bound by width", 943, 400, true, (943 - 16) * 5.0 / 9, true},
      {"wide, bound by height", 1600, 276, true, 276 * 16.0 / 9, true},
      // Narrow 800 px window: the video is bound by the pane's height and
      // leaves 410 px, room for the information.
      {"narrow 800", 776, 197, false, 197 * 16.0 / 9, true},
      // Narrow 360 px window: the video takes the whole width.
      {"narrow 360", 336, 189, false, 336, false},
      // Just under the room the information needs: the video alone.
      {"narrow, 239 px left", 16 * 18 + 16 + 239, 162, false, 16 * 18, false},
      {"narrow, 240 px left", 16 * 18 + 16 + 240, 162, false, 16 * 18, true},
      {"nothing", 0, 0, false, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_NEAR(HomeLayout::paneFrameWidth(row.width, row.height, row.wide), row.frame, 1e-9);
    EXPECT_EQ(HomeLayout::paneInfoShown(row.width, row.height, row.wide), row.info);
  }
}

// The logo at two sizes: transparent outside the rounded tile, the diagonal
// gradient from purple (top left) to pink (bottom right), the white
// monogram, and the dark TV badge.
TEST(TaveroMarkTest, DrawsTileMonogramAndBadge) {
  for (const int side : {64, 128}) {
    SCOPED_TRACE(side);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      TaveroMarkItem::paintMark(painter, side);
    }
    const double k = side / 64.0;
    auto at = [&](double x, double y) { return image.pixelColor(int(x * k), int(y * k)); };
    EXPECT_EQ(at(0.5, 0.5).alpha(), 0) << "rounded corner";
    EXPECT_EQ(at(63.5, 63.5).alpha(), 0) << "rounded corner";
    const QColor nearStart = at(4, 30), nearEnd = at(62, 40);
    EXPECT_EQ(nearStart.alpha(), 255);
    EXPECT_GT(nearStart.blue(), nearStart.red()) << "purple towards the top left";
    EXPECT_GT(nearEnd.red(), nearEnd.blue()) << "pink towards the bottom right";
    EXPECT_GT(nearEnd.red(), nearStart.red() + 40) << "the gradient runs across the tile";
    EXPECT_EQ(at(25, 12), QColor(Qt::white)) << "the monogram's bar";
    EXPECT_EQ(at(25.5, 30), QColor(Qt::white)) << "the monogram's stem";
    EXPECT_NE(at(13, 30), QColor(Qt::white)) << "beside the stem";
    EXPECT_EQ(at(52.5, 55), QColor::fromRgb(0x0D, 0x0F, 0x2B)) << "the badge's ground";
    EXPECT_EQ(at(41.75, 50), QColor(Qt::white)) << "the T of TV";
  }
}

class GuardedToolTipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n_ = std::make_unique<L10n>(store_);
    L10n::setInstance(l10n_.get());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
  }
  void TearDown() override {
    engine_.reset();
    L10n::setInstance(nullptr);
  }
  MemoryStore store_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
};

// The shared tooltip shows while its control is hovered, and not while the
// window is being resized, while something of the control covers its spot,
// or without a text.
TEST_F(GuardedToolTipTest, ShowsOnlyWhenHoveredUncoveredAndNotResizing) {
  QQmlComponent component(engine_.get());
  component.setData(
      "import QtQuick\nimport Tavero\n"
      "Window { width: 400; height: 300; visible: true\n"
      "  property bool hover: false\n  property bool menu: false\n  property string label: \"Reload\"\n"
      "  property alias tip: tip\n"
      "  Item { x: 100; y: 100; width: 40; height: 40\n"
      "    GuardedToolTip { id: tip; hovered: hover; covered: menu; text: label } } }",
      QUrl(QStringLiteral("qrc:/tavero-test/Tip.qml")));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  auto* tip = root->property("tip").value<QObject*>();
  ASSERT_NE(tip, nullptr);
  auto shown = [&] { return tip->property("visible").toBool(); };
  // The window's first size counts as a resize: wait until that has passed.
  QCoreApplication::processEvents();
  root->setProperty("hover", true);
  ASSERT_TRUE(waitFor(shown));

  // Resizing the window hides the tip; it returns once the size holds.
  window->resize(500, 300);
  EXPECT_TRUE(waitFor([&] { return !shown(); }, 5000));
  EXPECT_TRUE(waitFor(shown));

  // An open menu of the control covers the tip.
  root->setProperty("menu", true);
  EXPECT_FALSE(shown());
  root->setProperty("menu", false);
  EXPECT_TRUE(shown());

  // No text, no tip; no hover, no tip.
  root->setProperty("label", QString());
  EXPECT_FALSE(shown());
  root->setProperty("label", QStringLiteral("Reload"));
  EXPECT_TRUE(shown());
  root->setProperty("hover", false);
  EXPECT_FALSE(shown());
}

// A name from outside starts at its own edge in the running module: the
// component reaches the direction rules in C++. When it cannot, every name
// silently keeps the interface's edge and only a warning reaches the log.
using OutsideTextTest = GuardedToolTipTest;
TEST_F(OutsideTextTest, ANameStartsAtItsOwnEdgeInAMirroredView) {
  QQmlComponent component(engine_.get());
  component.setData(
      "import QtQuick\nimport Tavero\n"
      "Item { LayoutMirroring.enabled: mirrored; LayoutMirroring.childrenInherit: true\n"
      "  property bool mirrored: true\n"
      "  property alias latin: latin\n  property alias arabic: arabic\n  property alias digits: digits\n"
      "  OutsideText { id: latin; text: \"XXX | ADULTS 18+\" }\n"
      "  OutsideText { id: arabic; text: \"\u0642\u0646\u0627\u0629 Rock\" }\n"
      "  OutsideText { id: digits; text: \"123\" } }",
      QUrl(QStringLiteral("qrc:/tavero-test/Names.qml")));
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr) << component.errorString().toStdString();
  const auto alignment = [&](const char* name) {
    return root->property(name).value<QObject*>()->property("horizontalAlignment").toInt();
  };
  // Qt Quick mirrors an explicit alignment: asking for the right puts a
  // Latin name at the left of the Arabic view.
  EXPECT_EQ(alignment("latin"), Qt::AlignRight);
  EXPECT_EQ(alignment("arabic"), Qt::AlignLeft);
  EXPECT_EQ(alignment("digits"), Qt::AlignLeft);
  root->setProperty("mirrored", false);
  EXPECT_EQ(alignment("latin"), Qt::AlignLeft);
  EXPECT_EQ(alignment("arabic"), Qt::AlignRight);
}

// Every tooltip of the application goes through GuardedToolTip, so none can
// forget the resize guard: no QML file of the views uses Qt's ToolTip
// directly (attached or as an object) except that component itself.
TEST(GuardedToolTipSources, NoViewUsesTheToolTipDirectly) {
  static const QRegularExpression direct(QStringLiteral(R"(\bToolTip\s*(\.|\{))"));
  int files = 0;
  QDirIterator it(QStringLiteral(":/Tavero"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    ++files;
    if (path.endsWith(QStringLiteral("/GuardedToolTip.qml"))) continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    const auto match = direct.match(text);
    EXPECT_FALSE(match.hasMatch()) << path.toStdString() << " uses ToolTip directly near: "
                                   << text.mid(std::max<qsizetype>(0, match.capturedStart() - 40), 80).toStdString();
  }
  EXPECT_GT(files, 30) << "the views' QML files were not found in the resources";
}

}  // namespace
}  // namespace tavero
