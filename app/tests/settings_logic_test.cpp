// The settings dialog's decisions: which section shows, when the navigation
// is a list, which categories the PIN protects, the PIN forms' checks and
// controller calls (with a real ParentalController over a store that can
// refuse writes), the layout miniatures painted at a fixed loop position,
// the layout choice's answer when closed without a choice, and the licence
// entries against the libraries the real executable needs.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app_controller_object.h"
#include "device/motion_policy.h"
#include "l10n/l10n.h"
#include "l10n/localization_lookup.h"
#include "models/playlist.h"
#include "parental/parental_control.h"
#include "screens/license_catalog.h"
#include "screens/settings_logic.h"
#include "store/key_value_store.h"
#include "store/store_exception.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"
#include "util/clock.h"
#include "widgets/home_view_preview.h"
#include "widgets/pin_dialog.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

TEST(SettingsSections, ShownSectionFallsBackToTheFirstVisible) {
  using S = SettingsSection;
  const std::vector<S> all{S::account, S::playlists, S::playback, S::language, S::parental, S::about};
  EXPECT_EQ(visibleSettingsSections(true), all);
  EXPECT_EQ(visibleSettingsSections(false), std::vector<S>(all.begin() + 1, all.end()));

  struct Case {
    bool account;
    S selected;
    S shown;
  };
  const Case cases[] = {
      {false, S::account, S::playlists},  // the default opening without accounts
      {true, S::account, S::account},    {false, S::parental, S::parental},
      {true, S::about, S::about},        {false, S::playlists, S::playlists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.selected));
    EXPECT_EQ(shownSettingsSection(c.selected, visibleSettingsSections(c.account)), c.shown);
    EXPECT_EQ(SettingsLogic::shownSection(static_cast<int>(c.selected), c.account), static_cast<int>(c.shown));
  }
  // Numbers from QML outside the enum land on a visible section.
  EXPECT_EQ(SettingsLogic::shownSection(-3, false), static_cast<int>(S::playlists));
  EXPECT_EQ(SettingsLogic::shownSection(42, false), static_cast<int>(S::about));

  EXPECT_TRUE(settingsNavigationIsList(720));
  EXPECT_FALSE(settingsNavigationIsList(719));
  EXPECT_FALSE(settingsNavigationIsList(719.5));
}

Channel entry(std::string_view name, std::string_view url, std::string_view group) {
  Channel::Fields fields;
  fields.group = SharedText(group);
  return Channel(name, url, fields);
}

TEST(ProtectedCategories, AdultNamesOnceSortedByCodeUnit) {
  EXPECT_TRUE(protectedCategoryNames(nullptr).isEmpty());
  EXPECT_TRUE(SettingsLogic::detectedCategories(nullptr).isEmpty());

  ChannelList channels;
  channels.push_back(entry("One", "http://h/live/u/p/1.ts", "XXX"));
  channels.push_back(entry("Film", "http://h/movie/u/p/2.mp4", "XXX"));  // XXX again, as films
  channels.push_back(entry("Toon", "http://h/live/u/p/3.ts", "Adult Swim"));
  channels.push_back(entry("Two", "http://h/live/u/p/4.ts", "adultos"));
  channels.push_back(entry("Three", "http://h/live/u/p/5.ts", "+18"));
  channels.push_back(entry("Four", "http://h/movie/u/p/6.mp4", "XXX Movies"));
  channels.push_back(entry("News", "http://h/live/u/p/7.ts", "News"));
  channels.push_back(entry("Show S01E01", "http://h/series/u/p/8.mkv", "Adultos"));
  channels.push_back(entry("Five", "http://h/live/u/p/9.ts", "Essex Sport"));
  channels.push_back(Channel("No group", "http://h/live/u/p/10.ts"));
  const Playlist playlist(std::move(channels));

  // Upper case before lower case: "Adultos" < "XXX" < "adultos" in code units.
  const QStringList expected{QStringLiteral("+18"), QStringLiteral("Adultos"), QStringLiteral("XXX"),
                             QStringLiteral("XXX Movies"), QStringLiteral("adultos")};
  EXPECT_EQ(protectedCategoryNames(&playlist.catalog()), expected);
}

TEST(PinFormChecks, OrderOfTheChecks) {
  using P = PinFormProblem;
  using K = PinFormKind;
  struct Case {
    K kind;
    QStringList values;
    P problem;
  };
  const Case cases[] = {
      // Empty first, even before a mismatch.
      {K::create, {"", "1234"}, P::fillAll},
      {K::create, {"  ", "1234"}, P::fillAll},
      {K::create, {"1234"}, P::fillAll},
      // Mismatch before format, even when one value is too short.
      {K::create, {"123", "1234"}, P::mismatch},
      {K::create, {"123", "123"}, P::invalidFormat},
      {K::create, {"123456789", "123456789"}, P::invalidFormat},
      {K::create, {" 2580 ", "2580"}, P::none},
      {K::change, {"", "1234", "1234"}, P::fillAll},
      {K::change, {"1", "1234", "4321"}, P::newMismatch},
      {K::change, {"1", "12a4", "12a4"}, P::newInvalidFormat},
      // The current PIN's form is the controller's business.
      {K::change, {"1", "1234", "1234"}, P::none},
      {K::disable, {""}, P::fillAll},
      {K::disable, {"1"}, P::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.join(QLatin1Char('|')).toStdString());
    EXPECT_EQ(pinFormProblem(c.kind, c.values), c.problem);
  }
}

// A store that refuses writes while `refuse` is set, as a settings file that
// cannot be written does.
class RefusingStore final : public KeyValueStore {
 public:
  std::optional<std::string> getString(std::string_view key) const override { return inner.getString(key); }
  void setString(std::string_view key, std::string_view value) override {
    if (refuse) throw StoreException(StoreException::Kind::writeFailed, "refused");
    inner.setString(key, value);
  }
  void remove(std::string_view key) override {
    if (refuse) throw StoreException(StoreException::Kind::writeFailed, "refused");
    inner.remove(key);
  }
  bool refuse = false;

 private:
  MemoryStore inner;
};

class PinFormTest : public ::testing::Test {
 protected:
  // Submits and waits for the answer; true when the form succeeded.
  bool submit(PinForm& form, const QStringList& values) {
    bool succeeded = false;
    auto connection = QObject::connect(&form, &PinForm::succeeded, [&] { succeeded = true; });
    form.submit(values);
    waitFor([&] { return succeeded || !form.busy(); });
    QObject::disconnect(connection);
    return succeeded;
  }

  SystemTime now{std::chrono::milliseconds(1'714'564'800'000)};
  ScopedAppClock clock{[this] { return now; }};
  RefusingStore store;
  ParentalController parental{store};
};

TEST_F(PinFormTest, CreateChangeAndTurnOffThroughTheController) {
  PinForm create;
  create.setParental(&parental);
  create.setKind(PinFormKind::create);
  EXPECT_FALSE(submit(create, {"123", "123"}));
  EXPECT_EQ(create.errorText(), pinFormProblemText(PinFormProblem::invalidFormat));
  EXPECT_FALSE(parental.enabled());
  ASSERT_TRUE(submit(create, {"2580", "2580"}));
  EXPECT_TRUE(parental.enabled());
  // Creating a PIN opens no unlock window.
  EXPECT_TRUE(parental.locked());

  PinForm change;
  change.setParental(&parental);
  change.setKind(PinFormKind::change);
  // A wrong current PIN: the attempts left, then the lock-out.
  EXPECT_FALSE(submit(change, {"1111", "4444", "4444"}));
  EXPECT_EQ(change.errorText(), pinFailureMessage(PinCheck{false, 4, 0ms}));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(submit(change, {"1111", "4444", "4444"}));
  EXPECT_EQ(change.errorText(), pinFailureText(PinFailure{PinFailure::Kind::lockedOutSeconds, 30}));
  now += 31s;
  ASSERT_TRUE(submit(change, {"2580", "4444", "4444"}));

  PinForm off;
  off.setParental(&parental);
  off.setKind(PinFormKind::disable);
  EXPECT_FALSE(submit(off, {"2580"}));
  EXPECT_FALSE(off.errorText().isEmpty());
  EXPECT_TRUE(parental.enabled());
  ASSERT_TRUE(submit(off, {"4444"}));
  EXPECT_FALSE(parental.enabled());
}

TEST_F(PinFormTest, AStoreThatRefusesKeepsTheFormOpenWithItsNotice) {
  PinForm create;
  create.setParental(&parental);
  create.setKind(PinFormKind::create);
  ASSERT_TRUE(submit(create, {"2580", "2580"}));

  // Turning off cannot be kept by a store that refuses: the form says so
  // and stays open instead of closing as if it had worked.
  store.refuse = true;
  PinForm off;
  off.setParental(&parental);
  off.setKind(PinFormKind::disable);
  EXPECT_FALSE(submit(off, {"2580"}));
  EXPECT_FALSE(off.busy());
  EXPECT_EQ(off.errorText().toStdString(), std::string(currentL10n().settingsStoreNotSaved()));
  // Once the store writes again the same form goes through.
  store.refuse = false;
  EXPECT_TRUE(submit(off, {"2580"}));
  EXPECT_FALSE(parental.enabled());
  EXPECT_EQ(store.getString("parental_pin"), std::nullopt);
}

TEST(HomePreviewPainters, StillFrameAtPointThree) {
  const ClassicPreviewFrame f = classicPreviewFrame(kHomePreviewStillT);
  EXPECT_EQ(f.category, 0);
  EXPECT_EQ(f.channel, 2);
  EXPECT_NEAR(f.progress, 0.4, 1e-9);
  EXPECT_EQ(enhancedPreviewFocusCard(kHomePreviewStillT), 1);
  EXPECT_EQ(enhancedPreviewFocusCard(0), 0);
  EXPECT_EQ(enhancedPreviewFocusCard(0.99), 5);
  EXPECT_EQ(classicPreviewFrame(1.0).channel, 7);  // the loop's end is its last frame

  const QColor accent(0xFF, 0x5F, 0xC8);
  // A thin stroke is blended with what lies under it: `tolerance` allows it.
  auto isAccent = [&](const QImage& image, double x, double y, int tolerance = 12) {
    const QColor c = image.pixelColor(static_cast<int>(x), static_cast<int>(y));
    return std::abs(c.red() - accent.red()) < tolerance && std::abs(c.green() - accent.green()) < tolerance &&
           std::abs(c.blue() - accent.blue()) < tolerance;
  };
  const int W = 800;
  const int H = 500;

  QImage gallery(W, H, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&gallery);
    paintEnhancedPreview(p, QSizeF(W, H), kHomePreviewStillT);
  }
  // The focus ring's top edge runs 1 px above the first shelf's cards: above
  // card 1 (j = 1), not above card 0 or card 2.
  const double R = 0.07 * W;
  const double X = R + 0.03 * W;
  const double S = 0.12 * W;
  const double Yc = 0.53 * H + 0.045 * H;
  auto ringAbove = [&](int j) { return isAccent(gallery, X + j * S + 0.05 * W, Yc - 2); };
  EXPECT_FALSE(ringAbove(0));
  EXPECT_TRUE(ringAbove(1));
  EXPECT_FALSE(ringAbove(2));
  // The first rail icon is in the accent colour.
  EXPECT_TRUE(isAccent(gallery, 0.5 * R, 0.1 * H + 0.25 * R));

  QImage classic(W, H, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter p(&classic);
    paintClassicPreview(p, QSizeF(W, H), kHomePreviewStillT);
  }
  const double T = 0.12 * H;
  // Category 0's label bar is accent, category 1's is not.
  EXPECT_TRUE(isAccent(classic, 0.05 * W, T + 0.04 * H));
  EXPECT_FALSE(isAccent(classic, 0.05 * W, T + 0.105 * H + 0.04 * H));
  // Channel 2 carries the accent outline (its left edge), channel 1 not.
  const double L = 0.24 * W;
  const double E = 0.1 * H;
  EXPECT_TRUE(isAccent(classic, L, T + (E + 0.005 * H) * 2 + E / 2, 60));
  EXPECT_FALSE(isAccent(classic, L, T + (E + 0.005 * H) * 1 + E / 2, 60));
  // The progress bar is 40 % full: accent at 35 % of the track, not at 45 %.
  const double V = L + 0.33 * W + 0.02 * W;
  const double Wp = W - V - 0.02 * W;
  const double Hp = Wp * 9 / 16;
  const double trackY = T + Hp - 0.03 * H + 0.006 * H;
  EXPECT_TRUE(isAccent(classic, V + 0.05 * Wp + 0.9 * Wp * 0.35, trackY));
  EXPECT_FALSE(isAccent(classic, V + 0.05 * Wp + 0.9 * Wp * 0.45, trackY));

  // Degenerate areas paint nothing and do not fail.
  QImage tiny(4, 4, QImage::Format_ARGB32_Premultiplied);
  tiny.fill(Qt::black);
  {
    QPainter p(&tiny);
    paintEnhancedPreview(p, QSizeF(0, 0), 0.5);
    paintClassicPreview(p, QSizeF(-5, 10), std::nan(""));
  }
  EXPECT_EQ(tiny.pixelColor(1, 1), QColor(Qt::black));
}

class HomeViewQmlTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.addImportPath(QStringLiteral("qrc:/")); }
  std::unique_ptr<QObject> load(const QByteArray& qml) {
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/tavero-test/View.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    return object;
  }
  QQmlEngine engine;
};

TEST_F(HomeViewQmlTest, ClosedWithoutAChoiceAnswersTheGallery) {
  auto root = load(R"(
    import QtQuick
    import QtQuick.Controls
    import Tavero
    ApplicationWindow {
        width: 900; height: 700
        property var answers: []
        property alias dialog: choice
        HomeViewChoiceDialog { id: choice }
        function ask() { choice.ask(function (style) { answers.push(style) }) }
    }
  )");
  ASSERT_NE(root, nullptr);
  auto* dialog = root->property("dialog").value<QObject*>();
  ASSERT_NE(dialog, nullptr);
  QMetaObject::invokeMethod(root.get(), "ask");
  // Highlighting classic and closing without the button still answers the
  // gallery; confirming after highlighting classic answers classic.
  dialog->setProperty("highlighted", static_cast<int>(AppControllerObject::HomeView::Classic));
  QMetaObject::invokeMethod(dialog, "close");
  ASSERT_TRUE(waitFor([&] { return root->property("answers").toList().size() == 1; }));
  EXPECT_EQ(root->property("answers").toList()[0].toInt(), static_cast<int>(AppControllerObject::HomeView::Enhanced));

  QMetaObject::invokeMethod(root.get(), "ask");
  EXPECT_EQ(dialog->property("highlighted").toInt(), static_cast<int>(AppControllerObject::HomeView::Enhanced));
  dialog->setProperty("highlighted", static_cast<int>(AppControllerObject::HomeView::Classic));
  QMetaObject::invokeMethod(dialog, "answer",
                            Q_ARG(QVariant, QVariant(static_cast<int>(AppControllerObject::HomeView::Classic))));
  ASSERT_TRUE(waitFor([&] { return root->property("answers").toList().size() == 2; }));
  EXPECT_EQ(root->property("answers").toList()[1].toInt(), static_cast<int>(AppControllerObject::HomeView::Classic));
}

TEST_F(HomeViewQmlTest, PreviewsStandStillWhenTheDesktopAsksForNoAnimations) {
  // What the painter reads is the run's motion policy; the answer is kept
  // when a preview is made. The policy keeps the store, so it lives on.
  static MemoryStore store;
  MotionPolicy::initialize(
      [](const std::optional<std::string>&) {
        MotionInputs inputs;
        inputs.disableAnimations = true;
        return inputs;
      },
      store, "1.0");
  ASSERT_TRUE(homePreviewsStill());
  auto root = load(R"(
    import QtQuick
    import Tavero
    Item {
        width: 400; height: 250
        HomeViewPreview { objectName: "preview"; anchors.fill: parent; style: 1 }
    }
  )");
  ASSERT_NE(root, nullptr);
  auto* preview = root->findChild<QObject*>(QStringLiteral("preview"));
  ASSERT_NE(preview, nullptr);
  auto* painter = preview->findChild<HomeViewPainter*>();
  ASSERT_NE(painter, nullptr);
  test::spin(300);
  EXPECT_FALSE(preview->property("running").toBool());
  EXPECT_DOUBLE_EQ(painter->t(), kHomePreviewStillT);
  root.reset();

  // With animations allowed a new preview loops.
  MotionPolicy::initialize([](const std::optional<std::string>&) { return MotionInputs{}; }, store, "1.0");
  auto moving = load(R"(
    import QtQuick
    import Tavero
    Item {
        width: 400; height: 250
        HomeViewPreview { objectName: "preview"; anchors.fill: parent }
    }
  )");
  ASSERT_NE(moving, nullptr);
  auto* loop = moving->findChild<QObject*>(QStringLiteral("preview"));
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->property("running").toBool());
}

TEST(Licences, EveryLibraryTheExecutableNeedsHasAnEntry) {
  QProcess readelf;
  readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(TAVERO_EXECUTABLE)});
  ASSERT_TRUE(readelf.waitForFinished(30'000));
  const QString out = QString::fromUtf8(readelf.readAllStandardOutput());
  static const QRegularExpression kNeeded(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
  std::set<QString> needed;
  for (auto it = kNeeded.globalMatch(out); it.hasNext();) needed.insert(it.next().captured(1));
  ASSERT_GT(needed.size(), 3u) << out.toStdString();

  const LicenseCatalog catalog;
  std::map<QString, const LicenseEntry*> bySoname;
  for (const LicenseEntry& e : catalog.entries()) bySoname[e.soname] = &e;
  for (const QString& soname : needed) {
    SCOPED_TRACE(soname.toStdString());
    auto found = bySoname.find(soname);
    ASSERT_NE(found, bySoname.end());
    EXPECT_FALSE(found->second->licence.isEmpty());
    const int index = static_cast<int>(found->second - catalog.entries().data());
    EXPECT_GT(catalog.text(index).size(), 200);
  }
  // libmpv as Debian builds it is GPL-3+, and its page carries the GPL-3 text.
  auto mpv = std::find_if(catalog.entries().begin(), catalog.entries().end(),
                          [](const LicenseEntry& e) { return e.soname.startsWith(QLatin1String("libmpv.")); });
  ASSERT_NE(mpv, catalog.entries().end());
  EXPECT_EQ(mpv->licence, QStringLiteral("GPL-3+"));
  const QString mpvText = catalog.text(static_cast<int>(mpv - catalog.entries().begin()));
  EXPECT_TRUE(mpvText.contains(QStringLiteral("GNU GENERAL PUBLIC LICENSE")));
  EXPECT_TRUE(mpvText.contains(QStringLiteral("Version 3, 29 June 2007")));
  // The FFmpeg libraries it brings are listed with Debian's binary licence.
  auto codec = std::find_if(catalog.entries().begin(), catalog.entries().end(),
                            [](const LicenseEntry& e) { return e.soname.startsWith(QLatin1String("libavcodec.")); });
  ASSERT_NE(codec, catalog.entries().end());
  EXPECT_EQ(codec->licence, QStringLiteral("GPL-2+"));
}

// The licence list as the user reads it: every row shows its package in
// full, and the licence beside it stays inside the row, at the dialog's
// widest and on a narrow window. Long licence expressions (GLib's names
// eight licences) must not push the package off its row.
TEST(Licences, EveryRowShowsItsPackageBesideItsLicence) {
  MemoryStore l10nStore;
  L10n l10n(l10nStore, [] { return std::vector<std::string>{"en-US"}; });
  L10n::setInstance(&l10n);
  const std::size_t libraries = LicenseCatalog().entries().size();
  ASSERT_GT(libraries, 10u);
  for (const int width : {1280, 700, 480}) {
    SCOPED_TRACE(width);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // Tall enough for every row to be made at once.
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Tavero
        ApplicationWindow {
            height: 2200
            visible: true
            property alias dialog: licences
            LicensesDialog { id: licences }
        })",
                      QUrl(QStringLiteral("qrc:/tavero-test/LicencesView.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{QStringLiteral("width"), width}}));
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
    QMetaObject::invokeMethod(root->property("dialog").value<QObject*>(), "open");
    std::vector<QQuickItem*> rows;
    ASSERT_TRUE(waitFor([&] {
      rows.clear();
      test::findItemIf(window->contentItem(), [&](QQuickItem* item) {
        if (item->objectName().startsWith(QLatin1String("license-")) && item->objectName() != "license-text" &&
            item->isVisible() && item->width() > 0) {
          rows.push_back(item);
        }
        return false;
      });
      return rows.size() == libraries;
    })) << rows.size();
    test::spin(100);
    for (QQuickItem* row : rows) {
      SCOPED_TRACE(row->objectName().toStdString());
      auto* content = row->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(content, nullptr);
      ASSERT_GE(content->childItems().size(), 2);
      QQuickItem* package = content->childItems()[0];
      QQuickItem* licence = content->childItems()[1];
      const QRectF packageBox = package->mapRectToItem(row, QRectF(0, 0, package->width(), package->height()));
      const QRectF licenceBox = licence->mapRectToItem(row, QRectF(0, 0, licence->width(), licence->height()));
      EXPECT_FALSE(package->property("truncated").toBool()) << package->width();
      EXPECT_GE(packageBox.width(), package->implicitWidth() - 0.5);
      EXPECT_GT(licenceBox.width(), 0);
      EXPECT_LE(packageBox.right(), licenceBox.left() + 0.5);
      EXPECT_GE(licenceBox.left(), -0.5);
      EXPECT_LE(licenceBox.right(), row->width() + 0.5);
    }
    window->close();
  }
  L10n::setInstance(nullptr);
}

TEST(Licences, IndexLinesWithoutTheirFieldsAreSkipped) {
  const auto entries =
      parseLicenseIndex(QStringLiteral("libx.so.1\tlibx1\tMIT\tlibx1.txt\t\n"
                                       "broken line\n"
                                       "libz.so.1\tzlib1g\tZlib\tzlib1g.txt\tGPL-2,LGPL-2.1\n"
                                       "\tnone\tMIT\tnone.txt\t\n"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (LicenseEntry{"libx.so.1", "libx1", "MIT", "libx1.txt", {}}));
  EXPECT_EQ(entries[1].commonTexts, (QStringList{"GPL-2", "LGPL-2.1"}));
  EXPECT_EQ(LicenseCatalog(QStringLiteral("/nonexistent/")).entries().size(), 0u);
  EXPECT_TRUE(LicenseCatalog(QStringLiteral("/nonexistent/")).text(0).isEmpty());
}

}  // namespace
}  // namespace tavero
