#include "app/secret_service_key_provider.h"

#include <qt6keychain/keychain.h>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#include "store/store_exception.h"

namespace tavero {
namespace {

struct JobOutcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::NoError;
  QString errorText;
  QByteArray data;  // read jobs only
};

// Starts the job and waits for it, at most timeout. On a time-out the job is
// left running (QtKeychain hands it to callbacks that must find it alive); it
// deletes itself when it ends, and nothing here hears of it any more.
JobOutcome runJob(QKeychain::Job* job, std::chrono::milliseconds timeout) {
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  JobOutcome outcome;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  {
    QObject receiver;  // ends the connection when this scope ends
    QObject::connect(job, &QKeychain::Job::finished, &receiver, [&](QKeychain::Job* done) {
      outcome.finished = true;
      outcome.error = done->error();
      outcome.errorText = done->errorString();
      if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome.data = read->binaryData();
      loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    timer.start(timeout);
    if (!outcome.finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  return outcome;
}

// Whether the secret service holds a locked item for the key. A locked
// keyring whose unlock prompt was dismissed answers a read with "not found";
// its items' attributes stay searchable without unlocking. False when the
// service cannot say (no freedesktop secret service on the bus).
bool lockedItemExists(const QString& service, const QString& keyName, std::chrono::milliseconds timeout) {
  QDBusMessage search = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  using Attributes = QMap<QString, QString>;
  static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
  (void)registered;
  Attributes attributes;
  attributes.insert(QStringLiteral("server"), service);
  attributes.insert(QStringLiteral("user"), keyName);
  search << QVariant::fromValue(attributes);
  const QDBusMessage reply = QDBusConnection::sessionBus().call(
      search, QDBus::Block, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1)));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return false;
  return !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
}

}  // namespace

// A read sent ahead: what its job reported, once it finished, and the loop
// that waits for it, while one does.
struct SecretServiceKeyProvider::PendingRead {
  JobOutcome outcome;
  std::chrono::steady_clock::time_point deadline;
  QEventLoop* waiting = nullptr;
  QObject receiver;  // ends the job's connection when the read is dropped
};

namespace {

[[noreturn]] void throwFor(const JobOutcome& outcome, std::chrono::milliseconds timeout, const char* action) {
  if (!outcome.finished) {
    throw StoreException(StoreException::Kind::keyUnavailable,
                         std::string("the secret service did not answer within ") +
                             std::to_string(timeout.count() / 1000) + " s (" + action + ")");
  }
  const std::string why = std::string(action) + ": " + outcome.errorText.toStdString();
  switch (outcome.error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      throw StoreException(StoreException::Kind::keyRefused, "the secret service refused access, " + why);
    default:
      throw StoreException(StoreException::Kind::keyUnavailable, "no secret service available, " + why);
  }
}

}  // namespace

SecretServiceKeyProvider::SecretServiceKeyProvider(QString service, QString keyName, std::chrono::milliseconds timeout)
    : service_(std::move(service)), keyName_(std::move(keyName)), timeout_(timeout) {}

SecretServiceKeyProvider::~SecretServiceKeyProvider() = default;

void SecretServiceKeyProvider::startLookup() {
  if (pending_) return;
  auto pending = std::make_unique<PendingRead>();
  pending->deadline = std::chrono::steady_clock::now() + timeout_;
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(keyName_);
  // As in runJob: a job that outlives the read deletes itself, unheard.
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  PendingRead* read = pending.get();
  QObject::connect(job, &QKeychain::Job::finished, &read->receiver, [read](QKeychain::Job* done) {
    read->outcome.finished = true;
    read->outcome.error = done->error();
    read->outcome.errorText = done->errorString();
    if (auto* answer = qobject_cast<QKeychain::ReadPasswordJob*>(done)) read->outcome.data = answer->binaryData();
    if (read->waiting != nullptr) read->waiting->quit();
  });
  job->start();
  pending_ = std::move(pending);
}

std::optional<std::string> SecretServiceKeyProvider::lookup() {
  startLookup();
  const std::unique_ptr<PendingRead> read = std::move(pending_);
  if (!read->outcome.finished) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(read->deadline - std::chrono::steady_clock::now());
    if (left.count() > 0) {
      QEventLoop loop;
      QTimer timer;
      timer.setSingleShot(true);
      QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
      read->waiting = &loop;
      timer.start(left);
      loop.exec(QEventLoop::ExcludeUserInputEvents);
      read->waiting = nullptr;
    }
  }
  const JobOutcome outcome = read->outcome;
  if (outcome.finished && outcome.error == QKeychain::NoError) return outcome.data.toStdString();
  if (outcome.finished && outcome.error == QKeychain::EntryNotFound) {
    // Not found may mean locked: a new key must then not replace the one
    // the settings are sealed with.
    if (lockedItemExists(service_, keyName_, timeout_)) {
      throw StoreException(StoreException::Kind::keyRefused,
                           "the secret service keeps the store key in a locked keyring");
    }
    return std::nullopt;
  }
  throwFor(outcome, timeout_, "reading the store key");
}

void SecretServiceKeyProvider::save(const std::string& text) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(keyName_);
  job->setTextData(QString::fromStdString(text));
  const JobOutcome outcome = runJob(job, timeout_);
  if (outcome.finished && outcome.error == QKeychain::NoError) return;
  throwFor(outcome, timeout_, "saving the store key");
}

void SecretServiceKeyProvider::remove() {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(keyName_);
  const JobOutcome outcome = runJob(job, timeout_);
  if (outcome.finished && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)) return;
  throwFor(outcome, timeout_, "deleting the store key");
}

}  // namespace tavero
