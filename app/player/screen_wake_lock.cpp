/*
 * Holds at most one screen-saver inhibition over D-Bus and matches it to the last wish given to
 * setAwake(). wanted_ is that wish, pending_ marks an Inhibit call without an answer, and cookie_
 * is the grant now held. As answers arrive later through the event loop, the wish may have changed
 * by then, so the reply handler compares the two and releases a grant that is no longer wanted.
 */
#include "player/screen_wake_lock.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "util/log.h"

namespace tavero {

ScreenWakeLock::ScreenWakeLock(QObject* parent) : ScreenWakeLock(QDBusConnection::sessionBus(), Service{}, parent) {}

ScreenWakeLock::ScreenWakeLock(QDBusConnection connection, Service service, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), service_(std::move(service)) {}

ScreenWakeLock::~ScreenWakeLock() {
  wanted_ = false;
  release();
  if (pendingWatcher_ == nullptr) return;
  // The answer to a call still on its way grants an inhibition nobody would
  // release: the watcher outlives this object and gives the cookie back.
  QDBusPendingCallWatcher* watcher = pendingWatcher_;
  pendingWatcher_ = nullptr;
  // The first handler uses this object's members, so it is cut off before they go. Clearing the
  // parent then keeps the base destructor from deleting the watcher as a child.
  QObject::disconnect(watcher, nullptr, this, nullptr);
  watcher->setParent(nullptr);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [connection = connection_, service = service_](QDBusPendingCallWatcher* finished) mutable {
                     // With no parent left, the watcher must delete itself. It works on its own
                     // copies of the connection and service.
                     finished->deleteLater();
                     const QDBusPendingReply<uint> reply = *finished;
                     if (reply.isError() || !connection.isConnected()) return;
                     QDBusMessage call = QDBusMessage::createMethodCall(service.name, service.path, service.interface,
                                                                        QStringLiteral("UnInhibit"));
                     call << reply.value();
                     connection.send(call);
                   });
}

void ScreenWakeLock::setAwake(bool awake) {
  if (awake == wanted_) return;
  wanted_ = awake;
  if (awake) {
    inhibit();
  } else {
    release();
  }
}

// If true, false and true are asked for during one call, only one Inhibit is sent, and its cookie
// is kept because wanted_ is true again when the answer comes.
void ScreenWakeLock::inhibit() {
  // One request at a time; the answer decides whether it is still wanted.
  if (pending_ || cookie_ || !connection_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(service_.name, service_.path, service_.interface, QStringLiteral("Inhibit"));
  const QString application =
      QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Tavero.TV") : QCoreApplication::applicationName();
  call << application << QStringLiteral("Reproduciendo");
  pending_ = true;
  auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 5000), this);
  pendingWatcher_ = watcher;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    pending_ = false;
    pendingWatcher_ = nullptr;
    const QDBusPendingReply<uint> reply = *finished;
    if (reply.isError()) {
      // Logged once per object, so a desktop without the service does not add a line at each
      // resume.
      if (!failureLogged_) {
        failureLogged_ = true;
        debugLog("No se pudo mantener la pantalla encendida: " + reply.error().message().toStdString());
      }
    } else {
      cookie_ = reply.value();
      // Covers a setAwake(false) made during the call: release() found no cookie at that time and
      // did nothing, so the new one is given back here.
      if (!wanted_) release();
    }
    Q_EMIT settled();
  });
}

void ScreenWakeLock::release() {
  if (!cookie_) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(service_.name, service_.path, service_.interface, QStringLiteral("UnInhibit"));
  call << *cookie_;
  // Dropped before the connection check, so held() turns false even when the bus is gone and a
  // later inhibit() is not blocked by a stale cookie.
  cookie_.reset();
  if (!connection_.isConnected()) return;
  // Fire and forget: nothing to do about a failed release.
  connection_.send(call);
}

}  // namespace tavero
