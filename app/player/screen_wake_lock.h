#pragma once
// Keeps the screen awake while a stream plays, through the desktop's
// screen-saver service on the session bus (org.freedesktop.ScreenSaver:
// Inhibit gives a cookie, UnInhibit releases it).
//
// Every call is asynchronous and every failure (no session bus, no such
// service, a refused call) is ignored: a player must never fail or wait
// because the screen could not be kept on.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace tavero {

class ScreenWakeLock : public QObject {
  Q_OBJECT

 public:
  struct Service {
    QString name = QStringLiteral("org.freedesktop.ScreenSaver");
    QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
  };

  explicit ScreenWakeLock(QObject* parent = nullptr);
  /// For tests: another service on the given connection.
  ScreenWakeLock(QDBusConnection connection, Service service, QObject* parent = nullptr);
  /// Releases a held inhibition.
  ~ScreenWakeLock() override;

  /// Asks for (true) or gives up (false) the inhibition. Repeated calls with
  /// the same value do nothing.
  void setAwake(bool awake);

  [[nodiscard]] bool wanted() const { return wanted_; }
  /// Whether the service granted an inhibition that is still held.
  [[nodiscard]] bool held() const { return cookie_.has_value(); }

 Q_SIGNALS:
  /// The service answered (granted, refused or released); for tests.
  void settled();

 private:
  void inhibit();
  void release();

  QDBusConnection connection_;
  Service service_;
  bool wanted_ = false;
  bool pending_ = false;
  /// The Inhibit call still waiting for its answer, if any.
  QDBusPendingCallWatcher* pendingWatcher_ = nullptr;
  bool failureLogged_ = false;
  std::optional<uint> cookie_;
};

}  // namespace tavero
