// The PIN dialog as the user meets it: the real view in a window, driven by
// keys and clicks, over a real ParentalController. The pictures of the empty
// dialog and of a refused PIN are kept under gui-artifacts/.
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/parental_controller.h"
#include "l10n/l10n.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"
#include "util/clock.h"
#include "widgets/pin_dialog.h"

namespace tavero {
namespace {

using test::findItem;

using test::waitFor;

using namespace std::chrono_literals;

// Fixture that owns the translations, the QML engine and the window. A test builds its own
// controller over `store`, passes it to show() and then drives the dialog through the helpers,
// which need that window.
class PinDialogViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language list is fixed to en-US, so the sentences compared below do not depend on the
    // machine's settings. The translations get a store of their own, apart from the parental data.
    l10n_ = std::make_unique<L10n>(l10nStore_, [] { return std::vector<std::string>{"en-US"}; });
    L10n::setInstance(l10n_.get());
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    // Saving an image does not create missing directories.
    QDir().mkpath(QStringLiteral(TAVERO_TEST_ARTIFACTS));
  }

  void TearDown() override {
    // The window's objects live in the engine, so they go first. The global L10n pointer is
    // cleared last, while `l10n_` still exists; the fixture's destructor frees it later.
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  // A window holding one PinDialog over `parental`; ask(message) records
  // each answer in `answers`.
  void show(ParentalController* parental) {
    QQmlComponent component(engine_.get());
    // The root window exposes the dialog through an alias, and ask() appends each answer by
    // assigning a new array, so the answers stay in the order in which they came.
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Tavero
        ApplicationWindow {
            id: window
            width: 720
            height: 520
            visible: true
            color: "#0b0d17"
            property ParentalController parental: null
            property alias dialog: dialog
            property var answers: []
            PinDialog { id: dialog; parental: window.parental }
            function ask(message) {
                dialog.ask(message, function (accepted) { window.answers = window.answers.concat([accepted]) })
            }
        })",
                      QUrl(QStringLiteral("qrc:/tavero-test/PinDialogView.qml")));
    // Passed as an initial property, the controller is in place before creation completes, so the
    // dialog does not start out with a null one.
    QVariantMap initial{{QStringLiteral("parental"), QVariant::fromValue(static_cast<QObject*>(parental))}};
    window_.reset(component.createWithInitialProperties(initial));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    window()->show();
    // Focus and window grabs need a window that is on screen, so the tests start only once it is
    // exposed.
    ASSERT_TRUE(waitFor([&] { return window()->isExposed(); }));
    // A popup is not a QQuickItem, so the dialog is held as a plain QObject and read through its
    // properties.
    dialog_ = window_->property("dialog").value<QObject*>();
    ASSERT_NE(dialog_, nullptr);
  }

  // The cast holds because the root of the QML above is an ApplicationWindow, which is a
  // QQuickWindow.
  QQuickWindow* window() const { return static_cast<QQuickWindow*>(window_.get()); }

  void ask(const QString& message) {
    // Untyped parameters of a QML function are QVariants to the meta-object system, so the message
    // has to be passed as one or the call finds no match.
    QMetaObject::invokeMethod(window_.get(), "ask", Q_ARG(QVariant, message));
    QCoreApplication::processEvents();
  }

  std::vector<bool> answers() const {
    std::vector<bool> out;
    for (const QVariant& v : window_->property("answers").toList()) out.push_back(v.toBool());
    return out;
  }

  bool dialogVisible() const { return dialog_->property("visible").toBool(); }

  // Popups live in the window's overlay, under the root item.
  QQuickItem* item(const char* name) const { return findItem(window()->contentItem(), QString::fromLatin1(name)); }

  // sendEvent delivers on the spot and the window hands the key to the item with focus, so the
  // field has already changed when this returns. The field must therefore have focus first.
  void key(int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window(), &release);
  }

  void type(const QString& text) {
    // Maps '7' to Key_0 + 7 and 'a' to Key_A + 0. Only digits and ASCII letters give meaningful
    // key codes here.
    for (QChar c : text) key(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A + (c.toUpper().unicode() - 'A'), c);
  }

  void click(QQuickItem* target) {
    ASSERT_NE(target, nullptr);
    // The centre of the item in scene coordinates, which are also the window's own, so the window
    // finds the target by position as with a real click.
    const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, window()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &press);
    // The button state on release is the one after it, hence NoButton here and LeftButton on the
    // press.
    QMouseEvent release(QEvent::MouseButtonRelease, at, window()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window(), &release);
  }

  QString fieldText() const { return item("pin-field")->property("text").toString(); }

  void enable(ParentalController& parental, const QString& pin) {
    bool done = false;
    parental.enable(pin, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }

  // Wrong PINs counted so far, as stored.
  int failuresCounted() const {
    const auto text = store.getString(kParentalThrottleKey);
    // Nothing stored means that no failure has been counted yet.
    return text ? PinThrottle::fromJson(nlohmann::ordered_json::parse(*text)).failures : 0;
  }

  void save(const char* file) {
    // Lets pending changes reach the items before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window()->grabWindow().save(QStringLiteral(TAVERO_TEST_ARTIFACTS "/") + QLatin1String(file)));
  }

  // Members are destroyed in reverse order, so each store outlives what was built over it, and the
  // engine would outlive the window even without TearDown.
  SystemTime now{std::chrono::milliseconds(1'714'564'800'000)};
  ScopedAppClock clock{[this] { return now; }};
  MemoryStore l10nStore_;
  MemoryStore store;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QObject> window_;
  // Borrowed: the dialog belongs to the window and goes with it.
  QObject* dialog_ = nullptr;
};

TEST_F(PinDialogViewTest, WrongPinShowsTheReasonAndTheRightPinUnlocks) {
  ParentalController parental(store);
  enable(parental, QStringLiteral("2580"));
  show(&parental);
  ask(QStringLiteral("This content is for adults. Enter your PIN to view it."));
  ASSERT_TRUE(waitFor([&] { return dialogVisible(); }));
  // The null check comes first because this runs repeatedly while the dialog opens, perhaps before
  // the field can be found.
  ASSERT_TRUE(waitFor([&] { return item("pin-field") != nullptr && item("pin-field")->hasActiveFocus(); }));
  EXPECT_EQ(item("reader-dialog-title")->property("text").toString(), QStringLiteral("Adult content"));
  EXPECT_EQ(item("pin-message")->property("text").toString(),
            QStringLiteral("This content is for adults. Enter your PIN to view it."));
  EXPECT_FALSE(item("pin-error")->isVisible());
  EXPECT_TRUE(item("pin-submit")->isEnabled());
  save("pin-dialog-empty.png");

  // A wrong PIN, sent with Enter: the field empties, keeps the focus and the
  // reason shows under it.
  type(QStringLiteral("1111"));
  EXPECT_EQ(fieldText(), QStringLiteral("1111"));
  save("pin-dialog-typed.png");
  key(Qt::Key_Return, QStringLiteral("\r"));
  ASSERT_TRUE(waitFor([&] { return item("pin-error")->isVisible(); }));
  EXPECT_EQ(item("pin-error")->property("text").toString(),
            QStringLiteral("Wrong PIN. 4 attempts left before you have to wait."));
  EXPECT_EQ(fieldText(), QString());
  EXPECT_TRUE(item("pin-field")->hasActiveFocus());
  EXPECT_TRUE(dialogVisible());
  EXPECT_TRUE(answers().empty());
  save("pin-dialog-wrong.png");

  // The unlock button submits like Enter; the fifth wrong PIN starts the
  // 30 s lock-out, during which the right PIN is refused too.
  struct Row {
    QString pin;
    QString reason;
  };
  // The 1111 above was the first failure and left 4, so these go on with 3, 2 and 1. The last row
  // still reads 30 s because `now` has not moved since the lock-out began.
  const Row rows[] = {
      {QStringLiteral("2222"), QStringLiteral("Wrong PIN. 3 attempts left before you have to wait.")},
      {QStringLiteral("3333"), QStringLiteral("Wrong PIN. 2 attempts left before you have to wait.")},
      {QStringLiteral("4444"), QStringLiteral("Wrong PIN. 1 attempt left before you have to wait.")},
      {QStringLiteral("5555"), QStringLiteral("Too many attempts. Try again in 30 s.")},
      {QStringLiteral("2580"), QStringLiteral("Too many attempts. Try again in 30 s.")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pin.toStdString());
    type(r.pin);
    click(item("pin-submit"));
    // The check runs on a worker; until it answers the button is disabled.
    EXPECT_FALSE(item("pin-submit")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return item("pin-error")->property("text").toString() == r.reason; }))
        << item("pin-error")->property("text").toString().toStdString();
    // In the last row the reason equals the one already showing, so the wait above ends at once.
    // Only the enabled button then tells that this check has come back.
    ASSERT_TRUE(waitFor([&] { return item("pin-submit")->isEnabled(); }));
    EXPECT_EQ(fieldText(), QString());
  }
  save("pin-dialog-locked-out.png");
  EXPECT_TRUE(parental.locked());

  // Once the lock-out has passed the right PIN closes the dialog with true
  // and opens the unlock window.
  now += 30s;
  type(QStringLiteral("2580"));
  click(item("pin-submit"));
  ASSERT_TRUE(waitFor([&] { return !dialogVisible(); }));
  // One answer for the whole exchange: the six refusals before it reported nothing to the caller.
  EXPECT_EQ(answers(), std::vector<bool>{true});
  EXPECT_FALSE(parental.locked());
}

TEST_F(PinDialogViewTest, NoDialogWhenNothingIsLocked) {
  ParentalController off(store);
  show(&off);
  ask(QStringLiteral("off"));
  // Read without a wait: with nothing locked, the answer is there as soon as ask() returns.
  EXPECT_EQ(answers(), std::vector<bool>{true});
  EXPECT_FALSE(dialogVisible());

  // Unlocked: also answered at once.
  enable(off, QStringLiteral("1234"));
  std::optional<PinCheck> check;
  off.unlock(QStringLiteral("1234"), [&](const PinCheck& c) { check = c; });
  ASSERT_TRUE(waitFor([&] { return check.has_value(); }));
  ASSERT_TRUE(check->ok);
  ask(QStringLiteral("unlocked"));
  EXPECT_EQ(answers(), (std::vector<bool>{true, true}));
  EXPECT_FALSE(dialogVisible());
}

TEST_F(PinDialogViewTest, CancelEscapeAndANewerRequestAnswerFalseAndCountNothing) {
  ParentalController parental(store);
  enable(parental, QStringLiteral("2580"));
  show(&parental);

  ask(QStringLiteral("first"));
  ASSERT_TRUE(waitFor([&] { return dialogVisible(); }));
  // A half-typed entry is left behind on purpose, so that the empty field at the next opening
  // means something.
  type(QStringLiteral("99"));
  click(item("pin-cancel"));
  ASSERT_TRUE(waitFor([&] { return !dialogVisible(); }));
  EXPECT_EQ(answers(), std::vector<bool>{false});

  // The next opening starts with an empty field and no reason.
  ask(QStringLiteral("second"));
  ASSERT_TRUE(waitFor([&] { return dialogVisible(); }));
  EXPECT_EQ(fieldText(), QString());
  EXPECT_EQ(item("pin-message")->property("text").toString(), QStringLiteral("second"));
  ASSERT_TRUE(waitFor([&] { return item("pin-field")->hasActiveFocus(); }));
  key(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !dialogVisible(); }));
  EXPECT_EQ(answers(), (std::vector<bool>{false, false}));

  // A newer request replaces the open one, which answers false.
  ask(QStringLiteral("third"));
  ASSERT_TRUE(waitFor([&] { return dialogVisible(); }));
  ask(QStringLiteral("fourth"));
  // Four requests but three answers: "third" has been answered with false while "fourth" is still
  // open.
  EXPECT_EQ(answers(), (std::vector<bool>{false, false, false}));
  ASSERT_TRUE(waitFor([&] { return dialogVisible(); }));
  EXPECT_EQ(item("pin-message")->property("text").toString(), QStringLiteral("fourth"));

  // Blank Enter does nothing; none of the above counted a failure.
  key(Qt::Key_Return, QStringLiteral("\r"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(item("pin-error")->isVisible());
  // Read from the store, where a counted failure would show even if the dialog said nothing.
  EXPECT_EQ(failuresCounted(), 0);
  type(QStringLiteral("2580"));
  key(Qt::Key_Return, QStringLiteral("\r"));
  ASSERT_TRUE(waitFor([&] { return !dialogVisible(); }));
  EXPECT_EQ(answers(), (std::vector<bool>{false, false, false, true}));
}

TEST_F(PinDialogViewTest, TheFieldTakesDigitsOnlyAndAtMostEight) {
  ParentalController parental(store);
  enable(parental, QStringLiteral("2580"));
  show(&parental);
  ask(QStringLiteral("digits"));
  ASSERT_TRUE(waitFor([&] { return dialogVisible(); }));
  ASSERT_TRUE(waitFor([&] { return item("pin-field")->hasActiveFocus(); }));

  // The letter is dropped on its own; the 3 typed after it still arrives.
  type(QStringLiteral("12a3"));
  EXPECT_EQ(fieldText(), QStringLiteral("123"));
  // Six more digits after 123 would make nine, so 4 to 8 fit and the 9 is refused.
  type(QStringLiteral("456789"));
  EXPECT_EQ(fieldText(), QStringLiteral("12345678"));

  // A pasted text keeps its digits only.
  QQuickItem* field = item("pin-field");
  // Emptied first, because a full field would refuse the inserted digits.
  field->setProperty("text", QString());
  // insert() puts the whole text in with one edit, as a paste does, instead of key by key.
  QMetaObject::invokeMethod(field, "insert", Q_ARG(int, 0), Q_ARG(QString, QStringLiteral("pin: 12-34 56")));
  EXPECT_EQ(fieldText(), QStringLiteral("123456"));
  // What shows is obscured.
  EXPECT_EQ(field->property("displayText").toString(), QString(6, QChar(0x2022)));
}

}  // namespace
}  // namespace tavero
