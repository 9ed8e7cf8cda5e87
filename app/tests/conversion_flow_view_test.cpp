// The conversion flow's dialogs as the user meets them: the real QML over a
// component with scripted operations, in English and Arabic, wide and narrow.
// Pictures are kept under gui-artifacts/.
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <string>
#include <vector>

#include "app/conversion_component.h"
#include "l10n/l10n.h"
#include "store/key_value_store.h"
#include "support/fake_engine_operations.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"

namespace tavero {
namespace {

using test::findItem;

using test::waitFor;

// Runs each dialog scenario once per language and width. SetUp loads a small QML window whose
// ensure() starts the flow and collects its outcome in two arrays, answers for the ready flag and
// notices for spoken messages; the tests poll these and the named items instead of listening to
// signals. FakeEngine is set up before ensure() is called, since it decides how the fetch and the
// install go. Input is sent straight to the window as Qt events, so what is clicked or typed
// passes through the real popups and focus handling.
struct Layout {
  const char* language;
  int width;
};

class ConversionFlowViewTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    // Copied into a std::string because the lambda below keeps it and serves it as the preferred
    // language list whenever L10n asks.
    const std::string language = GetParam().language;
    l10n_ = std::make_unique<L10n>(l10nStore_, [language] { return std::vector<std::string>{language}; });
    // Set before any QML is created: the window binds its mirroring to L10n.rightToLeft.
    L10n::setInstance(l10n_.get());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    // QImage::save does not create folders, so save() would fail without this.
    QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
    QQmlComponent maker(engine_.get());
    maker.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Tavero
        ApplicationWindow {
            id: window
            height: 560
            visible: true
            color: "#0b0d17"
            LayoutMirroring.enabled: L10n.rightToLeft
            LayoutMirroring.childrenInherit: true
            property ConversionComponent component: null
            property var answers: []
            property var notices: []
            property alias dialogs: dialogs
            Item { id: view }
            ConversionFlowDialogs {
                id: dialogs
                onSay: function (text) { window.notices = window.notices.concat([text]) }
            }
            function ensure() {
                dialogs.ensureConversionReady(view, window.component, function (ready) {
                    window.answers = window.answers.concat([ready])
                })
            }
        })",
                  QUrl(QStringLiteral("qrc:/tavero-test/ConversionFlowView.qml")));
    // Handed over at creation, so the bindings start with the real component and the layout begins
    // at the tested width instead of being resized later.
    QVariantMap initial{{QStringLiteral("component"), QVariant::fromValue(static_cast<QObject*>(&component_))},
                        {QStringLiteral("width"), GetParam().width}};
    // A QML error gives null here, and the assertion then prints errorString() and keeps the test
    // body from running.
    window_.reset(maker.createWithInitialProperties(initial));
    ASSERT_NE(window_, nullptr) << maker.errorString().toStdString();
    window()->show();
    ASSERT_TRUE(waitFor([&] { return window()->isExposed(); }));
  }

  // The order matters: QML objects go before their engine, and the global L10n pointer is cleared
  // last, while l10n_ is still alive, so that no binding reads a missing instance.
  void TearDown() override {
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  QQuickWindow* window() const { return static_cast<QQuickWindow*>(window_.get()); }
  QQuickItem* item(const char* name) const { return findItem(window()->contentItem(), QString::fromLatin1(name)); }
  // An item that does not exist yet counts as not shown, so this can be polled before a dialog has
  // been built.
  bool shown(const char* name) const {
    QQuickItem* found = item(name);
    return found != nullptr && found->isVisible();
  }
  QVariantList answers() const { return window_->property("answers").toList(); }
  QVariantList notices() const { return window_->property("notices").toList(); }

  // Presses and releases at the item's centre, in scene coordinates. The assertion leaves only
  // this helper, so a missing item is reported but the calling test goes on.
  void click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, window()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &press);
    // The buttons argument is the state after the event: still held on the press, none on the
    // release.
    QMouseEvent release(QEvent::MouseButtonRelease, at, window()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &release);
  }

  // Waits a little so that opening animations can settle. Language and width are part of the name,
  // for instance conversion-flow-ask-ar-360.png, so the layouts do not overwrite one another.
  void save(const std::string& what) {
    test::spin(150);
    const std::string file =
        "conversion-flow-" + what + "-" + GetParam().language + "-" + std::to_string(GetParam().width) + ".png";
    EXPECT_TRUE(window()->grabWindow().save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/") + QString::fromStdString(file)));
  }

  // Declaration order is used here: component_ is built from fake_, and window_ comes last so that
  // it is destroyed first even if TearDown changes.
  test::FakeEngine fake_;
  ConversionComponent component_{fake_.operations()};
  MemoryStore l10nStore_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QObject> window_;
};

TEST_P(ConversionFlowViewTest, AskThenInstallThenCancel) {
  fake_.installWaitsForCancel = true;
  QMetaObject::invokeMethod(window_.get(), "ensure");
  ASSERT_TRUE(waitFor([&] { return shown("engine-ask-yes"); }));
  EXPECT_TRUE(shown("engine-ask-cancel"));
  // The size is expected in the same Latin digits and unit in both languages.
  EXPECT_TRUE(item("engine-ask-text")->property("text").toString().contains(QStringLiteral("1.5 MB")));
  // Focus is waited for separately, as it may arrive after the button becomes visible.
  ASSERT_TRUE(waitFor([&] { return item("engine-ask-yes")->hasActiveFocus(); }));
  save("ask");

  click(item("engine-ask-yes"));
  ASSERT_TRUE(waitFor([&] { return shown("engine-installing-cancel"); }));
  EXPECT_FALSE(shown("engine-ask-yes"));
  // The scripted install stops at half way until it is cancelled.
  ASSERT_TRUE(waitFor([&] { return component_.progress() >= 0.5; }));
  // The label is polled too, because the text may follow the component's progress later than the
  // value itself.
  ASSERT_TRUE(waitFor(
      [&] { return item("engine-installing-text")->property("text").toString().contains(QStringLiteral("50")); }));
  EXPECT_DOUBLE_EQ(item("engine-installing-bar")->property("value").toDouble(), 0.5);
  // Filled in the accent colour from the start edge: the right one in Arabic.
  test::spin(100);
  // The helper gives -1 for a left fill and 1 for a right one; "ar" is the only tested language
  // beginning with 'a'.
  EXPECT_EQ(test::filledEndOf(*window(), *item("engine-installing-bar")), GetParam().language[0] == 'a' ? 1 : -1);
  save("installing");

  // Tapping outside does not close the progress dialog; Cancel ends it.
  const QPointF corner(5, 5);
  // A press alone is enough, since a popup that closes on an outside press would react to it; the
  // spin gives it time to do so.
  QMouseEvent press(QEvent::MouseButtonPress, corner, window()->mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(window(), &press);
  test::spin(100);
  EXPECT_TRUE(shown("engine-installing-cancel"));
  click(item("engine-installing-cancel"));
  // Cancelling must answer exactly once, with false, and without a notice: the user asked for it,
  // so there is nothing to report.
  ASSERT_TRUE(waitFor([&] { return answers().size() == 1; }));
  EXPECT_FALSE(answers().at(0).toBool());
  EXPECT_TRUE(notices().isEmpty());
  ASSERT_TRUE(waitFor([&] { return !shown("engine-installing-cancel"); }));
}

TEST_P(ConversionFlowViewTest, EscapeOnTheQuestionAnswersNo) {
  QMetaObject::invokeMethod(window_.get(), "ensure");
  // Without focus inside the dialog the Escape key might not reach it, as the window passes keys
  // to the focused item.
  ASSERT_TRUE(waitFor([&] { return shown("engine-ask-yes") && item("engine-ask-yes")->hasActiveFocus(); }));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(window(), &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(window(), &release);
  ASSERT_TRUE(waitFor([&] { return answers().size() == 1; }));
  EXPECT_FALSE(answers().at(0).toBool());
  // Answering no must never have started an install.
  EXPECT_EQ(fake_.installs, 0);
}

TEST_P(ConversionFlowViewTest, FailedFetchSaysSoInTheViewLanguage) {
  // The fetch fails before there is anything to ask, so the flow ends with false and one notice,
  // and the question never opens.
  fake_.fetchProblem = EngineProblem::notPublished;
  QMetaObject::invokeMethod(window_.get(), "ensure");
  ASSERT_TRUE(waitFor([&] { return answers().size() == 1; }));
  ASSERT_EQ(notices().size(), 1);
  EXPECT_EQ(notices().at(0).toString(), l10n_->messages()->property("downloadEngineNotPublished").toString());
  // A missing message key would make both sides of the comparison above empty and equal; this
  // catches that.
  EXPECT_FALSE(notices().at(0).toString().isEmpty());
  EXPECT_FALSE(shown("engine-ask-yes"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConversionFlowViewTest,
                         ::testing::Values(Layout{"en-US", 900}, Layout{"en-US", 360}, Layout{"ar", 900},
                                           Layout{"ar", 360}),
                         [](const auto& test) {
                           // Test names may hold only letters, digits and underscores, so "en-US"
                           // cannot be used as it is. Layout{"ar", 360} becomes ArabicNarrow.
                           return std::string(test.param.language[0] == 'a' ? "Arabic" : "English") +
                                  (test.param.width > 500 ? "Wide" : "Narrow");
                         });

}  // namespace
}  // namespace tavero
