/*
 * Stands in for both ends of a TV-list exchange so that the real client can run without outside
 * services. The relay serves HTTP requests under one path prefix, hands queued changes to polls
 * and drops them once a result arrives. The phone side derives its keys from the QR address, seals
 * changes and opens the states and results that come back. A vector-backed target applies the list
 * edits. Test calls and the request handler share the relay's state under one mutex.
 */
#include "support/fake_tv_lists.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "net/http_client.h"
#include "util/base64.h"

namespace tavero::test {
namespace {

// Assigning the headers replaces the whole list, so JSON is the one content type set here,
// whatever the text route carried.
Route jsonRoute(int status, std::string body) {
  Route route = Route::text(status, std::move(body));
  route.headers = {{"Content-Type", "application/json"}};
  return route;
}

}  // namespace

// The handler captures this, so the relay must stay at one address while the server runs. The
// route is registered before the start so that the first request already finds it.
FakeRelay::FakeRelay() {
  Route relay;
  relay.prefix = true;
  relay.handler = [this](const RecordedRequest& r) { return answer(r); };
  server_.route("/v1/tv-lists/", std::move(relay));
  server_.start();
}

// Stopping happens in the destructor body, while the mutex and queue that the handler uses still
// exist.
FakeRelay::~FakeRelay() { server_.stop(); }

std::string FakeRelay::base() const { return server_.url(""); }

std::shared_ptr<const TvListsTvApi> FakeRelay::api() const {
  return std::make_shared<const TvListsTvApi>(*Url::parse(base()), std::make_shared<const HttpClient>());
}

void FakeRelay::setOpenAnswer(OpenAnswer answer) {
  std::lock_guard lock(mutex_);
  openAnswer_ = answer;
}
// The text goes into the open answer verbatim, so it can be a number, a string or something
// malformed. An empty text leaves the field out.
void FakeRelay::setIntervalJson(std::string json) {
  std::lock_guard lock(mutex_);
  intervalJson_ = std::move(json);
}
void FakeRelay::setPhone(bool phone) {
  std::lock_guard lock(mutex_);
  phone_ = phone;
}
// Returns the number that a result must carry to take this item off the queue.
long long FakeRelay::enqueue(std::string blob) {
  std::lock_guard lock(mutex_);
  const long long n = nextN_++;
  OrderedJson item = OrderedJson::object();
  item["n"] = n;
  item["blob"] = std::move(blob);
  queue_.emplace_back(n, dumpJson(item));
  return n;
}
// The text is sent unchecked. It is queued under 0 because its own number may be absent or
// unreadable, and the next accepted result removes it, whatever number that result has.
void FakeRelay::enqueueRaw(std::string itemJson) {
  std::lock_guard lock(mutex_);
  queue_.emplace_back(0, std::move(itemJson));
}
void FakeRelay::expire() {
  std::lock_guard lock(mutex_);
  expired_ = true;
}
// The padding is trailing spaces, so the poll answer grows while its JSON stays valid.
void FakeRelay::padPollAnswer(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  pollPadding_ = bytes;
}
void FakeRelay::failNextResultWith404() { failNextResultWith(404); }
// Applies to one result only. The failed result is not recorded and its item stays queued, so a
// retry can succeed.
void FakeRelay::failNextResultWith(int status) {
  std::lock_guard lock(mutex_);
  resultFailStatus_ = status;
}

// From here on polls and closes are still counted but their answers are held back, while open,
// state and result answer as before.
void FakeRelay::stallPollAndClose() {
  std::lock_guard lock(mutex_);
  stalled_ = true;
}

std::vector<OrderedJson> FakeRelay::openBodies() const {
  std::lock_guard lock(mutex_);
  return openBodies_;
}
std::vector<std::string> FakeRelay::states() const {
  std::lock_guard lock(mutex_);
  return states_;
}
std::vector<FakeRelay::Result> FakeRelay::results() const {
  std::lock_guard lock(mutex_);
  return results_;
}
std::size_t FakeRelay::polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}
std::size_t FakeRelay::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}
std::vector<std::string> FakeRelay::bodies() const {
  std::vector<std::string> out;
  for (const auto& request : server_.requests()) out.push_back(request.body);
  return out;
}

// Holds the lock for the whole request. The checks run in a fixed order: expiry first, then
// method, body and content type, then open, and the token only after that, since open is the call
// that hands the token out.
Route FakeRelay::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Relies on the prefix route: "/v1/tv-lists/poll" leaves "poll".
  const std::string op = request.path.substr(std::string_view("/v1/tv-lists/").size());
  if (expired_) return jsonRoute(404, R"({"error":"not_found"})");
  const auto body = parseJson(request.body);
  if (request.method != "POST" || !body || !body->is_object() ||
      request.header("content-type") != std::optional<std::string>("application/json")) {
    return jsonRoute(400, R"({"error":"bad_request"})");
  }
  const bool tokenOk = body->value("tv_token", "") == kToken;
  if (op == "open") {
    // Recorded before the answer is chosen, so opens that are made to fail show up too.
    openBodies_.push_back(*body);
    switch (openAnswer_) {
      case OpenAnswer::created201NotJson:
        return Route::text(201, "created");
      case OpenAnswer::busy503:
        return jsonRoute(503, R"({"error":"busy"})");
      case OpenAnswer::empty500:
        return Route::text(500, "");
      default:
        break;
    }
    // Built as text so that the interval can be inserted raw: "5" gives
    // ...,"interval":5,"expires_in":600}.
    std::string text = R"({"tv_token":")" + std::string(kToken) + R"(","url":")" + server_.url("/p/abc") + R"(")";
    if (!intervalJson_.empty()) text += R"(,"interval":)" + intervalJson_;
    return jsonRoute(200, text + R"(,"expires_in":600})");
  }
  if (!tokenOk) return jsonRoute(401, R"({"error":"token"})");
  if (op == "state") {
    states_.push_back(body->value("blob", ""));
    return jsonRoute(200, "{}");
  }
  if (stalled_ && (op == "poll" || op == "close")) {
    ++(op == "poll" ? polls_ : closes_);
    Route hang = jsonRoute(200, "{}");
    hang.headDelay = std::chrono::minutes(2);
    return hang;
  }
  if (op == "poll") {
    ++polls_;
    std::string items;
    // Polling does not empty the queue, so the same items are delivered again until a result
    // removes them.
    for (const auto& [n, item] : queue_) items += (items.empty() ? "" : ",") + item;
    std::string text = std::string(R"({"phone":)") + (phone_ ? "true" : "false") + R"(,"changes":[)" + items + "]}";
    text.append(pollPadding_, ' ');
    return jsonRoute(200, text);
  }
  if (op == "result") {
    if (resultFailStatus_ != 0) {
      // Reads the status and resets it to 0 in one step, which is what limits the failure to a
      // single result.
      const int status = std::exchange(resultFailStatus_, 0);
      return jsonRoute(status, status == 404 ? R"({"error":"not_found"})" : R"({"error":"busy"})");
    }
    Result result;
    result.n = body->value("n", 0LL);
    result.blob = body->value("blob", "");
    // A result without a state stays distinct from one with an empty state.
    if (body->contains("state")) result.state = body->value("state", "");
    // States sent along with results join those from the state call, so states() gives both in
    // order of arrival.
    if (result.state) states_.push_back(*result.state);
    results_.push_back(result);
    // With items 1, 0 and 2 queued, a result for 1 leaves only 2. A repeated result is recorded
    // again but finds no numbered item to remove.
    std::erase_if(queue_, [&](const auto& q) { return q.first == result.n || q.first == 0; });
    return jsonRoute(200, "{}");
  }
  if (op == "close") {
    ++closes_;
    return jsonRoute(200, "{}");
  }
  return jsonRoute(404, R"({"error":"no_such_call"})");
}

namespace {

// The key is everything after the first '#'. A missing fragment or one that does not decode
// throws, so no simulator is built with unusable keys.
TvListsKeys keysFromUrl(std::string_view salt, std::string_view qrUrl) {
  const auto hash = qrUrl.find('#');
  if (hash == std::string_view::npos) throw std::invalid_argument("no fragment");
  const auto key = base64DecodeStrict(qrUrl.substr(hash + 1));
  if (!key) throw std::invalid_argument("fragment is not base64url");
  return TvListsKeys::derive(salt, *key);
}

}  // namespace

PhoneSimulator::PhoneSimulator(std::string_view salt, std::string_view qrUrl) : keys_(keysFromUrl(salt, qrUrl)) {}

// Both arguments are inserted without escaping: opsJson must already be JSON, and cid must need no
// escapes. "a" and "[]" give {"t":"changes","cid":"a","ops":[]}.
std::string PhoneSimulator::changes(std::string_view cid, std::string_view opsJson) const {
  std::string text = R"({"t":"changes","cid":")" + std::string(cid) + R"(","ops":)" + std::string(opsJson) + "}";
  return crypto_.seal(keys_, TvListsEnvelopeType::changes, text);
}

OrderedJson PhoneSimulator::state(std::string_view blob) const {
  return crypto_.openAs(keys_, blob, TvListsEnvelopeType::state);
}

OrderedJson PhoneSimulator::result(std::string_view blob) const {
  return crypto_.openAs(keys_, blob, TvListsEnvelopeType::result);
}

TvListEntry m3uEntry(std::optional<std::string> id, std::string name, std::string url, std::optional<std::string> epg,
                     bool active) {
  TvListEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.kind = "m3u";
  entry.url = std::move(url);
  entry.epg = std::move(epg);
  entry.active = active;
  return entry;
}

TvListEntry xtreamEntry(std::optional<std::string> id, std::string name, std::string server, std::string username,
                        std::string password, bool active) {
  TvListEntry entry;
  entry.id = std::move(id);
  entry.name = std::move(name);
  entry.kind = "xtream";
  entry.server = std::move(server);
  entry.username = std::move(username);
  entry.password = std::move(password);
  entry.active = active;
  return entry;
}

// Ignores any id the caller set and assigns the next "NEW" one. The callback runs before add
// returns, once the entry is stored.
void FakeTvListsTarget::add(const TvListEntry& entry, Added done) {
  TvListEntry copy = entry;
  copy.id = "NEW" + std::to_string(nextId++);
  entries.push_back(copy);
  done(*copy.id, nullptr);
}

// An unknown id changes nothing and still completes with a null error.
void FakeTvListsTarget::rename(const std::string& id, const std::string& name, Done done) {
  for (auto& e : entries) {
    if (e.id == id) e.name = name;
  }
  done(nullptr);
}

void FakeTvListsTarget::edit(const std::string& id, const TvListEntry& entry, Done done) {
  for (auto& e : entries) {
    if (e.id == id) {
      e = entry;
      // The assignment above replaced every field, including the id, so the stored id is put back
      // to keep later lookups working.
      e.id = id;
    }
  }
  done(nullptr);
}

void FakeTvListsTarget::remove(const std::string& id, Done done) {
  std::erase_if(entries, [&](const TvListEntry& e) { return e.id == id; });
  done(nullptr);
}

std::vector<std::string> FakeTvListsTarget::names() const {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

}  // namespace tavero::test
