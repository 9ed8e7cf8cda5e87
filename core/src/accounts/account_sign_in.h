#pragma once
// The logic of the sign-in views, apart from their layout: the e-mail
// sign-in dialog (address, sign-up link, code, device limit), the TV
// phone-connect panel, and the digit filter of the six-digit code field.
//
// Both flows run on the event loop, take their timers from a Scheduler and
// "now" from the controller's clock, so tests drive them in virtual time.
// Texts are message keys; the views look them up. Answers that arrive after
// the flow closed (or, for polls, after the step or code moved on) are
// dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/account_controller.h"
#include "util/listeners.h"
#include "util/scheduler.h"

namespace tavero {

/// The message key accountErrorText gives for a failure.
[[nodiscard]] std::string_view accountErrorKey(const std::exception_ptr& error);

/// The digit filter of the code field: the text to keep after an edit from
/// oldText (selection oldStart..oldEnd, -1 when none) to newText.
[[nodiscard]] std::string codeDigitsAfterEdit(std::string_view oldText, int oldStart, int oldEnd,
                                              std::string_view newText, std::size_t length = 6);

class AccountSignInFlow {
 public:
  enum class Step { email, checkMail, code, limit };

  /// controller and scheduler must outlive the flow. onClosed gets true
  /// when the device is signed in, false on cancel.
  AccountSignInFlow(AccountController& controller, Scheduler& scheduler, std::function<void(bool)> onClosed);
  ~AccountSignInFlow();
  AccountSignInFlow(const AccountSignInFlow&) = delete;
  AccountSignInFlow& operator=(const AccountSignInFlow&) = delete;

  /// Asks the sign-up information once; call when the dialog shows.
  void open();

  [[nodiscard]] Step step() const { return step_; }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] const std::string& error() const { return error_; }  ///< message key or ""
  [[nodiscard]] const std::string& info() const { return info_; }    ///< message key or ""
  [[nodiscard]] const std::string& email() const { return email_; }
  [[nodiscard]] const std::string& emailText() const { return emailText_; }
  [[nodiscard]] const std::string& codeText() const { return codeText_; }
  [[nodiscard]] const std::optional<AccountDeviceLimit>& limit() const { return limit_; }
  [[nodiscard]] std::optional<std::int64_t> selectedDevice() const { return selected_; }
  [[nodiscard]] bool canReplace() const;
  /// Whole seconds until the code may be sent again; 0 when it may.
  [[nodiscard]] int resendLeft() const;
  [[nodiscard]] bool polling() const { return pollTimer_ != 0; }
  [[nodiscard]] int polls() const { return polls_; }
  [[nodiscard]] bool closed() const { return closed_; }

  ListenerId addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }

  void setEmailText(std::string text) { emailText_ = std::move(text); }
  /// Sets the code; reaching six digits verifies at once.
  void setCodeText(std::string text);
  /// The primary action of the step shown.
  void primary();
  void sendCode();
  void verify();
  void alreadyCreated();
  void resendLink();
  void changeEmail();
  void selectDevice(std::int64_t id);
  void replace();
  void cancel();

 private:
  void run(std::function<void(std::function<void(std::exception_ptr)>)> action);
  void apply(const AccountCodeRequest& result, std::string info);
  void requestCodeAfterSignup(std::function<void(std::exception_ptr)> done);
  void startPolling();
  void stopPolling();
  void pollOnce(int budget);
  void startResendCooldown();
  void resendTick();
  void close(bool result);
  // The answer to a code or a device replaced: signed in closes the flow;
  // over the limit shows the limit step with the service's list.
  void takeVerifyAnswer(AccountReply<AccountVerifyResult> reply, const std::function<void(std::exception_ptr)>& done);
  void changed() { listeners_.notify(); }

  AccountController& controller_;
  Scheduler& scheduler_;
  std::function<void(bool)> onClosed_;
  Step step_ = Step::email;
  std::string emailText_;
  std::string codeText_;
  std::string email_;
  std::optional<AccountCodeChallenge> challenge_;
  std::optional<std::string> ticket_;
  std::chrono::seconds pollInterval_{5};
  TimerId pollTimer_ = 0;
  int polls_ = 0;
  std::optional<SystemTime> resendUntil_;
  TimerId resendTimer_ = 0;
  std::optional<AccountDeviceLimit> limit_;
  std::optional<std::int64_t> selected_;
  bool busy_ = false;
  bool closed_ = false;
  std::string error_;
  std::string info_;
  ListenerList<> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class AccountConnectFlow {
 public:
  enum class Phase { loading, waiting, expired, denied, error };

  struct Callbacks {
    std::function<void()> onConnected;
    std::function<void()> onClose;
  };

  /// Starts at once: asks for a code and ticks every `tick`.
  AccountConnectFlow(AccountController& controller, Scheduler& scheduler, Callbacks callbacks,
                     std::chrono::milliseconds tick = std::chrono::seconds(1));
  ~AccountConnectFlow();
  AccountConnectFlow(const AccountConnectFlow&) = delete;
  AccountConnectFlow& operator=(const AccountConnectFlow&) = delete;

  [[nodiscard]] Phase phase() const { return phase_; }
  [[nodiscard]] const std::optional<AccountConnectStart>& start() const { return start_; }
  [[nodiscard]] const std::string& errorKey() const { return errorKey_; }
  /// "m:ss" of the time left.
  [[nodiscard]] std::string countdown() const;
  /// The link without scheme, query and fragment: host, ":port" when not
  /// the default, and the path without a trailing slash.
  [[nodiscard]] std::string displayUrl() const;
  ListenerId addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }

  /// Gets a new code (the New code button).
  void begin();
  /// The application is hidden or paused (true) or shown again (false).
  void setPaused(bool paused) { paused_ = paused; }

 private:
  void onTick();
  void scheduleTick();

  AccountController& controller_;
  Scheduler& scheduler_;
  Callbacks callbacks_;
  std::chrono::milliseconds tick_;
  Phase phase_ = Phase::loading;
  std::optional<AccountConnectStart> start_;
  std::optional<SystemTime> expiresAt_;
  SystemTime lastPoll_{};
  std::optional<SystemTime> retryUntil_;
  bool polling_ = false;
  bool paused_ = false;
  std::uint64_t generation_ = 0;
  std::string errorKey_;
  TimerId ticker_ = 0;
  ListenerList<> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The display form of a link (see AccountConnectFlow::displayUrl).
[[nodiscard]] std::string accountDisplayUrl(std::string_view url);

}  // namespace tavero
