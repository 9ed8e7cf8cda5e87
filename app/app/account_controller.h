#pragma once
// The account controller as the views see it: a QObject over the core
// AccountController, and the sign-in and phone-connect flows as objects a
// dialog creates when it opens. Texts the views show are message keys
// (L10n.m[key]); failures reach the views as the key of their text.
//
// The application makes one AccountControllerObject only when this build has
// a server address (or a test run names a loopback one, see
// accountsConfigForRun); without it no account view exists.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

#include "accounts/account_controller.h"
#include "accounts/account_sign_in.h"

namespace tavero {

class QtScheduler;
class QtTaskRunner;
struct AccountsConfig;

/// The account server of this run: the build's, or, when the build has
/// none, the address in TAVERO_TEST_SERVER_URL, honoured only for
/// http://127.0.0.1:<port> (the GUI tests' fake service). A loopback address
/// reaches no remote service, so an unset build never talks to any server.
[[nodiscard]] std::optional<AccountsConfig> accountsConfigForRun();

class AccountSignInObject;
class AccountConnectObject;

class AccountControllerObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AccountController)
  QML_UNCREATABLE("Start-up makes the account controller")
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  /// The full address once loaded, else the masked one; "" signed out.
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(bool removedNotice READ removedNotice NOTIFY changed)
  Q_PROPERTY(bool offline READ offline NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(bool hasDevices READ hasDevices NOTIFY changed)
  /// {id, name, formFactor, current, lastUsed (the long date of the day last
  /// seen, "" when never)} per device.
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
  /// Slots of the list, else of the session; -1 without any.
  Q_PROPERTY(int slotsUsed READ slotsUsed NOTIFY changed)
  Q_PROPERTY(int slotsMax READ slotsMax NOTIFY changed)

 public:
  /// Builds the core controller over store (which must outlive this object).
  AccountControllerObject(const AccountsConfig& config, KeyValueStore& store,
                          std::function<AccountDeviceFields()> deviceFields, QObject* parent = nullptr);
  ~AccountControllerObject() override;

  [[nodiscard]] AccountController& core() { return *core_; }
  [[nodiscard]] bool signedIn() const { return core_->signedIn(); }
  [[nodiscard]] QString email() const;
  [[nodiscard]] bool removedNotice() const { return core_->removedNotice(); }
  [[nodiscard]] bool offline() const { return core_->offline(); }
  [[nodiscard]] bool refreshing() const { return core_->refreshing(); }
  [[nodiscard]] bool hasDevices() const { return core_->devices().has_value(); }
  [[nodiscard]] QVariantList devices() const;
  [[nodiscard]] int slotsUsed() const;
  [[nodiscard]] int slotsMax() const;

  Q_INVOKABLE void refresh();
  /// Signs out on the server, then here. A failure of the kinds that mean
  /// "cannot tell the server" (network, notFound and, when
  /// changeLimitIsLocal, changeLimit) signs out here only. Ends with
  /// signOutFinished.
  Q_INVOKABLE void signOut(bool changeLimitIsLocal);
  Q_INVOKABLE void signOutLocally();
  Q_INVOKABLE void acknowledgeRemoved();
  Q_INVOKABLE void renameDevice(qint64 id, const QString& name);
  Q_INVOKABLE void removeDevice(qint64 id);
  Q_INVOKABLE void requestDeleteCode();
  Q_INVOKABLE void deleteAccount(const QString& code);
  /// A new e-mail sign-in flow, owned by the caller (QML: by the engine).
  Q_INVOKABLE tavero::AccountSignInObject* createSignIn();
  /// A new phone-connect flow; it starts at once.
  Q_INVOKABLE tavero::AccountConnectObject* createConnect();

 Q_SIGNALS:
  void changed();
  /// errorKey is "" on success, else the message key of the failure.
  void signOutFinished(const QString& errorKey);
  void renameFinished(const QString& errorKey);
  void removeFinished(const QString& errorKey);
  void deleteCodeFinished(const QString& errorKey, const QString& emailHint);
  void deleteFinished(const QString& errorKey);

 private:
  std::unique_ptr<QtTaskRunner> runner_;
  // Fires as this object goes, before the runner waits for its workers: an
  // exchange still waiting on the service ends at once.
  LifetimeCancel stop_;
  std::unique_ptr<QtScheduler> scheduler_;
  std::unique_ptr<AccountController> core_;
  std::optional<AccountCodeChallenge> deleteChallenge_;
};

/// The e-mail sign-in dialog's state (see AccountSignInFlow).
class AccountSignInObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AccountSignIn)
  QML_UNCREATABLE("Made by the account controller")
  /// "email", "checkMail", "code" or "limit".
  Q_PROPERTY(QString step READ step NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
  Q_PROPERTY(QString infoKey READ infoKey NOTIFY changed)
  Q_PROPERTY(QString email READ email NOTIFY changed)
  Q_PROPERTY(QString emailText READ emailText WRITE setEmailText NOTIFY changed)
  Q_PROPERTY(QString codeText READ codeText NOTIFY changed)
  Q_PROPERTY(int resendLeft READ resendLeft NOTIFY changed)
  Q_PROPERTY(bool canReplace READ canReplace NOTIFY changed)
  Q_PROPERTY(QVariantList limitDevices READ limitDevices NOTIFY changed)
  Q_PROPERTY(qint64 selectedDevice READ selectedDevice NOTIFY changed)

 public:
  AccountSignInObject(AccountController& controller, Scheduler& scheduler, QObject* parent = nullptr);
  ~AccountSignInObject() override;

  [[nodiscard]] QString step() const;
  [[nodiscard]] bool busy() const { return flow_->busy(); }
  [[nodiscard]] QString errorKey() const { return QString::fromStdString(flow_->error()); }
  [[nodiscard]] QString infoKey() const { return QString::fromStdString(flow_->info()); }
  [[nodiscard]] QString email() const { return QString::fromStdString(flow_->email()); }
  [[nodiscard]] QString emailText() const { return QString::fromStdString(flow_->emailText()); }
  void setEmailText(const QString& text) { flow_->setEmailText(text.toStdString()); }
  [[nodiscard]] QString codeText() const { return QString::fromStdString(flow_->codeText()); }
  [[nodiscard]] int resendLeft() const { return flow_->resendLeft(); }
  [[nodiscard]] bool canReplace() const { return flow_->canReplace(); }
  [[nodiscard]] QVariantList limitDevices() const;
  [[nodiscard]] qint64 selectedDevice() const { return flow_->selectedDevice().value_or(-1); }

  /// The code field changed from oldText (selection start..end) to
  /// newText: keeps the filtered digits and returns them.
  Q_INVOKABLE QString editCode(const QString& oldText, int start, int end, const QString& newText);
  Q_INVOKABLE void open() { flow_->open(); }
  Q_INVOKABLE void primary() { flow_->primary(); }
  Q_INVOKABLE void sendCode() { flow_->sendCode(); }
  Q_INVOKABLE void resendLink() { flow_->resendLink(); }
  Q_INVOKABLE void changeEmail() { flow_->changeEmail(); }
  Q_INVOKABLE void selectDevice(qint64 id) { flow_->selectDevice(id); }
  Q_INVOKABLE void cancel() { flow_->cancel(); }

 Q_SIGNALS:
  void changed();
  void closed(bool signedIn);

 private:
  std::unique_ptr<AccountSignInFlow> flow_;
};

/// The TV phone-connect panel's state (see AccountConnectFlow).
class AccountConnectObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AccountConnect)
  QML_UNCREATABLE("Made by the account controller")
  /// "loading", "waiting", "expired", "denied" or "error".
  Q_PROPERTY(QString phase READ phase NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString url READ url NOTIFY changed)
  Q_PROPERTY(QString displayUrl READ displayUrl NOTIFY changed)
  Q_PROPERTY(QString countdown READ countdown NOTIFY changed)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)

 public:
  AccountConnectObject(AccountController& controller, Scheduler& scheduler, QObject* parent = nullptr);
  ~AccountConnectObject() override;

  [[nodiscard]] QString phase() const;
  [[nodiscard]] QString code() const;
  [[nodiscard]] QString url() const;
  [[nodiscard]] QString displayUrl() const { return QString::fromStdString(flow_->displayUrl()); }
  [[nodiscard]] QString countdown() const { return QString::fromStdString(flow_->countdown()); }
  [[nodiscard]] QString errorKey() const { return QString::fromStdString(flow_->errorKey()); }
  Q_INVOKABLE void newCode() { flow_->begin(); }

 Q_SIGNALS:
  void changed();
  void connected();
  void closeRequested();

 private:
  std::unique_ptr<AccountConnectFlow> flow_;
};

}  // namespace tavero
