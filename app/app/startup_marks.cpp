#include "app/startup_marks.h"

#include <chrono>
#include <utility>

#include "util/log.h"

namespace tavero {

namespace {

long long monotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string startupMarkLine(std::string_view name, long long micros) {
  return "startup: mark " + std::string(name) + " at " + std::to_string(micros) + " us";
}

void logStartupMark(std::string_view name) { debugLog(startupMarkLine(name, monotonicMicros())); }

FirstFrameMarks::FirstFrameMarks(QObject* parent) : QObject(parent) {}

FirstFrameMarks::~FirstFrameMarks() {
  QObject::disconnect(synchronising_);
  QObject::disconnect(connection_);
}

void FirstFrameMarks::setWindow(QQuickWindow* window) {
  if (window_ || window == nullptr) return;
  window_ = window;
  arm();
}

void FirstFrameMarks::markNextFrame(const QString& name) {
  {
    std::lock_guard lock(mutex_);
    if (!asked_.insert(name).second) return;
    pending_.push_back(name.toStdString());
  }
  arm();
  // A frame only comes when something changed; ask for one so that a route
  // that is already complete still gets its mark.
  if (window_) window_->update();
}

void FirstFrameMarks::afterFirstMark(std::function<void()> then) {
  afterFirstMark_ = std::move(then);
  if (marked_) runAfterFirstMark();
}

void FirstFrameMarks::runAfterFirstMark() {
  marked_ = true;
  if (auto then = std::exchange(afterFirstMark_, {})) then();
}

void FirstFrameMarks::arm() {
  if (!window_ || connection_) return;
  // With the threaded render loop these come on the render thread. A frame
  // takes in the names asked for before its synchronisation (the GUI thread
  // waits meanwhile); they are marked once that frame went to the screen,
  // the moment taken there. A name asked for while a frame was being drawn
  // waits for the next one, which shows what changed.
  synchronising_ = QObject::connect(
      window_, &QQuickWindow::beforeSynchronizing, this,
      [this] {
        std::lock_guard lock(mutex_);
        drawn_.insert(drawn_.end(), pending_.begin(), pending_.end());
        pending_.clear();
      },
      Qt::DirectConnection);
  connection_ = QObject::connect(
      window_, &QQuickWindow::frameSwapped, this,
      [this] {
        const long long now = monotonicMicros();
        std::vector<std::string> names;
        {
          std::lock_guard lock(mutex_);
          names.swap(drawn_);
        }
        for (const std::string& name : names) debugLog(startupMarkLine(name, now));
        if (names.empty()) return;
        QMetaObject::invokeMethod(this, &FirstFrameMarks::runAfterFirstMark, Qt::QueuedConnection);
      },
      Qt::DirectConnection);
}

}  // namespace tavero
