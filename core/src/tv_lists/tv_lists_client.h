#pragma once
// The TV side of a TV-lists session: the relay client and the session that
// runs one pairing.
//
// TvListsTvApi speaks JSON over HTTP POST to the service's relay under
// "/v1/tv-lists/"; its calls block and run on workers. TvListsTvSession lives
// on the event loop: it opens a session at the relay, publishes the TV's
// sealed lists, polls for the phone's sealed changes, applies them through a
// TvListsTarget (on the event loop, never from a worker) and posts sealed
// results, until the relay forgets the session (404) or the owner closes it.
// The relay sees only the relay id, the platform, the language and opaque
// envelopes; neither the pairing key nor the lists ever reach it. No log line
// carries the key, the fragment, a token or an envelope.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "tv_lists/tv_lists_crypto.h"
#include "tv_lists/tv_lists_models.h"
#include "util/cancel_token.h"
#include "util/json.h"
#include "util/listeners.h"
#include "util/scheduler.h"
#include "util/task_runner.h"
#include "util/url.h"

namespace tavero {

/// Answer of open.
struct TvListsOpened {
  std::string tvToken;
  /// The page the phone opens; the QR code shows it with the key fragment.
  std::string url;
  std::chrono::seconds interval{2};
};

/// One sealed changes message waiting at the relay.
struct TvListsPending {
  long long n = 0;
  std::string blob;
};

/// Answer of poll.
struct TvListsPoll {
  bool phone = false;
  std::vector<TvListsPending> pending;
};

/// The relay answered with a status of 300 or more. error is the answer's
/// "error" text, else "http_" + status. what() is
/// "TvListsHttpException(" + status + ", " + error + ")".
class TvListsHttpException : public std::runtime_error {
 public:
  TvListsHttpException(long status, std::string error);
  [[nodiscard]] long status() const noexcept { return status_; }
  [[nodiscard]] const std::string& error() const noexcept { return error_; }

 private:
  long status_;
  std::string error_;
};

/// The relay client. Every call is a POST of a JSON object with a 20 s total
/// time-out (close: 3 s) and no redirects; answers are capped (4 MiB for poll,
/// 1 MiB for the others), and a larger one fails like a network error. Calls
/// block: run them on a worker; a cancel token given to a call ends it at once
/// with HttpError(cancelled). Copies share the HTTP client.
class TvListsTvApi {
 public:
  static constexpr std::chrono::seconds kTimeout{20};
  /// Closing is a courtesy (the relay forgets idle sessions by itself), and it
  /// is often the last request before the program quits: it may not hold the
  /// quit up for long.
  static constexpr std::chrono::seconds kCloseTimeout{3};
  static constexpr std::size_t kPollAnswerCap = 4u << 20;
  static constexpr std::size_t kAnswerCap = 1u << 20;
  static constexpr std::chrono::seconds kDefaultInterval{2};
  static constexpr std::chrono::seconds kLongestInterval{60};

  /// base: the relay's scheme, host and port (any path, query or fragment is
  /// dropped). Throws std::invalid_argument unless it is https with a host,
  /// or http to 127.0.0.1 (the loopback relay of tests).
  TvListsTvApi(const Url& base, std::shared_ptr<const HttpClient> client);

  /// The URL of an operation: base + "/v1/tv-lists/" + name.
  [[nodiscard]] std::string endpoint(std::string_view name) const;

  /// Throws HttpError, TvListsHttpException, or std::runtime_error when
  /// "tv_token" or "url" is not a text.
  [[nodiscard]] TvListsOpened open(const TvListsKeys& keys, const std::optional<std::string>& languageCode,
                                   const std::string& platform, const CancelToken* cancel = nullptr) const;
  void state(const std::string& tvToken, const std::string& blob, const CancelToken* cancel = nullptr) const;
  [[nodiscard]] TvListsPoll poll(const std::string& tvToken, const CancelToken* cancel = nullptr) const;
  void result(const std::string& tvToken, long long n, const std::string& blob, const std::optional<std::string>& state,
              const CancelToken* cancel = nullptr) const;
  /// Every failure is ignored.
  void close(const std::string& tvToken) const noexcept;

  /// The poll period of an open answer's "interval": an integer number of
  /// seconds from 1 to 60; absent or not an integer gives 2 s, below 1 gives
  /// 2 s (a period of 0 would flood the relay), above 60 gives 60 s.
  [[nodiscard]] static std::chrono::seconds pollInterval(const OrderedJson& answer);

 private:
  [[nodiscard]] OrderedJson post(std::string_view name, const OrderedJson& body, std::size_t cap,
                                 std::chrono::milliseconds timeout, const CancelToken* cancel) const;

  std::string base_;
  std::shared_ptr<const HttpClient> client_;
};

/// What a session reports to its listeners (asynchronously, on the event
/// loop).
enum class TvListsEvent {
  phoneConnected,  ///< once per session, when the relay first says a phone joined
  applied,         ///< a changes message was applied and its result posted
  rejected,        ///< a message could not be opened or read
  ended,           ///< the relay no longer knows the session
};

/// Everything a session works with. scheduler, runner and target must
/// outlive the session.
struct TvListsSessionParts {
  std::shared_ptr<const TvListsTvApi> api;
  /// The 21-character derivation salt, equal to the phone side's.
  std::string salt;
  Scheduler* scheduler = nullptr;
  TaskRunner* runner = nullptr;
  TvListsTarget* target = nullptr;
  std::optional<std::string> languageCode;
  std::string platform;
  /// Seals and opens; tests may give one with a fixed IV source.
  TvListsCrypto crypto;
};

class TvListsTvSession {
 public:
  using Done = std::function<void(std::exception_ptr error)>;

  /// Generates fresh keys. Throws std::invalid_argument when a part is
  /// missing or the salt is not 21 characters.
  explicit TvListsTvSession(TvListsSessionParts parts);
  /// Closes the session (the relay's close request runs in the background).
  ~TvListsTvSession();
  TvListsTvSession(const TvListsTvSession&) = delete;
  TvListsTvSession& operator=(const TvListsTvSession&) = delete;

  /// Opens the session at the relay, publishes the state, starts polling;
  /// done gets null then, or the failure. A session closed meanwhile
  /// completes with a failure and closes the relay's session.
  void start(Done done);
  /// keys.qrUrl of the page the relay gave; empty before start succeeded.
  [[nodiscard]] std::string qrUrl() const;
  /// One poll cycle; nothing unless started, not busy and not ended.
  void tick();
  /// Stops polling, cancels the relay call in flight and, unless the session
  /// already ended, asks the relay to close it (in the background, failures
  /// ignored). Emits nothing; the listeners are dropped.
  void close();

  ListenerId addListener(std::function<void(TvListsEvent)> listener) { return listeners_.add(std::move(listener)); }
  void removeListener(ListenerId id) { listeners_.remove(id); }

  [[nodiscard]] const TvListsKeys& keys() const noexcept { return keys_; }
  [[nodiscard]] const std::optional<TvListsOpened>& opened() const noexcept { return opened_; }
  [[nodiscard]] long long rev() const noexcept { return rev_; }
  [[nodiscard]] bool busy() const noexcept { return busy_; }
  [[nodiscard]] bool ended() const noexcept { return ended_; }

 private:
  template <typename Work, typename OnResult>
  void call(Work work, OnResult onResult, std::function<void(std::exception_ptr)> onError);
  void emit(TvListsEvent event);
  [[nodiscard]] std::string stateBlob() const;
  void scheduleTick();
  void handleFrom(std::shared_ptr<std::vector<TvListsPending>> pending, std::size_t index);
  void handle(const TvListsPending& pending, std::function<void()> next);
  void postResult(long long n, std::string blob, std::optional<std::string> state, std::function<void()> next);
  void cycleFailed(std::exception_ptr error);
  void end();

  TvListsSessionParts parts_;
  TvListsKeys keys_;
  std::optional<TvListsOpened> opened_;
  TimerId timer_ = 0;
  long long rev_ = 1;
  std::set<std::string> seen_;
  /// The answers of applied changes the relay has not taken yet, by cid: the
  /// relay delivers such a message again, and gets the answer then.
  std::map<std::string, TvListsResult> unposted_;
  bool phoneSeen_ = false;
  bool busy_ = false;
  bool ended_ = false;
  ListenerList<TvListsEvent> listeners_;
  /// Callbacks that come back on the event loop hold a weak copy and do
  /// nothing once the session is gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
  /// Handed to every relay call; close() fires it, so a call waiting on a
  /// stalled relay does not keep a worker (and the program's quit) waiting.
  std::shared_ptr<CancelToken> cancel_ = std::make_shared<CancelToken>();
};

}  // namespace tavero
