#pragma once
// AccountController: the observable state of the user's account on this
// device (the held session, the details and device list last fetched, the
// flags the views show) and every account operation, run through
// AccountClient on a TaskRunner lane with the answer handled on the event
// loop.
//
// Contracts:
//   - Sign-in happens only through verify, replaceDevice and connectPoll;
//     sign-out through logout, remove of this device, deleteAccount and
//     signOutLocally, each of which calls onSessionChanged (its owner then
//     deletes the lists), or through the server refusing the session, which
//     drops only the session and raises removedNotice.
//   - A refusal (notAuthenticated) drops the session only when it answers a
//     request made with the session's own token: an answer to an older
//     session never signs out a newer one.
//   - Every session has a generation; a refresh started for one never fills
//     the details or devices of another.
//   - The controller starts no timer and never retries by itself.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_client.h"
#include "accounts/account_session.h"
#include "util/clock.h"
#include "util/listeners.h"
#include "util/task_runner.h"

namespace tavero {

/// The outcome of an asynchronous operation: a value or the failure.
template <typename T>
struct AccountReply {
  std::optional<T> value;
  std::exception_ptr error;
  [[nodiscard]] bool ok() const { return error == nullptr; }
};
/// Completion of an operation without a value: null on success.
using AccountDone = std::function<void(std::exception_ptr)>;
template <typename T>
using AccountCallback = std::function<void(AccountReply<T>)>;

/// The code of an AccountApiException behind error, or none for any other failure.
[[nodiscard]] std::optional<AccountErrorCode> accountErrorCodeOf(const std::exception_ptr& error);

struct AccountControllerParts {
  std::shared_ptr<const AccountClient> client;
  /// Runs the blocking HTTP exchanges (download lane); must outlive the controller.
  TaskRunner* runner = nullptr;
  KeyValueStore* store = nullptr;
  /// Empty: appNow.
  ClockFunction clock;
  /// This device's fields, asked anew for each use, on a worker.
  std::function<AccountDeviceFields()> deviceFields;
  /// The language tag of the current locale ("en", "ar", "pt-BR").
  std::function<std::string()> localeTag;
};

class AccountController {
 public:
  /// Throws std::invalid_argument when a part is missing.
  explicit AccountController(AccountControllerParts parts);
  ~AccountController();
  AccountController(const AccountController&) = delete;
  AccountController& operator=(const AccountController&) = delete;

  // --- State -----------------------------------------------------------
  [[nodiscard]] bool signedIn() const { return keeper_.session().has_value(); }
  [[nodiscard]] const std::optional<AccountSession>& session() const { return keeper_.session(); }
  [[nodiscard]] bool removedNotice() const { return keeper_.removed(); }
  [[nodiscard]] const std::optional<AccountDetails>& details() const { return details_; }
  [[nodiscard]] const std::optional<AccountDeviceList>& devices() const { return devices_; }
  [[nodiscard]] bool refreshing() const { return refreshRunning_ && refreshGeneration_ == generation_; }
  [[nodiscard]] bool offline() const { return offline_; }
  /// What the last sign-up information said (the server creates accounts
  /// from this platform); none before it was learned.
  [[nodiscard]] std::optional<bool> signupHere() const { return signupHere_; }
  [[nodiscard]] SystemTime now() const { return clock_(); }
  /// Counts sessions: moves on at every sign-in and sign-out.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

  ListenerId addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }
  void removeListener(ListenerId id) { listeners_.remove(id); }
  /// Called after every sign-in and every local sign-out (not when the
  /// server refused the session).
  void setOnSessionChanged(std::function<void()> callback) { onSessionChanged_ = std::move(callback); }

  // --- Operations ------------------------------------------------------
  /// Restores the stored session, then notifies.
  void load();
  /// Asks whether the server offers accounts; notifies when it answered,
  /// and refreshes when it did with a session held. done runs at the end.
  void probe(std::function<void()> done = {});
  /// Reloads details and devices; one run at a time per session (a call
  /// while one runs waits for it). Account failures are handled here; done
  /// runs at the end.
  void refresh(std::function<void()> done = {});
  void startSignIn(const std::string& email, AccountCallback<AccountCodeRequest> reply);
  void signupStatus(const std::string& ticket, AccountCallback<AccountSignupStatus> reply);
  void verify(const std::string& challenge, const std::string& code, AccountCallback<AccountVerifyResult> reply);
  void replaceDevice(const std::string& pending, std::int64_t removeId, AccountCallback<AccountVerifyResult> reply);
  void connectStart(AccountCallback<AccountConnectStart> reply);
  void connectPoll(const std::string& poll, AccountCallback<AccountConnectPoll> reply);
  /// Signs out on the server, then locally. Without a session: done at once.
  void logout(AccountDone done);
  /// Drops the session on this device only.
  void signOutLocally();
  void remove(const AccountDeviceInfo& device, AccountDone done);
  void rename(const AccountDeviceInfo& device, const std::string& name, AccountDone done);
  /// Without a session: notAuthenticated (status 0), nothing sent.
  void requestDeleteCode(AccountCallback<AccountCodeChallenge> reply);
  void deleteAccount(const std::string& challenge, const std::string& code, AccountDone done);
  /// Learns the sign-up information; callers share one request in flight.
  void loadSignupInfo(std::function<void()> done = {});
  void acknowledgeRemoved();

 private:
  template <typename T, typename Work>
  void call(Work work, std::function<void(AccountReply<T>)> onDone);
  void notify() { listeners_.notify(); }
  /// Handles an account failure of a request made with token.
  void handle(const std::exception_ptr& error, const std::string& token);
  void signedIn(const AccountLogin& login);
  void sessionDropped();

  AccountControllerParts parts_;
  ClockFunction clock_;
  KeyValueAccountSessionVault vault_;
  AccountSessionKeeper keeper_;
  std::optional<AccountDetails> details_;
  std::optional<AccountDeviceList> devices_;
  bool refreshRunning_ = false;
  std::uint64_t refreshGeneration_ = 0;
  // The callers waiting for the refresh in flight.
  std::shared_ptr<std::vector<std::function<void()>>> refreshWaiters_;
  // Counts the devices removed or renamed from here.
  std::uint64_t devicesChanges_ = 0;
  bool offline_ = false;
  std::uint64_t generation_ = 0;
  std::optional<bool> signupHere_;
  bool signupLoading_ = false;
  std::vector<std::function<void()>> signupWaiters_;
  std::function<void()> onSessionChanged_;
  ListenerList<> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavero
