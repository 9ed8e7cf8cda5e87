#include "tv/tv_keyboard_qt.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include "tv/spatial_focus.h"

namespace tavero::tv {

TvKeyboardQt::TvKeyboardQt(QQuickWindow* window, QQuickItem* root)
    : window_(window),
      root_(root),
      keyboard_(
          std::make_unique<TvKeyboard>(static_cast<TvKeyboardClock&>(*this), static_cast<TvKeyboardHost&>(*this))) {
  keyboard_->onFloatingChanged = [this](bool floating) { Q_EMIT floatingChanged(floating); };
  // The input method asks the focused object whether it takes input with a
  // query event sent straight to it; only an application filter sees it.
  QCoreApplication::instance()->installEventFilter(this);
}

bool TvKeyboardQt::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::InputMethodQuery || !silent_) return false;
  auto* query = static_cast<QInputMethodQueryEvent*>(event);
  if (!(query->queries() & Qt::ImEnabled) || !tv::isTextField(qobject_cast<QQuickItem*>(watched))) return false;
  // The field answers everything else itself; only its consent is withheld.
  watched->event(event);
  query->setValue(Qt::ImEnabled, false);
  return true;
}

TvKeyboardQt::~TvKeyboardQt() {
  keyboard_.reset();
  for (auto& [id, timer] : timers_) delete timer;
}

int TvKeyboardQt::start(int milliseconds, bool repeating, std::function<void()> callback) {
  const int id = nextTimer_++;
  auto* timer = new QTimer(this);
  timer->setSingleShot(!repeating);
  timer->setInterval(milliseconds);
  connect(timer, &QTimer::timeout, this, [this, id, repeating, callback = std::move(callback)] {
    if (!repeating) {
      auto found = timers_.find(id);
      if (found != timers_.end()) {
        found->second->deleteLater();
        timers_.erase(found);
      }
    }
    callback();
  });
  timers_[id] = timer;
  timer->start();
  return id;
}

void TvKeyboardQt::cancel(int id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  found->second->stop();
  found->second->deleteLater();
  timers_.erase(found);
}

void TvKeyboardQt::afterNextFrame(std::function<void()> callback) {
  if (!window_) {
    QTimer::singleShot(0, this, std::move(callback));
    return;
  }
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = connect(window_, &QQuickWindow::frameSwapped, this, [connection, callback = std::move(callback)] {
    QObject::disconnect(*connection);
    callback();
  });
  window_->update();
}

void TvKeyboardQt::queryVisible(std::function<void(std::optional<bool>)> answer) {
  // No handler for the host channel here; the platform's input method is
  // the host that knows whether its keyboard is up. It says "shown" only
  // for a keyboard it really shows (an input panel); without one it reports
  // nothing rather than "hidden", so a platform with no on-screen keyboard
  // at all never counts as a keyboard closed by the user. A shown keyboard
  // that reserves no space floats over the page, which then lifts.
  const QInputMethod* input = QGuiApplication::inputMethod();
  if (input != nullptr && input->isVisible()) {
    answer(true);
  } else {
    answer(std::nullopt);
  }
}

bool TvKeyboardQt::bottomInset() const {
  // Qt never shrinks a window for an input panel: a shown keyboard whose
  // rectangle (window coordinates) overlaps the window covers the page and
  // floats over it. Only a keyboard that lies wholly outside the window, one
  // the platform made room for, counts as an inset.
  const QInputMethod* input = QGuiApplication::inputMethod();
  const QQuickWindow* window = window_.data();
  if (input == nullptr || window == nullptr) return false;
  const QRectF area = input->keyboardRectangle();
  return !area.isEmpty() && !area.intersects(QRectF(QPointF(0, 0), QSizeF(window->size())));
}

void TvKeyboardQt::useSilentInput(bool silent) {
  silent_ = silent;
  QInputMethod* input = QGuiApplication::inputMethod();
  // The platform asks the focused field again whether it takes input.
  input->update(Qt::ImEnabled);
  if (silent) input->hide();
}

bool TvKeyboardQt::isTextField(QObject* node) const { return tv::isTextField(qobject_cast<QQuickItem*>(node)); }

bool TvKeyboardQt::holdsFocus(QObject* node) const {
  auto* item = qobject_cast<QQuickItem*>(node);
  return item != nullptr && item->hasActiveFocus();
}

void TvKeyboardQt::takeFocusFrom(QObject* node) {
  auto* item = qobject_cast<QQuickItem*>(node);
  if (item != nullptr && item->hasActiveFocus() && root_) root_->forceActiveFocus(Qt::OtherFocusReason);
}

void TvKeyboardQt::giveFocusTo(QObject* node) {
  if (auto* item = qobject_cast<QQuickItem*>(node)) item->forceActiveFocus(Qt::OtherFocusReason);
}

void TvKeyboardQt::finishAutofill() { QGuiApplication::inputMethod()->commit(); }

void TvKeyboardQt::sendShow() { QGuiApplication::inputMethod()->show(); }

void TvKeyboardQt::sendHide() { QGuiApplication::inputMethod()->hide(); }

}  // namespace tavero::tv
