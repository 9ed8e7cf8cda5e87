/*
 * Runs the TV's side of a list-editing session through a relay. TvListsTvApi turns each relay call
 * into a JSON POST, and TvListsTvSession opens a session, publishes its sealed lists and then
 * polls on a timer. Pending messages from a poll are handled one at a time: unsealed, applied to
 * the target and answered with a sealed result. Relay calls go through the task runner, and their
 * callbacks check alive_ before touching the session. busy_ keeps poll cycles from overlapping,
 * and ended_ stops further work.
 */
#include "tv_lists/tv_lists_client.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "util/log.h"

namespace tavero {

// The base class is initialised before the members, so the message is built while error still
// holds its text.
TvListsHttpException::TvListsHttpException(long status, std::string error)
    : std::runtime_error("TvListsHttpException(" + std::to_string(status) + ", " + error + ")"),
      status_(status),
      error_(std::move(error)) {}

TvListsTvApi::TvListsTvApi(const Url& base, std::shared_ptr<const HttpClient> client) : client_(std::move(client)) {
  // Only scheme, host and port are taken over. A path or query in base is dropped, as endpoint
  // adds its own path.
  Url origin;
  origin.scheme = base.scheme;
  origin.host = base.host;
  origin.port = base.port;
  base_ = origin.toString();
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  if (base.host.empty() || !isServiceUrl(base_)) throw std::invalid_argument("relay");
  if (!client_) throw std::invalid_argument("client");
}

std::string TvListsTvApi::endpoint(std::string_view name) const {
  std::string url = base_;
  url += "/v1/tv-lists/";
  url += name;
  return url;
}

OrderedJson TvListsTvApi::post(std::string_view name, const OrderedJson& body, std::size_t cap,
                               std::chrono::milliseconds timeout, const CancelToken* cancel) const {
  HttpRequest request;
  request.url = endpoint(name);
  request.method = "POST";
  request.headers = {{"content-type", "application/json"}};
  request.body = dumpJson(body);
  request.totalTimeout = timeout;
  request.idleTimeout = timeout;
  // Only ever lowers the connect timeout; a default shorter than the call's timeout stays.
  request.connectTimeout = std::min<std::chrono::milliseconds>(request.connectTimeout, timeout);
  request.maxBodyBytes = cap;
  request.followRedirects = false;
  const HttpResponse response = client_->send(request, cancel);

  // An empty, unparsable or non-object body becomes an empty object, so callers can use find at
  // once. They must check for the fields they need, as open does.
  OrderedJson answer = OrderedJson::object();
  if (!response.body.empty()) {
    auto parsed = parseJson(response.body);
    if (parsed && parsed->is_object()) answer = std::move(*parsed);
  }
  // Redirects are not followed, so a 302 arrives here and is thrown like any other failure.
  if (response.status < 300) return answer;
  // The relay's own error text is preferred; a 404 without one becomes "http_404".
  const auto error = answer.find("error");
  throw TvListsHttpException(response.status, error != answer.end() && error->is_string()
                                                  ? error->get<std::string>()
                                                  : "http_" + std::to_string(response.status));
}

// Always yields a usable interval: a missing, fractional, zero or negative value gives the
// default, and one that is too long is cut to kLongestInterval. Without the lower bound, a 0 would
// make the timer poll without pause.
std::chrono::seconds TvListsTvApi::pollInterval(const OrderedJson& answer) {
  const auto it = answer.find("interval");
  if (it == answer.end() || !it->is_number_integer()) return kDefaultInterval;
  // Signed and unsigned integers both compare as long double without overflow.
  const long double seconds = it->is_number_unsigned() ? static_cast<long double>(it->get<unsigned long long>())
                                                       : static_cast<long double>(it->get<long long>());
  if (seconds < 1) return kDefaultInterval;
  if (seconds > static_cast<long double>(kLongestInterval.count())) return kLongestInterval;
  // Both bounds are checked by now, so the conversion cannot overflow.
  return std::chrono::seconds(static_cast<long long>(seconds));
}

TvListsOpened TvListsTvApi::open(const TvListsKeys& keys, const std::optional<std::string>& languageCode,
                                 const std::string& platform, const CancelToken* cancel) const {
  OrderedJson body = OrderedJson::object();
  body["v"] = 1;
  body["id"] = keys.id();
  body["platform"] = platform;
  if (languageCode) body["locale"] = *languageCode;
  const OrderedJson answer = post("open", body, kAnswerCap, kTimeout, cancel);
  const auto token = answer.find("tv_token");
  const auto url = answer.find("url");
  if (token == answer.end() || !token->is_string() || url == answer.end() || !url->is_string()) {
    throw std::runtime_error("the relay's open answer lacks tv_token or url");
  }
  return {token->get<std::string>(), url->get<std::string>(), pollInterval(answer)};
}

void TvListsTvApi::state(const std::string& tvToken, const std::string& blob, const CancelToken* cancel) const {
  OrderedJson body = OrderedJson::object();
  body["tv_token"] = tvToken;
  body["blob"] = blob;
  (void)post("state", body, kAnswerCap, kTimeout, cancel);
}

TvListsPoll TvListsTvApi::poll(const std::string& tvToken, const CancelToken* cancel) const {
  OrderedJson body = OrderedJson::object();
  body["tv_token"] = tvToken;
  const OrderedJson answer = post("poll", body, kPollAnswerCap, kTimeout, cancel);
  TvListsPoll poll;
  const auto phone = answer.find("phone");
  poll.phone = phone != answer.end() && phone->is_boolean() && phone->get<bool>();
  const auto changes = answer.find("changes");
  if (changes != answer.end() && changes->is_array()) {
    for (const auto& item : *changes) {
      if (!item.is_object()) continue;
      const auto n = item.find("n");
      const auto blob = item.find("blob");
      // A malformed entry is skipped on its own, so the rest of the poll is still handled.
      if (n == item.end() || !n->is_number_integer() || blob == item.end() || !blob->is_string()) continue;
      // is_number_integer also accepts unsigned values, and those above LLONG_MAX do not fit n.
      if (n->is_number_unsigned() && n->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX))
        continue;
      poll.pending.push_back({n->get<long long>(), blob->get<std::string>()});
    }
  }
  return poll;
}

void TvListsTvApi::result(const std::string& tvToken, long long n, const std::string& blob,
                          const std::optional<std::string>& state, const CancelToken* cancel) const {
  OrderedJson body = OrderedJson::object();
  body["tv_token"] = tvToken;
  body["n"] = n;
  body["blob"] = blob;
  if (state) body["state"] = *state;
  (void)post("result", body, kAnswerCap, kTimeout, cancel);
}

// Uses no cancel token, because TvListsTvSession::close has already cancelled the session's own
// when it queues this call.
void TvListsTvApi::close(const std::string& tvToken) const noexcept {
  try {
    OrderedJson body = OrderedJson::object();
    body["tv_token"] = tvToken;
    (void)post("close", body, kAnswerCap, kCloseTimeout, nullptr);
  } catch (...) {
    // The relay forgets idle sessions by itself; nothing to do.
  }
}

namespace {

/// A failure, for a log line: the kind or status only, never a body.
std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TvListsHttpException& e) {
    return "status " + std::to_string(e.status());
  } catch (const HttpError& e) {
    return std::string(httpErrorKindName(e.kind()));
  } catch (...) {
    return "bad answer";
  }
}

}  // namespace

TvListsTvSession::TvListsTvSession(TvListsSessionParts parts)
    : parts_(std::move(parts)), keys_([&] {
        // Checked inside the initialiser of keys_, so a missing part throws before any keys are
        // generated.
        if (!parts_.api || !parts_.scheduler || !parts_.runner || !parts_.target) {
          throw std::invalid_argument("TvListsTvSession needs an API, a scheduler, a runner and a target");
        }
        return TvListsKeys::generate(parts_.salt);
      }()) {}

TvListsTvSession::~TvListsTvSession() { close(); }

// Runs work on the download lane and hands its outcome to one of the two callbacks. Those may
// capture this, since the alive check drops them once the session is destroyed. The work has no
// such check, so callers give it copies of the API pointer, token and cancel token, never this.
template <typename Work, typename OnResult>
void TvListsTvSession::call(Work work, OnResult onResult, std::function<void(std::exception_ptr)> onError) {
  std::weak_ptr<char> alive = alive_;
  runTask(
      *parts_.runner, TaskLane::download, std::move(work),
      [alive, onResult = std::move(onResult)](auto&&... value) mutable {
        if (alive.expired()) return;
        onResult(std::forward<decltype(value)>(value)...);
      },
      [alive, onError = std::move(onError)](std::exception_ptr error) {
        if (alive.expired()) return;
        onError(error);
      });
}

// Listeners are notified from a posted task, not from inside the step that raised the event. close
// clears them, so an event still queued then no longer reaches them.
void TvListsTvSession::emit(TvListsEvent event) {
  std::weak_ptr<char> alive = alive_;
  parts_.runner->post([this, alive, event] {
    if (alive.expired()) return;
    listeners_.notify(event);
  });
}

// Reads the target afresh on each call, so the blob pairs the current lists with the current rev_.
// Raise rev_ before calling this.
std::string TvListsTvSession::stateBlob() const {
  TvListsState state;
  state.rev = rev_;
  state.lists = parts_.target->lists();
  state.caps = parts_.target->capabilities();
  state.maxLists = parts_.target->maxLists();
  return parts_.crypto.seal(keys_, TvListsEnvelopeType::state, dumpJson(state.toJson()));
}

// Opens the session, publishes the lists, then starts the timer. done receives nullptr on success
// or the exception of the step that failed; if the session is destroyed meanwhile, done is not
// called.
void TvListsTvSession::start(Done done) {
  auto api = parts_.api;
  call([api, keys = keys_, language = parts_.languageCode, platform = parts_.platform,
        cancel = cancel_] { return api->open(keys, language, platform, cancel.get()); },
       [this, api, done](TvListsOpened opened) {
         if (ended_) {
           // Closed while opening: the relay's session is not wanted.
           runDetached(*parts_.runner, TaskLane::download, [api, token = opened.tvToken] { api->close(token); });
           done(std::make_exception_ptr(std::runtime_error("closed")));
           return;
         }
         // Stored before publishing, so close can still tell the relay to drop the session if
         // publishing fails.
         opened_ = std::move(opened);
         debugLog("TV lists: session opened, polling every " + std::to_string(opened_->interval.count()) + " s");
         std::string blob;
         try {
           blob = stateBlob();
         } catch (...) {
           done(std::current_exception());
           return;
         }
         call([api, token = opened_->tvToken, blob = std::move(blob),
               cancel = cancel_] { api->state(token, blob, cancel.get()); },
              [this, done] {
                // Polling starts only after the relay has taken the lists. close may have run in
                // the meantime, and then no timer may be set.
                if (!ended_) scheduleTick();
                done(nullptr);
              },
              [done](std::exception_ptr error) {
                debugLog("TV lists: publishing the lists failed (" + describe(error) + ")");
                done(error);
              });
       },
       [done](std::exception_ptr error) {
         debugLog("TV lists: opening a session failed (" + describe(error) + ")");
         done(error);
       });
}

std::string TvListsTvSession::qrUrl() const { return opened_ ? keys_.qrUrl(opened_->url) : std::string(); }

// Arms a single timer shot, and the callback arms the next one. opened_ must be set, as its
// interval is read here.
void TvListsTvSession::scheduleTick() {
  std::weak_ptr<char> alive = alive_;
  timer_ = parts_.scheduler->schedule(opened_->interval, [this, alive] {
    if (alive.expired()) return;
    // This shot has fired, so its id must no longer be kept for cancelling.
    timer_ = 0;
    if (ended_) return;
    tick();
    scheduleTick();
  });
}

void TvListsTvSession::tick() {
  // The timer keeps running during a slow cycle. If one takes two and a half intervals, two ticks
  // return here and the third polls again.
  if (!opened_ || busy_ || ended_) return;
  busy_ = true;
  auto api = parts_.api;
  call([api, token = opened_->tvToken, cancel = cancel_] { return api->poll(token, cancel.get()); },
       [this](TvListsPoll poll) {
         if (ended_) {
           busy_ = false;
           return;
         }
         // phoneConnected is sent once per session, however many polls report the phone.
         if (poll.phone && !phoneSeen_) {
           phoneSeen_ = true;
           emit(TvListsEvent::phoneConnected);
         }
         handleFrom(std::make_shared<std::vector<TvListsPending>>(std::move(poll.pending)), 0);
       },
       [this](std::exception_ptr error) { cycleFailed(error); });
}

// Works through the list one message at a time, keeping busy_ set until the end. With two messages
// it runs for index 0 and 1, and the call with index 2 clears busy_. The shared pointer keeps the
// list alive between the asynchronous steps.
void TvListsTvSession::handleFrom(std::shared_ptr<std::vector<TvListsPending>> pending, std::size_t index) {
  if (ended_ || index >= pending->size()) {
    busy_ = false;
    return;
  }
  std::weak_ptr<char> alive = alive_;
  handle((*pending)[index], [this, alive, pending, index] {
    if (alive.expired()) return;
    handleFrom(pending, index + 1);
  });
}

// next runs only once the relay has accepted the answer to this message. On failure cycleFailed
// runs instead, and the remaining messages of this poll are not handled.
void TvListsTvSession::handle(const TvListsPending& pending, std::function<void()> next) {
  const long long n = pending.n;
  TvListsChanges changes;
  try {
    changes = TvListsChanges::fromJson(parts_.crypto.open(keys_, pending.blob));
  } catch (const std::exception& e) {
    debugLog("TV lists: message " + std::to_string(n) + " rejected (" +
             (dynamic_cast<const TvListsCryptoException*>(&e) ? "envelope" : "content") + ")");
    // An unreadable message is still answered, so the cycle can go on to the next one. Nothing was
    // applied, so rev_ stays and no lists are sent.
    emit(TvListsEvent::rejected);
    postResult(
        n, parts_.crypto.seal(keys_, TvListsEnvelopeType::result, dumpJson(TvListsResult::unreadable(rev_).toJson())),
        std::nullopt, std::move(next));
    return;
  }
  // Must come before the seen_ test: a cid in unposted_ is in seen_ too, and would otherwise get
  // the empty answer instead of its real results.
  if (const auto missed = unposted_.find(changes.cid); missed != unposted_.end()) {
    // Applied before, but the relay never took the answer (nor the lists
    // that went with it): it goes out now, with the lists as they are.
    std::string resultBlob;
    std::string state;
    try {
      resultBlob = parts_.crypto.seal(keys_, TvListsEnvelopeType::result, dumpJson(missed->second.toJson()));
      state = stateBlob();
    } catch (...) {
      cycleFailed(std::current_exception());
      return;
    }
    postResult(n, std::move(resultBlob), std::move(state), [this, cid = changes.cid, next = std::move(next)] {
      // Erased only after the relay took the answer; a failed post leaves the entry for the next
      // delivery.
      unposted_.erase(cid);
      emit(TvListsEvent::applied);
      next();
    });
    return;
  }
  // Already applied and answered: a repeat gets an empty result, so the changes are not applied
  // twice.
  if (seen_.count(changes.cid) != 0) {
    const TvListsResult empty{changes.cid, rev_, {}};
    postResult(n, parts_.crypto.seal(keys_, TvListsEnvelopeType::result, dumpJson(empty.toJson())), std::nullopt,
               std::move(next));
    return;
  }
  // Recorded before applying, so a later delivery of the same cid cannot apply it again.
  seen_.insert(changes.cid);
  std::weak_ptr<char> alive = alive_;
  const std::string cid = changes.cid;
  applyTvListsChanges(changes, *parts_.target,
                      [this, alive, n, cid, next = std::move(next)](std::vector<TvListsOpResult> results) mutable {
                        if (alive.expired()) return;
                        if (ended_) {
                          busy_ = false;
                          return;
                        }
                        // Goes up once per message, not per operation: from 4, the outcomes ok,
                        // failed, ok give 5, while all failed leaves 4. It comes first because the
                        // result and the state blob both carry the new number.
                        if (std::any_of(results.begin(), results.end(), [](const auto& r) { return r.ok; })) ++rev_;
                        std::string resultBlob;
                        std::string state;
                        // Kept before sealing and posting, so a failure in either leaves the
                        // results ready for a repeated delivery. The reference stays valid until
                        // the entry is erased.
                        const TvListsResult& result = unposted_[cid] = TvListsResult{cid, rev_, std::move(results)};
                        try {
                          resultBlob =
                              parts_.crypto.seal(keys_, TvListsEnvelopeType::result, dumpJson(result.toJson()));
                          state = stateBlob();
                        } catch (...) {
                          cycleFailed(std::current_exception());
                          return;
                        }
                        postResult(n, std::move(resultBlob), std::move(state), [this, cid, next = std::move(next)] {
                          unposted_.erase(cid);
                          emit(TvListsEvent::applied);
                          next();
                        });
                      });
}

// Sends one answer and continues with next only on success. Without a state the relay gets no new
// lists.
void TvListsTvSession::postResult(long long n, std::string blob, std::optional<std::string> state,
                                  std::function<void()> next) {
  auto api = parts_.api;
  call([api, token = opened_->tvToken, n, blob = std::move(blob), state = std::move(state),
        cancel = cancel_] { api->result(token, n, blob, state, cancel.get()); },
       [next = std::move(next)] { next(); }, [this](std::exception_ptr error) { cycleFailed(error); });
}

// Ends the current cycle. busy_ is cleared first so that the next tick can poll again; the timer
// itself is left running unless the session ends.
void TvListsTvSession::cycleFailed(std::exception_ptr error) {
  busy_ = false;
  try {
    std::rethrow_exception(error);
  } catch (const TvListsHttpException& e) {
    // Only this status ends the session. Other failures fall through to the log line and polling
    // continues.
    if (e.status() == 404) {
      debugLog("TV lists: the relay ended the session");
      end();
      return;
    }
  } catch (...) {}
  debugLog("TV lists: poll cycle failed (" + describe(error) + ")");
}

// For a session the relay has already dropped, so no close call is sent. With ended_ set, a later
// close does not send one either, and the event goes out once.
void TvListsTvSession::end() {
  if (ended_) return;
  ended_ = true;
  cancelTimer(*parts_.scheduler, timer_);
  emit(TvListsEvent::ended);
}

// Stops the timer and cancels running requests before telling the relay. The destructor calls this
// too, and ended_ keeps a second call from sending another close.
void TvListsTvSession::close() {
  cancelTimer(*parts_.scheduler, timer_);
  cancel_->cancel();
  if (!ended_) {
    ended_ = true;
    if (opened_) {
      // Captures copies, not this, because the task may run after the session is destroyed.
      runDetached(*parts_.runner, TaskLane::download,
                  [api = parts_.api, token = opened_->tvToken] { api->close(token); });
    }
  }
  listeners_.clear();
}

}  // namespace tavero
