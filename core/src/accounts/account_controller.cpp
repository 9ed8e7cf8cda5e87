/*
 * Moves each blocking client request to a worker through call() and handles its answer in a
 * callback that updates the state and tells the listeners. A login gained by verify, replaceDevice
 * or connectPoll goes into signedIn(), which replaces the session, clears the fetched lists and
 * starts a refresh. Failures of requests made with a token go to handle(), for deleteAccount just
 * a refused session; sign-outs decided here end in sessionDropped(). Two captured values sort out
 * late answers: the token decides whether an answer may end the session, the generation whether it
 * may fill details_ and devices_.
 */
#include "accounts/account_controller.h"

#include <stdexcept>
#include <utility>

namespace tavero {

// Rethrows the stored exception because an exception_ptr gives no other portable view of its type.
// Null and a foreign exception both give none, so this result alone does not show success.
std::optional<AccountErrorCode> accountErrorCodeOf(const std::exception_ptr& error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const AccountApiException& e) {
    return e.code;
  } catch (...) {
    return std::nullopt;
  }
}

namespace {
std::exception_ptr notAuthenticatedHere() {
  return std::make_exception_ptr(AccountApiException(AccountErrorCode::notAuthenticated, 0));
}
}  // namespace

// The initialisers rely on the declaration order of the members: clock_ and vault_ read parts_,
// and keeper_ is given both of them. A missing store has to throw inside the list, since vault_
// needs an object to work on; the other required parts are checked in the body.
AccountController::AccountController(AccountControllerParts parts)
    : parts_(std::move(parts)),
      clock_(parts_.clock ? parts_.clock : ClockFunction(appNow)),
      vault_(parts_.store != nullptr ? *parts_.store : throw std::invalid_argument("AccountController: no store")),
      keeper_(vault_, clock_) {
  if (!parts_.client || parts_.runner == nullptr || !parts_.deviceFields) {
    throw std::invalid_argument("AccountController: a part is missing");
  }
  if (!parts_.localeTag) parts_.localeTag = [] { return std::string(); };
}

// Requests may still be running on a worker. Their completions find the flag false or gone and
// return, so no callback uses a destroyed controller, and the callers' own completions are
// dropped.
AccountController::~AccountController() { *alive_ = false; }

// The work runs off the event loop, so the operations let it capture copies and the shared client,
// not this. Its result or its exception becomes a reply with just that one field set.
template <typename T, typename Work>
void AccountController::call(Work work, std::function<void(AccountReply<T>)> onDone) {
  std::weak_ptr<bool> alive = alive_;
  auto finish = [alive, onDone = std::move(onDone)](AccountReply<T> reply) {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    if (onDone) onDone(std::move(reply));
  };
  if constexpr (std::is_void_v<T>) {
    static_assert(!std::is_void_v<T>, "use a value type");
  } else {
    runTask(
        *parts_.runner, TaskLane::download, std::move(work),
        [finish](T value) mutable {
          finish(AccountReply<T>{std::move(value), nullptr});
        },
        [finish](std::exception_ptr error) mutable {
          finish(AccountReply<T>{std::nullopt, std::move(error)});
        });
  }
}

void AccountController::load() {
  keeper_.load();
  notify();
}

void AccountController::probe(std::function<void()> done) {
  auto client = parts_.client;
  call<std::optional<bool>>([client] { return client->probe(); },
                            [this, done = std::move(done)](AccountReply<std::optional<bool>> reply) {
                              // The outer optional is empty when the task threw, the inner one
                              // when the client got no answer. Both must hold a value before the
                              // double dereference below.
                              const bool answered = reply.value && reply.value->has_value();
                              if (!answered) {
                                if (done) done();
                                return;
                              }
                              notify();
                              if (**reply.value && signedIn()) {
                                refresh(done);
                              } else if (done) {
                                done();
                              }
                            });
}

// Both lists are fetched in one task, so a failure of either request stores neither. Without a
// session done runs before this method returns.
void AccountController::refresh(std::function<void()> done) {
  if (!signedIn()) {
    if (done) done();
    return;
  }
  if (refreshing()) {
    // The run in flight answers for this caller too.
    if (done) refreshWaiters_->push_back(std::move(done));
    return;
  }
  // The flag counts only together with the generation it was set for. After a new sign-in
  // refreshing() is false although the old run has not ended, so the new session starts its own
  // refresh at once.
  refreshRunning_ = true;
  refreshGeneration_ = generation_;
  // Each run shares its list of waiters with its own completion. When a newer session replaces
  // refreshWaiters_, the callers of the older run are still answered by that run.
  auto waiters = std::make_shared<std::vector<std::function<void()>>>();
  if (done) waiters->push_back(std::move(done));
  refreshWaiters_ = waiters;
  const std::uint64_t devicesChanges = devicesChanges_;
  // The views show a refresh in flight (a spinner on the refresh button):
  // they learn of its start here, of its end with the answer.
  notify();
  const std::uint64_t generation = generation_;
  const std::string token = keeper_.session()->token;
  auto client = parts_.client;
  using Both = std::pair<AccountDetails, AccountDeviceList>;
  call<Both>(
      [client, token] {
        return Both{client->account(token), client->devices(token)};
      },
      [this, generation, token, devicesChanges, waiters](AccountReply<Both> reply) {
        const bool current = generation == generation_;
        // A device removed or renamed from here while the lists were on
        // their way: they may show it as it was, so they are asked again.
        const bool outdated = current && reply.value && devicesChanges != devicesChanges_;
        // Example: a run starts at generation 4 and a sign-in moves the counter to 5; the answer
        // still carries 4 and leaves details_ and devices_ alone.
        if (current && !outdated) {
          if (reply.value) {
            details_ = std::move(reply.value->first);
            devices_ = std::move(reply.value->second);
            offline_ = false;
          } else {
            try {
              std::rethrow_exception(reply.error);
            } catch (const AccountApiException& e) {
              // Raised only while there is no device list to show, and only for a missing answer
              // or a server failure: 503 raises it, 429 does not. The next stored answer clears
              // it.
              if (!devices_ && (e.code == AccountErrorCode::network || (e.status >= 500 && e.status <= 599))) {
                offline_ = true;
              }
            } catch (...) {}
          }
        }
        if (reply.error) handle(reply.error, token);
        // Compares with the captured generation, as handle() may just have moved generation_ on.
        // If a newer run has started, refreshGeneration_ holds its number and the flag must stay
        // set for it.
        if (refreshGeneration_ == generation) refreshRunning_ = false;
        if (outdated) {
          // The flag has to be cleared before this call. Otherwise refresh() would join the run
          // that is ending, and the waiters would never be called. They are carried over as one
          // callback that runs after the repeated request.
          refresh([waiters] {
            for (const auto& waiter : *waiters) waiter();
          });
          return;
        }
        notify();
        for (const auto& waiter : *waiters) waiter();
      });
}

// Failures other than AccountApiException are ignored here. A notFound only tells the listeners,
// whichever session it answers, because it is sorted out before the token is compared.
void AccountController::handle(const std::exception_ptr& error, const std::string& token) {
  const auto code = accountErrorCodeOf(error);
  if (!code) return;
  if (*code == AccountErrorCode::notFound) {
    notify();
    return;
  }
  // Only an answer to the held session's own token may drop it.
  if (!keeper_.session() || keeper_.session()->token != token) return;
  try {
    std::rethrow_exception(error);
  } catch (const AccountApiException& e) {
    // The lists are cleared and the generation moved only when applyError() returns true; any
    // other failure leaves the fetched state on view.
    if (keeper_.applyError(e)) {
      ++generation_;
      details_.reset();
      devices_.reset();
      notify();
    }
  }
}

// The session is set first, so that listeners and onSessionChanged_ find it. The generation must
// move before refresh(), which could otherwise join a run still under way for the previous
// session.
void AccountController::signedIn(const AccountLogin& login) {
  keeper_.signIn(login);
  ++generation_;
  details_.reset();
  devices_.reset();
  notify();
  if (onSessionChanged_) onSessionChanged_();
  refresh();
}

// Session and lists are gone before anyone is told, and the moved generation keeps a refresh still
// under way from filling the lists again.
void AccountController::sessionDropped() {
  keeper_.signOut();
  ++generation_;
  details_.reset();
  devices_.reset();
  notify();
  if (onSessionChanged_) onSessionChanged_();
}

void AccountController::signOutLocally() { sessionDropped(); }

// The locale is read on the caller's thread, the device fields inside the task. No session is
// involved, so a failure goes straight to reply.
void AccountController::startSignIn(const std::string& email, AccountCallback<AccountCodeRequest> reply) {
  auto client = parts_.client;
  auto fields = parts_.deviceFields;
  const std::string locale = parts_.localeTag();
  call<AccountCodeRequest>(
      [client, fields, email, locale] { return client->startSignIn(email, locale, fields().platform); },
      std::move(reply));
}

void AccountController::signupStatus(const std::string& ticket, AccountCallback<AccountSignupStatus> reply) {
  auto client = parts_.client;
  call<AccountSignupStatus>([client, ticket] { return client->signupStatus(ticket); }, std::move(reply));
}

// A sign-in result opens the session before reply runs, so the caller's callback already finds it.
// Any other result is passed on with the session unchanged.
void AccountController::verify(const std::string& challenge, const std::string& code,
                               AccountCallback<AccountVerifyResult> reply) {
  auto client = parts_.client;
  auto fields = parts_.deviceFields;
  call<AccountVerifyResult>([client, fields, challenge, code] { return client->verify(challenge, code, fields()); },
                            [this, reply = std::move(reply)](AccountReply<AccountVerifyResult> r) {
                              if (r.value) {
                                // The pointer leads into r.value, so the login must be used before
                                // r is moved to the caller.
                                if (auto* in = std::get_if<AccountSignedIn>(&*r.value)) signedIn(in->login);
                              }
                              if (reply) reply(std::move(r));
                            });
}

void AccountController::replaceDevice(const std::string& pending, std::int64_t removeId,
                                      AccountCallback<AccountVerifyResult> reply) {
  auto client = parts_.client;
  call<AccountVerifyResult>([client, pending, removeId] { return client->replaceDevice(pending, removeId); },
                            [this, reply = std::move(reply)](AccountReply<AccountVerifyResult> r) {
                              if (r.value) {
                                if (auto* in = std::get_if<AccountSignedIn>(&*r.value)) signedIn(in->login);
                              }
                              if (reply) reply(std::move(r));
                            });
}

void AccountController::connectStart(AccountCallback<AccountConnectStart> reply) {
  auto client = parts_.client;
  auto fields = parts_.deviceFields;
  const std::string locale = parts_.localeTag();
  call<AccountConnectStart>([client, fields, locale] { return client->connectStart(fields(), locale); },
                            std::move(reply));
}

void AccountController::connectPoll(const std::string& poll, AccountCallback<AccountConnectPoll> reply) {
  auto client = parts_.client;
  call<AccountConnectPoll>([client, poll] { return client->connectPoll(poll); },
                           [this, reply = std::move(reply)](AccountReply<AccountConnectPoll> r) {
                             if (r.value) {
                               if (auto* ok = std::get_if<AccountConnectApproved>(&*r.value)) signedIn(ok->login);
                             }
                             if (reply) reply(std::move(r));
                           });
}

// The local session goes only after the server has answered. A network failure keeps it; a refusal
// drops it through handle(). In both cases done gets the error.
void AccountController::logout(AccountDone done) {
  if (!signedIn()) {
    if (done) done(nullptr);
    return;
  }
  auto client = parts_.client;
  const std::string token = keeper_.session()->token;
  call<AccountChanges>([client, token] { return client->logout(token); },
                       [this, token, done = std::move(done)](AccountReply<AccountChanges> r) {
                         if (r.error) {
                           handle(r.error, token);
                         } else if (keeper_.session() && keeper_.session()->token == token) {
                           sessionDropped();
                         }
                         if (done) done(r.error);
                       });
}

// The id and the current flag are copied because device may refer to an entry of devices_, which
// can be replaced before the answer arrives.
void AccountController::remove(const AccountDeviceInfo& device, AccountDone done) {
  if (!signedIn()) {
    if (done) done(nullptr);
    return;
  }
  auto client = parts_.client;
  const std::string token = keeper_.session()->token;
  const std::int64_t id = device.id;
  const bool current = device.current;
  call<AccountChanges>([client, token, id] { return client->removeDevice(token, id); },
                       [this, token, current, done = std::move(done)](AccountReply<AccountChanges> r) {
                         if (r.error) {
                           handle(r.error, token);
                           if (done) done(r.error);
                           return;
                         }
                         if (current) {
                           if (keeper_.session() && keeper_.session()->token == token) sessionDropped();
                           if (done) done(nullptr);
                           return;
                         }
                         // Counted before refresh() so that a run in flight is seen as overtaken.
                         // If that run began at count 2 and this makes 3, the call joins it, its
                         // answer is discarded, and done runs after the repeated request. The
                         // removal itself has succeeded, so done gets null even if the reload
                         // fails.
                         ++devicesChanges_;
                         refresh([done] {
                           if (done) done(nullptr);
                         });
                       });
}

void AccountController::rename(const AccountDeviceInfo& device, const std::string& name, AccountDone done) {
  if (!signedIn()) {
    if (done) done(nullptr);
    return;
  }
  auto client = parts_.client;
  const std::string token = keeper_.session()->token;
  const std::int64_t id = device.id;
  const std::uint64_t generation = generation_;
  call<AccountDeviceInfo>([client, token, id, name] { return client->renameDevice(token, id, name); },
                          [this, token, id, generation, done = std::move(done)](AccountReply<AccountDeviceInfo> r) {
                            if (r.error) {
                              handle(r.error, token);
                              if (done) done(r.error);
                              return;
                            }
                            // A refresh in flight may still carry the old name, and the count
                            // makes it ask again. No reload is needed otherwise, as the entry is
                            // patched below with the name from the answer.
                            if (generation == generation_) ++devicesChanges_;
                            if (devices_ && generation == generation_) {
                              AccountDeviceList list = *devices_;
                              for (auto& entry : list.devices) {
                                if (entry.id == id) entry.name = r.value->name;
                              }
                              devices_ = std::move(list);
                            }
                            notify();
                            if (done) done(nullptr);
                          });
}

void AccountController::requestDeleteCode(AccountCallback<AccountCodeChallenge> reply) {
  if (!signedIn()) {
    if (reply) reply(AccountReply<AccountCodeChallenge>{std::nullopt, notAuthenticatedHere()});
    return;
  }
  auto client = parts_.client;
  const std::string token = keeper_.session()->token;
  const std::string locale = parts_.localeTag();
  call<AccountCodeChallenge>([client, token, locale] { return client->requestDeleteCode(token, locale); },
                             [this, token, reply = std::move(reply)](AccountReply<AccountCodeChallenge> r) {
                               if (r.error) handle(r.error, token);
                               if (reply) reply(std::move(r));
                             });
}

void AccountController::deleteAccount(const std::string& challenge, const std::string& code, AccountDone done) {
  if (!signedIn()) {
    if (done) done(notAuthenticatedHere());
    return;
  }
  auto client = parts_.client;
  const std::string token = keeper_.session()->token;
  call<bool>(
      [client, token, challenge, code] {
        client->deleteAccount(token, challenge, code);
        return true;
      },
      [this, token, done = std::move(done)](AccountReply<bool> r) {
        if (r.error) {
          // Other failures, such as a wrong code, concern only the caller and leave the session
          // and the listeners alone.
          if (accountErrorCodeOf(r.error) == AccountErrorCode::notAuthenticated) handle(r.error, token);
        } else if (keeper_.session() && keeper_.session()->token == token) {
          sessionDropped();
        }
        if (done) done(r.error);
      });
}

void AccountController::loadSignupInfo(std::function<void()> done) {
  if (done) signupWaiters_.push_back(std::move(done));
  if (signupLoading_) return;
  signupLoading_ = true;
  auto client = parts_.client;
  auto fields = parts_.deviceFields;
  using Learned = std::optional<bool>;
  call<Learned>(
      [client, fields]() -> Learned {
        auto config = client->config();
        // Without a configuration, or with reader false, nothing is learned and the last known
        // signupHere_ stays.
        if (!config || !config->reader) return std::nullopt;
        return config->createsOn(fields().platform);
      },
      [this](AccountReply<Learned> r) {
        signupLoading_ = false;
        if (r.value && r.value->has_value() && signupHere_ != *r.value) {
          signupHere_ = *r.value;
          notify();
        }
        // Taken out before any waiter runs: one that calls loadSignupInfo() again adds itself to
        // the emptied member and starts a new request without disturbing this loop.
        auto waiters = std::move(signupWaiters_);
        signupWaiters_.clear();
        for (auto& waiter : waiters) waiter();
      });
}

void AccountController::acknowledgeRemoved() {
  keeper_.acknowledgeRemoved();
  notify();
}

}  // namespace tavero
