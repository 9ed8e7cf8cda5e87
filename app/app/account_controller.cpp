/*
 * Puts the account core and its two dialog flows behind QObjects that QML can bind to. Calls from
 * the views go straight to the core or a flow, and a change there comes back as a single changed
 * signal on which the views read their properties again. Results of requests arrive in callbacks,
 * which turn an exception into a message key with keyOf and emit the matching finished signal. The
 * sign-in and connect objects work on the core and scheduler of the controller that creates them.
 */
#include "app/account_controller.h"

#include <QGuiApplication>
#include <QLocale>
#include <QVariantMap>

#include <cstdlib>
#include <utility>

#include "app/accounts_config.h"
#include "app/user_messages.h"
#include "glue/qt_scheduler.h"
#include "glue/qt_task_runner.h"

namespace tavero {

std::optional<AccountsConfig> accountsConfigForRun() {
  if (auto built = AccountsConfig::fromEnvironment()) return built;
  const char* test = std::getenv("TAVERO_TEST_SERVER_URL");
  if (test == nullptr) return std::nullopt;
  auto url = Url::parse(test);
  // The host is compared as text, so "localhost" is refused even though it usually means the same
  // machine.
  if (!url || url->scheme != "http" || url->host != "127.0.0.1") return std::nullopt;
  return AccountsConfig::fromServerUrl(test);
}

namespace {

// Both the account's device list and the sign-in limit list use this map, so a changed key affects
// the views of both.
QVariantMap deviceMap(const AccountDeviceInfo& device) {
  QVariantMap out;
  out.insert(QStringLiteral("id"), static_cast<qint64>(device.id));
  out.insert(QStringLiteral("name"), QString::fromStdString(device.name));
  out.insert(QStringLiteral("formFactor"), QString::fromStdString(device.formFactor.value_or("")));
  out.insert(QStringLiteral("current"), device.current);
  if (device.lastSeenDay) {
    // year_month_day is built from whole days, so the time of day is dropped first: 17:30 gives
    // the same day as 00:00. No time zone is applied, so the day is the UTC one.
    const auto days = std::chrono::floor<std::chrono::days>(*device.lastSeenDay);
    const std::chrono::year_month_day ymd(days);
    const CivilDate day{static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                        static_cast<int>(unsigned(ymd.day()))};
    out.insert(QStringLiteral("lastUsed"), QString::fromStdString(formatCalendarDay(day)));
  } else {
    out.insert(QStringLiteral("lastUsed"), QString());
  }
  return out;
}

// No error gives an empty string, which the finished signals use for success.
QString keyOf(const std::exception_ptr& error) {
  return error ? QString::fromLatin1(accountErrorKey(error).data(), static_cast<qsizetype>(accountErrorKey(error).size()))
               : QString();
}

}  // namespace

AccountControllerObject::AccountControllerObject(const AccountsConfig& config, KeyValueStore& store,
                                                 std::function<AccountDeviceFields()> deviceFields, QObject* parent)
    : QObject(parent), runner_(std::make_unique<QtTaskRunner>()), scheduler_(std::make_unique<QtScheduler>()) {
  AccountControllerParts parts;
  // The client shares the cancel token of stop_, which is how an exchange in progress ends when
  // this object goes.
  parts.client = std::make_shared<AccountClient>(config.serverBase, AccountClientLimits{}, stop_.share());
  parts.runner = runner_.get();
  parts.store = &store;
  parts.deviceFields = std::move(deviceFields);
  // L10n makes the interface language the default locale.
  parts.localeTag = [] { return QLocale().bcp47Name().toStdString(); };
  // The core gets plain pointers to the runner and the store, so both have to stay alive as long
  // as it does. core_ is declared after runner_ and is therefore destroyed before it.
  core_ = std::make_unique<AccountController>(std::move(parts));
  core_->addListener([this] { Q_EMIT changed(); });
}

// Defined here because the header only forward-declares QtTaskRunner and QtScheduler, and
// unique_ptr needs the complete types to delete them.
AccountControllerObject::~AccountControllerObject() = default;

QString AccountControllerObject::email() const {
  if (!core_->session()) return {};
  // An address that is present but empty counts as missing, so the masked one is shown instead of
  // a blank.
  if (core_->details() && core_->details()->account.email && !core_->details()->account.email->empty()) {
    return QString::fromStdString(*core_->details()->account.email);
  }
  return QString::fromStdString(core_->session()->account.emailHint);
}

QVariantList AccountControllerObject::devices() const {
  QVariantList out;
  if (!core_->devices()) return out;
  for (const auto& device : core_->devices()->devices) out.append(deviceMap(device));
  return out;
}

int AccountControllerObject::slotsUsed() const {
  if (core_->devices()) return static_cast<int>(core_->devices()->slots.used);
  if (core_->session() && core_->session()->slots) return static_cast<int>(core_->session()->slots->used);
  return -1;
}

// Tests the same sources in the same order as slotsUsed, so the two numbers shown together come
// from one place. Keep them in step.
int AccountControllerObject::slotsMax() const {
  if (core_->devices()) return static_cast<int>(core_->devices()->slots.max);
  if (core_->session() && core_->session()->slots) return static_cast<int>(core_->session()->slots->max);
  return -1;
}

void AccountControllerObject::refresh() { core_->refresh(); }

void AccountControllerObject::signOut(bool changeLimitIsLocal) {
  core_->logout([this, changeLimitIsLocal](std::exception_ptr error) {
    // A network failure, for example, signs out locally and is then cleared, so the view gets ""
    // as for a success. With changeLimitIsLocal false, a changeLimit error skips this branch and
    // its key is reported.
    const auto code = accountErrorCodeOf(error);
    if (code == AccountErrorCode::network || code == AccountErrorCode::notFound ||
        (changeLimitIsLocal && code == AccountErrorCode::changeLimit)) {
      core_->signOutLocally();
      error = nullptr;
    }
    Q_EMIT signOutFinished(keyOf(error));
  });
}

void AccountControllerObject::signOutLocally() { core_->signOutLocally(); }
void AccountControllerObject::acknowledgeRemoved() { core_->acknowledgeRemoved(); }

void AccountControllerObject::renameDevice(qint64 id, const QString& name) {
  // Only the id is filled in to name the device; the new name travels as its own argument.
  AccountDeviceInfo device;
  device.id = id;
  core_->rename(device, name.toStdString(), [this](std::exception_ptr e) { Q_EMIT renameFinished(keyOf(e)); });
}

void AccountControllerObject::removeDevice(qint64 id) {
  AccountDeviceInfo device;
  device.id = id;
  // The loaded list supplies the full entry, so the core also sees fields such as current. If the
  // list is missing or lacks the id, the entry holds the id alone.
  if (core_->devices()) {
    for (const auto& entry : core_->devices()->devices) {
      if (entry.id == id) device = entry;
    }
  }
  core_->remove(device, [this](std::exception_ptr e) { Q_EMIT removeFinished(keyOf(e)); });
}

void AccountControllerObject::requestDeleteCode() {
  core_->requestDeleteCode([this](AccountReply<AccountCodeChallenge> r) {
    // A new challenge replaces the previous one; a failed request leaves the previous one in
    // place.
    if (r.value) deleteChallenge_ = *r.value;
    Q_EMIT deleteCodeFinished(keyOf(r.error),
                              r.value ? QString::fromStdString(r.value->emailHint) : QString());
  });
}

void AccountControllerObject::deleteAccount(const QString& code) {
  // Needs a challenge from a successful requestDeleteCode; without one nothing is sent and no
  // signal follows.
  if (!deleteChallenge_) return;
  const QString trimmed = code.trimmed();
  // Spaces around the code are ignored, so " 123456 " passes, while "12345" is answered here
  // without a request. Only the length is checked, not whether the characters are digits.
  if (trimmed.size() != 6) {
    Q_EMIT deleteFinished(QStringLiteral("accountCodeInvalid"));
    return;
  }
  core_->deleteAccount(deleteChallenge_->challenge, trimmed.toStdString(), [this](std::exception_ptr e) {
    // Dropped only on success, so after a failure another code can be tried against the same
    // challenge.
    if (!e) deleteChallenge_.reset();
    Q_EMIT deleteFinished(keyOf(e));
  });
}

AccountSignInObject* AccountControllerObject::createSignIn() {
  // Made without a parent, which lets the QML engine take ownership. The new object is given
  // references to core_ and scheduler_, which end with this controller.
  return new AccountSignInObject(*core_, *scheduler_);
}

AccountConnectObject* AccountControllerObject::createConnect() {
  return new AccountConnectObject(*core_, *scheduler_);
}

// --- Sign-in ---------------------------------------------------------------

AccountSignInObject::AccountSignInObject(AccountController& controller, Scheduler& scheduler, QObject* parent)
    : QObject(parent) {
  flow_ = std::make_unique<AccountSignInFlow>(controller, scheduler, [this](bool result) { Q_EMIT closed(result); });
  flow_->addListener([this] { Q_EMIT changed(); });
}

AccountSignInObject::~AccountSignInObject() = default;

QString AccountSignInObject::step() const {
  // The strings are the values QML compares with, so they must match the property's comment in the
  // header. There is no default case, so a compiler can warn when a step is added without a name
  // here.
  switch (flow_->step()) {
    case AccountSignInFlow::Step::email:
      return QStringLiteral("email");
    case AccountSignInFlow::Step::checkMail:
      return QStringLiteral("checkMail");
    case AccountSignInFlow::Step::code:
      return QStringLiteral("code");
    case AccountSignInFlow::Step::limit:
      return QStringLiteral("limit");
  }
  return QStringLiteral("email");
}

QVariantList AccountSignInObject::limitDevices() const {
  QVariantList out;
  // The list is empty as long as the flow reports no limit.
  if (!flow_->limit()) return out;
  for (const auto& device : flow_->limit()->devices) out.append(deviceMap(device));
  return out;
}

QString AccountSignInObject::editCode(const QString& oldText, int start, int end, const QString& newText) {
  const QString kept = QString::fromStdString(
      codeDigitsAfterEdit(oldText.toStdString(), start, end, newText.toStdString()));
  // The flow and the caller get the same filtered text, so the field has to show the returned
  // value to stay in step with codeText.
  flow_->setCodeText(kept.toStdString());
  return kept;
}

// --- Phone connect -------------------------------------------------------

AccountConnectObject::AccountConnectObject(AccountController& controller, Scheduler& scheduler, QObject* parent)
    : QObject(parent) {
  AccountConnectFlow::Callbacks callbacks;
  callbacks.onConnected = [this] { Q_EMIT connected(); };
  callbacks.onClose = [this] { Q_EMIT closeRequested(); };
  flow_ = std::make_unique<AccountConnectFlow>(controller, scheduler, std::move(callbacks));
  // Added after the flow is built, so changes made during its construction emit nothing; a binding
  // reads the current values when it is first evaluated.
  flow_->addListener([this] { Q_EMIT changed(); });
  // Under a plain QCoreApplication the cast gives null and the flow is never paused from here.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      // A window that is merely inactive may still be visible, so the flow keeps running then. Any
      // state other than suspended or hidden also resumes a paused flow.
      flow_->setPaused(state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden);
    });
  }
}

AccountConnectObject::~AccountConnectObject() = default;

QString AccountConnectObject::phase() const {
  // As with step(), the names are what QML compares with, and the return after the switch covers a
  // value outside the enum.
  switch (flow_->phase()) {
    case AccountConnectFlow::Phase::loading:
      return QStringLiteral("loading");
    case AccountConnectFlow::Phase::waiting:
      return QStringLiteral("waiting");
    case AccountConnectFlow::Phase::expired:
      return QStringLiteral("expired");
    case AccountConnectFlow::Phase::denied:
      return QStringLiteral("denied");
    case AccountConnectFlow::Phase::error:
      return QStringLiteral("error");
  }
  return QStringLiteral("loading");
}

QString AccountConnectObject::code() const {
  // Empty until the flow holds a start; url() follows the same rule, so the two appear together.
  return flow_->start() ? QString::fromStdString(flow_->start()->code) : QString();
}

QString AccountConnectObject::url() const {
  return flow_->start() ? QString::fromStdString(flow_->start()->url) : QString();
}

}  // namespace tavero
