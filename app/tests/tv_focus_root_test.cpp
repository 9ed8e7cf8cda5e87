// Remote-control navigation in a real scene: a window with the TV focus root,
// buttons, a text field, rows that hold to favourite and a modal dialog,
// driven by key events sent to the window as the platform would.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "support/qt_wait.h"
#include "tv/tv_focus_root.h"

namespace tavero {
namespace {

using test::spin;
using test::waitFor;

const char* const kScene = R"QML(
import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Tavero

Window {
    id: window
    width: 800
    height: 600
    visible: true
    property int clicks: 0
    property int favourites: 0
    property int activations: 0
    property int dialogClicks: 0
    property var keysSeen: []
    property alias dialog: dialog

    // Made by a loader, as the root view makes it (a loader is a focus
    // scope without controls of its own).
    Loader {
        anchors.fill: parent
        sourceComponent: TvFocusRoot { objectName: "tv-root"; anchors.fill: parent }
    }

    Column {
        x: 20; y: 20
        spacing: 10
        Row {
            spacing: 10
            Button { objectName: "a"; text: "A"; width: 100; height: 40; onClicked: window.clicks++
                     Keys.onPressed: (e) => { if (e.key === Qt.Key_A) { window.keysSeen = window.keysSeen.concat(["a"]); e.accepted = true } } }
            Button { objectName: "b"; text: "B"; width: 100; height: 40 }
            Button { objectName: "hidden"; text: "H"; width: 100; height: 40; visible: false }
            Button { objectName: "skipped"; text: "S"; width: 100; height: 40; TvFocus.skip: true }
        }
        TextField { objectName: "field"; width: 210; height: 40 }
        Button { objectName: "below"; text: "C"; width: 100; height: 40; onClicked: dialog.open() }
    }
    ListView {
        objectName: "list"
        x: 400; y: 20; width: 300; height: 200
        TvFocus.initial: root.preferList
        keyNavigationEnabled: false
        model: 10
        delegate: Rectangle {
            required property int index
            objectName: "row-" + index
            width: 300; height: 50
            activeFocusOnTab: true
            TvFocus.onActivated: window.activations++
            TvHoldToFavorite.enabled: true
            TvHoldToFavorite.onHeld: window.favourites++
        }
    }
    Rectangle { objectName: "video"; x: 0; y: 0; width: 800; height: 600; z: -1; activeFocusOnTab: false }
    Popup {
        id: dialog
        parent: Overlay.overlay
        modal: true
        x: 200; y: 300; width: 400; height: 200
        contentItem: Column {
            spacing: 10
            TvWindowFocus { id: tvFocus; active: true }
            Button { objectName: "d1"; text: "One"; width: 100; height: 40; onClicked: window.dialogClicks++ }
            Button { objectName: "d2"; text: "Two"; width: 100; height: 40; highlighted: true }
        }
        onOpened: tvFocus.attempt()
    }
}
)QML";

class TvFocusRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    std::string scene = kScene;
    if (preferList_) {
      scene.replace(scene.find("root.preferList"), 15, "true");
    } else {
      scene.replace(scene.find("root.preferList"), 15, "false");
    }
    component.setData(QByteArray::fromStdString(scene), QUrl(QStringLiteral("qrc:/tavero-test/TvScene.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return window_->isExposed(); }));
    root_ = window_->findChild<tv::TvFocusRoot*>("tv-root");
    ASSERT_NE(root_, nullptr);
    ASSERT_TRUE(waitFor([&] { return window_->activeFocusItem() == root_; }));
  }
  void TearDown() override {
    window_.reset();
    engine_.reset();
  }

  // Sends a key as the platform does; gives whether something accepted it.
  bool press(int key, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(window_.get(), &event);
    return event.isAccepted();
  }
  bool release(int key, bool repeat = false) {
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(window_.get(), &event);
    return event.isAccepted();
  }
  // A key event as the X server sends it, with its server time.
  bool sendTimed(QEvent::Type type, int key, quint64 time, bool repeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    event.setTimestamp(time);
    QCoreApplication::sendEvent(window_.get(), &event);
    return event.isAccepted();
  }
  void tap(int key) {
    press(key);
    release(key);
  }
  std::string focused() const {
    QQuickItem* item = window_->activeFocusItem();
    // A text field's focus lies on its inner input item.
    while (item != nullptr && item->objectName().isEmpty()) item = item->parentItem();
    return item != nullptr ? item->objectName().toStdString() : std::string();
  }
  // Walks to the page's last button and opens the dialog with it; the
  // dialog takes the focus on its selected entry.
  void openDialogFromThePage() {
    press(Qt::Key_Down);
    for (const int key : {Qt::Key_Down, Qt::Key_Down}) tap(key);
    ASSERT_EQ(focused(), "below");
    tap(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return focused() == "d2"; })) << "focused: " << focused();
  }
  QQuickItem* item(const char* name) const { return window_->findChild<QQuickItem*>(name); }
  int count(const char* property) const { return window_->property(property).toInt(); }

  bool preferList_ = false;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  tv::TvFocusRoot* root_ = nullptr;
};

TEST_F(TvFocusRootTest, TheFirstArrowFocusesTheFirstControlAndArrowsMoveSpatially) {
  EXPECT_TRUE(press(Qt::Key_Down));
  EXPECT_EQ(focused(), "a") << "reading order: the top-left control";
  struct Step {
    int key;
    const char* expected;
  };
  const Step steps[] = {
      {Qt::Key_Right, "b"},      // the hidden and the skipped buttons are passed over
      {Qt::Key_Right, "row-0"},  // then the list on the right
      {Qt::Key_Down, "row-1"},   // row to row
      {Qt::Key_Left, "field"},   // level with the row: nearer than the button above it
      {Qt::Key_Up, "a"},         // two equally near above: the first in reading order
      {Qt::Key_Down, "field"},   // the field below (its span overlaps)
      {Qt::Key_Down, "below"},   // arrows leave a field while no keyboard takes space
      {Qt::Key_Up, "field"},
  };
  for (const Step& step : steps) {
    tap(step.key);
    EXPECT_EQ(focused(), step.expected) << "key " << step.key;
  }
}

TEST_F(TvFocusRootTest, ListsScrollTheFocusedRowIntoView) {
  press(Qt::Key_Down);
  for (int i = 0; i < 2; ++i) tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "row-0");
  for (int i = 0; i < 6; ++i) tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "row-6") << "the rows beyond the edge are built and reached";
  QQuickItem* list = item("list");
  EXPECT_DOUBLE_EQ(list->property("contentY").toReal(), 150.0) << "row 6 ends at 350, the list shows 200";
}

TEST_F(TvFocusRootTest, OtherKeysReachTheControlAndArrowsWithoutCandidateAreLeft) {
  press(Qt::Key_Down);
  ASSERT_EQ(focused(), "a");
  EXPECT_TRUE(press(Qt::Key_A));
  EXPECT_EQ(window_->property("keysSeen").toStringList(), QStringList{"a"});
  EXPECT_FALSE(press(Qt::Key_Up)) << "nothing above: the key is not handled";
  EXPECT_FALSE(press(Qt::Key_Left));
  EXPECT_EQ(focused(), "a");
}

TEST_F(TvFocusRootTest, AfterTheFocusedControlGoesTheNextArrowRecovers) {
  press(Qt::Key_Down);
  tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "b");
  delete item("b");
  EXPECT_TRUE(press(Qt::Key_Right));
  EXPECT_EQ(focused(), "a") << "recovery: the first control in reading order";
}

TEST_F(TvFocusRootTest, AHiddenFocusedControlAlsoRecovers) {
  press(Qt::Key_Down);
  tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "b");
  ASSERT_TRUE(waitFor([&] { return root_->ringVisible(); }));
  // Hidden while focused: Qt leaves the focus on the invisible button, but
  // no ring is drawn where it was.
  item("b")->setVisible(false);
  window_->update();
  EXPECT_TRUE(waitFor([&] { return !root_->ringVisible(); })) << "the ring stays around a hidden control";
  EXPECT_TRUE(press(Qt::Key_Right));
  EXPECT_EQ(focused(), "a") << "recovery: the first control in reading order";
}

TEST_F(TvFocusRootTest, SelectActivatesOnReleaseAndAHoldOnlyTogglesTheFavourite) {
  press(Qt::Key_Down);
  press(Qt::Key_Return);
  EXPECT_EQ(count("clicks"), 0) << "a Qt button is clicked when the key comes up";
  release(Qt::Key_Return);
  EXPECT_EQ(count("clicks"), 1);
  tap(Qt::Key_Right);
  tap(Qt::Key_Right);
  ASSERT_EQ(focused(), "row-0");
  // Held: down, five repeats, up.
  press(Qt::Key_Select);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(press(Qt::Key_Select, true));
  release(Qt::Key_Select);
  EXPECT_EQ(count("favourites"), 1);
  EXPECT_EQ(count("activations"), 0) << "a hold is not also a press";
  press(Qt::Key_Enter);
  press(Qt::Key_Enter, true);
  release(Qt::Key_Enter);
  EXPECT_EQ(count("favourites"), 2) << "the next hold fires again";
  tap(Qt::Key_Enter);
  EXPECT_EQ(count("activations"), 1) << "a short press activates the row";
  EXPECT_EQ(count("favourites"), 2);
}

// A held key as the X server repeats it: after the first press, a release
// and a press for every repeat, both flagged as repeats, then the real
// release. Qt's buttons click on the release of Select (one of the
// platform's button keys), so every repeat's release would click again.
TEST_F(TvFocusRootTest, AHeldKeyRepeatedInPairsActsOncePerHold) {
  struct Case {
    int key;
    const char* target;
    int clicks;
    int favourites;
    int activations;
  };
  const Case cases[] = {
      {Qt::Key_Select, "a", 1, 0, 0},      // the button clicks once, at the end
      {Qt::Key_Return, "a", 1, 0, 0},      // the navigation's own activation
      {Qt::Key_Select, "row-0", 0, 1, 0},  // a row: the favourite, no activation
      {Qt::Key_Enter, "row-0", 0, 1, 0},
  };
  press(Qt::Key_Down);
  for (const Case& c : cases) {
    window_->setProperty("clicks", 0);
    window_->setProperty("favourites", 0);
    window_->setProperty("activations", 0);
    // From the button, the rows are two steps to the right.
    for (int i = 0; i < 2 && focused() != c.target; ++i) tap(Qt::Key_Right);
    ASSERT_EQ(focused(), c.target);
    press(c.key);
    for (int i = 0; i < 6; ++i) {
      release(c.key, true);
      press(c.key, true);
    }
    release(c.key);
    EXPECT_EQ(count("clicks"), c.clicks) << "key " << c.key << " on " << c.target;
    EXPECT_EQ(count("favourites"), c.favourites) << "key " << c.key << " on " << c.target;
    EXPECT_EQ(count("activations"), c.activations) << "key " << c.key << " on " << c.target;
    EXPECT_EQ(focused(), c.target) << "a hold moves no focus";
  }
}

// The same hold when the platform read a repeat's release apart from its
// press: both come unflagged, but with the same server time. A tap (times
// apart) still activates, once the release is known to be one.
TEST_F(TvFocusRootTest, ARepeatReadApartIsStillARepeat) {
  struct Case {
    int key;
    const char* target;
    int clicks;
    int favourites;
    int activations;
  };
  const Case cases[] = {
      {Qt::Key_Select, "a", 1, 0, 0},
      {Qt::Key_Return, "a", 1, 0, 0},
      {Qt::Key_Select, "row-0", 0, 1, 0},
      {Qt::Key_Return, "row-0", 0, 1, 0},
  };
  press(Qt::Key_Down);
  quint64 time = 1000;
  for (const Case& c : cases) {
    window_->setProperty("clicks", 0);
    window_->setProperty("favourites", 0);
    window_->setProperty("activations", 0);
    for (int i = 0; i < 2 && focused() != c.target; ++i) tap(Qt::Key_Right);
    ASSERT_EQ(focused(), c.target);
    sendTimed(QEvent::KeyPress, c.key, time);
    for (int i = 0; i < 6; ++i) {
      time += 40;
      // Every other repeat arrives unflagged.
      const bool flagged = i % 2 == 1;
      sendTimed(QEvent::KeyRelease, c.key, time, flagged);
      sendTimed(QEvent::KeyPress, c.key, time, flagged);
    }
    time += 40;
    sendTimed(QEvent::KeyRelease, c.key, time);
    spin(150);
    EXPECT_EQ(count("clicks"), c.clicks) << "key " << c.key << " on " << c.target;
    EXPECT_EQ(count("favourites"), c.favourites) << "key " << c.key << " on " << c.target;
    EXPECT_EQ(count("activations"), c.activations) << "key " << c.key << " on " << c.target;
    EXPECT_EQ(focused(), c.target);
    time += 1000;
  }
  // A tap with server times: the release is a real one.
  sendTimed(QEvent::KeyPress, Qt::Key_Return, time);
  sendTimed(QEvent::KeyRelease, Qt::Key_Return, time + 90);
  EXPECT_TRUE(waitFor([&] { return count("activations") == 1; }));
  EXPECT_EQ(count("favourites"), 1) << "no hold in a tap";
}

TEST_F(TvFocusRootTest, TheRingFollowsTheFocusedControlButNotFieldsOrFullScreenItems) {
  EXPECT_FALSE(root_->ringVisible()) << "the root itself has the focus";
  press(Qt::Key_Down);
  ASSERT_TRUE(waitFor([&] { return root_->ringVisible(); }));
  EXPECT_EQ(root_->ringRect(), QRectF(20, 20, 100, 40));
  tap(Qt::Key_Down);
  ASSERT_EQ(focused(), "field");
  EXPECT_TRUE(waitFor([&] { return !root_->ringVisible(); })) << "a text field shows its own border";
  QQuickItem* video = item("video");
  video->setActiveFocusOnTab(true);
  video->forceActiveFocus();
  spin(100);
  window_->update();
  spin(200);
  EXPECT_FALSE(root_->ringVisible()) << "a control covering the window gets no ring";
}

TEST_F(TvFocusRootTest, SelectOnATextFieldOpensTheKeyboardAndLeavingClosesIt) {
  press(Qt::Key_Down);
  tap(Qt::Key_Down);
  ASSERT_EQ(focused(), "field");
  EXPECT_FALSE(root_->keyboardActive());
  EXPECT_TRUE(press(Qt::Key_Select));
  EXPECT_TRUE(root_->keyboardActive());
  ASSERT_TRUE(waitFor([&] { return focused() == "field"; })) << "the field gets the focus back";
  tap(Qt::Key_Down);
  EXPECT_EQ(focused(), "below");
  EXPECT_FALSE(root_->keyboardActive());
}

TEST_F(TvFocusRootTest, ADialogTakesTheFocusOnItsSelectedEntryAndKeepsTheArrows) {
  ASSERT_NO_FATAL_FAILURE(openDialogFromThePage());
  tap(Qt::Key_Up);
  EXPECT_EQ(focused(), "d1");
  tap(Qt::Key_Up);
  EXPECT_EQ(focused(), "d1") << "nothing above inside the dialog; the page is not reached";
  tap(Qt::Key_Return);
  EXPECT_EQ(count("dialogClicks"), 1) << "select clicks a button inside a popup too";
}

// A page rebuilt under an open dialog may take the focus (the home that
// replaces the welcome screen focuses its first card): the remote's keys
// must not act there, unseen, and the focus goes back to the dialog.
TEST_F(TvFocusRootTest, FocusTakenUnderAnOpenDialogGoesBackAndKeysNeverActThere) {
  ASSERT_NO_FATAL_FAILURE(openDialogFromThePage());
  tap(Qt::Key_Up);
  ASSERT_EQ(focused(), "d1");

  // Taken, then keys at once: select does not click the page's button.
  item("a")->forceActiveFocus();
  ASSERT_EQ(focused(), "a");
  tap(Qt::Key_Return);
  EXPECT_EQ(count("clicks"), 0) << "select acted on the page under the dialog";
  EXPECT_NE(focused(), "a");

  // Taken, then left alone: it goes back to where it was in the dialog.
  item("a")->forceActiveFocus();
  EXPECT_TRUE(waitFor([&] { return focused() == "d1"; })) << "focused: " << focused();
  tap(Qt::Key_Return);
  EXPECT_EQ(count("dialogClicks"), 1);
  EXPECT_EQ(count("clicks"), 0);

  // With the dialog closed the page's focus is its own.
  QMetaObject::invokeMethod(window_->property("dialog").value<QObject*>(), "close");
  ASSERT_TRUE(waitFor([&] { return !window_->property("dialog").value<QObject*>()->property("visible").toBool(); }));
  item("a")->forceActiveFocus();
  spin(50);
  EXPECT_EQ(focused(), "a");
  tap(Qt::Key_Return);
  EXPECT_EQ(count("clicks"), 1);
}

class TvFocusRootInitialTest : public TvFocusRootTest {
 protected:
  TvFocusRootInitialTest() { preferList_ = true; }
};

TEST_F(TvFocusRootInitialTest, RecoveryPrefersTheInitialFocusRegion) {
  press(Qt::Key_Down);
  EXPECT_EQ(focused(), "row-0");
}

}  // namespace
}  // namespace tavero
