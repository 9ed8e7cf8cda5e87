// The language as QML sees it: L10n and its picker model, live switching of
// bound texts, plain-text display of outside names, and the language dialog
// rendered in a window (the picture is kept under gui-artifacts/).

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "l10n/l10n.h"
#include "l10n/locale_resolution.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"
#include "test_message_tables.h"

namespace tavero {
namespace {

using test::findItem;

using test::waitFor;

class L10nQmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
  }

  void TearDown() override {
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  // An L10n over `store` on a device whose languages are `device`, using
  // the test tables (which add a few German texts), registered as QML's
  // singleton.
  std::unique_ptr<L10n> makeL10n(std::vector<std::string> device) {
    auto l10n = std::make_unique<L10n>(
        store_, [device] { return device; }, &testMessageTable);
    L10n::setInstance(l10n.get());
    return l10n;
  }

  std::unique_ptr<QObject> load(const QByteArray& qml) {
    QQmlComponent component(engine_.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/tavero-test/View.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    return object;
  }

  MemoryStore store_;
  std::unique_ptr<QQmlEngine> engine_;
};

TEST_F(L10nQmlTest, SwitchingLanguageUpdatesBoundTextsInPlace) {
  auto l10n = makeL10n({"en-US"});
  int languageSignals = 0;
  QObject::connect(l10n.get(), &L10n::languageChanged, [&] { ++languageSignals; });

  auto root = load(R"(
      import QtQuick
      import Tavero
      Item {
          property int built: 0
          property string count: L10n.m.homeChannelCount(3)
          property string found: L10n.m.homeLoadChannels(12500)
          Text {
              objectName: "label"
              text: L10n.m.homeNoSource
              Component.onCompleted: parent.built++
          }
      })");
  ASSERT_NE(root, nullptr);
  QObject* label = root->findChild<QObject*>(QStringLiteral("label"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("No playlist"));
  EXPECT_EQ(root->property("count").toString(), QStringLiteral("3 channels"));
  EXPECT_EQ(root->property("found").toString(), QStringLiteral("Channels found: 12,500"));

  l10n->choose(QStringLiteral("de"));
  EXPECT_EQ(store_.getString("app_language"), "de");
  EXPECT_EQ(currentAppLanguage(), AppLanguage::de);
  // The same item, built once, now shows German; methods with arguments
  // follow too, with German number patterns.
  EXPECT_EQ(root->findChild<QObject*>(QStringLiteral("label")), label);
  EXPECT_EQ(root->property("built").toInt(), 1);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("Keine Playlist"));
  EXPECT_EQ(root->property("count").toString(), QStringLiteral("3 Sender"));
  EXPECT_EQ(root->property("found").toString(), QStringLiteral("Gefundene Sender: 12.500"));
  EXPECT_EQ(languageSignals, 1);

  // Back to the device's language.
  l10n->choose(QString());
  EXPECT_EQ(store_.getString("app_language"), "system");
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("No playlist"));
  EXPECT_EQ(root->property("built").toInt(), 1);
  EXPECT_EQ(languageSignals, 2);
}

TEST_F(L10nQmlTest, OutsideNamesAreShownLiterally) {
  auto l10n = makeL10n({"en"});
  auto root = load(R"(
      import QtQuick
      import Tavero
      Item {
          PlainText { objectName: "plain"; text: L10n.m.accountRemoveTitle("<b>x</b>") }
          // What a plain Text would do with the same text: read the markup.
          Text { objectName: "rich"; text: L10n.m.accountRemoveTitle("<b>x</b>") }
      })");
  ASSERT_NE(root, nullptr);
  QObject* plain = root->findChild<QObject*>(QStringLiteral("plain"));
  QObject* rich = root->findChild<QObject*>(QStringLiteral("rich"));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ(plain->property("text").toString(), QStringLiteral("Remove “<b>x</b>”?"));
  EXPECT_EQ(plain->property("textFormat").toInt(), 0);  // Text.PlainText
  // The literal tags take room; the rich rendering shows a bold x only.
  EXPECT_GT(plain->property("implicitWidth").toReal(), rich->property("implicitWidth").toReal() + 20);
}

TEST_F(L10nQmlTest, PickerRowsFollowTheChoiceAndTheLanguage) {
  auto l10n = makeL10n({"ja-JP"});
  LanguagePickerModel* model = l10n->picker();
  const QHash<int, QByteArray> roles = model->roleNames();
  auto value = [&](int row, const char* role) { return model->data(model->index(row), roles.key(role)); };
  auto selectedKeys = [&] {
    QStringList keys;
    for (int row = 0; row < model->rowCount(); ++row) {
      if (value(row, "selected").toBool()) keys << value(row, "key").toString();
    }
    return keys;
  };

  QStringList keys;
  for (int row = 0; row < model->rowCount(); ++row) keys << value(row, "key").toString();
  EXPECT_EQ(keys,
            (QStringList{"language-system", "language-de", "language-en", "language-es", "language-fr", "language-it",
                         "language-nl", "language-pl", "language-pt", "language-tr", "language-ru", "language-ar"}));
  EXPECT_EQ(value(11, "title").toString(), QStringLiteral("العربية"));
  EXPECT_TRUE(value(11, "rightToLeft").toBool());
  EXPECT_FALSE(value(1, "rightToLeft").toBool());

  // A Japanese device: automatic is selected and names the fall-back, English.
  EXPECT_EQ(selectedKeys(), QStringList{"language-system"});
  EXPECT_EQ(value(0, "title").toString(), QStringLiteral("Automatic"));
  EXPECT_EQ(value(0, "subtitle").toString(), QStringLiteral("Your system language: English"));
  EXPECT_EQ(value(3, "subtitle").toString(), QString());

  int changes = 0;
  QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
  l10n->choose(QStringLiteral("es"));
  EXPECT_EQ(store_.getString("app_language"), "es");
  EXPECT_EQ(selectedKeys(), QStringList{"language-es"});
  EXPECT_EQ(l10n->choice(), QStringLiteral("es"));
  EXPECT_GE(changes, 1);

  // Unknown codes change nothing.
  l10n->choose(QStringLiteral("xx"));
  EXPECT_EQ(store_.getString("app_language"), "es");

  // German (test texts): the automatic entry's texts follow the language.
  l10n->choose(QStringLiteral("de"));
  EXPECT_EQ(value(0, "title").toString(), QStringLiteral("Automatisch"));
  EXPECT_EQ(value(0, "subtitle").toString(), QStringLiteral("Deine Systemsprache: English"));

  l10n->choose(QStringLiteral("system"));
  EXPECT_EQ(store_.getString("app_language"), "system");
  EXPECT_EQ(selectedKeys(), QStringList{"language-system"});
}

TEST_F(L10nQmlTest, StoredTagWithCountryMeansAutomatic) {
  store_.setString("app_language", "pt-BR");
  auto l10n = makeL10n({"fr-CA", "en-US"});
  EXPECT_EQ(l10n->choice(), QString());
  EXPECT_EQ(l10n->language(), QStringLiteral("fr"));
  EXPECT_EQ(l10n->systemLanguage(), QStringLiteral("fr"));
  EXPECT_TRUE(l10n->picker()->data(l10n->picker()->index(0), LanguagePickerModel::SelectedRole).toBool());
  // The value stays until the user chooses again.
  EXPECT_EQ(store_.getString("app_language"), "pt-BR");

  store_.setString("app_language", "ar");
  l10n->reloadChoice();
  EXPECT_EQ(l10n->language(), QStringLiteral("ar"));
  EXPECT_TRUE(l10n->rightToLeft());
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  l10n->choose(QStringLiteral("en"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

// Every Text item under `item`.
void collectTexts(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (item->inherits("QQuickText")) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

TEST_F(L10nQmlTest, LanguageDialogShowsThePickerAndClosesOnAChoice) {
  auto l10n = makeL10n({"en-US"});
  auto root = load(R"(
      import QtQuick
      import QtQuick.Controls
      import Tavero
      ApplicationWindow {
          width: 1280
          height: 720
          visible: true
          color: "#0f1115"
          property alias dialog: dialog
          LanguageDialog { id: dialog }
          Component.onCompleted: dialog.open()
      })");
  ASSERT_NE(root, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  QObject* dialog = root->property("dialog").value<QObject*>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
  // Grabbing renders a frame, so every item is laid out before it is measured.
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  const QImage image = window->grabWindow();
  ASSERT_FALSE(image.isNull());

  // At most 460 wide and 640 high, kept inside the window.
  const qreal width = dialog->property("width").toReal();
  const qreal height = dialog->property("height").toReal();
  EXPECT_LE(width, 460);
  EXPECT_GT(width, 300);
  EXPECT_LE(height, 640);
  EXPECT_GT(height, 200);

  // Twelve entries in order, one above the other; the check mark only on the
  // selected one.
  const QStringList keys = {"language-system", "language-de", "language-en", "language-es",
                            "language-fr",     "language-it", "language-nl", "language-pl",
                            "language-pt",     "language-tr", "language-ru", "language-ar"};
  qreal lastY = -1;
  for (const QString& key : keys) {
    SCOPED_TRACE(key.toStdString());
    auto* entry = findItem(window->contentItem(), key);
    ASSERT_NE(entry, nullptr);
    const qreal y = entry->mapToScene(QPointF(0, 0)).y();
    EXPECT_GT(y, lastY);
    lastY = y;
    auto* check = findItem(window->contentItem(), key + "-check");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->isVisible(), key == QStringLiteral("language-system"));
  }

  // Every text of the dialog is plain text.
  std::vector<QQuickItem*> texts;
  auto* popupItem = dialog->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(popupItem, nullptr);
  collectTexts(popupItem->parentItem(), texts);
  EXPECT_GE(texts.size(), 26u);
  for (QQuickItem* text : texts) {
    EXPECT_EQ(text->property("textFormat").toInt(), 0) << text->property("text").toString().toStdString();
  }

  // Keep a picture of the dialog for review.
  QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
  image.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/language-dialog-en.png"));
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u);

  // The list scrolls inside the dialog; its end holds Русский and العربية.
  QQuickItem* scroller = findItem(popupItem, QStringLiteral("language-dialog-scroller"));
  ASSERT_NE(scroller, nullptr);
  scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
  QCoreApplication::processEvents();
  window->grabWindow().save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/language-dialog-en-end.png"));

  // Choosing German (test texts) relabels the open dialog and closes it.
  auto* german = findItem(window->contentItem(), QStringLiteral("language-de"));
  ASSERT_NE(german, nullptr);
  QMetaObject::invokeMethod(german, "clicked");
  EXPECT_EQ(store_.getString("app_language"), "de");
  ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
  dialog->setProperty("visible", true);
  ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
  auto* germanCheck = findItem(window->contentItem(), QStringLiteral("language-de-check"));
  ASSERT_NE(germanCheck, nullptr);
  EXPECT_TRUE(germanCheck->isVisible());
  QImage germanImage = window->grabWindow();
  germanImage.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/language-dialog-de.png"));
  EXPECT_NE(germanImage, image);
}

// What is wrong with the fit of each visible text under `root`: cut short
// (elided, or fewer lines than it needs), wider than its own box, or running
// past the sides of a clipping ancestor or of the window. Empty when all fit.
std::vector<std::string> unfittedTexts(QQuickItem* root, const QQuickWindow& window) {
  std::vector<QQuickItem*> texts;
  collectTexts(root, texts);
  std::vector<std::string> problems;
  for (QQuickItem* text : texts) {
    const QString content = text->property("text").toString();
    if (!text->isVisible() || text->opacity() <= 0 || content.trimmed().isEmpty()) continue;
    const std::string what = "\"" + content.toStdString() + "\"";
    if (text->property("truncated").toBool()) problems.push_back(what + " is cut short");
    const qreal contentWidth = text->property("contentWidth").toReal();
    if (contentWidth > text->width() + 1) {
      problems.push_back(what + " needs " + std::to_string(contentWidth) + " but has " + std::to_string(text->width()));
    }
    const qreal left = text->mapToScene(QPointF(0, 0)).x();
    const qreal right = left + std::min<qreal>(text->width(), contentWidth);
    if (left < -1 || right > window.width() + 1) problems.push_back(what + " runs out of the window");
    for (QQuickItem* a = text->parentItem(); a != nullptr; a = a->parentItem()) {
      if (!a->clip()) continue;
      const qreal aLeft = a->mapToScene(QPointF(0, 0)).x();
      if (left < aLeft - 1 || right > aLeft + a->width() + 1) {
        problems.push_back(what + " is clipped by " + a->metaObject()->className());
        break;
      }
    }
  }
  return problems;
}

// The translated texts, German the longest, fit the views that exist: the
// welcome screen with its form (both kinds of source), the add-source dialog
// and the language dialog. Pictures of the German views are kept for review.
TEST_F(L10nQmlTest, TranslatedTextsFitTheWelcomeScreenAndItsDialogs) {
  auto l10n = std::make_unique<L10n>(store_, [] { return std::vector<std::string>{"de-DE"}; });
  L10n::setInstance(l10n.get());
  auto root = load(R"(
      import QtQuick
      import QtQuick.Controls
      import Tavero
      ApplicationWindow {
          width: 1280
          height: 720
          visible: true
          color: "#0f1115"
          property alias add: add
          property alias language: language
          WelcomeScreen { anchors.fill: parent; controller: null }
          AddSourceDialog { id: add; controller: null }
          LanguageDialog { id: language }
      })");
  ASSERT_NE(root, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));

  // Grabbing renders a frame, so everything is laid out before it is measured.
  auto check = [&](const QString& picture) {
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    if (!picture.isEmpty()) image.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/") + picture);
    for (const std::string& problem : unfittedTexts(window->contentItem(), *window)) ADD_FAILURE() << problem;
  };
  auto openAndCheck = [&](const char* name, const QString& picture) {
    SCOPED_TRACE(name);
    auto* popup = root->property(name).value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
    check(picture);
    QMetaObject::invokeMethod(popup, "close");
    ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
  };

  std::size_t checkedTexts = 0;
  for (const char* code : {"de", "es", "fr", "it", "nl"}) {
    SCOPED_TRACE(code);
    l10n->choose(QString::fromLatin1(code));
    ASSERT_EQ(l10n->language(), QString::fromLatin1(code));
    const bool german = std::string(code) == "de";
    check(german ? QStringLiteral("welcome-de.png") : QString());
    // The form's other kind of source, Xtream Codes, has its own fields.
    auto* xtream = findItem(window->contentItem(), QStringLiteral("kind-xtream"));
    ASSERT_NE(xtream, nullptr);
    QMetaObject::invokeMethod(xtream, "clicked");
    check(german ? QStringLiteral("welcome-xtream-de.png") : QString());
    auto* m3u = findItem(window->contentItem(), QStringLiteral("kind-m3u"));
    ASSERT_NE(m3u, nullptr);
    QMetaObject::invokeMethod(m3u, "clicked");
    openAndCheck("add", german ? QStringLiteral("add-source-dialog-de.png") : QString());
    openAndCheck("language", german ? QStringLiteral("language-dialog-de-fit.png") : QString());
    std::vector<QQuickItem*> texts;
    collectTexts(window->contentItem(), texts);
    checkedTexts += texts.size();
  }
  EXPECT_GT(checkedTexts, 100u);
}

// Arabic mirrors the whole interface, dialogs included, and English puts it
// back, on the same live views: the welcome screen's two columns and its
// language button, and the language dialog's title row (in the overlay).
TEST_F(L10nQmlTest, ArabicMirrorsTheRootViewAndItsDialogs) {
  store_.setString("app_language", "ar");
  auto l10n = std::make_unique<L10n>(
      store_, [] { return std::vector<std::string>{"en-US"}; }, &builtinMessageTable);
  L10n::setInstance(l10n.get());
  ASSERT_TRUE(l10n->rightToLeft());
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);

  auto root = load(R"(
      import QtQuick
      import QtQuick.Controls
      import Tavero
      ApplicationWindow {
          width: 1280
          height: 720
          visible: true
          property alias addDialog: addDialog
          TaveroTvApp { anchors.fill: parent; shell: null; controller: null; library: null; parental: null; mediaInfo: null; forcedUpdate: null }
          AddSourceDialog { id: addDialog; controller: null }
      })");
  ASSERT_NE(root, nullptr);
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  QQuickItem* card = nullptr;
  ASSERT_TRUE(waitFor(
      [&] { return (card = findItem(window->contentItem(), QStringLiteral("welcome-setup-card"))) != nullptr; }));
  QQuickItem* languageButton = findItem(window->contentItem(), QStringLiteral("welcome-language"));
  ASSERT_NE(languageButton, nullptr);
  // The language dialog is made when the button first opens it.
  EXPECT_EQ(root->findChild<QObject*>(QStringLiteral("language-dialog")), nullptr);
  QObject* dialog = nullptr;

  const qreal middle = window->width() / 2.0;
  auto centreX = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, 0)).x(); };
  // Lays out and paints the current state, keeping the picture for review.
  auto settle = [&](const char* picture) {
    QCoreApplication::processEvents();
    const QImage image = window->grabWindow();
    QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
    image.save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/") + QLatin1String(picture) + QStringLiteral(".png"));
  };
  // The dialog's close button sits at the end of its title row.
  auto closeIsRightOfTitle = [&] {
    auto* close = findItem(window->contentItem(), QStringLiteral("language-dialog-close"));
    auto* picker = findItem(window->contentItem(), QStringLiteral("language-dialog-picker"));
    EXPECT_NE(close, nullptr);
    EXPECT_NE(picker, nullptr);
    if (close == nullptr || picker == nullptr) return false;
    return centreX(close) > centreX(picker);
  };

  settle("welcome-ar-test");
  // Right to left: the setup card on the left, the language button top left.
  EXPECT_LT(centreX(card), middle);
  EXPECT_LT(centreX(languageButton), middle);
  QMetaObject::invokeMethod(languageButton, "clicked");
  dialog = root->findChild<QObject*>(QStringLiteral("language-dialog"));
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
  settle("language-dialog-ar-test");
  EXPECT_FALSE(closeIsRightOfTitle());
  // The check mark of the selected entry sits at the line's end: the left.
  auto* check = findItem(window->contentItem(), QStringLiteral("language-ar-check"));
  auto* entry = findItem(window->contentItem(), QStringLiteral("language-ar"));
  ASSERT_NE(check, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_LT(centreX(check), centreX(entry));

  // The add-source dialog: the two kinds of source read from the right, in
  // the welcome screen's form and in the dialog alike.
  auto m3uIsLeftOfXtream = [&](QQuickItem* form) {
    auto* m3u = findItem(form, QStringLiteral("kind-m3u"));
    auto* xtream = findItem(form, QStringLiteral("kind-xtream"));
    EXPECT_NE(m3u, nullptr);
    EXPECT_NE(xtream, nullptr);
    if (m3u == nullptr || xtream == nullptr) return false;
    return centreX(m3u) < centreX(xtream);
  };
  QMetaObject::invokeMethod(dialog, "close");
  ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
  QObject* addDialog = root->property("addDialog").value<QObject*>();
  ASSERT_NE(addDialog, nullptr);
  QMetaObject::invokeMethod(addDialog, "open");
  ASSERT_TRUE(waitFor([&] { return addDialog->property("opened").toBool(); }));
  auto* addContent = addDialog->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(addContent, nullptr);
  settle("add-source-dialog-ar-test");
  EXPECT_FALSE(m3uIsLeftOfXtream(addContent));
  EXPECT_FALSE(m3uIsLeftOfXtream(card));

  // English: everything back, without rebuilding the views.
  l10n->choose(QStringLiteral("en"));
  settle("add-source-dialog-en-test");
  EXPECT_TRUE(m3uIsLeftOfXtream(addContent));
  EXPECT_TRUE(m3uIsLeftOfXtream(card));
  QMetaObject::invokeMethod(addDialog, "close");
  ASSERT_TRUE(waitFor([&] { return !addDialog->property("visible").toBool(); }));
  dialog->setProperty("visible", true);
  ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
  settle("language-dialog-en-test");
  EXPECT_TRUE(closeIsRightOfTitle());
  EXPECT_GT(centreX(findItem(window->contentItem(), QStringLiteral("language-en-check"))),
            centreX(findItem(window->contentItem(), QStringLiteral("language-en"))));
  EXPECT_GT(centreX(card), middle);
  EXPECT_GT(centreX(languageButton), middle);
}

}  // namespace
}  // namespace tavero
