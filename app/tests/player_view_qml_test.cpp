#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <string>

#include "app/net_image_provider.h"
#include "l10n/l10n.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using test::spin;
using test::waitFor;

// The player view over a controller stand-in written in QML: the same
// properties and calls as the real one, every call written to `calls`. The
// picture is left out (the stand-in has no engine to draw).
const char* const kHarness = R"QML(
import QtQuick
import QtQuick.Window
import Tavero

Window {
    id: window
    width: 960
    height: 540
    visible: true
    property alias view: view
    property alias fake: fake
    property var played: []
    property bool mirrored: false
    property var offer: ({ next: { name: "Next film", url: "http://127.0.0.1:9/next.mkv" },
                           title: "Next film", position: null, subtitle: "Action", imageUrl: null,
                           suggestions: [] })

    QtObject {
        id: fake
        property var calls: []
        function log(text) { calls = calls.concat([text]) }
        property int phase: PlayerController.Playing
        property bool playing: true
        property bool hasChannel: true
        property string channelName: "Test film"
        property string channelUrl: "http://127.0.0.1:9/film.mkv"
        property bool live: false
        property string engineKind: "mpv"
        property string errorText: ""
        property string detailText: ""
        property int failure: PlayerController.None
        property bool loopDetected: false
        property string errorKey: ""
        property string recoveryNoteKey: ""
        property int retries: 0
        property real volume: 0.5
        property bool muted: false
        property int fit: 0
        property bool ended: false
        property bool seeking: false
        property real seekTargetMs: -1
        property real positionMs: 50000
        property real durationMs: 600000
        property var audioTracks: [{ id: "1", label: "Spanish", language: "es" }]
        property var subtitleTracks: []
        property string audioId: "1"
        property string subtitleId: ""
        property bool subtitlesSupported: true
        property int bufferLevel: 0
        property real bufferWaitSeconds: 1
        property bool upNextHidden: false
        property bool autoNextCancelled: false
        property bool autoplayNext: true
        property bool credits: false
        signal diagnosticsReady(var lines)
        function togglePause() { log("togglePause") }
        function seekBy(ms) { log("seekBy " + ms) }
        function seekTo(ms) { log("seekTo " + ms) }
        function setVolume(v) { log("setVolume " + v.toFixed(2)) }
        function toggleMute() { log("toggleMute") }
        function setVideoFit(f) { log("setVideoFit " + f); fit = f }
        function cycleAudio() { log("cycleAudio"); return "" }
        function cycleSubtitles() { log("cycleSubtitles"); return "" }
        function selectAudio(id) { log("selectAudio " + id) }
        function selectSubtitle(id) { log("selectSubtitle " + id) }
        function turnSubtitlesOff() { log("turnSubtitlesOff") }
        function retry() { log("retry") }
        function replay() { log("replay") }
        function stop() { log("stop") }
        function hideUpNext() { log("hideUpNext"); upNextHidden = true }
        function cancelAutoNext() { log("cancelAutoNext"); autoNextCancelled = true }
        function setAutoplayNext(on) { log("setAutoplayNext " + on) }
        function inCredits() { return credits }
        function watchedMs() { return 65000 }
        property int bars: 3
        property int interruptions: 0
        property real aheadMs: -1
        function signalBars() { return bars }
        function recentInterruptions() { return interruptions }
        function bufferAheadMs() { return aheadMs }
        function requestDiagnostics() {
            diagnosticsReady([{ label: "Decoder", value: "Software (CPU)", counter: false },
                              { label: "Dropped (output)", value: "4", counter: true }])
        }
    }

    PlayerView {
        id: view
        anchors.fill: parent
        LayoutMirroring.enabled: window.mirrored
        LayoutMirroring.childrenInherit: true
        focus: true
        player: fake
        channel: ({ name: "Test film", url: "http://127.0.0.1:9/film.mkv" })
        picture: null
        controlsHideMs: 150
        noticeMs: 60000
        playItem: (item) => { window.played = window.played.concat([item.url]) }
        upNextFor: (item) => window.offer
    }
}
)QML";

// Owns everything a test needs. `view_` and `fake_` only point into the window's object tree, so
// they are valid from the end of SetUp until TearDown resets the window.
class PlayerViewQmlTest : public ::testing::Test {
 protected:
  // The L10n instance has to be in place before the component is created, because the view's texts
  // are read while the QML is running. A fatal failure in here makes googletest skip the test
  // body, so the tests use `view_` and `fake_` without checking them again.
  void SetUp() override {
    l10n_ = std::make_unique<L10n>(store_);
    L10n::setInstance(l10n_.get());
    l10n_->choose(QStringLiteral("en"));
    engine_ = std::make_unique<QQmlEngine>();
    // Lets `import Tavero` in the harness resolve to the module kept in the resources.
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData(kHarness, QUrl(QStringLiteral("qrc:/tavero-test/PlayerHarness.qml")));
    // create() hands the object to the caller, so the window lives on after the local component.
    // The cast gives null both when creation failed and when the root is no window; the
    // component's error text goes into the failure message.
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    window_->requestActivate();
    // Keys sent to the window are passed to its active focus item. Until there is one, a press
    // would reach nobody and the key tests would fail for the wrong reason.
    ASSERT_TRUE(waitFor([&] { return window_->activeFocusItem() != nullptr; }));
    // Both objects are reached through the harness's property aliases, not through their ids,
    // which are not visible from C++.
    view_ = window_->property("view").value<QQuickItem*>();
    fake_ = window_->property("fake").value<QObject*>();
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(fake_, nullptr);
  }
  void TearDown() override {
    // The QML objects go before the engine that runs them. The global instance is cleared last,
    // while `l10n_` still exists, so it is not left pointing at a destroyed object.
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  // The item of that object name in the window, or null.
  QQuickItem* find(const QString& name) const { return test::findItem(window_->contentItem(), name); }
  // Shown: the item and all its ancestors are visible.
  bool shown(const QString& name) const {
    // isVisible() already takes the ancestors into account, but opacity() is the item's own value
    // only. A missing item counts as not shown, so a negative check passes whether the item is
    // hidden or was not created.
    QQuickItem* item = find(name);
    return item != nullptr && item->isVisible() && item->opacity() > 0;
  }

  // Presses a key at the focused item; gives whether someone took it.
  bool press(int key, const QString& text = {}, bool autoRepeat = false) {
    // sendEvent delivers at once, so the handlers have run when it returns. Only the press can
    // carry the auto-repeat flag; the release is a plain one.
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
    QCoreApplication::sendEvent(window_.get(), &down);
    // Read before the release is sent, so the result speaks for the press alone.
    const bool accepted = down.isAccepted();
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window_.get(), &up);
    // Runs what the key handlers queued, so that a caller can check the outcome straight away.
    QCoreApplication::processEvents();
    return accepted;
  }

  // The calls in the order they were made, each as its name and, where logged, its argument, such
  // as "seekBy 10000". Comparing the whole list also catches an extra or doubled call.
  QStringList calls() const { return fake_->property("calls").toStringList(); }
  void clearCalls() { fake_->setProperty("calls", QVariantList()); }
  // The harness sets noticeMs to a minute, far longer than the waits here, so a notice can still
  // be read after the key that raised it. For the same reason an old notice may still be present
  // after a key that raises none.
  QString notice() const { return view_->property("notice").toString(); }
  // Keeps a picture of the window for a look by eye.
  void shot(const char* name) const {
    // A picture that can't be saved fails the test but doesn't stop it. The name becomes the file
    // name, so two shots with the same name would share one file.
    EXPECT_TRUE(test::saveShot(
        *window_, QStringLiteral(TAVERO_TEST_ARTIFACTS "/player-view/") + QString::fromUtf8(name) + ".png"));
  }

  // Members are destroyed in reverse order, so the store outlives the L10n object that was built
  // on it.
  MemoryStore store_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* view_ = nullptr;
  QObject* fake_ = nullptr;
};

// Goes through the key table first, then through keys whose effect depends on earlier presses or
// on what the engine supports.
TEST_F(PlayerViewQmlTest, DesktopKeysDriveTheController) {
  struct Row {
    int key;
    const char* text;
    const char* call;    // expected call, "" for none
    const char* notice;  // expected notice, "" to leave unchecked
    bool handled;
  };
  const Row rows[] = {
      {Qt::Key_Space, " ", "togglePause", "", true},
      {Qt::Key_K, "k", "togglePause", "", true},
      {Qt::Key_M, "m", "toggleMute", "", true},
      {Qt::Key_Right, "", "seekBy 10000", "", true},
      {Qt::Key_Left, "", "seekBy -10000", "", true},
      {Qt::Key_Up, "", "setVolume 0.55", "", true},
      {Qt::Key_Down, "", "setVolume 0.45", "", true},
      {Qt::Key_A, "a", "setVideoFit 1", "Aspect ratio: Wide 16:9", true},
      {Qt::Key_B, "b", "cycleAudio", "No other audio tracks", true},
      {Qt::Key_V, "v", "", "This content has no subtitles", true},
      {Qt::Key_Escape, "", "", "", false},  // embedded: not handled
      {Qt::Key_Q, "q", "", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    clearCalls();
    // Hidden by hand before each key, so that finding the controls visible afterwards is the work
    // of this key and not left over from the row before.
    view_->setProperty("controlsVisible", false);
    EXPECT_EQ(press(row.key, QString::fromUtf8(row.text)), row.handled);
    // A row without a call expects an empty list, so a key that should do nothing fails if it
    // calls anything.
    const QStringList expected =
        std::string(row.call).empty() ? QStringList() : QStringList{QString::fromUtf8(row.call)};
    EXPECT_EQ(calls(), expected);
    if (std::string(row.notice).size() > 0) {
      EXPECT_EQ(notice(), QString::fromUtf8(row.notice));
      EXPECT_TRUE(shown(QStringLiteral("player-notice")));
    }
    // Every handled key wakes the controls.
    if (row.handled) {
      EXPECT_TRUE(view_->property("controlsVisible").toBool());
    }
  }

  // Five A presses come back to the first fit, with a notice each time.
  fake_->setProperty("fit", 0);
  // Each press starts from the fit the last one stored: 0 leads to 1, 2, 3, 4 and back to 0. The
  // last notice, "Original", therefore belongs to fit 0.
  QStringList notices;
  for (int i = 0; i < 5; ++i) {
    press(Qt::Key_A, QStringLiteral("a"));
    notices << notice();
  }
  EXPECT_EQ(fake_->property("fit").toInt(), 0);
  EXPECT_EQ(notices, (QStringList{QStringLiteral("Aspect ratio: Wide 16:9"),
                                  QStringLiteral("Aspect ratio: Classic 4:3"), QStringLiteral("Aspect ratio: Zoom"),
                                  QStringLiteral("Aspect ratio: Stretch"), QStringLiteral("Aspect ratio: Original")}));

  // V on an engine without subtitles says so and calls nothing.
  fake_->setProperty("subtitlesSupported", false);
  clearCalls();
  press(Qt::Key_V, QStringLiteral("v"));
  // The subtitle list is empty here too, yet the notice differs from the one in the table: missing
  // engine support takes precedence over missing tracks.
  EXPECT_EQ(notice(), QStringLiteral("This engine can’t show subtitles"));
  EXPECT_TRUE(calls().isEmpty());

  // I shows the statistics panel with the engine's rows; I again hides it.
  EXPECT_FALSE(shown(QStringLiteral("playback-stats")));
  press(Qt::Key_I, QStringLiteral("i"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("playback-stats")); }));
  EXPECT_NE(find(QStringLiteral("stats-row-Dropped (output)")), nullptr);
  EXPECT_FALSE(shown(QStringLiteral("stats-no-more-data")));
  press(Qt::Key_I, QStringLiteral("i"));
  EXPECT_TRUE(waitFor([&] { return !shown(QStringLiteral("playback-stats")); }));
}

// Pausing must hold the controls open past their hide delay, and playing must let them go again.
TEST_F(PlayerViewQmlTest, APausedViewKeepsItsControls) {
  QQuickItem* controls = find(QStringLiteral("player-controls"));
  ASSERT_NE(controls, nullptr);
  ASSERT_TRUE(controls->isEnabled());
  fake_->setProperty("playing", false);
  // `wake` is a function of the QML view, so it is invoked by name. It starts the hide delay that
  // the pause has to outlast.
  view_->metaObject()->invokeMethod(view_, "wake");
  // A fixed time is needed because the test expects nothing to change. waitFor would succeed on
  // its first look and prove nothing.
  spin(600);  // four times the hide delay
  EXPECT_TRUE(view_->property("controlsShown").toBool());
  EXPECT_TRUE(view_->property("controlsVisible").toBool()) << "the hide timer re-arms while paused";
  EXPECT_TRUE(controls->isEnabled());
  EXPECT_TRUE(shown(QStringLiteral("seek-slider")));

  // Playing again, the controls go once the delay has passed after the last wake.
  fake_->setProperty("playing", true);
  // No second wake is sent: the return to playing has to be enough for the controls to hide.
  ASSERT_TRUE(waitFor([&] { return !view_->property("controlsShown").toBool(); }));
  EXPECT_FALSE(controls->isEnabled()) << "hidden controls let the pointer through";
  // A key brings them back.
  press(Qt::Key_M, QStringLiteral("m"));
  EXPECT_TRUE(view_->property("controlsShown").toBool());
}

TEST_F(PlayerViewQmlTest, ErrorsShowTheirMessageAndRetryExceptForFormat) {
  struct Row {
    int failure;
    const char* name;
    const char* title;
    bool retry;
  };
  // Two kinds share the title "Couldn’t start playback", so the object name, not the title, tells
  // which message is up. Only the format error comes without a retry.
  const Row rows[] = {
      {0, "error-none", "Couldn’t play", true},
      {1, "error-format", "Incompatible format", false},
      {2, "error-slow", "Couldn’t start playback", true},
      {3, "error-provider", "Couldn’t start playback", true},
  };
  // The engine's text stays the same for all rows, so differences between the messages come from
  // `failure` alone.
  fake_->setProperty("errorText", QStringLiteral("HTTP error 404 Not Found"));
  fake_->setProperty("phase", 5);  // error
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_->setProperty("failure", row.failure);
    clearCalls();
    // Changing `failure` replaces the message item, so the new one is awaited by name and looked
    // up again in each row.
    ASSERT_TRUE(waitFor([&] { return find(QString::fromUtf8(row.name)) != nullptr; }));
    QQuickItem* message = find(QString::fromUtf8(row.name));
    EXPECT_EQ(test::findItem(message, QStringLiteral("player-message-title"))->property("text").toString(),
              QString::fromUtf8(row.title));
    // The button exists for the format error as well and is merely invisible, hence the null check
    // for every row before visibility is compared.
    QQuickItem* action = test::findItem(message, QStringLiteral("player-message-action"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->isVisible(), row.retry);
    if (row.retry) {
      // Emitting the signal runs the button's handler without needing its position on the screen.
      QMetaObject::invokeMethod(action, "clicked");
      EXPECT_EQ(calls(), QStringList{QStringLiteral("retry")});
    }
    // No controls while nothing plays.
    EXPECT_EQ(find(QStringLiteral("player-play-pause")), nullptr);
    shot(row.name);
  }
  // Failure "none": the friendly text of the engine's message, the raw one as
  // the detail behind a tap.
  fake_->setProperty("failure", 0);
  // The loop ended on failure 3, so the message for 0 has to be created anew before its texts are
  // read.
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("error-none")) != nullptr; }));
  // The raw "HTTP error 404 Not Found" is turned into a sentence for the viewer; the raw wording
  // goes unchanged into the detail item, which exists but starts hidden.
  EXPECT_EQ(find(QStringLiteral("player-message-text"))->property("text").toString(),
            QStringLiteral("This channel isn’t available on the server."));
  EXPECT_EQ(find(QStringLiteral("player-message-detail"))->property("text").toString(),
            QStringLiteral("HTTP error 404 Not Found"));
  EXPECT_FALSE(find(QStringLiteral("player-message-detail"))->isVisible());

  // Reconnecting: attempt count and the busy message.
  fake_->setProperty("retries", 2);
  // `retries` is already 2 at this point, and the message states it as the attempt number; the
  // total of 4 is the view's own.
  fake_->setProperty("phase", 4);
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("reconnecting-message")) != nullptr; }));
  EXPECT_EQ(find(QStringLiteral("player-message-text"))->property("text").toString(),
            QStringLiteral("Reconnecting… attempt 2 of 4"));
}

// Checks which controls remain as the window narrows, and what replaces the seek bar for a live
// item.
TEST_F(PlayerViewQmlTest, ControlsFollowTheWidthAndTheItemKind) {
  struct Row {
    int width;
    bool live;
    bool slider, rewind, tracks, fit, seek, liveTime;
  };
  // At 329 the volume slider and the fit menu give way while rewind, tracks and seek bar stay. The
  // last row changes both the width and the kind: at 300 and live, the live time stands in place
  // of the seek slider.
  const Row rows[] = {
      {1000, false, true, true, true, true, true, false},
      {329, false, false, true, true, false, true, false},
      {300, true, false, false, false, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    fake_->setProperty("live", row.live);
    window_->setWidth(row.width);
    view_->metaObject()->invokeMethod(view_, "wake");
    // The view is anchored to the window and follows its width. The events processed afterwards
    // let the layouts settle before visibility is read.
    ASSERT_TRUE(waitFor([&] { return view_->width() == row.width; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown(QStringLiteral("volume-slider")), row.slider);
    EXPECT_EQ(shown(QStringLiteral("player-rewind")), row.rewind);
    EXPECT_EQ(shown(QStringLiteral("tracks-menu")), row.tracks);
    EXPECT_EQ(shown(QStringLiteral("fit-menu")), row.fit);
    EXPECT_EQ(shown(QStringLiteral("seek-slider")), row.seek);
    EXPECT_EQ(shown(QStringLiteral("live-time")), row.liveTime);
    EXPECT_TRUE(shown(QStringLiteral("player-fullscreen-toggle")));
  }
  EXPECT_EQ(find(QStringLiteral("live-time-text"))->property("text").toString(), QStringLiteral("1:05"));
}

// Opens and closes full screen by key and by method, and checks that playback is not stopped by
// either way out.
TEST_F(PlayerViewQmlTest, FullScreenRouteOpensOverTheWindowAndEscapeClosesIt) {
  ASSERT_EQ(find(QStringLiteral("player-fullscreen")), nullptr);
  EXPECT_TRUE(press(Qt::Key_F, QStringLiteral("f")));
  // The route is found by name under the same window, so no second window is involved.
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("player-fullscreen")) != nullptr; }));
  QQuickItem* route = find(QStringLiteral("player-fullscreen"));
  EXPECT_EQ(route->width(), window_->contentItem()->width());
  // The route's own view takes the keys and drives the same controller.
  clearCalls();
  EXPECT_TRUE(press(Qt::Key_Space, QStringLiteral(" ")));
  // Exactly one entry: the embedded view underneath must not handle the same key a second time.
  EXPECT_EQ(calls(), QStringList{QStringLiteral("togglePause")});
  QQuickItem* back = test::findItem(route, QStringLiteral("player-back"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->property("tooltip").toString(), QStringLiteral("Exit full screen"));
  // The pointer hides with the controls in full screen, never embedded.
  QQuickItem* fullView = test::findItem(route, QStringLiteral("player-view"));
  ASSERT_NE(fullView, nullptr);
  // This view has its own hide delay, separate from the embedded view's, and it is shortened to
  // keep the wait brief.
  fullView->setProperty("controlsHideMs", 100);
  QMetaObject::invokeMethod(fullView, "wake");
  // Read right after the wake, before any event can run the timer: the pointer is still there and
  // only goes with the delay.
  EXPECT_FALSE(fullView->property("pointerHidden").toBool());
  EXPECT_TRUE(waitFor([&] { return fullView->property("pointerHidden").toBool(); }));
  EXPECT_FALSE(view_->property("pointerHidden").toBool());
  // Full screen accepts Escape, while the embedded view leaves it unhandled, as the key table
  // expects.
  EXPECT_TRUE(press(Qt::Key_Escape));
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("player-fullscreen")) == nullptr; }));
  // The log still holds the togglePause from above, so the check looks for "stop" and not for an
  // empty list.
  EXPECT_FALSE(calls().contains(QStringLiteral("stop")));
  // Back in the embedded view, which gets the keys again.
  EXPECT_TRUE(waitFor([&] { return view_->property("fullscreenRoute").value<QObject*>() == nullptr; }));
  clearCalls();
  press(Qt::Key_M, QStringLiteral("m"));
  EXPECT_EQ(calls(), QStringList{QStringLiteral("toggleMute")});

  // Closing the full-screen routes from outside: none open removes nothing;
  // an open one goes.
  QMetaObject::invokeMethod(view_, "closeFullscreenRoutes");
  // With no route open, the call must leave the embedded view in place.
  EXPECT_NE(find(QStringLiteral("player-view")), nullptr);
  QMetaObject::invokeMethod(view_, "toggleFullscreen");
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("player-fullscreen")) != nullptr; }));
  QMetaObject::invokeMethod(view_, "closeFullscreenRoutes");
  // A page removed outside any event delivery goes with the next deferred
  // deletions, which only a running event loop would process by itself.
  EXPECT_TRUE(waitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return find(QStringLiteral("player-fullscreen")) == nullptr;
  }));
  EXPECT_FALSE(calls().contains(QStringLiteral("stop")));
}

// Walks the card through its two states: offered during the credits without a countdown, then
// counting down once playback has ended, until the next item is played.
TEST_F(PlayerViewQmlTest, UpNextCardCountsDownOnlyAfterTheEnd) {
  // Three seconds keep the test short while leaving time to look at the running countdown. The
  // later wait allows 8000 ms for it.
  view_->setProperty("upNextCountdownMs", 3000);
  fake_->setProperty("credits", true);
  fake_->setProperty("positionMs", 590000);  // a change of the playback re-reads the credits
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("upnext-card")); }));
  EXPECT_EQ(find(QStringLiteral("upnext-heading"))->property("text").toString(), QStringLiteral("UP NEXT"));
  EXPECT_NE(find(QStringLiteral("upnext-hide")), nullptr);
  // The card is up, but during the credits nothing may count down yet.
  EXPECT_FALSE(shown(QStringLiteral("upnext-seconds")));
  fake_->setProperty("ended", true);
  fake_->setProperty("playing", false);
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("upnext-seconds")); }));
  EXPECT_EQ(find(QStringLiteral("upnext-heading"))->property("text").toString(), QStringLiteral("PLAYING NEXT"));
  EXPECT_NE(find(QStringLiteral("upnext-cancel")), nullptr);
  shot("upnext-countdown");
  // Nobody presses anything here: when the countdown runs out, the view calls `playItem` by
  // itself, and the harness adds the URL to `played`.
  ASSERT_TRUE(waitFor([&] { return window_->property("played").toStringList().size() == 1; }, 8000));
  EXPECT_EQ(window_->property("played").toStringList(), QStringList{QStringLiteral("http://127.0.0.1:9/next.mkv")});
}

// The next item's poster comes from a server named by the playlist: it is
// fetched like every other picture of the views, so a body past the size
// limit is refused (and never held whole) while an ordinary one shows.
TEST_F(PlayerViewQmlTest, UpNextPosterKeepsToThePictureLimits) {
  // Installed before the first poster is requested. The harness offers its next item with a null
  // imageUrl, so nothing has been fetched up to this point.
  NetImageProvider::installOn(engine_.get());
  QImage picture(60, 90, QImage::Format_RGB32);
  picture.fill(QColor(30, 160, 90));
  QByteArray png;
  // The picture is encoded into `png` through the buffer, so the test needs no image file.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  test::ScriptedHttpServer server;
  test::Route ok;
  ok.headers = {{"Content-Type", "image/png"}};
  ok.body = png.toStdString();
  server.route("/poster.png", ok);
  // A valid picture followed by 12 MiB that a decoder skips.
  test::Route oversized = ok;
  // 12u << 20 is 12 × 1,048,576 = 12,582,912 zero bytes, added after a complete PNG. The picture
  // itself would decode, so a refusal can only come from the size of the body.
  oversized.body += std::string(12u << 20, '\0');
  server.route("/oversized.png", oversized);
  server.start();

  fake_->setProperty("credits", true);
  fake_->setProperty("positionMs", 590000);
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("upnext-card")); }));
  QQuickItem* poster = find(QStringLiteral("upnext-poster"));
  ASSERT_NE(poster, nullptr);
  QQuickItem* image = nullptr;
  for (QQuickItem* child : poster->childItems()) {
    // The image has no object name to search for, so it is recognised among the poster's children
    // by having a `status` property.
    if (child->metaObject()->indexOfProperty("status") >= 0) image = child;
  }
  ASSERT_NE(image, nullptr);

  struct Row {
    const char* path;
    bool shows;
  };
  // The values of Image.Ready and Image.Error. Null is 0 and Loading is 2, so the wait below ends
  // on either final state.
  constexpr int kReady = 1;
  constexpr int kError = 3;
  for (const Row row : {Row{"/poster.png", true}, Row{"/oversized.png", false}}) {
    SCOPED_TRACE(row.path);
    // Going back to an empty URL resets the status to Null. Without it, Ready from the first row
    // would end the second row's wait before its picture was even requested.
    poster->setProperty("url", QString());
    ASSERT_EQ(image->property("status").toInt(), 0);  // Image.Null
    poster->setProperty("url", QString::fromStdString(server.url(row.path)));
    // Waiting for either outcome lets a wrong result show as a plain mismatch at once and not as a
    // timeout.
    ASSERT_TRUE(waitFor(
        [&] {
          const int status = image->property("status").toInt();
          return status == kReady || status == kError;
        },
        8000));
    EXPECT_EQ(image->property("status").toInt(), row.shows ? kReady : kError);
  }
}

// Opens the track and fit menus repeatedly over changing controller state. The entries must be
// right on each opening, including the first.
TEST_F(PlayerViewQmlTest, MenusListTracksAndFitsFromTheMomentTheyOpen) {
  // The helpers below capture this by reference, and `open` updates it, so `entry` and `marked`
  // refer to the menu opened last.
  QObject* current = nullptr;  // the open menu
  // An entry of the open menu by its object name.
  auto entry = [&](const char* name) -> QQuickItem* {
    if (current == nullptr) return nullptr;
    const int count = current->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QQuickItem* item = nullptr;
      QMetaObject::invokeMethod(current, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
      if (item != nullptr && item->objectName() == QString::fromUtf8(name)) return item;
    }
    return nullptr;
  };
  // A popup is a QObject but not a visual item, so it is searched for with findChild and not with
  // `find`. The checks are EXPECT with an explicit return, as ASSERT can't be used in a function
  // that returns a value.
  auto open = [&](const char* button, const char* popup) -> QObject* {
    QQuickItem* item = find(QString::fromUtf8(button));
    EXPECT_NE(item, nullptr);
    if (item == nullptr) return nullptr;
    QMetaObject::invokeMethod(item, "clicked");
    QObject* menu = view_->findChild<QObject*>(QString::fromUtf8(popup));
    EXPECT_NE(menu, nullptr);
    current = menu;
    return menu;
  };
  // Waits until the menu is really gone, so that the next click opens it and builds on the new
  // state.
  auto close = [&](QObject* menu) {
    QMetaObject::invokeMethod(menu, "close");
    waitFor([&] { return !menu->property("visible").toBool(); });
  };
  // A missing entry counts as unmarked, so a negative check alone doesn't show that the entry
  // exists.
  auto marked = [&](const char* name) {
    QQuickItem* item = entry(name);
    return item != nullptr && item->property("marked").toBool();
  };

  // Subtitles supported, none listed: AUDIO, the track, a divider, SUBTITLES,
  // "Off" (marked) and the note.
  QObject* tracks = open("tracks-menu", "tracks-menu-popup");
  ASSERT_NE(tracks, nullptr);
  ASSERT_TRUE(waitFor([&] { return tracks->property("visible").toBool(); }));
  EXPECT_EQ(tracks->property("count").toInt(), 6);
  EXPECT_TRUE(marked("audio-1"));
  EXPECT_TRUE(marked("subtitle-off"));
  close(tracks);

  // A subtitle chosen in the controller shows on the next opening.
  fake_->setProperty("subtitleTracks", QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("3")},
                                                                {QStringLiteral("label"), QStringLiteral("English")}}});
  fake_->setProperty("subtitleId", QStringLiteral("3"));
  tracks = open("tracks-menu", "tracks-menu-popup");
  ASSERT_TRUE(waitFor([&] { return tracks->property("visible").toBool(); }));
  // Six again, but made up differently: audio header, track, divider, subtitle header, "Off" and
  // the English track. The note has given its place to the track.
  EXPECT_EQ(tracks->property("count").toInt(), 6);
  EXPECT_TRUE(marked("subtitle-3"));
  EXPECT_FALSE(marked("subtitle-off"));
  clearCalls();
  // Choosing "Off" goes through its own call and not through selectSubtitle with an empty id.
  QMetaObject::invokeMethod(entry("subtitle-off"), "triggered");
  EXPECT_EQ(calls(), QStringList{QStringLiteral("turnSubtitlesOff")});
  close(tracks);

  // Without subtitle support the section is its header and the note only.
  fake_->setProperty("subtitlesSupported", false);
  tracks = open("tracks-menu", "tracks-menu-popup");
  ASSERT_TRUE(waitFor([&] { return tracks->property("visible").toBool(); }));
  // Audio header, track, divider, subtitle header and note make five; "Off" is gone.
  EXPECT_EQ(tracks->property("count").toInt(), 5);
  EXPECT_EQ(entry("subtitle-off"), nullptr);
  close(tracks);

  // Five fits, exactly one marked; choosing one sets it with a notice.
  fake_->setProperty("fit", 2);
  QObject* fits = open("fit-menu", "fit-menu-popup");
  ASSERT_TRUE(waitFor([&] { return fits->property("visible").toBool(); }));
  EXPECT_EQ(fits->property("count").toInt(), 5);
  // Counting the marks catches a second marked entry, which a check of "fit-standard" alone would
  // miss.
  int checked = 0;
  for (const char* name : {"fit-original", "fit-wide", "fit-standard", "fit-zoom", "fit-stretch"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(entry(name), nullptr);
    if (marked(name)) ++checked;
  }
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(marked("fit-standard"));
  shot("fit-menu");
  clearCalls();
  // The entry leads to fit 3 and raises the same notice as the A key does for that fit.
  QMetaObject::invokeMethod(entry("fit-zoom"), "triggered");
  EXPECT_EQ(calls(), QStringList{QStringLiteral("setVideoFit 3")});
  EXPECT_EQ(notice(), QStringLiteral("Aspect ratio: Zoom"));
}

// Muting and a volume of zero have to look alike on the button and the slider.
TEST_F(PlayerViewQmlTest, MuteButtonShowsTheEffectiveVolume) {
  struct Row {
    double volume;
    bool muted;
    const char* glyph;
    const char* tooltip;
    double slider;
  };
  // Muted at 0.8 shows 0.0 on the slider, although the stored volume is unchanged. Unmuted, 0.3
  // takes the lower glyph and 0.5 already the upper one. At volume 0.0 the button offers "Unmute"
  // even though `muted` is false.
  const Row rows[] = {{0.8, true, "volumeOff", "Unmute", 0.0},
                      {0.3, false, "volumeDown", "Mute", 0.3},
                      {0.5, false, "volumeUp", "Mute", 0.5},
                      {0.0, false, "volumeOff", "Unmute", 0.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.glyph);
    fake_->setProperty("volume", row.volume);
    fake_->setProperty("muted", row.muted);
    QQuickItem* mute = find(QStringLiteral("player-mute"));
    ASSERT_NE(mute, nullptr);
    // Read without waiting: bindings on the two properties are updated while setProperty runs.
    EXPECT_EQ(mute->property("glyph").toString(), QString::fromUtf8(row.glyph));
    EXPECT_EQ(mute->property("tooltip").toString(), QString::fromUtf8(row.tooltip));
    EXPECT_DOUBLE_EQ(find(QStringLiteral("volume-slider"))->property("value").toDouble(), row.slider);
  }
}

// While detached, the view shows its message and neither controls, statistics nor an up-next card.
TEST_F(PlayerViewQmlTest, ADetachedViewShowsOnlyItsMessage) {
  view_->setProperty("detached", true);
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("detached-message")) != nullptr; }));
  EXPECT_EQ(find(QStringLiteral("player-message-text"))->property("text").toString(),
            QStringLiteral("“Test film” is playing in a separate window. Close it to watch here again."));
  EXPECT_EQ(find(QStringLiteral("player-play-pause")), nullptr);
  press(Qt::Key_I, QStringLiteral("i"));
  EXPECT_FALSE(shown(QStringLiteral("playback-stats")));
  // Together with `credits`, this is a state in which an attached view would offer the next item.
  fake_->setProperty("ended", true);
  fake_->setProperty("credits", true);
  // Gives the card time to appear, since its absence can't be awaited.
  spin(50);
  EXPECT_FALSE(shown(QStringLiteral("upnext-card")));
}

// An offer without a next item but with suggestions: they stay away during the credits and appear
// at the end in place of the card.
TEST_F(PlayerViewQmlTest, SuggestionsShowOnlyAfterTheEnd) {
  QVariantList suggestions;
  // For i = 2 this gives "Series 2" at s2.mkv with 2 seasons and 20 episodes. The numbers differ
  // per entry, so tiles can't be confused.
  for (int i = 1; i <= 3; ++i) {
    suggestions.append(
        QVariantMap{{QStringLiteral("channel"),
                     QVariantMap{{QStringLiteral("name"), QStringLiteral("Series %1").arg(i)},
                                 {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/s%1.mkv").arg(i)}}},
                    {QStringLiteral("title"), QStringLiteral("Series %1").arg(i)},
                    {QStringLiteral("isSeries"), true},
                    {QStringLiteral("seasonCount"), i},
                    {QStringLiteral("episodeCount"), 10 * i}});
  }
  // Replaces the harness's default offer before the credits begin, so `upNextFor` returns this one
  // when the view asks. The invalid QVariant stands for no next item.
  window_->setProperty("offer",
                       QVariantMap{{QStringLiteral("next"), QVariant()}, {QStringLiteral("suggestions"), suggestions}});
  fake_->setProperty("credits", true);
  fake_->setProperty("positionMs", 590000);
  spin(100);
  EXPECT_FALSE(shown(QStringLiteral("upnext-suggestions"))) << "suggestions alone wait for the end";
  fake_->setProperty("ended", true);
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("upnext-suggestions")); }));
  EXPECT_EQ(find(QStringLiteral("upnext-suggestions-heading"))->property("text").toString(),
            QStringLiteral("YOU MIGHT ALSO LIKE"));
  EXPECT_FALSE(shown(QStringLiteral("upnext-card")));
  // A tile's object name ends in the URL of its channel, which makes this the second suggestion.
  const QString tileName = QStringLiteral("upnext-suggestion-http://127.0.0.1:9/s2.mkv");
  ASSERT_TRUE(waitFor([&] { return find(tileName) != nullptr; }));  // the row lays its tiles out on a frame
  QQuickItem* tile = find(tileName);
  shot("upnext-suggestions");
  // Clicking the tile plays it through the same `playItem` as the countdown does, so the URL ends
  // up in `played`.
  QMetaObject::invokeMethod(tile, "clicked");
  EXPECT_EQ(window_->property("played").toStringList(), QStringList{QStringLiteral("http://127.0.0.1:9/s2.mkv")});
  clearCalls();
  QMetaObject::invokeMethod(find(QStringLiteral("upnext-replay")), "clicked");
  EXPECT_EQ(calls(), QStringList{QStringLiteral("replay")});
}

// Checks the explanation text that the gauge builds from bars, interruptions, buffered time and
// adjustment level.
TEST_F(PlayerViewQmlTest, SignalGaugeExplainsTheRating) {
  struct Row {
    int bars, interruptions;
    double aheadMs;
    int level;
    const char* text;
  };
  const Row rows[] = {
      {1, 4, -1, 0, "Weak signal · the stream keeps cutting out"},
      {3, 0, -1, 0, "Fair signal · playback is choppy"},
      {4, 2, -1, 0, "Good signal · 2 interruptions in the last minute"},
      {5, 7, 2500, 2,
       "Excellent signal · stable stream\nBuffer: 2.5 s\nAuto adjustment: waits 1.0 s after an interruption"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // No events run between these four writes, so the gauge's next reading gets them all together
    // and never a mix of two rows.
    fake_->setProperty("bars", row.bars);
    fake_->setProperty("interruptions", row.interruptions);
    fake_->setProperty("aheadMs", row.aheadMs);
    fake_->setProperty("bufferLevel", row.level);
    const QString name = QStringLiteral("signal-bars-%1").arg(row.bars);
    ASSERT_TRUE(waitFor([&] { return find(name) != nullptr; }, 3000)) << "the gauge reads again every second";
    EXPECT_EQ(find(name)->property("explanation").toString(), QString::fromUtf8(row.text));
  }
}

// Arrows on the focused seek bar move a pending target; Enter sends it as a single seek and Escape
// drops it.
TEST_F(PlayerViewQmlTest, SeekBarGathersArrowsAndEnterSeeksAtOnce) {
  QQuickItem* bar = find(QStringLiteral("player-seekbar"));
  ASSERT_NE(bar, nullptr);
  // With the focus here the arrows go to the seek bar. On the player view itself they would call
  // seekBy at once.
  bar->forceActiveFocus();
  ASSERT_TRUE(bar->hasActiveFocus());
  clearCalls();
  EXPECT_TRUE(press(Qt::Key_Right));
  EXPECT_EQ(find(QStringLiteral("seek-elapsed"))->property("text").toString(), QStringLiteral("1:00"));
  EXPECT_EQ(find(QStringLiteral("seek-preview-delta"))->property("text").toString(), QStringLiteral("+0:10"));
  EXPECT_TRUE(shown(QStringLiteral("seek-preview")));
  EXPECT_TRUE(press(Qt::Key_Right, {}, true));
  // An auto-repeated key takes a bigger step: 60 s plus 30 s is 90 s, shown as 1:30.
  EXPECT_EQ(find(QStringLiteral("seek-elapsed"))->property("text").toString(), QStringLiteral("1:30"));
  EXPECT_TRUE(calls().isEmpty()) << "no seek per key";
  EXPECT_TRUE(press(Qt::Key_Return));
  EXPECT_EQ(calls(), QStringList{QStringLiteral("seekTo 90000")});
  // Without a pending target Enter and Escape go on to the player view; a
  // dropped target seeks nowhere.
  EXPECT_FALSE(press(Qt::Key_Return));
  // Starts a new pending target, so that the first Escape has something to drop. The second one
  // finds nothing pending and is left unhandled.
  press(Qt::Key_Left);
  clearCalls();
  EXPECT_TRUE(press(Qt::Key_Escape));
  EXPECT_FALSE(press(Qt::Key_Escape));
  EXPECT_TRUE(calls().isEmpty());
  EXPECT_EQ(find(QStringLiteral("seek-elapsed"))->property("text").toString(), QStringLiteral("0:50"));
}

// In a right-to-left layout time runs from the right: the elapsed time sits
// at the right end, the played part grows from the right edge, and the left
// arrow steps forward.
TEST_F(PlayerViewQmlTest, MirroredSeekBarRunsFromTheRight) {
  window_->setProperty("mirrored", true);
  QQuickItem* bar = find(QStringLiteral("player-seekbar"));
  ASSERT_NE(bar, nullptr);
  QQuickItem* elapsed = find(QStringLiteral("seek-elapsed"));
  QQuickItem* total = find(QStringLiteral("seek-total"));
  QQuickItem* slider = find(QStringLiteral("seek-slider"));
  QQuickItem* played = find(QStringLiteral("slider-played"));
  ASSERT_TRUE(elapsed != nullptr && total != nullptr && slider != nullptr && played != nullptr);
  // Mirroring takes effect through the layout, so it is awaited. Positions are compared in scene
  // coordinates because an item's own x only counts within its parent.
  ASSERT_TRUE(waitFor([&] { return elapsed->mapToScene({0, 0}).x() > total->mapToScene({0, 0}).x(); }));
  // 50 s of 600 s played: a twelfth of the track, flush with its right end.
  QQuickItem* track = played->parentItem();
  ASSERT_NE(track, nullptr);
  // The right edge is the item's point at x = width, mapped to the scene.
  const qreal trackRight = track->mapToScene({track->width(), 0}).x();
  EXPECT_NEAR(played->mapToScene({played->width(), 0}).x(), trackRight, 1.0);
  // 50000 of 600000 ms is 1/12, so a track 720 wide would have 60 played. One pixel of tolerance
  // covers rounding.
  EXPECT_NEAR(played->width(), track->width() / 12.0, 1.0);
  shot("seek-bar-mirrored");

  bar->forceActiveFocus();
  ASSERT_TRUE(bar->hasActiveFocus());
  clearCalls();
  // Left is forward here: 50 s becomes 60 s, and Enter then seeks to 60000.
  EXPECT_TRUE(press(Qt::Key_Left));
  EXPECT_EQ(elapsed->property("text").toString(), QStringLiteral("1:00"));
  EXPECT_TRUE(press(Qt::Key_Return));
  EXPECT_EQ(calls(), QStringList{QStringLiteral("seekTo 60000")});
  EXPECT_TRUE(press(Qt::Key_Right));
  EXPECT_EQ(find(QStringLiteral("seek-preview-delta"))->property("text").toString(), QStringLiteral("\u22120:10"));
  EXPECT_TRUE(press(Qt::Key_Escape));

  // The statistics panel sits at the start edge, each label right of its value.
  view_->forceActiveFocus();
  // The focus was moved back to the view first, so that this key reaches the view and not the seek
  // bar.
  press(Qt::Key_I, QStringLiteral("i"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("playback-stats")); }));
  QQuickItem* stats = find(QStringLiteral("playback-stats"));
  // The start edge is the right one here, with a margin of 12: in a window 960 wide the panel ends
  // at 948.
  EXPECT_NEAR(stats->mapToScene({stats->width(), 0}).x(), window_->width() - 12.0, 1.0);
  QQuickItem* engineRow = find(QStringLiteral("stats-engine"));
  ASSERT_NE(engineRow, nullptr);
  const QList<QQuickItem*> texts = engineRow->childItems();
  // Fatal, because both entries are indexed next. The label is the first child and the value the
  // second, whichever side they are laid out on.
  ASSERT_EQ(texts.size(), 2);
  EXPECT_GT(texts[0]->mapToScene({0, 0}).x(), texts[1]->mapToScene({0, 0}).x()) << "label right of the value";
  shot("stats-mirrored");
}

}  // namespace
}  // namespace tavero
