#pragma once
// The application's single authority on parental control, for the views:
// whether a PIN is set (enabled), whether restricted content is locked right
// now (locked), PIN checks with the throttle, the ten-minute unlock window
// that closes by itself, and setting, changing and removing the PIN.
//
// A thin QObject over ParentalControl. PIN derivations (thousands of HMAC
// rounds) and the store writes that follow them run on a worker; their
// results come back on the controller's thread, where the property signals
// are emitted. Checks that overlap are serialised by ParentalControl, so
// none loses a counted failure. Time comes from the application clock.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "models/channel.h"
#include "parental/parental_control.h"
#include "store/key_value_store.h"

namespace tavero {

class ParentalController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ParentalController is built at start-up")
  /// Whether a PIN is set.
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
  /// True while a PIN is set and no unlock window is open.
  Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)

 public:
  using CheckDone = std::function<void(const PinCheck&)>;
  using Done = std::function<void()>;
  /// Receives what an operation threw on its worker. When a caller passes
  /// none, the failure is written to the debug log (never with a PIN).
  using Failed = std::function<void(std::exception_ptr)>;

  /// Reads the stored PIN hash and throttle from store (see ParentalControl).
  /// The store must outlive the controller.
  explicit ParentalController(KeyValueStore& store, QObject* parent = nullptr);
  /// Waits for operations still running on the worker; their callbacks do
  /// not run.
  ~ParentalController() override;

  bool enabled() const;
  bool locked() const;
  /// The control itself, for core code that only reads the lock.
  const ParentalControl& core() const { return *control_; }

  /// Whether content filed under label (a category or group name) is kept
  /// from the user now: locked and the label looks adult (isAdultLabel).
  bool restrictsLabel(std::optional<std::string_view> label) const;
  Q_INVOKABLE bool restrictsLabel(const QString& label) const;
  /// restrictsLabel of the channel's group; false for a channel without one.
  bool restrictsChannel(const Channel& channel) const;

  /// Checks pin; when it is right, opens a new unlock window of 600 s and
  /// (re)starts the relock timer. done receives the check.
  void unlock(const QString& pin, CheckDone done, Failed failed = {});

  /// Closes the unlock window now. Nothing happens while no PIN is set.
  Q_INVOKABLE void lock();

  /// Closes an unlock window that the clock has already ended and notifies.
  /// The relock timer counts only the time the machine is awake, so after a
  /// sleep it can fire long after the window ended; callers with a clock
  /// tick of their own call this to lock on time.
  void refresh();

  /// Sets the first PIN; content is locked at once. Throws
  /// ParentalStateError at once when a PIN is set already and
  /// PinFormatError("pin") for a PIN of the wrong form.
  void enable(const QString& pin, Done done = {}, Failed failed = {});

  /// Replaces the PIN when current passes the check. Throws
  /// PinFormatError("next") at once, before anything is checked, when next
  /// has the wrong form.
  void changePin(const QString& current, const QString& next, CheckDone done, Failed failed = {});

  /// Turns parental control off when pin passes the check. A store that
  /// cannot persist the removal reaches failed as ParentalStoreError (the
  /// control is off all the same).
  void disable(const QString& pin, CheckDone done, Failed failed = {});

 Q_SIGNALS:
  void enabledChanged();
  void lockedChanged();

 private:
  template <typename Work, typename OnResult>
  void run(Work work, OnResult onResult, Failed failed);
  void publish();
  void syncRelockTimer();
  void relock();

  std::shared_ptr<ParentalControl> control_;
  QTimer relockTimer_;
  std::uint64_t timerGeneration_ = 0;
  bool publishedEnabled_ = false;
  bool publishedLocked_ = false;
  // Last member: destroyed first, so its destructor waits for running work
  // while everything that work reports to still exists.
  QThreadPool pool_;
};

}  // namespace tavero
