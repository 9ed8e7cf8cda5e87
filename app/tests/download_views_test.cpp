// The download button and the downloads dialog as the user meets them: the
// real QML over a scripted controller that holds one record per status (the
// record views come from the real presentation code), a scripted conversion
// flow that declines, in English (and the dialog also in Arabic, wide and
// narrow). Pictures are kept under gui-artifacts/.
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/download_controller.h"
#include "app/download_presentation.h"
#include "l10n/l10n.h"
#include "l10n/localization_lookup.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"

namespace tavero {
namespace {

using test::findItem;
using test::findVisibleItem;

using test::waitFor;

// Runs the real button and dialog QML in a window, sends it mouse and key events, and reads back
// which items are visible and what the QML asked for. SetUp() installs the language, then load()
// turns samples into records, hands them to the list model and to a map of views by URL, and
// creates the window; the other helpers need that window. The scripted controller and conversion
// flow note the calls they get, and the tests wait for those notes or for items to appear.
// findAll() walks the item tree for visible items by name prefix, which is how an open menu is
// read.
void findAll(QQuickItem* item, const QString& prefix, std::vector<QQuickItem*>& out) {
  if (item->objectName().startsWith(prefix) && item->isVisible()) out.push_back(item);
  for (QQuickItem* child : item->childItems()) findAll(child, prefix, out);
}

// Must match filmUrl() in the QML below: the full URL is the key of the views map, and with any
// difference recordOf() would return an empty object and the button would show no download.
const char* const kBase = "http://127.0.0.1:9/movie/u/p/";

// The id is used for the URL, the content key and the record id: "2" gives "movie:2" and
// "src|movie:2", the names the tests look for.
struct Sample {
  std::string id;  // the film's stream id
  DownloadRecordState state;
  // Copied onto the record after it is built, as the state does not carry it.
  std::optional<double> conversionProgress;
};

// The ids 1 to 7 are also listed in the Repeater of the window and in the tables of the tests, so
// a new sample has to be added there too. Film 2 has a third of its bytes, film 3 has no total,
// and films 6 and 7 are both done but differ in how the conversion ended, which gives one plain
// and one warning indicator.
std::vector<Sample> oneOfEach() {
  using S = DownloadStatus;
  const std::int64_t mb = 1024 * 1024;
  return {
      {"1", {.status = S::queued}, {}},
      {"2", {.status = S::downloading, .bytesDone = mb, .bytesTotal = 3 * mb}, {}},
      {"3", {.status = S::interrupted, .bytesDone = 700}, {}},
      {"4", {.status = S::failed, .bytesDone = 10, .failure = DownloadFailure::http, .httpStatus = 403}, {}},
      {"5", {.status = S::converting, .bytesDone = 2 * mb, .bytesTotal = 2 * mb}, 0.0},
      {"6", {.status = S::done, .bytesDone = 5 * mb, .bytesTotal = 5 * mb, .conversion = ConversionState::copied}, {}},
      {"7", {.status = S::done, .bytesDone = 4 * mb, .conversion = ConversionState::failed}, {}},
  };
}

// One window setup for the tests. The first letter of the language tells English from Arabic in
// english() and in the test names, so a further language needs another way to be told apart.
struct Layout {
  const char* language;
  int width;
};

// Shared by the button and dialog tests, which derive from it so that each can run over its own
// set of layouts. A test calls load() first, because the helpers use the window without checking
// that it exists.
class DownloadViewsTest : public ::testing::TestWithParam<Layout> {
 protected:
  // The language has to be installed before load(), which writes the record views in the current
  // language and creates QML that reads its texts from L10n. The callback holds its own copy of
  // the language, so it does not depend on this local variable.
  void SetUp() override {
    const std::string language = GetParam().language;
    l10n_ = std::make_unique<L10n>(l10nStore_, [language] { return std::vector<std::string>{language}; });
    L10n::setInstance(l10n_.get());
    QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
  }
  // The order matters: the window's objects need their engine, and both may still read texts while
  // they go, so the language instance is cleared last. The L10n object itself lives on until the
  // fixture is destroyed.
  void TearDown() override {
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  // Loads the window with the records of `samples` in the scripted controller.
  void load(const std::vector<Sample>& samples, int height = 640) {
    // The records go two ways: as a list into the model, for the rows of the dialog, and as views
    // by URL, for the buttons that ask recordOf().
    std::vector<std::shared_ptr<const DownloadRecord>> records;
    QVariantMap views;
    int minute = 0;
    for (const Sample& sample : samples) {
      const std::string url = kBase + sample.id + ".mp4";
      DownloadRecordState state = sample.state;
      // Each sample is a minute older than the one before (1000, 999, 998 and so on), so no two
      // share a time and film 1 is the newest.
      state.addedAt = Instant{} + std::chrono::minutes(1000 - minute++);
      auto record = std::make_shared<DownloadRecord>(
          Channel("Film " + sample.id + " with a rather long title to see how it ends", url), "/home/u/Downloads",
          "Film " + sample.id + ".mp4", DownloadFormat::original, "src|movie:" + sample.id, "movie:" + sample.id, "src",
          state);
      record->conversionProgress = sample.conversionProgress;
      // The view is a snapshot with its texts already in the current language. Later changes to
      // the record would not reach the buttons.
      views.insert(QString::fromStdString(url), downloadRecordView(*record, currentL10n()));
      records.push_back(record);
    }
    // Filled before the window is created, so the dialog finds its rows from the start.
    model_.update(records);
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent maker(engine_.get());
    // The scripted functions assign a new array with concat() instead of pushing, so that QML
    // notices the change. contentKeyOf() takes the fourth part from the end and the file name
    // without its ending: a path of /movie/u/p/50.mp4 gives "movie:50". request() notes the URL
    // and format first and then returns the refusal text, which is empty unless the URL has /live/
    // in it. setFolder() refuses until folderWritable is set, and then takes a blank path as the
    // default folder.
    maker.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Layouts
        import Tavero
        ApplicationWindow {
            id: window
            visible: true
            color: "#0b0d17"
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            property var views: ({})
            property var model: null
            property var notices: []
            property alias fake: fake
            property alias conversion: conversion
            property alias dialog: dialog
            property alias filmRow: filmRow
            // The controller's surface, scripted.
            QtObject {
                id: fake
                property int revision: 0
                property var records: window.model
                property string format: "original"
                property string folder: "/home/u/Downloads"
                property bool engineInstalled: false
                property QtObject component: null
                property var requests: []
                property var performed: []
                property bool folderWritable: false
                function blocked(item) { return item.url.indexOf("/live/") >= 0 }
                function blockMessage(item) { return blocked(item) ? L10n.m.downloadBlockedLive : "" }
                function contentKeyOf(item) {
                    var parts = item.url.split("/"); var last = parts[parts.length - 1]
                    return parts[parts.length - 4] + ":" + last.split(".")[0]
                }
                function recordOf(sourceId, item) { return window.views[item.url] || ({}) }
                function request(sourceId, item, format) {
                    requests = requests.concat([item.url + " " + format])
                    return blockMessage(item)
                }
                function perform(id, action) { performed = performed.concat([id + " " + action]) }
                function setFolder(path) {
                    if (!folderWritable) return false
                    folder = path.trim() === "" ? "/default/downloads" : path.trim(); return true
                }
                function setFormat(f) { format = f }
                function refreshEngine() {}
                function removeEngine() { engineInstalled = false; format = "original" }
                function relabel() {}
            }
            // The conversion flow, declining.
            Item {
                id: conversion
                property int asked: 0
                function ensureConversionReady(context, component, done) { asked++; done(false) }
            }
            // The buttons find the scope among their parents, as below the home.
            Item {
                anchors.fill: parent
                readonly property DownloadsScope downloadsScope: DownloadsScope {
                    controller: fake
                    sourceId: "src"
                    conversion: conversion
                    onSay: (text) => window.notices = window.notices.concat([text])
                }
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 12
                Repeater {
                    model: ["1", "2", "3", "4", "5", "6", "7"]
                    delegate: RowLayout {
                        required property string modelData
                        PlainText { text: "Film " + modelData; color: "white" }
                        DownloadButton { objectName: "compact-" + modelData; item: ({ name: "F", url: window.filmUrl(modelData) }) }
                    }
                }
                RowLayout {
                    id: filmRow
                    DownloadButton { objectName: "compact-live"; item: ({ name: "News", url: "http://127.0.0.1:9/live/u/p/1.ts" }) }
                    DownloadButton { objectName: "full-live"; compact: false; item: ({ name: "News", url: "http://127.0.0.1:9/live/u/p/1.ts" }) }
                    DownloadButton { objectName: "full-new"; compact: false; item: ({ name: "New", url: window.filmUrl("50") }) }
                    DownloadButton { objectName: "full-7"; compact: false; item: ({ name: "F", url: window.filmUrl("7") }) }
                }
            }
            }
            function filmUrl(id) { return "http://127.0.0.1:9/movie/u/p/" + id + ".mp4" }
            DownloadsDialog { id: dialog; controller: fake; conversion: conversion }
        })",
                  QUrl(QStringLiteral("qrc:/tavero-test/DownloadViews.qml")));
    // Passed as initial properties, so the values are there before the bindings of the window are
    // first evaluated, and the buttons never start from an empty map.
    QVariantMap initial{{QStringLiteral("views"), views},
                        {QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&model_))},
                        {QStringLiteral("width"), GetParam().width},
                        {QStringLiteral("height"), height}};
    window_.reset(maker.createWithInitialProperties(initial));
    // Creation returns null if the QML does not compile or a type is missing; the component's
    // error text then says why.
    ASSERT_NE(window_, nullptr) << maker.errorString().toStdString();
    window()->show();
    // Pictures and pointer events need a window that is really on the screen, which happens some
    // time after show().
    ASSERT_TRUE(waitFor([&] { return window()->isExposed(); }));
  }

  // The cast holds because the root of the QML is an ApplicationWindow, which is a QQuickWindow.
  QQuickWindow* window() const { return static_cast<QQuickWindow*>(window_.get()); }
  QObject* fake() const { return window_->property("fake").value<QObject*>(); }
  // Finds visible items only, so a null result means "not on screen", whether the item is hidden
  // or does not exist. The tests use it for both presence and absence, and for items in popups
  // too.
  QQuickItem* item(const QString& name) const { return findVisibleItem(window()->contentItem(), name); }
  QQuickItem* item(const char* name) const { return item(QString::fromLatin1(name)); }
  // Reads a QML array as strings, from the scripted controller unless another object is given,
  // such as the window for its notices.
  QStringList list(const char* property, QObject* of = nullptr) const {
    QStringList out;
    for (const QVariant& v : (of ? of : fake())->property(property).toList()) out << v.toString();
    return out;
  }

  // Sends the events straight to the window, at the middle of the item in scene coordinates. Both
  // are handled before this returns, but what the QML does later, such as opening a menu, still
  // has to be waited for.
  void click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, window()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &press);
    // The last button argument is what is still held down after the event: nothing on release, the
    // left button on press.
    QMouseEvent release(QEvent::MouseButtonRelease, at, window()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &release);
  }
  // A move with no button held, so it counts as hovering and not as a drag.
  void hover(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QMouseEvent move(QEvent::MouseMove, at, window()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &move);
  }
  // The short wait lets the popup begin to close; the callers still wait until its items are gone.
  void escape() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &release);
    test::spin(50);
  }
  // The visible menu items, top to bottom: their objectNames.
  QStringList menuItems() {
    std::vector<QQuickItem*> found;
    findAll(window()->contentItem(), QStringLiteral("download-action-"), found);
    // The tree gives the items in parent and child order, which need not be the order on screen,
    // so they are sorted by their height in the scene.
    std::sort(found.begin(), found.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
    QStringList names;
    // 16 is the length of "download-action-": the item "download-action-pause" with the text Pause
    // becomes "pause=Pause", so name and label are compared together.
    for (QQuickItem* i : found) names << i->objectName().mid(16) + "=" + i->property("text").toString();
    return names;
  }
  // Searches below one button only, because the same inner names occur in several buttons at once.
  // Gives null if the button itself is not visible.
  QQuickItem* inside(const char* button, const QString& name) {
    QQuickItem* b = item(button);
    return b ? findVisibleItem(b, name) : nullptr;
  }
  // The wait lets running animations finish before the picture is taken. Language and width are
  // part of the name, as in downloads-buttons-en-US-900.png, so that the layouts do not overwrite
  // each other. The test checks that the picture was written, not what it shows.
  void save(const std::string& what) {
    test::spin(150);
    const std::string file =
        "downloads-" + what + "-" + GetParam().language + "-" + std::to_string(GetParam().width) + ".png";
    EXPECT_TRUE(window()->grabWindow().save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/") + QString::fromStdString(file)));
  }

  // Members are destroyed from the last to the first, so the store outlives the L10n object that
  // was built on it.
  MemoryStore l10nStore_;
  std::unique_ptr<L10n> l10n_;
  // The window holds a plain pointer to this model, so the model stands before the engine and the
  // window and is destroyed after them.
  DownloadRecordsModel model_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QObject> window_;
};

// A class of its own, so that these tests can run in English only: they compare the texts word for
// word.
class DownloadButtonViewTest : public DownloadViewsTest {};

TEST_P(DownloadButtonViewTest, StatusMenusIndicatorsAndTooltips) {
  load(oneOfEach());
  const struct {
    const char* film;
    QStringList menu;
    const char* indicator;  // the objectName shown inside the compact button
  } rows[] = {
      {"1", {"cancel=Cancel download"}, "download-progress"},
      {"2", {"pause=Pause", "cancel=Cancel download"}, "download-progress"},
      {"3", {"resume=Resume", "delete=Delete download"}, "download-indicator-paused"},
      {"4", {"retry=Retry", "delete=Delete download"}, "download-indicator-error"},
      {"5", {"skipConversion=Cancel conversion (keep the original)", "delete=Delete download"}, "conversion-progress"},
      {"6", {"showFolder=Show in folder", "delete=Delete download"}, "download-indicator-done"},
      {"7", {"showFolder=Show in folder", "delete=Delete download"}, "download-indicator-warning"},
  };
  for (const auto& row : rows) {
    // Looks for the name the button makes from the content key, such as "download-movie:3", which
    // also checks that the key was worked out from the URL.
    const QString button = QStringLiteral("download-movie:") + row.film;
    ASSERT_NE(item(button), nullptr) << row.film;
    EXPECT_NE(findVisibleItem(item(button), QString::fromLatin1(row.indicator)), nullptr) << row.film;
    click(item(button));
    // Waits only for the number of items and compares the contents afterwards, so a wrong label is
    // reported as a difference and not as a timeout.
    ASSERT_TRUE(waitFor([&] { return menuItems().size() == row.menu.size(); })) << row.film;
    EXPECT_EQ(menuItems(), row.menu) << row.film;
    escape();
    // The old menu must be gone before the next click, or its items would be counted as those of
    // the next film.
    ASSERT_TRUE(waitFor([&] { return menuItems().isEmpty(); }));
  }
  // Choosing an item runs it on the record.
  click(item("download-movie:2"));
  ASSERT_TRUE(waitFor([&] { return item("download-action-pause") != nullptr; }));
  click(item("download-action-pause"));
  ASSERT_TRUE(waitFor([&] { return list("performed").size() == 1; }));
  // The call carries the record id, with the source in front, and not the content key that names
  // the button.
  EXPECT_EQ(list("performed"), QStringList{"src|movie:2 pause"});

  // A done record whose conversion failed: two lines in the tooltip, made
  // once the pointer rests on the button.
  QObject* tip = nullptr;
  // Shows that the tooltip does not exist until it is needed, so a long list does not carry one
  // for each button.
  EXPECT_TRUE(item("download-movie:7")->findChildren<QObject*>(QStringLiteral("download-tooltip")).isEmpty());
  // (The test display's style hints turn hover effects off.)
  item("download-movie:7")->setProperty("hoverEnabled", true);
  hover(item("download-movie:7"));
  // The tooltip is looked up again on every try, since it is only created some time after the
  // pointer arrives.
  ASSERT_TRUE(waitFor([&] {
    for (QObject* child : item("download-movie:7")->findChildren<QObject*>(QStringLiteral("download-tooltip")))
      tip = child;
    return tip != nullptr;
  }));
  EXPECT_EQ(tip->property("text").toString(), "Downloaded\nCouldn't convert: the original file was kept.");
  // The full form shows the chip with the status.
  ASSERT_NE(item("download-info-movie:7"), nullptr);
  EXPECT_EQ(inside("download-info-movie:7", QStringLiteral("download-status-text"))->property("text").toString(),
            "Downloaded");
  save("buttons");
}

TEST_P(DownloadButtonViewTest, LiveChannelsAndDeclinedConversions) {
  load(oneOfEach());
  // No compact button for a live channel; the full one says why and asks nothing.
  QQuickItem* compactLive = findItem(window()->contentItem(), QStringLiteral("compact-live"));
  // Searched with findItem(), because the button must exist and be hidden. The zero width below
  // keeps it from leaving a gap in its row.
  ASSERT_NE(compactLive, nullptr);
  EXPECT_FALSE(compactLive->isVisible());
  EXPECT_EQ(compactLive->implicitWidth(), 0);
  EXPECT_EQ(item("download-live:1"), nullptr);
  ASSERT_NE(item("download-info-live:1"), nullptr);
  click(item("download-info-live:1"));
  // The refusal that request() returns has to come out of the scope's say signal, which the window
  // collects in notices.
  ASSERT_TRUE(waitFor([&] { return list("notices", window_.get()).size() == 1; }));
  EXPECT_EQ(list("notices", window_.get()), QStringList{"Live channels can't be downloaded."});

  QObject* conversion = window_->property("conversion").value<QObject*>();
  // MP4 chosen from the menu, the component question declined: nothing requested.
  click(item("download-info-format-movie:50"));
  ASSERT_TRUE(waitFor([&] { return item("download-format-mp4") != nullptr; }));
  click(item("download-format-mp4"));
  ASSERT_TRUE(waitFor([&] { return conversion->property("asked").toInt() == 1; }));
  // There is no event to wait for when nothing should happen, so a wrong request is given a moment
  // to show up.
  test::spin(50);
  // The one entry comes from the click on the live channel, which the scripted request() notes
  // before it refuses. The declined MP4 choice has added none.
  EXPECT_EQ(list("requests"), QStringList{"http://127.0.0.1:9/live/u/p/1.ts original"});

  // MP4 as the default format, declined: the title comes in the original.
  fake()->setProperty("format", QStringLiteral("mp4Compatible"));
  click(item("download-info-movie:50"));
  // Declining means something else here than above: MP4 was only the default and not picked for
  // this title, so the download goes ahead in the original format.
  ASSERT_TRUE(waitFor([&] { return conversion->property("asked").toInt() == 2; }));
  ASSERT_TRUE(waitFor([&] { return list("requests").size() == 2; }));
  EXPECT_EQ(list("requests").at(1), "http://127.0.0.1:9/movie/u/p/50.mp4 original");

  // Original chosen from the menu: no question at all.
  click(item("download-info-format-movie:50"));
  ASSERT_TRUE(waitFor([&] { return item("download-format-original") != nullptr; }));
  click(item("download-format-original"));
  ASSERT_TRUE(waitFor([&] { return list("requests").size() == 3; }));
  EXPECT_EQ(list("requests").at(2), "http://127.0.0.1:9/movie/u/p/50.mp4 original");
  // Still the two questions from before; the explicit original has added none.
  EXPECT_EQ(conversion->property("asked").toInt(), 2);
}

// One English layout is enough, since the expected menu texts and notices are written in English.
INSTANTIATE_TEST_SUITE_P(English, DownloadButtonViewTest, ::testing::Values(Layout{"en-US", 900}),
                         [](const auto&) { return std::string("Wide"); });

class DownloadsDialogViewTest : public DownloadViewsTest {
 protected:
  // Guards the checks with written-out English texts; the others run in every layout.
  bool english() const { return GetParam().language[0] == 'e'; }
  // Needs load() first. The visible title is the sign that the dialog is open, and the short wait
  // lets it settle before items are clicked.
  void open() {
    QObject* dialog = window_->property("dialog").value<QObject*>();
    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(waitFor([&] { return item("downloads-title") != nullptr; }));
    test::spin(100);
  }
};

TEST_P(DownloadsDialogViewTest, RowsPerStatus) {
  // The narrow window is also lower, so some rows may lie outside the visible part of the list;
  // the loop below allows for that.
  load(oneOfEach(), GetParam().width > 500 ? 900 : 760);
  open();
  EXPECT_EQ(item("downloads-empty"), nullptr);
  ASSERT_NE(item("download-row-src|movie:1"), nullptr);
  // Which buttons each row has.
  const struct {
    // The record id is added to each prefix, so "download-pause-" becomes
    // "download-pause-src|movie:2".
    const char* id;
    const char* present;
    const char* absent;
  } rows[] = {
      {"1", "download-remove-", "download-folder-"},
      {"2", "download-pause-", "download-folder-"},
      {"5", "download-skip-conversion-", "download-folder-"},
      {"6", "download-folder-", "download-skip-conversion-"},
  };
  for (const auto& row : rows) {
    const QString id = QStringLiteral("src|movie:") + row.id;
    if (!item(QStringLiteral("download-row-") + id)) continue;  // scrolled out on a short window
    EXPECT_NE(item(QString::fromLatin1(row.present) + id), nullptr) << row.id;
    EXPECT_EQ(item(QString::fromLatin1(row.absent) + id), nullptr) << row.id;
  }
  // Bars: moving while queued, empty while interrupted without a total.
  EXPECT_TRUE(item("download-bar-src|movie:1")->property("indeterminate").toBool());
  EXPECT_FALSE(item("download-bar-src|movie:3")->property("indeterminate").toBool());
  // Film 3 has 700 bytes but no total, so there is no fraction to show and the bar stays at zero.
  EXPECT_EQ(item("download-bar-src|movie:3")->property("value").toDouble(), 0.0);
  // 1 MB of 3 MB. The bar takes the exact fraction, not the whole 33 percent of the label, hence
  // the tolerance.
  EXPECT_NEAR(item("download-bar-src|movie:2")->property("value").toDouble(), 1.0 / 3, 1e-9);
  // A third done: the accent fill runs from the start edge, the right one in
  // Arabic, on a track that does not look filled.
  EXPECT_EQ(test::filledEndOf(*window(), *item("download-bar-src|movie:2")), english() ? -1 : 1);
  if (english()) {
    EXPECT_EQ(item("download-status-src|movie:2")->property("text").toString(), "Downloading 33% · 1.0 MB of 3.0 MB");
    EXPECT_EQ(item("download-failure-src|movie:4")->property("text").toString(),
              "The server rejected the download (error 403).");
  }
  // Removing asks nothing.
  click(item("download-remove-src|movie:1"));
  ASSERT_TRUE(waitFor([&] { return list("performed").size() == 1; }));
  // The remove button of a queued row sends "cancel", the one action that a queued record has;
  // "delete" belongs to records that are no longer waiting.
  EXPECT_EQ(list("performed"), QStringList{"src|movie:1 cancel"});
  save("dialog");
}

// Runs through the dialog's settings in one go, with no records. The steps build on each other:
// the refused folder must leave the old one in force for the reopened dialog, and the component
// has to be removed before choosing MP4 can raise the question again.
TEST_P(DownloadsDialogViewTest, EmptyListFolderRefusalAndComponentRemoval) {
  load({});
  fake()->setProperty("engineInstalled", true);
  fake()->setProperty("format", QStringLiteral("mp4Compatible"));
  open();
  ASSERT_NE(item("downloads-empty"), nullptr);
  // The empty text takes the place of the list, so the two are never expected together.
  EXPECT_EQ(item("downloads-list"), nullptr);
  // Compared with the message catalogue and not a written text, so the check holds in Arabic as
  // well.
  EXPECT_EQ(item("downloads-empty")->property("text").toString(), l10n_->messages()->property("downloadsEmpty"));
  EXPECT_NE(item("format-mp4-radio"), nullptr);
  save("empty");

  // The folder field: a refused folder keeps editing and says so.
  click(item("downloads-folder-change"));
  ASSERT_TRUE(waitFor([&] { return item("downloads-folder-field") != nullptr; }));
  EXPECT_EQ(item("downloads-folder-field")->property("text").toString(), "/home/u/Downloads");
  item("downloads-folder-field")->setProperty("text", QStringLiteral("/root/locked"));
  // folderWritable is still false, so the scripted setFolder() returns false and leaves the folder
  // as it was.
  click(item("downloads-folder-save"));
  ASSERT_TRUE(waitFor([&] { return item("downloads-folder-field-error") != nullptr; }));
  EXPECT_EQ(item("downloads-folder-field-error")->property("text").toString(),
            l10n_->messages()->property("downloadsFolderInvalid").toString());
  if (english()) {
    EXPECT_EQ(item("downloads-folder-field-error")->property("text").toString(), "Can't write to that folder.");
  }
  save("folder-refused");
  // Closed and opened again: the field starts from the folder in force, not
  // from the refused text.
  escape();
  // Opening again before the dialog has closed would let the wait in open() succeed on the old
  // title.
  ASSERT_TRUE(waitFor([&] { return item("downloads-title") == nullptr; }));
  open();
  click(item("downloads-folder-change"));
  ASSERT_TRUE(waitFor([&] { return item("downloads-folder-field") != nullptr; }));
  EXPECT_EQ(item("downloads-folder-field")->property("text").toString(), "/home/u/Downloads");
  EXPECT_EQ(item("downloads-folder-field-error"), nullptr);
  // An emptied field: the default folder, editing ends.
  fake()->setProperty("folderWritable", true);
  // An empty text is not refused: the controller turns it into its default folder.
  item("downloads-folder-field")->setProperty("text", QString());
  click(item("downloads-folder-save"));
  // The plain folder label is back in place of the field, which shows that editing has ended.
  ASSERT_TRUE(waitFor([&] { return item("downloads-folder") != nullptr; }));
  // Only the end is compared, which leaves the dialog free to put other text before the path.
  EXPECT_TRUE(item("downloads-folder")->property("text").toString().endsWith("/default/downloads"));
  EXPECT_EQ(item("downloads-folder-field-error"), nullptr);

  // Removing the component puts the original format back.
  click(item("engine-remove"));
  // The button goes away once removeEngine() has cleared engineInstalled, so this also waits for
  // the format to be reset.
  ASSERT_TRUE(waitFor([&] { return item("engine-remove") == nullptr; }));
  EXPECT_EQ(fake()->property("format").toString(), "original");
  // Choosing MP4 while the component is missing and declining keeps the original.
  click(item("format-mp4"));
  test::spin(50);
  // The first question in this test: the counter starts at zero with each loaded window, and
  // removing the component asks nothing.
  EXPECT_EQ(window_->property("conversion").value<QObject*>()->property("asked").toInt(), 1);
  EXPECT_EQ(fake()->property("format").toString(), "original");
}

// Both languages at both widths, so that mirroring and the narrow arrangement are also tested
// together.
INSTANTIATE_TEST_SUITE_P(Layouts, DownloadsDialogViewTest,
                         ::testing::Values(Layout{"en-US", 900}, Layout{"en-US", 380}, Layout{"ar", 900},
                                           Layout{"ar", 380}),
                         [](const auto& test) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ within the suite, so "en-US" with 380 becomes "EnglishNarrow".
                           return std::string(test.param.language[0] == 'a' ? "Arabic" : "English") +
                                  (test.param.width > 500 ? "Wide" : "Narrow");
                         });

}  // namespace
}  // namespace tavero
