/*
 * Plays the account web service in memory, with accounts, devices, sessions and sign-in steps held
 * in maps. The test HTTP server passes requests to handle, which gives any scripted failure first
 * and otherwise lets handleLocked choose by path and method. Email codes, device replacement and
 * approved connections all end in loginFor, which applies the device limit and issues the session
 * token. Tests steer the state through the public methods, which take the same mutex as handle.
 * The helpers reached from handle do not lock again.
 */
#include "support/fake_account_service.h"

#include <algorithm>
#include <utility>

#include "util/json.h"

namespace tavero::test {

namespace {

Route json(int status, const OrderedJson& body) {
  Route route;
  route.status = status;
  route.headers.emplace_back("Content-Type", "application/json");
  route.body = dumpJson(body);
  return route;
}

Route error(int status, const std::string& code) {
  OrderedJson body = OrderedJson::object();
  body["error"] = code;
  return json(status, body);
}

// Keeps the first character and everything from the @ on, so "ab@x" gives "a***@x". Text without
// an @, or starting with one, gives just "***".
std::string mask(const std::string& email) {
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0) return "***";
  return email.substr(0, 1) + "***" + email.substr(at);
}

// A missing key and a value that is not a string both read as empty, so handlers need no separate
// type checks.
std::string text(const OrderedJson& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The device record does not know which session is asking, so the caller decides whether it is the
// current one. An empty form factor is left out rather than sent as an empty string.
OrderedJson deviceJson(const FakeAccountService::Device& device, bool current) {
  OrderedJson out = OrderedJson::object();
  out["id"] = device.id;
  out["name"] = device.name;
  out["platform"] = device.platform;
  if (!device.formFactor.empty()) out["form_factor"] = device.formFactor;
  out["added_at"] = 1'764'547'200;
  out["last_seen_day"] = device.lastSeenDay;
  out["current"] = current;
  return out;
}

}  // namespace

FakeAccountService::FakeAccountService(int maxDevices, std::string code)
    : maxDevices_(maxDevices), code_(std::move(code)) {
  // One prefix route catches the paths under /v1/account, so new endpoints need only a branch in
  // handleLocked. The handler captures this, so the object must stay in place while the server
  // runs.
  Route route = Route::dynamic([this](const RecordedRequest& request) { return handle(request.path, request); });
  route.prefix = true;
  server_.route("/v1/account", route);
  server_.start();
}

// Replaces an account already stored under this email, with its device list. Devices with id 0 get
// a fresh number; other ids are kept as given, and the caller must keep them unique, because
// sessions refer to devices by id.
void FakeAccountService::addAccount(const std::string& email, std::vector<Device> devices) {
  std::lock_guard lock(mutex_);
  for (auto& device : devices) {
    if (device.id == 0) device.id = ++nextId_;
  }
  accounts_[email] = Account{email, std::move(devices)};
}

void FakeAccountService::failNext(const std::string& path, Route answer) {
  std::lock_guard lock(mutex_);
  failNext_[path] = std::move(answer);
}

// Passing no answer lifts the standing failure for that path.
void FakeAccountService::failAlways(const std::string& path, std::optional<Route> answer) {
  std::lock_guard lock(mutex_);
  if (answer) {
    failAlways_[path] = std::move(*answer);
  } else {
    failAlways_.erase(path);
  }
}

void FakeAccountService::setSignupPollInterval(int seconds) {
  std::lock_guard lock(mutex_);
  signupPollInterval_ = seconds;
}

void FakeAccountService::setDetailsDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  detailsDelay_ = delay;
}

void FakeAccountService::revoke(const std::string& token) {
  std::lock_guard lock(mutex_);
  // The session is flagged rather than removed, so tokensOf still lists it while sessionOf refuses
  // it. Unknown tokens are ignored.
  if (auto it = sessions_.find(token); it != sessions_.end()) it->second.revoked = true;
}

std::vector<std::string> FakeAccountService::tokensOf(const std::string& email) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [token, session] : sessions_) {
    if (session.email == email) out.push_back(token);
  }
  return out;
}

void FakeAccountService::completeSignup(const std::string& email) {
  std::lock_guard lock(mutex_);
  // Readiness is stored by email, not by ticket, so this works before or after the ticket is
  // handed out. The account is created too, so the next code request for that email gets a
  // challenge instead of another ticket. An existing account keeps its devices.
  signupsReady_[email] = true;
  accounts_.try_emplace(email, Account{email, {}});
}

void FakeAccountService::approveConnect(const std::string& code, const std::string& email) {
  std::lock_guard lock(mutex_);
  // An unknown code approves nothing, but the account is still created if it did not exist.
  if (auto it = connects_.find(code); it != connects_.end()) it->second.approvedFor = email;
  accounts_.try_emplace(email, Account{email, {}});
}

void FakeAccountService::denyConnect(const std::string& code) {
  std::lock_guard lock(mutex_);
  if (auto it = connects_.find(code); it != connects_.end()) it->second.denied = true;
}

std::optional<std::string> FakeAccountService::lastConnectCode() const {
  std::lock_guard lock(mutex_);
  return lastConnectCode_;
}

std::optional<FakeAccountService::Account> FakeAccountService::account(const std::string& email) const {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(email);
  if (it == accounts_.end()) return std::nullopt;
  return it->second;
}

Route FakeAccountService::handle(const std::string& path, const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // A one-time answer goes before a standing one and is used up. With both set for a path, the
  // first request gets the one-time answer and the second gets the standing one. Neither reaches
  // handleLocked, so the account state stays unchanged. The lookup uses the path alone, so the
  // method makes no difference.
  if (auto it = failNext_.find(path); it != failNext_.end()) {
    Route answer = std::move(it->second);
    failNext_.erase(it);
    return answer;
  }
  if (auto it = failAlways_.find(path); it != failAlways_.end()) return it->second;
  return handleLocked(path, request);
}

std::optional<FakeAccountService::Session*> FakeAccountService::sessionOf(const RecordedRequest& request) {
  const std::string auth = request.header("authorization").value_or("");
  // The prefix "Bearer " is seven characters long, so the token starts at position 7. A missing
  // header, another scheme, an unknown token and a revoked session all give no session. The result
  // points into sessions_, so changes made through it are stored.
  if (auth.rfind("Bearer ", 0) != 0) return std::nullopt;
  auto it = sessions_.find(auth.substr(7));
  if (it == sessions_.end() || it->second.revoked) return std::nullopt;
  return &it->second;
}

// Signs a device in, registering it if needed. A known, non-empty device key reuses its entry even
// when the account is full; an empty key counts as a new device. Needs mutex_ held.
Route FakeAccountService::loginFor(const std::string& email, const std::string& deviceKey, const std::string& name,
                                   const std::string& platform, const std::string& formFactor) {
  Account& account = accounts_[email];
  account.email = email;
  auto found = std::find_if(account.devices.begin(), account.devices.end(),
                            [&](const Device& d) { return !deviceKey.empty() && d.deviceKey == deviceKey; });
  if (found == account.devices.end()) {
    // With a limit of 2 and two devices stored, a third is refused with status 409. The sign-in
    // details are kept under a pending token, so the replace endpoint can finish the login without
    // a new code.
    if (static_cast<int>(account.devices.size()) >= maxDevices_) {
      const std::string pending = "pending-" + std::to_string(nextToken_++);
      OrderedJson refused = OrderedJson::object();
      refused["email"] = email;
      refused["device"] = deviceKey;
      refused["name"] = name;
      refused["platform"] = platform;
      refused["form_factor"] = formFactor;
      pendings_[pending] = dumpJson(refused);
      OrderedJson body = OrderedJson::object();
      body["error"] = "device_limit";
      body["pending"] = pending;
      body["devices"] = OrderedJson::array();
      for (const auto& d : account.devices) body["devices"].push_back(deviceJson(d, false));
      return json(409, body);
    }
    account.devices.push_back(Device{++nextId_, name, platform, formFactor, deviceKey, "2026-12-15"});
    // Adding to the vector may move its elements, so the iterator is taken again from the end.
    found = account.devices.end() - 1;
  }
  // The running number makes each token different even for the same device: counter 3 and device 7
  // give "tok-3-7".
  const std::string token = "tok-" + std::to_string(nextToken_++) + "-" + std::to_string(found->id);
  sessions_[token] = Session{email, found->id, false};
  OrderedJson body = OrderedJson::object();
  body["session"] = token;
  body["account"] = {{"email_hint", mask(email)}};
  body["device"] = deviceJson(*found, true);
  body["slots"] = {{"used", account.devices.size()}, {"max", maxDevices_}};
  return json(200, body);
}

Route FakeAccountService::handleLocked(const std::string& path, const RecordedRequest& request) {
  // A body that does not parse is treated as an empty object, so its fields read as missing and
  // the branch gives its usual error.
  const OrderedJson body = parseJson(request.body).value_or(OrderedJson::object());
  const std::string& method = request.method;
  // Looked up once for all branches, but not required here, because the sign-in endpoints must
  // work without a session.
  auto session = sessionOf(request);
  // Fixed figures: devices can be changed without this count moving.
  auto changes = [] {
    OrderedJson c = OrderedJson::object();
    c["used"] = 1;
    c["max"] = 5;
    c["next_at"] = nullptr;
    return c;
  };

  if (path == "/v1/account" && method == "GET") {
    if (!session) return error(401, "not_authenticated");
    OrderedJson out = OrderedJson::object();
    out["email_hint"] = mask((*session)->email);
    out["email"] = (*session)->email;
    Route answer = json(200, out);
    // The delay is attached to the answer instead of being waited out here, where mutex_ is held
    // and other requests and test calls would block.
    answer.headDelay = detailsDelay_;
    return answer;
  }
  if (path == "/v1/account/config" && method == "GET") {
    return json(200, OrderedJson{{"reader", true}, {"app_signup_platforms", {"linux", "android"}}});
  }
  if (path == "/v1/account/devices" && method == "GET") {
    if (!session) return error(401, "not_authenticated");
    const Account& account = accounts_[(*session)->email];
    OrderedJson out = OrderedJson::object();
    out["devices"] = OrderedJson::array();
    for (const auto& d : account.devices) out["devices"].push_back(deviceJson(d, d.id == (*session)->device));
    out["slots"] = {{"used", account.devices.size()}, {"max", maxDevices_}};
    out["changes"] = changes();
    return json(200, out);
  }
  if (path == "/v1/account/code" && method == "POST") {
    const std::string email = text(body, "email");
    if (email.find('@') == std::string::npos) return error(400, "invalid_email");
    // A known email gets a challenge for verify, an unknown one a ticket to poll. The account is
    // not created at this point; completeSignup does that.
    if (accounts_.contains(email)) {
      const std::string challenge = "challenge-" + std::to_string(nextToken_++);
      challenges_[challenge] = email;
      return json(200, OrderedJson{{"status", "code_sent"}, {"challenge", challenge}, {"email_hint", mask(email)}});
    }
    const std::string ticket = "ticket-" + std::to_string(nextToken_++);
    tickets_[ticket] = email;
    return json(
        200, OrderedJson{{"status", "registration_sent"}, {"ticket", ticket}, {"poll_interval", signupPollInterval_}});
  }
  if (path == "/v1/account/signup/status" && method == "POST") {
    auto it = tickets_.find(text(body, "ticket"));
    if (it == tickets_.end()) return error(410, "expired");
    // An email not yet in the map is added as false by the lookup, which reads as pending.
    return json(200, OrderedJson{{"status", signupsReady_[it->second] ? "ready" : "pending"}});
  }
  if (path == "/v1/account/verify" && method == "POST") {
    auto it = challenges_.find(text(body, "challenge"));
    if (it == challenges_.end() || text(body, "code") != code_) return error(400, "invalid_code");
    const std::string email = it->second;
    return loginFor(email, text(body, "device"), text(body, "device_name"), text(body, "platform"),
                    text(body, "form_factor"));
  }
  if (path == "/v1/account/devices/replace" && method == "POST") {
    auto it = pendings_.find(text(body, "pending"));
    if (it == pendings_.end()) return error(400, "invalid_pending");
    const OrderedJson refused = parseJson(it->second).value_or(OrderedJson::object());
    // A pending token works once. If the login below is refused again, loginFor issues a new one.
    pendings_.erase(it);
    Account& account = accounts_[text(refused, "email")];
    // A missing remove_id reads as 0, the value addAccount treats as not set. If no device
    // matches, the account stays full and loginFor answers 409 again.
    const auto removeId = body.value("remove_id", std::int64_t{0});
    std::erase_if(account.devices, [&](const Device& d) { return d.id == removeId; });
    // Sessions of the removed device must end as well, or its token would go on working without a
    // device entry.
    for (auto& [token, s] : sessions_) {
      if (s.device == removeId) s.revoked = true;
    }
    return loginFor(text(refused, "email"), text(refused, "device"), text(refused, "name"), text(refused, "platform"),
                    text(refused, "form_factor"));
  }
  if (path == "/v1/account/connect/start" && method == "POST") {
    // The number comes from the shared counter: 3 gives code "K40003" and poll value
    // "poll-K40003". Tests approve or deny by code, while the client asks with the poll value.
    const std::string code = "K" + std::to_string(40000 + nextToken_++);
    Connect connect;
    connect.poll = "poll-" + code;
    connect.fieldsDevice = text(body, "device");
    connect.name = text(body, "device_name");
    connect.formFactor = text(body, "form_factor");
    connects_[code] = connect;
    lastConnectCode_ = code;
    return json(
        200,
        OrderedJson{
            {"code", code}, {"url", connectLink(code)}, {"poll", connect.poll}, {"expires_in", 600}, {"interval", 5}});
  }
  if (path == "/v1/account/connect/poll" && method == "POST") {
    for (auto& [code, connect] : connects_) {
      if (connect.poll != text(body, "poll")) continue;
      // Denial is checked before approval, so it wins if both were set. A denied entry stays, and
      // later polls get the same 403.
      if (connect.denied) return error(403, "denied");
      if (connect.approvedFor) {
        // The email and the entry are copied first, because erasing ends the life of what connect
        // refers to. The entry is used up even if loginFor then refuses for the device limit, so
        // another poll gets 404 and the client continues with the pending token.
        const std::string email = *connect.approvedFor;
        const Connect done = connect;
        connects_.erase(code);
        return loginFor(email, done.fieldsDevice, done.name, "linux", done.formFactor);
      }
      // Neither approved nor denied yet: status 202 without a body tells the client to poll again.
      Route pending;
      pending.status = 202;
      return pending;
    }
    return error(404, "not_found");
  }
  if (path == "/v1/account/logout" && method == "POST") {
    if (!session) return error(401, "not_authenticated");
    Account& account = accounts_[(*session)->email];
    const std::int64_t id = (*session)->device;
    // Logging out also removes the device, which frees its place under the limit.
    std::erase_if(account.devices, [&](const Device& d) { return d.id == id; });
    (*session)->revoked = true;
    return json(200, OrderedJson{{"changes", changes()}});
  }
  // Covers paths that end in a device id. The method test keeps out the POST to replace, which
  // shares the prefix.
  if (path.rfind("/v1/account/devices/", 0) == 0 && (method == "PATCH" || method == "DELETE")) {
    if (!session) return error(401, "not_authenticated");
    Account& account = accounts_[(*session)->email];
    std::int64_t id = 0;
    try {
      // A path ending in "12" gives 12. Text without a leading number, or a number too large,
      // makes stoll throw, which is answered like an unknown device.
      id = std::stoll(path.substr(std::string("/v1/account/devices/").size()));
    } catch (const std::exception&) {
      return error(404, "device_not_found");
    }
    auto found =
        std::find_if(account.devices.begin(), account.devices.end(), [&](const Device& d) { return d.id == id; });
    if (found == account.devices.end()) return error(404, "device_not_found");
    if (method == "PATCH") {
      found->name = text(body, "name");
      return json(200, OrderedJson{{"device", deviceJson(*found, id == (*session)->device)}});
    }
    account.devices.erase(found);
    // Deleting the device in use also ends the caller's own session, so its next request that
    // needs a session gets 401.
    for (auto& [token, s] : sessions_) {
      if (s.device == id) s.revoked = true;
    }
    return json(200, OrderedJson{{"changes", changes()}});
  }
  if (path == "/v1/account/delete/code" && method == "POST") {
    if (!session) return error(401, "not_authenticated");
    const std::string challenge = "delete-" + std::to_string(nextToken_++);
    // Stored in the same map as sign-in challenges and confirmed with the same fixed code.
    challenges_[challenge] = (*session)->email;
    return json(200, OrderedJson{{"challenge", challenge}, {"email_hint", mask((*session)->email)}});
  }
  if (path == "/v1/account/delete" && method == "POST") {
    if (!session) return error(401, "not_authenticated");
    auto it = challenges_.find(text(body, "challenge"));
    if (it == challenges_.end() || text(body, "code") != code_) return error(400, "invalid_code");
    const std::string email = (*session)->email;
    accounts_.erase(email);
    // Sessions are revoked by email, which covers all devices of the account, including the one
    // asking.
    for (auto& [token, s] : sessions_) {
      if (s.email == email) s.revoked = true;
    }
    return json(200, OrderedJson::object());
  }
  // Reached for unknown paths and for known paths with an unsupported method.
  return error(404, "not_found");
}

}  // namespace tavero::test
