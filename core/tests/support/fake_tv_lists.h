#pragma once
// TV lists without a real relay or phone: a fake relay on the loopback
// scripted server, a phone simulator that reads the key from the QR URL's
// fragment as the real phone page does, and a target that keeps lists in
// memory.
//
//   FakeRelay relay;
//   TvListsTvSession session({.api = relay.api(), ...});
//   session.start(...);
//   PhoneSimulator phone(kSalt, session.qrUrl());
//   relay.enqueue(phone.changes("0a1b2c3d", R"([{"op":"delete","id":"A"}])"));
//   session.tick();  // polls, applies, posts the result
//   phone.result(relay.results().back().blob);

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/scripted_http_server.h"
#include "tv_lists/tv_lists_client.h"
#include "tv_lists/tv_lists_crypto.h"
#include "tv_lists/tv_lists_models.h"
#include "util/json.h"

namespace tavero::test {

/// The derivation salt of tests (never shipped).
inline constexpr std::string_view kTestTvListsSalt = "tvlists-test-salt-v01";

class FakeRelay {
 public:
  /// How open answers.
  enum class OpenAnswer { normal, noInterval, textInterval, created201NotJson, busy503, empty500 };

  struct Result {
    long long n = 0;
    std::string blob;
    std::optional<std::string> state;
  };

  /// Starts the server. The open answer carries "interval" (when given) as
  /// raw JSON text, so that any value can be tried.
  FakeRelay();
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  ScriptedHttpServer& server() { return server_; }
  /// "http://127.0.0.1:<port>".
  [[nodiscard]] std::string base() const;
  /// A client for this relay.
  [[nodiscard]] std::shared_ptr<const TvListsTvApi> api() const;

  void setOpenAnswer(OpenAnswer answer);
  /// The JSON text of the open answer's "interval"; empty: no member.
  void setIntervalJson(std::string json);
  /// Whether poll says a phone is there.
  void setPhone(bool phone);
  /// Queues a changes envelope under the next number; it stays queued until a
  /// result for that number arrives.
  long long enqueue(std::string blob);
  /// Queues a raw JSON item as it is (for malformed items).
  void enqueueRaw(std::string itemJson);
  /// From now on every call answers 404 (the relay forgot the session).
  void expire();
  /// Pads every poll answer with this many bytes of white space.
  void padPollAnswer(std::size_t bytes);
  /// Makes the next result call answer 404.
  void failNextResultWith404();
  /// Makes the next result call answer this status; the message stays queued.
  void failNextResultWith(int status);
  /// From now on poll and close calls get no answer at all (the relay hangs).
  void stallPollAndClose();

  [[nodiscard]] std::vector<OrderedJson> openBodies() const;
  [[nodiscard]] std::vector<std::string> states() const;
  [[nodiscard]] std::vector<Result> results() const;
  [[nodiscard]] std::size_t polls() const;
  [[nodiscard]] std::size_t closes() const;
  /// Everything the TV sent, as JSON texts in arrival order.
  [[nodiscard]] std::vector<std::string> bodies() const;

  static constexpr std::string_view kToken = "tv-token-7f3a9c";

 private:
  Route answer(const RecordedRequest& request);

  ScriptedHttpServer server_;
  mutable std::mutex mutex_;
  OpenAnswer openAnswer_ = OpenAnswer::normal;
  std::string intervalJson_ = "1";
  bool phone_ = false;
  bool expired_ = false;
  int resultFailStatus_ = 0;
  bool stalled_ = false;
  std::size_t pollPadding_ = 0;
  long long nextN_ = 1;
  std::vector<std::pair<long long, std::string>> queue_;  // n (0 for raw), item JSON
  std::vector<OrderedJson> openBodies_;
  std::vector<std::string> states_;
  std::vector<Result> results_;
  std::size_t polls_ = 0;
  std::size_t closes_ = 0;
};

/// The phone's side: keys from the QR URL's fragment.
class PhoneSimulator {
 public:
  /// Throws when the URL has no fragment of a 16-byte key.
  PhoneSimulator(std::string_view salt, std::string_view qrUrl);

  [[nodiscard]] const TvListsKeys& keys() const { return keys_; }
  /// A sealed changes message {"t":"changes","cid":cid,"ops":ops}.
  [[nodiscard]] std::string changes(std::string_view cid, std::string_view opsJson) const;
  /// Opens what the TV sent.
  [[nodiscard]] OrderedJson state(std::string_view blob) const;
  [[nodiscard]] OrderedJson result(std::string_view blob) const;

 private:
  TvListsKeys keys_;
  TvListsCrypto crypto_;
};

/// An M3U entry (the guide link only when given).
[[nodiscard]] TvListEntry m3uEntry(std::optional<std::string> id, std::string name, std::string url,
                                   std::optional<std::string> epg = std::nullopt, bool active = false);
/// An Xtream Codes entry.
[[nodiscard]] TvListEntry xtreamEntry(std::optional<std::string> id, std::string name, std::string server,
                                      std::string username, std::string password, bool active = false);

/// Lists in memory, completing every operation within the call.
class FakeTvListsTarget final : public TvListsTarget {
 public:
  std::vector<TvListEntry> entries;
  int nextId = 1;

  std::vector<TvListEntry> lists() const override { return entries; }
  int maxLists() const override { return 0; }
  void add(const TvListEntry& entry, Added done) override;
  void rename(const std::string& id, const std::string& name, Done done) override;
  void edit(const std::string& id, const TvListEntry& entry, Done done) override;
  void remove(const std::string& id, Done done) override;
  [[nodiscard]] std::vector<std::string> names() const;
};

}  // namespace tavero::test
