/*
 * Runs the two ways to sign in, both built on replies from the account controller and timers of
 * the scheduler. In the first, an address leads to a mailed code or to a signup link that is
 * polled; the code is then verified, and a full account leads on to choosing a device to replace.
 * In the second, a connect code is polled until it is approved, denied or expired. Replies may
 * arrive late, so they are checked against a shared alive flag and also against a closed flag or a
 * generation number.
 */
#include "accounts/account_sign_in.h"

#include <regex>
#include <utility>

#include "util/text.h"
#include "util/url.h"

namespace tavero {

// Returns the key of the text to show, not the text. An error without an account code, or with one
// not listed, such as deviceLimit, gets the generic key.
std::string_view accountErrorKey(const std::exception_ptr& error) {
  const auto code = accountErrorCodeOf(error);
  if (!code) return "accountErrorGeneric";
  switch (*code) {
    case AccountErrorCode::network:
      return "accountErrorNetwork";
    case AccountErrorCode::tooManyCodes:
    case AccountErrorCode::rateLimited:
      return "accountErrorTooMany";
    case AccountErrorCode::mailFailed:
      return "accountErrorMail";
    case AccountErrorCode::invalidCode:
      return "accountCodeInvalid";
    case AccountErrorCode::invalidEmail:
      return "accountEmailInvalid";
    case AccountErrorCode::accountLocked:
      return "accountErrorLocked";
    case AccountErrorCode::invalidPending:
      return "accountErrorPendingExpired";
    case AccountErrorCode::accountNotFound:
      return "readerAccountNotFound";
    case AccountErrorCode::emailNotAllowed:
      return "readerEmailNotAllowed";
    case AccountErrorCode::deviceInUse:
      return "accountErrorDeviceInUse";
    default:
      return "accountErrorGeneric";
  }
}

namespace {
std::string digitsOf(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}
}  // namespace

// Works out what the edit inserted, so that a full code pasted beside old digits wins over them.
// With length 6, old text "12", the cursor at 2 and new text "12345678", the inserted "345678" is
// the result, not "123456".
std::string codeDigitsAfterEdit(std::string_view oldText, int oldStart, int oldEnd, std::string_view newText,
                                std::size_t length) {
  std::string_view inserted = newText;
  // Offsets count bytes of oldText. If the range is invalid or the texts do not match around it,
  // the whole new text counts as inserted.
  if (oldStart >= 0 && oldEnd >= oldStart && static_cast<std::size_t>(oldEnd) <= oldText.size()) {
    const std::string_view prefix = oldText.substr(0, static_cast<std::size_t>(oldStart));
    const std::string_view suffix = oldText.substr(static_cast<std::size_t>(oldEnd));
    // The size test keeps prefix and suffix from overlapping in newText; without it the length
    // computed below could wrap around.
    if (newText.size() >= prefix.size() + suffix.size() && newText.starts_with(prefix) && newText.ends_with(suffix)) {
      inserted = newText.substr(prefix.size(), newText.size() - prefix.size() - suffix.size());
    }
  }
  const std::string insertedDigits = digitsOf(inserted);
  if (insertedDigits.size() >= length) return insertedDigits.substr(0, length);
  const std::string newDigits = digitsOf(newText);
  // Too many digits, but no full code inserted: a field that was full keeps its old digits, so a
  // seventh typed into "123456" changes nothing. Otherwise the surplus is cut, so "12345" with
  // "67" appended becomes "123456".
  if (newDigits.size() > length) {
    const std::string oldDigits = digitsOf(oldText);
    return oldDigits.size() >= length ? oldDigits.substr(0, length) : newDigits.substr(0, length);
  }
  return newDigits;
}

// --- Sign-in -------------------------------------------------------------

AccountSignInFlow::AccountSignInFlow(AccountController& controller, Scheduler& scheduler,
                                     std::function<void(bool)> onClosed)
    : controller_(controller), scheduler_(scheduler), onClosed_(std::move(onClosed)) {}

AccountSignInFlow::~AccountSignInFlow() {
  *alive_ = false;
  // The timer callbacks capture this without looking at the alive flag, so both timers must be
  // cancelled before the members go.
  cancelTimer(scheduler_, pollTimer_);
  cancelTimer(scheduler_, resendTimer_);
}

void AccountSignInFlow::open() {
  std::weak_ptr<bool> alive = alive_;
  controller_.loadSignupInfo([this, alive] {
    if (auto a = alive.lock(); a && *a && !closed_) changed();
  });
}

bool AccountSignInFlow::canReplace() const {
  if (!limit_ || !selected_) return false;
  // The chosen id must be in the current list. selectDevice() accepts any id, so this is where a
  // wrong one is caught before primary() replaces a device.
  for (const auto& device : limit_->devices) {
    if (device.id == *selected_) return true;
  }
  return false;
}

int AccountSignInFlow::resendLeft() const {
  if (!resendUntil_) return 0;
  // Adds one to the whole seconds left, so 29.4 s reads as 30. The cast truncates toward zero, so
  // the result reaches 0 one full second after the deadline.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(*resendUntil_ - controller_.now()).count() + 1;
  return left < 0 ? 0 : static_cast<int>(left);
}

void AccountSignInFlow::setCodeText(std::string text) {
  // Only the change to six characters submits by itself; an edit that keeps the length at six does
  // not. The old length must be read before codeText_ is overwritten.
  const bool complete = text.size() == 6 && codeText_.size() != 6;
  codeText_ = std::move(text);
  changed();
  if (complete && !busy_) verify();
}

void AccountSignInFlow::primary() {
  if (busy_) return;
  switch (step_) {
    case Step::email:
      sendCode();
      break;
    case Step::checkMail:
      alreadyCreated();
      break;
    case Step::code:
      verify();
      break;
    case Step::limit:
      if (canReplace()) replace();
      break;
  }
}

// Wraps one request: marks the flow busy, clears the old messages and hands action a callback that
// it must call to end the busy state, with null for success. After the flow is closed or destroyed
// that callback does nothing.
void AccountSignInFlow::run(std::function<void(std::function<void(std::exception_ptr)>)> action) {
  busy_ = true;
  error_.clear();
  info_.clear();
  changed();
  std::weak_ptr<bool> alive = alive_;
  action([this, alive](std::exception_ptr error) {
    auto a = alive.lock();
    if (!a || !*a || closed_) return;
    if (error) {
      error_ = std::string(accountErrorKey(error));
      const auto code = accountErrorCodeOf(error);
      // These two failures lead back to the address, since the typed code is of no more use. Other
      // failures leave the step as it is, so the user can try again there.
      if (code == AccountErrorCode::accountNotFound || code == AccountErrorCode::deviceInUse) {
        stopPolling();
        step_ = Step::email;
        codeText_.clear();
      }
    }
    busy_ = false;
    changed();
  });
}

void AccountSignInFlow::sendCode() {
  static const std::regex pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  const std::string address(trimText(emailText_));
  if (!std::regex_match(address, pattern)) {
    error_ = "accountEmailInvalid";
    changed();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  run([this, alive, address](std::function<void(std::exception_ptr)> done) {
    controller_.startSignIn(address, [this, alive, address, done](AccountReply<AccountCodeRequest> r) {
      if (auto a = alive.lock(); a && *a && !closed_ && r.value) {
        // Kept only once an answer has come, because the later requests for a link or code reuse
        // email_ rather than the text field.
        email_ = address;
        apply(*r.value, "");
      }
      done(r.error);
    });
  });
}

// Moves to the step the answer asks for. It does not notify; callers invoke done right afterwards,
// which does. The info text can be set here because run() cleared the previous one before the
// request.
void AccountSignInFlow::apply(const AccountCodeRequest& result, std::string info) {
  if (const auto* sent = std::get_if<AccountCodeSent>(&result)) {
    stopPolling();
    challenge_ = sent->challenge;
    codeText_.clear();
    step_ = Step::code;
    info_ = std::move(info);
    startResendCooldown();
  } else if (const auto* link = std::get_if<AccountRegistrationSent>(&result)) {
    ticket_ = link->ticket;
    pollInterval_ = link->pollInterval;
    step_ = Step::checkMail;
    info_ = std::move(info);
    startPolling();
  }
}

void AccountSignInFlow::startPolling() {
  stopPolling();
  polls_ = 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(pollInterval_).count();
  // Limits polling to about five minutes: an interval of 5 s gives 300000 / 5000 = 60 polls. A
  // zero interval gives a budget of 0, so the first tick ends the polling.
  const int budget = ms > 0 ? static_cast<int>(300'000 / ms) : 0;
  pollTimer_ = scheduler_.schedule(pollInterval_, [this, budget] { pollOnce(budget); });
}

void AccountSignInFlow::stopPolling() { cancelTimer(scheduler_, pollTimer_); }

void AccountSignInFlow::pollOnce(int budget) {
  pollTimer_ = 0;
  if (closed_ || step_ != Step::checkMail) return;
  ++polls_;
  if (polls_ > budget) return;
  // The next tick is armed before the request, so a failed or skipped request does not end the
  // polling. Ticks skipped while busy still use up the budget.
  pollTimer_ = scheduler_.schedule(pollInterval_, [this, budget] { pollOnce(budget); });
  if (!ticket_ || busy_) return;
  const std::string ticket = *ticket_;
  std::weak_ptr<bool> alive = alive_;
  controller_.signupStatus(ticket, [this, alive, ticket](AccountReply<AccountSignupStatus> r) {
    auto a = alive.lock();
    // The answer counts only for the ticket it was asked with; a new link or a changed address
    // makes it stale. A failure carries no value and is dropped, leaving the next tick to ask
    // again.
    if (!a || !*a || closed_ || step_ != Step::checkMail || ticket_ != ticket || !r.value) return;
    if (*r.value == AccountSignupStatus::ready) {
      stopPolling();
      run([this](std::function<void(std::exception_ptr)> done) { requestCodeAfterSignup(std::move(done)); });
    } else if (*r.value == AccountSignupStatus::expired) {
      // The step stays at checkMail, where primary() can still go on to ask for a code.
      stopPolling();
    }
  });
}

// Starts the sign-in again with the same address. A code in answer moves on to code entry; another
// link keeps the flow at checkMail and restarts the polling with the new ticket.
void AccountSignInFlow::requestCodeAfterSignup(std::function<void(std::exception_ptr)> done) {
  std::weak_ptr<bool> alive = alive_;
  controller_.startSignIn(email_, [this, alive, done](AccountReply<AccountCodeRequest> r) {
    if (auto a = alive.lock(); a && *a && !closed_ && r.value) {
      apply(*r.value, std::holds_alternative<AccountCodeSent>(*r.value) ? "accountSignupReady" : "accountSignupNotYet");
    }
    done(r.error);
  });
}

void AccountSignInFlow::alreadyCreated() {
  std::weak_ptr<bool> alive = alive_;
  run([this, alive](std::function<void(std::exception_ptr)> done) {
    auto next = [this, alive, done](AccountSignupStatus status) {
      auto a = alive.lock();
      if (!a || !*a || closed_) return done(nullptr);
      if (status == AccountSignupStatus::pending) {
        info_ = "accountSignupNotYet";
        return done(nullptr);
      }
      // Both ready and expired come here: the fresh sign-in request decides whether a code or a
      // new link follows.
      requestCodeAfterSignup(done);
    };
    if (!ticket_) return next(AccountSignupStatus::expired);
    controller_.signupStatus(*ticket_, [next, done](AccountReply<AccountSignupStatus> r) {
      if (r.error) return done(r.error);
      next(*r.value);
    });
  });
}

void AccountSignInFlow::resendLink() {
  std::weak_ptr<bool> alive = alive_;
  run([this, alive](std::function<void(std::exception_ptr)> done) {
    controller_.startSignIn(email_, [this, alive, done](AccountReply<AccountCodeRequest> r) {
      if (auto a = alive.lock(); a && *a && !closed_ && r.value) {
        // If the account was created in the meantime the answer is a code instead of a link, so
        // the text follows the kind of answer.
        apply(*r.value,
              std::holds_alternative<AccountRegistrationSent>(*r.value) ? "accountSignupResent" : "accountSignupReady");
      }
      done(r.error);
    });
  });
}

void AccountSignInFlow::changeEmail() {
  stopPolling();
  step_ = Step::email;
  // Without a ticket, a status answer still on its way no longer matches and is ignored. The typed
  // address is left in place to be corrected.
  ticket_.reset();
  error_.clear();
  info_.clear();
  changed();
}

void AccountSignInFlow::startResendCooldown() {
  // The wait is kept as a deadline on the controller's clock; the ticks only refresh the display,
  // so a late tick does not lengthen it.
  resendUntil_ = controller_.now() + std::chrono::seconds(30);
  cancelTimer(scheduler_, resendTimer_);
  resendTimer_ = scheduler_.schedule(std::chrono::seconds(1), [this] { resendTick(); });
}

void AccountSignInFlow::resendTick() {
  resendTimer_ = 0;
  if (closed_) return;
  changed();
  if (resendLeft() > 0) resendTimer_ = scheduler_.schedule(std::chrono::seconds(1), [this] { resendTick(); });
}

void AccountSignInFlow::verify() {
  if (!challenge_) return;
  const std::string code(trimText(codeText_));
  // Checks the length only; whether the characters are digits is not tested here.
  if (code.size() != 6) {
    error_ = "accountCodeInvalid";
    changed();
    return;
  }
  const std::string challenge = challenge_->challenge;
  std::weak_ptr<bool> alive = alive_;
  run([this, alive, challenge, code](std::function<void(std::exception_ptr)> done) {
    controller_.verify(challenge, code, [this, alive, done](AccountReply<AccountVerifyResult> r) {
      auto a = alive.lock();
      if (!a || !*a || closed_) return;
      takeVerifyAnswer(std::move(r), done);
    });
  });
}

void AccountSignInFlow::selectDevice(std::int64_t id) {
  selected_ = id;
  changed();
}

void AccountSignInFlow::replace() {
  if (!limit_ || !selected_) return;
  // Copied before run(), which notifies and resets messages first, so the request uses the choice
  // as it was when the replacement began.
  const std::string pending = limit_->pending;
  const std::int64_t id = *selected_;
  std::weak_ptr<bool> alive = alive_;
  run([this, alive, pending, id](std::function<void(std::exception_ptr)> done) {
    controller_.replaceDevice(pending, id, [this, alive, done](AccountReply<AccountVerifyResult> r) {
      auto a = alive.lock();
      if (!a || !*a || closed_) return;
      // Still over the limit (another device took the place meanwhile): the
      // step stays, with the list as the service has it now.
      takeVerifyAnswer(std::move(r), done);
    });
  });
}

void AccountSignInFlow::takeVerifyAnswer(AccountReply<AccountVerifyResult> reply,
                                         const std::function<void(std::exception_ptr)>& done) {
  if (reply.value) {
    if (std::holds_alternative<AccountSignedIn>(*reply.value)) {
      // done must come before close(): once closed_ is set it returns early, and busy_ would stay
      // true.
      done(nullptr);
      close(true);
      return;
    }
    limit_ = std::get<AccountLimitReached>(*reply.value).limit;
    // A new list may lack the device chosen before, so the user has to choose again.
    selected_.reset();
    step_ = Step::limit;
  }
  done(reply.error);
}

void AccountSignInFlow::cancel() { close(false); }

void AccountSignInFlow::close(bool result) {
  if (closed_) return;
  // Set before anything is notified, so a nested call returns at once and onClosed_ runs no more
  // than once.
  closed_ = true;
  cancelTimer(scheduler_, pollTimer_);
  cancelTimer(scheduler_, resendTimer_);
  changed();
  if (onClosed_) onClosed_(result);
}

// --- Phone connect -------------------------------------------------------

std::string accountDisplayUrl(std::string_view text) {
  // Only host, port and path are shown: host "host", port 8080 and path "/link/" become
  // "host:8080/link". Text that does not parse is returned unchanged.
  auto url = Url::parse(text);
  if (!url) return std::string(text);
  std::string out = url->host;
  if (url->port) out += ":" + std::to_string(*url->port);
  std::string path = url->path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (!path.empty()) out += "/" + path;
  return out;
}

AccountConnectFlow::AccountConnectFlow(AccountController& controller, Scheduler& scheduler, Callbacks callbacks,
                                       std::chrono::milliseconds tick)
    : controller_(controller), scheduler_(scheduler), callbacks_(std::move(callbacks)), tick_(tick) {
  begin();
  scheduleTick();
}

AccountConnectFlow::~AccountConnectFlow() {
  *alive_ = false;
  ++generation_;
  cancelTimer(scheduler_, ticker_);
}

void AccountConnectFlow::scheduleTick() {
  ticker_ = scheduler_.schedule(tick_, [this] {
    ticker_ = 0;
    // Armed before onTick(), so its early returns do not stop the ticking, which runs on through
    // all phases until destruction.
    scheduleTick();
    onTick();
  });
}

void AccountConnectFlow::begin() {
  // The new number makes answers to earlier start and poll requests stale, so begin() can restart
  // the flow while one is under way.
  const std::uint64_t generation = ++generation_;
  phase_ = Phase::loading;
  errorKey_.clear();
  // Must be reset here, because a stale poll answer returns without clearing it and would
  // otherwise block polling for good.
  polling_ = false;
  listeners_.notify();
  std::weak_ptr<bool> alive = alive_;
  controller_.connectStart([this, alive, generation](AccountReply<AccountConnectStart> r) {
    auto a = alive.lock();
    if (!a || !*a || generation != generation_) return;
    if (r.value) {
      start_ = *r.value;
      expiresAt_ = controller_.now() + r.value->expiresIn;
      // Counts the start as a poll, so the first real one waits a full interval.
      lastPoll_ = controller_.now();
      retryUntil_.reset();
      phase_ = Phase::waiting;
    } else {
      phase_ = Phase::error;
      errorKey_ = std::string(accountErrorKey(r.error));
    }
    listeners_.notify();
  });
}

void AccountConnectFlow::onTick() {
  // While paused, expiry is not looked at either; the first tick after the pause checks it before
  // any poll.
  if (phase_ != Phase::waiting || !start_ || paused_) return;
  const SystemTime now = controller_.now();
  if (expiresAt_ && now >= *expiresAt_) {
    phase_ = Phase::expired;
    listeners_.notify();
    return;
  }
  // Notifies on each waiting tick, even without a poll, so that the countdown is redrawn.
  listeners_.notify();
  if (polling_) return;
  // Measured from when the last poll was sent, so a short tick does not speed up polling. A
  // retryAfter from the server can hold it back further.
  if (now - lastPoll_ < start_->interval) return;
  if (retryUntil_ && now < *retryUntil_) return;
  polling_ = true;
  lastPoll_ = now;
  const std::uint64_t generation = generation_;
  std::weak_ptr<bool> alive = alive_;
  controller_.connectPoll(start_->poll, [this, alive, generation](AccountReply<AccountConnectPoll> r) {
    auto a = alive.lock();
    if (!a || !*a) return;
    if (generation != generation_) return;
    polling_ = false;
    if (r.value) {
      if (std::holds_alternative<AccountConnectApproved>(*r.value)) {
        if (callbacks_.onConnected) callbacks_.onConnected();
        return;
      }
      if (std::holds_alternative<AccountConnectDenied>(*r.value)) phase_ = Phase::denied;
      if (std::holds_alternative<AccountConnectExpired>(*r.value)) phase_ = Phase::expired;
      listeners_.notify();
      return;
    }
    try {
      std::rethrow_exception(r.error);
    } catch (const AccountApiException& e) {
      // notFound closes the flow through its callback. Other failures leave the phase at waiting,
      // so a later tick polls again, after retryAfter if one was given.
      if (e.code == AccountErrorCode::notFound) {
        if (callbacks_.onClose) callbacks_.onClose();
        return;
      }
      if (e.retryAfter) retryUntil_ = controller_.now() + *e.retryAfter;
    } catch (...) {}
  });
}

// With 125 s left the result is "2:05". Without a deadline, or past it, the result is "0:00";
// hours are not split off, so 3600 s gives "60:00".
std::string AccountConnectFlow::countdown() const {
  std::int64_t s = 0;
  if (expiresAt_) s = std::chrono::duration_cast<std::chrono::seconds>(*expiresAt_ - controller_.now()).count();
  if (s < 0) s = 0;
  const std::int64_t rest = s % 60;
  return std::to_string(s / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// Empty until the first start answer; during a restart it still shows the previous address until
// the new answer arrives.
std::string AccountConnectFlow::displayUrl() const { return start_ ? accountDisplayUrl(start_->url) : std::string(); }

}  // namespace tavero
