/*
 * Answers playlist, login and catalogue requests from one generated set of entries. The
 * constructor starts the server, copies its address into the options and then builds the entries
 * and the list text, so the stream URLs lead back to this server. Requests arrive at answerList or
 * answerApi through two dynamic routes. The setters and those handlers share the login answer, its
 * delay and the list tweak under one mutex; the entries and the list text are not changed after
 * construction and are read without it.
 */
#include "support/fake_iptv_panel.h"

#include "util/url.h"

namespace tavero::test {
namespace {

std::string queryOf(const RecordedRequest& request) {
  const std::size_t q = request.target.find('?');
  return q == std::string::npos ? std::string() : request.target.substr(q + 1);
}

// The first match wins when a key is repeated. An absent key and an empty value both give an empty
// string, which answerApi treats as "no action".
std::string valueOf(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) return v;
  }
  return {};
}

Route json(int status, std::string body) {
  Route r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

}  // namespace

FakeIptvPanel::FakeIptvPanel(FakeListOptions list) : options_(std::move(list)) {
  server_.start();
  // Must come before the list is rendered, because panelUrl is written into each stream URL and
  // into the list header.
  options_.panelUrl = server_.url("");
  entries_ = generateFakeEntries(options_);
  list_ = renderFakeList(entries_, options_);
  // The routes are added once the list is ready. Both capture this, so the panel must stay at one
  // address while the server runs.
  server_.route("/get.php", Route::dynamic([this](const RecordedRequest& r) { return answerList(r); }));
  server_.route("/player_api.php", Route::dynamic([this](const RecordedRequest& r) { return answerApi(r); }));
}

// server_ is declared first and so destroyed last; stopping it here comes before the mutex, the
// tweak and the list that its handlers use are destroyed.
FakeIptvPanel::~FakeIptvPanel() { server_.stop(); }

XtreamSource FakeIptvPanel::xtreamSource(std::string id) const {
  return XtreamSource(std::move(id), "Fake panel", options_.panelUrl, options_.username, options_.password);
}

M3uUrlSource FakeIptvPanel::m3uSource(std::string id) const {
  return M3uUrlSource(std::move(id), "Fake list", listUrl());
}

std::string FakeIptvPanel::listUrl() const {
  return options_.panelUrl + "/get.php?" +
         formQuery({{"username", options_.username},
                    {"password", options_.password},
                    {"type", "m3u_plus"},
                    {"output", "ts"}});
}

void FakeIptvPanel::setLoginAnswer(LoginAnswer answer, std::chrono::milliseconds headDelay) {
  // One lock covers both fields, so a handler does not pair a new answer with an old delay.
  std::lock_guard lock(mutex_);
  login_ = answer;
  loginDelay_ = headDelay;
}

void FakeIptvPanel::setListRoute(std::function<void(Route&)> tweak) {
  std::lock_guard lock(mutex_);
  listTweak_ = std::move(tweak);
}

std::size_t FakeIptvPanel::requestsTo(std::string_view path) const {
  std::size_t n = 0;
  for (const auto& r : server_.requests()) {
    if (r.path == path) ++n;
  }
  return n;
}

// A missing username or password counts as an empty string, so it matches only if the option is
// empty too.
bool FakeIptvPanel::credentialsMatch(const RecordedRequest& request) const {
  const auto pairs = parseFormQuery(queryOf(request));
  return valueOf(pairs, "username") == options_.username && valueOf(pairs, "password") == options_.password;
}

Route FakeIptvPanel::answerList(const RecordedRequest& request) {
  if (!credentialsMatch(request)) return Route::text(403, "Forbidden");
  Route route = Route::text(200, list_);
  route.headers = {{"Content-Type", "audio/x-mpegurl"}};
  std::function<void(Route&)> tweak;
  {
    // The tweak is copied under the lock and run outside it: std::mutex is not recursive, so a
    // tweak that calls a setter of this panel would otherwise deadlock.
    std::lock_guard lock(mutex_);
    tweak = listTweak_;
  }
  if (tweak) tweak(route);
  return route;
}

Route FakeIptvPanel::answerApi(const RecordedRequest& request) {
  const auto pairs = parseFormQuery(queryOf(request));
  const std::string action = valueOf(pairs, "action");
  LoginAnswer login;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    login = login_;
    delay = loginDelay_;
  }
  // Checked before the action, so wrong credentials get this refusal for every action, without the
  // login delay and whatever login answer is set.
  if (!credentialsMatch(request)) return json(200, R"({"user_info":{"auth":0}})");
  if (action.empty()) {
    Route route;
    switch (login) {
      case LoginAnswer::accepted:
        route = json(200, fake_panel_answers::loginAccepted(options_));
        break;
      case LoginAnswer::rejectedNumber:
        route = json(200, R"({"user_info":{"auth":0,"status":"Expired"}})");
        break;
      case LoginAnswer::rejectedText:
        route = json(200, R"({"user_info":{"auth":"0"}})");
        break;
      case LoginAnswer::rejectedFalse:
        route = json(200, R"({"user_info":{"auth":false}})");
        break;
      case LoginAnswer::missingAuth:
        route = json(200, R"({"user_info":{"status":"Active"}})");
        break;
      case LoginAnswer::emptyArray:
        route = json(200, "[]");
        break;
      case LoginAnswer::htmlPage:
        route = Route::text(200, std::string(kExpiredPage));
        route.headers = {{"Content-Type", "text/html"}};
        break;
      case LoginAnswer::serverError:
        route = Route::text(500, "Internal Server Error");
        break;
    }
    // The delay applies to the login check alone; the actions below answer without it.
    route.headDelay = delay;
    return route;
  }
  if (action == "get_live_categories") return json(200, fake_panel_answers::categories(entries_, FakeKind::live));
  if (action == "get_vod_categories") return json(200, fake_panel_answers::categories(entries_, FakeKind::movie));
  if (action == "get_series_categories") {
    return json(200, fake_panel_answers::categories(entries_, FakeKind::series));
  }
  if (action == "get_live_streams") return json(200, fake_panel_answers::streams(entries_, FakeKind::live));
  if (action == "get_vod_streams") return json(200, fake_panel_answers::streams(entries_, FakeKind::movie));
  if (action == "get_series") return json(200, fake_panel_answers::seriesList(entries_));
  // An action not named above gets an empty array with status 200, not an error.
  return json(200, "[]");
}

}  // namespace tavero::test
