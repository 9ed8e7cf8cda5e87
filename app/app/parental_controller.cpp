/*
 * Runs PIN operations on a worker pool and turns their outcome into property signals and a relock
 * timer. unlock, enable, changePin and disable go through run, which returns to the controller's
 * thread, adjusts the timer, publishes what changed and then calls the caller back. lock, refresh
 * and the timer's timeout act on the control directly and publish too. A window's generation
 * number ties the timer to the window it was started for, since a worker can open another at any
 * moment.
 */
#include "app/parental_controller.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

#include "glue/background.h"
#include "parental/adult_content.h"
#include "util/clock.h"
#include "util/log.h"

namespace tavero {
namespace {

void logFailure(std::exception_ptr error) {
  // Messages of the parental operations are fixed texts: no PIN in them.
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    debugLog(std::string("Control parental: ") + e.what());
  } catch (...) {
    debugLog("Control parental: error desconocido");
  }
}

}  // namespace

ParentalController::ParentalController(KeyValueStore& store, QObject* parent)
    : QObject(parent), control_(std::make_shared<ParentalControl>(store)) {
  // Being a child, the timer follows the controller if that is moved to another thread. As a
  // member it is destroyed before QObject deletes its children, so it is not deleted twice.
  relockTimer_.setParent(this);
  relockTimer_.setObjectName(QStringLiteral("relockTimer"));
  relockTimer_.setSingleShot(true);
  // Ten minutes must mean ten minutes: a coarse timer may fire 5 % early.
  relockTimer_.setTimerType(Qt::PreciseTimer);
  connect(&relockTimer_, &QTimer::timeout, this, &ParentalController::relock);
  pool_.setMaxThreadCount(2);
  // The starting values, so that the first publish signals real changes only.
  publishedEnabled_ = control_->enabled();
  publishedLocked_ = control_->locked();
}

ParentalController::~ParentalController() { pool_.waitForDone(); }

bool ParentalController::enabled() const { return control_->enabled(); }

bool ParentalController::locked() const { return control_->locked(); }

bool ParentalController::restrictsLabel(std::optional<std::string_view> label) const {
  // The lock test first: it is cheap, and while unlocked no label needs
  // looking at.
  return locked() && isAdultLabel(label);
}

bool ParentalController::restrictsLabel(const QString& label) const {
  if (!locked()) return false;
  // Needs a name of its own: the string_view points into its bytes.
  const QByteArray utf8 = label.toUtf8();
  return isAdultLabel(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

bool ParentalController::restrictsChannel(const Channel& channel) const { return restrictsLabel(channel.group()); }

// The timer and the signals come before the callback, so the caller finds enabled and locked up to
// date. The failure path does the same, because an operation can change the state and then throw,
// as disable does when the store fails. The parameter pack accepts work that returns a PinCheck as
// well as work that returns nothing.
template <typename Work, typename OnResult>
void ParentalController::run(Work work, OnResult onResult, Failed failed) {
  runInBackground(
      this, std::move(work),
      [this, onResult = std::move(onResult)](auto&&... result) mutable {
        syncRelockTimer();
        publish();
        onResult(std::forward<decltype(result)>(result)...);
      },
      [this, failed = std::move(failed)](std::exception_ptr error) {
        syncRelockTimer();
        publish();
        if (failed) {
          failed(error);
        } else {
          logFailure(error);
        }
      },
      &pool_);
}

// The work holds its own reference to the control and its own copy of the PIN. A wrong PIN is no
// failure: it reaches done inside the check.
void ParentalController::unlock(const QString& pin, CheckDone done, Failed failed) {
  run([control = control_, pin = pin.toStdString()] { return control->unlock(pin); },
      [done = std::move(done)](const PinCheck& check) {
        if (done) done(check);
      },
      std::move(failed));
}

void ParentalController::lock() {
  control_->lock();
  syncRelockTimer();
  publish();
}

void ParentalController::refresh() {
  // A window that is present while the control is locked has run out but has not been closed yet.
  // Passing its generation tells the control which window is meant, should a worker have opened a
  // newer one since.
  if (const std::optional<ParentalControl::Window> window = control_->window(); window && control_->locked()) {
    control_->endWindow(window->generation);
  }
  syncRelockTimer();
  publish();
}

// When this throws, no work was queued and neither callback runs.
void ParentalController::enable(const QString& pin, Done done, Failed failed) {
  // Contract errors are raised to the caller at once; the worker checks
  // again under the control's lock.
  if (control_->enabled()) throw ParentalStateError();
  std::string text = pin.toStdString();
  if (!ParentalPin::isValidFormat(text)) throw PinFormatError("pin");
  run([control = control_, text = std::move(text)] { control->enable(text); },
      [done = std::move(done)]() {
        if (done) done();
      },
      std::move(failed));
}

// Only the form of next is tested here; current goes to the check as it is.
void ParentalController::changePin(const QString& current, const QString& next, CheckDone done, Failed failed) {
  std::string nextText = next.toStdString();
  if (!ParentalPin::isValidFormat(nextText)) throw PinFormatError("next");
  run([control = control_, current = current.toStdString(),
       nextText = std::move(nextText)] { return control->changePin(current, nextText); },
      [done = std::move(done)](const PinCheck& check) {
        if (done) done(check);
      },
      std::move(failed));
}

void ParentalController::disable(const QString& pin, CheckDone done, Failed failed) {
  run([control = control_, pin = pin.toStdString()] { return control->disable(pin); },
      [done = std::move(done)](const PinCheck& check) {
        if (done) done(check);
      },
      std::move(failed));
}

// Both values are stored before either signal, so a slot that calls back into the controller does
// not cause the same signal twice. A first PIN moves both properties, a successful unlock just
// locked.
void ParentalController::publish() {
  const bool isEnabled = control_->enabled();
  const bool isLocked = control_->locked();
  const bool enabledMoved = isEnabled != publishedEnabled_;
  const bool lockedMoved = isLocked != publishedLocked_;
  publishedEnabled_ = isEnabled;
  publishedLocked_ = isLocked;
  if (enabledMoved) Q_EMIT enabledChanged();
  if (lockedMoved) Q_EMIT lockedChanged();
}

void ParentalController::syncRelockTimer() {
  const std::optional<ParentalControl::Window> window = control_->window();
  if (!window) {
    relockTimer_.stop();
    return;
  }
  // The same window keeps its running timer; a new unlock has another generation and restarts it.
  if (relockTimer_.isActive() && window->generation == timerGeneration_) return;
  // A new window: the timer runs for what is left of it (the check that
  // opened it finished a moment ago on the worker).
  using std::chrono::milliseconds;
  // Rounded up, so that the timer does not fire before the end: 1500.2 ms left become 1501.
  const auto left = std::chrono::ceil<milliseconds>(window->until - appNow());
  // An end already past gives 0, which fires at the next pass of the event loop. The upper bound
  // keeps a clock that was set back from stretching the wait beyond one full window.
  const auto interval = std::clamp<milliseconds>(left, milliseconds::zero(), ParentalControl::kUnlockWindow);
  timerGeneration_ = window->generation;
  relockTimer_.start(static_cast<int>(interval.count()));
}

// Ends the window the timer was started for, by its generation. The timer is single-shot and has
// stopped by now, so it needs no syncing.
void ParentalController::relock() {
  control_->endWindow(timerGeneration_);
  publish();
}

}  // namespace tavero
