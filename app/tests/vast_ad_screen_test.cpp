// The ad screen with real libmpv: a 5 s clip made by ffmpeg at test time,
// served on loopback, played on the screen's own player over a window's
// item; the tracking calls in order, the outcome, the skip button's label,
// and a broken media URL that fails in time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/vast_ad_screen.h"
#include "ads/vast_service.h"
#include "l10n/l10n.h"
#include "player/mpv_player.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::waitFor;

// An H.264 + AAC MP4 (320x240) of that many seconds, made once per test
// process.
std::filesystem::path clipOf(int length) {
  // The static directory is shared by each length and lasts until the process ends, so a clip
  // asked for twice is encoded once.
  static test::TempDir dir;
  const std::filesystem::path out = dir / ("ad" + std::to_string(length) + ".mp4");
  if (std::filesystem::exists(out)) return out;
  const std::string d = std::to_string(length);
  // ffmpeg writes under a .part.mp4 name and mv renames it only after success, so the exists()
  // check above never takes a half-written clip for a finished one. The part name still ends in
  // .mp4 because ffmpeg picks the container from it.
  const std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:"
      "duration=" +
      d + " -f lavfi -i sine=frequency=440:duration=" + d +
      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest -movflags +faststart '" + out.string() +
      ".part.mp4' && mv '" + out.string() + ".part.mp4' '" + out.string() + "'";
  // An empty path stands for failure; SetUp() asserts on it before it reads the clip.
  if (std::system(command.c_str()) != 0) return {};
  return out;
}

// Puts the ad page into a real window and records what comes out of it: tracking calls land in
// pings_ instead of on the network, and the closing result lands in outcome_. Only the media
// itself is fetched, from server_.
class VastAdScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n_ = std::make_unique<L10n>(store_);
    L10n::setInstance(l10n_.get());
    // The tests compare labels word for word, so the language is fixed rather than taken from the
    // system.
    l10n_->choose(QStringLiteral("en"));
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine_.get());
    component.setData(
        "import QtQuick\nWindow { width: 1280; height: 720; visible: true\n"
        "  property Item root: root\n  Item { id: root; anchors.fill: parent } }",
        QUrl(QStringLiteral("qrc:/tavero-test/AdHarness.qml")));
    // create() hands ownership to the caller, hence the unique_ptr. The cast gives null when the
    // QML failed to load or its root is no window, and the assertion then prints the component's
    // errors.
    window_.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    root_ = window_->property("root").value<QQuickItem*>();
    ASSERT_NE(root_, nullptr);
    // Has to come before any present(): with nothing attached, presentVastAd() reports false at
    // once, as the last test shows.
    adNavigatorKey().attach(root_);

    for (const int length : {5, 10}) {
      const std::filesystem::path clip = clipOf(length);
      ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
      test::Route media;
      media.body = readFileIfExists(clip, std::size_t{64} << 20).value_or("");
      media.ranges = true;
      media.headers = {{"Content-Type", "video/mp4"}};
      server_.route("/ad" + std::to_string(length) + ".mp4", media);
    }
    server_.start();
  }
  void TearDown() override {
    // The key is detached first so that it doesn't keep pointing at root_, which dies with the
    // window. The window goes before the engine that its QML objects need, and the wait at the end
    // is for mpv players still being destroyed.
    adNavigatorKey().attach(nullptr);
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
    MpvPlayer::waitForDestroys(milliseconds(10'000));
  }

  // Each event gets one URL that ends in the event's name, so pings_ reads as a log of events.
  // Without a skip value the ad offers no skip button.
  VastAd adOf(const std::string& media, milliseconds duration, std::optional<milliseconds> skip = std::nullopt) {
    VastAd ad;
    ad.mediaUrl = media;
    ad.duration = duration;
    ad.skipOffset = skip;
    ad.impressionUrls = {"http://t.test/impression"};
    ad.errorUrls = {"http://t.test/error?code=[ERRORCODE]"};
    for (const char* event : {"start", "firstQuartile", "midpoint", "thirdQuartile", "complete", "skip"}) {
      ad.trackingUrls[event] = {std::string("http://t.test/") + event};
    }
    return ad;
  }

  /// Presents the ad; the outcome lands in outcome_.
  void present(const VastAd& ad) {
    presentVastAd(
        ad, [this](const std::string& url) { pings_.push_back(url); },
        [this](bool shown) {
          // A test that presents several ads has to reset outcome_ between them, or the second
          // close is taken for a double one here.
          EXPECT_FALSE(outcome_.has_value()) << "closed twice";
          outcome_ = shown;
        });
  }

  // Breadth-first search through the visual children, which can differ from the QObject children
  // that findChild() follows. Null means no such item, and the tests use that as the sign that the
  // page has closed.
  QQuickItem* find(const QString& name) const {
    QList<QQuickItem*> pending{root_};
    while (!pending.isEmpty()) {
      QQuickItem* item = pending.takeFirst();
      if (item->objectName() == name) return item;
      pending.append(item->childItems());
    }
    return nullptr;
  }
  VastAdSession* session() const {
    QQuickItem* screen = find(QStringLiteral("ad-screen"));
    return screen ? screen->property("session").value<VastAdSession*>() : nullptr;
  }

  // Declared before l10n_, which is built on it, so it is destroyed after it.
  MemoryStore store_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  QQuickItem* root_ = nullptr;
  test::ScriptedHttpServer server_;
  std::vector<std::string> pings_;
  // Empty while the ad is still open; afterwards it tells whether the ad counted as shown.
  std::optional<bool> outcome_;
};

TEST_F(VastAdScreenTest, PlaysToTheEndAndReportsEveryEventOnceInOrder) {
  // The page exists as soon as present() returns, so its items can be looked up without waiting,
  // and the badge already shows the ad's full duration.
  present(adOf(server_.url("/ad5.mp4"), seconds(5)));
  QQuickItem* badge = find(QStringLiteral("ad-badge-text"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->property("text").toString(), QStringLiteral("Ad · 5 s"));
  QQuickItem* skip = find(QStringLiteral("ad-skip"));
  ASSERT_NE(skip, nullptr);
  EXPECT_FALSE(skip->isVisible()) << "no skip button without a skip offset";
  ASSERT_TRUE(waitFor([&] { return outcome_.has_value(); }, 20'000));
  EXPECT_TRUE(*outcome_);
  // Comparing the whole list also rules out repeated events and any skip or error call.
  EXPECT_EQ(pings_, (std::vector<std::string>{"http://t.test/impression", "http://t.test/start",
                                              "http://t.test/firstQuartile", "http://t.test/midpoint",
                                              "http://t.test/thirdQuartile", "http://t.test/complete"}));
  EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("ad-screen")) == nullptr; }, 2'000)) << "the page closed";
}

TEST_F(VastAdScreenTest, BrokenMediaFailsWithinTwentySeconds) {
  QElapsedTimer timer;
  timer.start();
  present(adOf(server_.url("/missing.mp4"), milliseconds(0)));
  // The wait is longer than the limit checked next, so a failure that comes slightly late is still
  // measured instead of ending the test here.
  ASSERT_TRUE(waitFor([&] { return outcome_.has_value(); }, 21'000));
  EXPECT_LE(timer.elapsed(), 20'500);
  EXPECT_FALSE(*outcome_);
  // [ERRORCODE] is replaced in the error URL. Being the only call, it also shows that media which
  // never played reports no impression.
  EXPECT_EQ(pings_, (std::vector<std::string>{"http://t.test/error?code=405"}));
}

TEST_F(VastAdScreenTest, MediaThatIsNotHttpIsNeverOpened) {
  present(adOf("file:///etc/hostname", seconds(5)));
  ASSERT_TRUE(waitFor([&] { return outcome_.has_value(); }, 2'000));
  EXPECT_FALSE(*outcome_);
}

TEST_F(VastAdScreenTest, SkipButtonCountsDownAndSkips) {
  present(adOf(server_.url("/ad10.mp4"), seconds(10), seconds(5)));
  QQuickItem* skip = find(QStringLiteral("ad-skip"));
  QQuickItem* badge = find(QStringLiteral("ad-badge-text"));
  ASSERT_NE(skip, nullptr);
  ASSERT_NE(badge, nullptr);
  EXPECT_TRUE(skip->isVisible());
  EXPECT_FALSE(skip->isEnabled());
  // With 5 s left the label reads 6, and in the last half second it reads 1. That fits whole
  // seconds left plus one, so a disabled button never shows 0.
  EXPECT_EQ(skip->property("text").toString(), QStringLiteral("Skip in 6 s"));
  // With a skip offset the badge carries no seconds; the countdown is on the button.
  EXPECT_EQ(badge->property("text").toString(), QStringLiteral("Ad"));
  // Every label shown, with the position it was shown at.
  struct Seen {
    milliseconds position;
    QString label;
    bool enabled;
  };
  std::vector<Seen> seen;
  ASSERT_NE(session(), nullptr);
  // Using skip as the context object ends the connection when that item is destroyed, so the
  // handler can't touch a dead button. Label and enabled state are expected to be up to date
  // already when the signal arrives here.
  QObject::connect(session(), &VastAdSession::progressChanged, skip, [&] {
    seen.push_back({session()->tracker().position(), skip->property("text").toString(), skip->isEnabled()});
  });
  ASSERT_TRUE(waitFor([&] { return skip->isEnabled(); }, 15'000));
  EXPECT_EQ(skip->property("text").toString(), QStringLiteral("Skip"));
  int betweenFourAndAHalfAndFive = 0;
  for (const Seen& s : seen) {
    // This stretch tells rounding rules apart: at 4,600 ms, 0.4 s are left, which rounding to
    // nearest would show as 0.
    if (s.position >= milliseconds(4'500) && s.position < seconds(5)) {
      ++betweenFourAndAHalfAndFive;
      EXPECT_EQ(s.label, QStringLiteral("Skip in 1 s")) << s.position.count();
    }
    // The button opens exactly at the offset: disabled at 4,999 ms, enabled at 5,000 ms.
    EXPECT_EQ(s.enabled, s.position >= seconds(5)) << s.position.count();
  }
  // Without a sample in that stretch the label check above would pass without having tested
  // anything.
  EXPECT_GT(betweenFourAndAHalfAndFive, 0) << "positions arrive several times a second";
  // Emits the button's signal directly, so no mouse position or event delivery is involved.
  QMetaObject::invokeMethod(skip, "clicked");
  ASSERT_TRUE(waitFor([&] { return outcome_.has_value(); }, 2'000));
  // A skipped ad still counts as shown, but it must not be reported as complete.
  EXPECT_TRUE(*outcome_);
  EXPECT_EQ(pings_.back(), "http://t.test/skip");
  EXPECT_EQ(std::count(pings_.begin(), pings_.end(), std::string("http://t.test/complete")), 0);
}

// The ad takes the keys while it is on screen and gives them back to what
// had them when it closes, whether it failed at once or played to its end:
// the player underneath answers its keys again without a click.
TEST_F(VastAdScreenTest, KeysGoBackToWhatHadThemWhenTheAdCloses) {
  // root_ becomes both visual parent and owner, so the item is deleted with the window.
  auto* underneath = new QQuickItem(root_);
  underneath->setObjectName(QStringLiteral("underneath"));
  struct Case {
    const char* name;
    std::string media;
    bool shown;
  };
  const Case cases[] = {{"media that fails at once", "file:///etc/hostname", false},
                        {"an ad played to its end", server_.url("/ad5.mp4"), true}};
  for (const Case& c : cases) {
    outcome_.reset();
    underneath->forceActiveFocus();
    ASSERT_TRUE(underneath->hasActiveFocus()) << c.name;
    present(adOf(c.media, seconds(5)));
    // Media that is refused may report its outcome inside present(), and then there may be no page
    // left to inspect.
    if (!outcome_) {
      QQuickItem* screen = find(QStringLiteral("ad-screen"));
      ASSERT_NE(screen, nullptr) << c.name;
      EXPECT_TRUE(screen->hasActiveFocus()) << c.name;
      EXPECT_FALSE(underneath->hasActiveFocus()) << c.name;
    }
    ASSERT_TRUE(waitFor([&] { return outcome_.has_value(); }, 20'000)) << c.name;
    EXPECT_EQ(*outcome_, c.shown) << c.name;
    EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("ad-screen")) == nullptr; }, 2'000)) << c.name;
    EXPECT_TRUE(underneath->hasActiveFocus()) << c.name;
    EXPECT_EQ(window_->activeFocusItem(), underneath) << c.name;
  }
}

// Tab never moves the keys to what lies under the ad (where Escape or Space
// would reach the player), with or without a skip button.
TEST_F(VastAdScreenTest, TabKeepsTheKeysOnTheAd) {
  auto* underneath = new QQuickItem(root_);
  underneath->setObjectName(QStringLiteral("underneath"));
  // Makes the item a real stop in the tab chain; otherwise Tab would pass it by and the test would
  // prove nothing.
  underneath->setActiveFocusOnTab(true);
  // The first round has no skip button. The second has one that is still counting down when the
  // keys arrive, as they are sent right after the page opens.
  for (const std::optional<milliseconds> skip : {std::optional<milliseconds>(), std::optional(milliseconds(3'000))}) {
    outcome_.reset();
    present(adOf(server_.url("/ad5.mp4"), seconds(5), skip));
    QQuickItem* screen = find(QStringLiteral("ad-screen"));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->hasActiveFocus());
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(window_.get(), &press);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QCoreApplication::sendEvent(window_.get(), &release);
      EXPECT_FALSE(underneath->hasActiveFocus()) << "skip offset " << skip.has_value() << ", key " << key;
      EXPECT_TRUE(screen->hasActiveFocus()) << "skip offset " << skip.has_value() << ", key " << key;
    }
    // The ad runs to its end so that the next round starts with no page open.
    ASSERT_TRUE(waitFor([&] { return outcome_.has_value(); }, 20'000));
    EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("ad-screen")) == nullptr; }, 2'000));
  }
}

// Uses no fixture, so neither window nor engine exists. The outcome is checked without waiting,
// which requires the callback to run inside the call.
TEST(PresentVastAd, WithoutANavigatorFalseAtOnce) {
  adNavigatorKey().attach(nullptr);
  std::optional<bool> outcome;
  presentVastAd(
      VastAd{}, [](const std::string&) {}, [&](bool shown) { outcome = shown; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(*outcome);
}

}  // namespace
}  // namespace tavero
