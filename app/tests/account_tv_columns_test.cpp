// The account section's two TV columns: the Up/Down decision as a table, and
// the real item in a scene like the settings dialog's (a modal popup with a
// navigation list, a close button above the section, the summary and the
// device list side by side, and a dialog opened from a device tile), driven
// by key events through the TV focus root.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "support/qt_wait.h"
#include "tv/tv_focus_root.h"
#include "widgets/account_tv_columns.h"

namespace tavero {
namespace {

using test::waitFor;
using Kind = AccountColumnStep::Kind;

// Checks the decision without a scene. Inside a column the step names the neighbour's index; at
// its ends the step either lets the key go on to the navigation outside or, at the bottom of the
// last column, holds the focus.
TEST(AccountColumnStepTest, UpAndDownStayInsideTheColumnUntilItsEnds) {
  struct Case {
    const char* name;
    bool down;
    int index;
    int count;
    bool lastColumn;
    // An empty {} is the default step, expected where the key leaves the column; the -1 beside
    // stay means that there is no target index.
    AccountColumnStep expected;
  };
  // Indexes count from zero: down from index 2 of 3 finds no index 3, so the summary lets go,
  // while the last column holds at 3 of 4. The two out-of-range rows, 5 of 3 and -1, expect the
  // empty step rather than a clamped target.
  const Case cases[] = {
      {"down inside the summary", true, 0, 3, false, {Kind::move, 1}},
      {"down from the summary's last control leaves it", true, 2, 3, false, {}},
      {"down inside the devices", true, 1, 4, true, {Kind::move, 2}},
      {"down on the last device keeps the focus", true, 3, 4, true, {Kind::stay, -1}},
      {"down on a lone device keeps the focus", true, 0, 1, true, {Kind::stay, -1}},
      {"up inside a column", false, 2, 3, false, {Kind::move, 1}},
      {"up on the first control leaves the summary", false, 0, 3, false, {}},
      {"up on the first device leaves the list", false, 0, 4, true, {}},
      {"a member the column no longer has", true, 5, 3, true, {}},
      {"no member", false, -1, 3, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accountColumnStep(c.down, c.index, c.count, c.lastColumn), c.expected) << c.name;
  }
}

// Three conditions must hold for the move: the focus is in the devices, it is not returning, and
// the summary has a member. The first row meets them all and every other row breaks exactly one.
TEST(AccountColumnStepTest, FocusEnteringTheDevicesMovesToTheSummaryUnlessItComesBackFromADialog) {
  struct Case {
    bool inDevices;
    bool returning;
    bool summaryHasMembers;
    bool expected;
  };
  const Case cases[] = {
      {true, false, true, true},    // arrived by an arrow in the device list
      {true, true, true, false},    // a dialog of the section closed
      {false, false, true, false},  // arrived in the summary already
      {true, false, false, false},  // nothing in the summary to take it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accountEntryMovesToSummary(c.inDevices, c.returning, c.summaryHasMembers), c.expected)
        << c.inDevices << c.returning << c.summaryHasMembers;
  }
}

// The object names are what focused() reports. Positions are part of the test: the device list
// starts at x 200 + 330 = 530, so its rename buttons, 208 further in, span 738 to 778 and the
// remove buttons begin at 786. The close button spans 700 to 740, which puts it above the list and
// not above the summary at 200.
const char* const kScene = R"QML(
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavero

Window {
    id: window
    width: 900
    height: 600
    visible: true
    property alias settings: settings
    property alias rename: rename
    property bool columnsActive: true

    Loader {
        anchors.fill: parent
        sourceComponent: TvFocusRoot { objectName: "tv-root"; anchors.fill: parent }
    }
    Popup {
        id: settings
        parent: Overlay.overlay
        modal: true
        x: 20; y: 20; width: 860; height: 560
        contentItem: Item {
            TvWindowFocus { id: tvFocus; active: true }
            Column {
                x: 0; y: 60
                spacing: 4
                TvFocus.initial: true
                Button { objectName: "nav-account"; width: 160; height: 40; highlighted: true }
                Button { objectName: "nav-other"; width: 160; height: 40 }
            }
            // Above the device list: Down from here lands in it.
            Button { objectName: "close"; x: 700; y: 0; width: 40; height: 40 }
            AccountTvColumns {
                objectName: "columns"
                active: window.columnsActive
                summary: summary
                devices: devices
                x: 200; y: 60; width: 640; height: 400
                Column {
                    id: summary
                    width: 300
                    spacing: 8
                    Button { objectName: "logout"; width: 140; height: 40 }
                    Button { objectName: "refresh"; width: 140; height: 40 }
                    Button { objectName: "delete"; width: 140; height: 40 }
                }
                Column {
                    id: devices
                    x: 330
                    width: 300
                    spacing: 8
                    Repeater {
                        model: 2
                        Row {
                            required property int index
                            spacing: 8
                            Item { width: 200; height: 48 }
                            Button { objectName: "rename-" + parent.index; width: 40; height: 48; onClicked: rename.open() }
                            Button { objectName: "remove-" + parent.index; width: 40; height: 48 }
                        }
                    }
                }
            }
        }
        onOpened: tvFocus.attempt()
    }
    Popup {
        id: rename
        parent: Overlay.overlay
        modal: true
        x: 300; y: 200; width: 300; height: 120
        contentItem: Item {
            TvWindowFocus { id: renameFocus; active: true }
            Button { objectName: "rename-save"; width: 100; height: 40; onClicked: rename.close() }
        }
        onOpened: renameFocus.attempt()
    }
}
)QML";

// Loads the scene into a window and drives it with key events. SetUp ends once the TV focus root
// has the active focus; each test then calls openSettings before its first key, which leaves the
// focus on nav-account, where the arrow walks begin.
class AccountTvColumnsSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    // The scene text is already in memory; the URL serves as the base for relative addresses and
    // as the name in error messages.
    component.setData(kScene, QUrl(QStringLiteral("qrc:/tavero-test/AccountColumnsScene.qml")));
    // create() gives ownership to the caller. The cast yields null both when creation failed and
    // when the root object is not a QQuickWindow, and the assert below covers both.
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return window_->isExposed(); }));
    auto* root = window_->findChild<tv::TvFocusRoot*>("tv-root");
    ASSERT_NE(root, nullptr);
    // Key events sent to the window go to its active focus item, so the focus has to be settled
    // before a test sends one.
    ASSERT_TRUE(waitFor([&] { return window_->activeFocusItem() == root; }));
  }
  void TearDown() override {
    // The window goes first, because its QML objects must not outlive the engine that created
    // them.
    window_.reset();
    engine_.reset();
  }
  void openSettings() {
    // The popup is reached through the window's alias and opened by method name. Its onOpened
    // handler then asks for the focus, so the result has to be waited for.
    QMetaObject::invokeMethod(window_->property("settings").value<QObject*>(), "open");
    ASSERT_TRUE(waitFor([&] { return focused() == "nav-account"; })) << "on " << focused();
  }
  // sendEvent delivers at once and does not take ownership, so both events can live on the stack.
  bool tap(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &release);
    // Twice: a focus move posted from a focus change runs in the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return press.isAccepted();
  }
  // The active item may be an unnamed inner item, so the walk climbs the parents to the first one
  // with a name. The result is empty when there is none.
  std::string focused() const {
    QQuickItem* item = window_->activeFocusItem();
    while (item != nullptr && item->objectName().isEmpty()) item = item->parentItem();
    return item != nullptr ? item->objectName().toStdString() : std::string();
  }

  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
};

// One continuous walk: each row starts where the previous one ended, so a first failure can make
// the rows after it fail too.
TEST_F(AccountTvColumnsSceneTest, ArrowsWalkEachColumnAndLeaveItAtItsEnds) {
  openSettings();
  struct Step {
    int key;
    const char* expected;
  };
  // The device column is walked in reading order, so Down from rename-0 would go sideways to
  // remove-0 before the next row. Down from the close button shows the entry rule: position alone
  // leads to rename-0, as the inactive test below expects.
  const Step steps[] = {
      {Qt::Key_Right, "logout"},     // into the section: the summary's first control
      {Qt::Key_Down, "refresh"},     // down the summary
      {Qt::Key_Down, "delete"},      //
      {Qt::Key_Up, "refresh"},       //
      {Qt::Key_Up, "logout"},        //
      {Qt::Key_Right, "rename-0"},   // across to the device list
      {Qt::Key_Right, "remove-0"},   //
      {Qt::Key_Down, "rename-1"},    // the column's next control, in layout order
      {Qt::Key_Down, "remove-1"},    //
      {Qt::Key_Down, "remove-1"},    // the last device keeps the focus
      {Qt::Key_Up, "rename-1"},      //
      {Qt::Key_Up, "remove-0"},      //
      {Qt::Key_Up, "rename-0"},      //
      {Qt::Key_Up, "close"},         // up from the first device: out of the section
      {Qt::Key_Down, "logout"},      // back in by the device list: to the summary's first control
      {Qt::Key_Left, "nav-account"}  // and out to the navigation
  };
  for (const Step& step : steps) {
    tap(step.key);
    EXPECT_EQ(focused(), step.expected) << "key " << step.key;
  }
}

TEST_F(AccountTvColumnsSceneTest, ClosingADialogOpenedFromADeviceReturnsTheFocusToIt) {
  openSettings();
  // Right enters the summary, Right crosses to rename-0, and two Downs pass remove-0 to reach
  // rename-1. Starting from the second device makes a wrong return to the first one visible.
  for (int key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Down}) tap(key);
  ASSERT_EQ(focused(), "rename-1");
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return focused() == "rename-save"; })) << "on " << focused();
  tap(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return !window_->property("rename").value<QObject*>()->property("visible").toBool(); }));
  // This is the returning case of accountEntryMovesToSummary: the focus enters the device list
  // again but must not be sent on to logout, as it would be after an arrow from outside.
  EXPECT_TRUE(waitFor([&] { return focused() == "rename-1"; }))
      << "on " << focused() << " ("
      << (window_->activeFocusItem() ? window_->activeFocusItem()->metaObject()->className() : "none")
      << "), not back on the opener";
  // The column still finds its place after the return: rename-1 is index 2 of 4, so Down leads to
  // index 3, remove-1.
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "remove-1") << "the column walk goes on";
}

TEST_F(AccountTvColumnsSceneTest, InactiveItLeavesEveryArrowToTheSpatialNavigation) {
  // Switched off before the popup opens, so the columns are inactive from the first key on.
  window_->setProperty("columnsActive", false);
  openSettings();
  tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "logout");
  tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "rename-0");
  tap(Qt::Key_Down);
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "rename-1") << "straight down, not along the column";
  // Two Ups tell the modes apart: straight up passes rename-0 and reaches close, while the column
  // walk would pass remove-0 and end on rename-0.
  tap(Qt::Key_Up);
  tap(Qt::Key_Up);
  EXPECT_EQ(focused(), "close");
  // The same key from the same button leads to logout when the columns are active.
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "rename-0") << "no entry rule";
}

}  // namespace
}  // namespace tavero
