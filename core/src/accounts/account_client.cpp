/*
 * Sends the account service's HTTP requests and turns the JSON answers into models or
 * AccountApiException. A typical call builds a JSON body, passes it to send, decodes the answer to
 * an object, handles the statuses that are results in their own right, lets check throw for the
 * remaining failures and only then reads the model through parse. That order matters, because a
 * model reader cannot tell an error body from a malformed success. Tokens, challenges and tickets
 * are passed in by the caller and not stored; the calls share just the base address, the limits,
 * the cancel token and the HTTP client.
 */
#include "accounts/account_client.h"

#include <stdexcept>
#include <utility>

#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

namespace {

using accountjson::member;

// Status 0 goes with this code even if an answer did arrive, such as a 200 whose body does not fit
// its model.
[[noreturn]] void throwNetwork() { throw AccountApiException(AccountErrorCode::network, 0); }

// Redirects are not followed, so a 302 reaches this test and counts as a failure.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

// A missing or non-string "error" gives nullopt, which leaves the choice of code to the HTTP
// status.
std::optional<std::string> errorText(const OrderedJson& body) {
  const OrderedJson* error = member(body, "error");
  if (error != nullptr && error->is_string()) return error->get<std::string>();
  return std::nullopt;
}

// Has to run before the model is parsed; otherwise an error body would be reported as a network
// failure and its code lost.
void check(int status, const std::optional<std::string>& retryAfter, const OrderedJson& body) {
  if (!isSuccess(status)) throw accountErrorOfAnswer(status, retryAfter, body);
}

// Runs a model reader; a format error or a wrongly typed value becomes
// network (the caller cannot tell it from an unreadable answer).
template <typename Reader>
auto parse(Reader reader) -> decltype(reader()) {
  try {
    return reader();
  } catch (const AccountFormatError&) {
    // throwNetwork never returns, which is why the handlers need no value of the reader's type.
    throwNetwork();
  } catch (const nlohmann::json::exception&) {
    throwNetwork();
  }
}

std::string devicePath(std::int64_t id) { return "/v1/account/devices/" + std::to_string(id); }

}  // namespace

// Does not report bad input: an empty, non-UTF-8, malformed or non-object body becomes {}. Callers
// can then look up members freely and let the status decide. A 502 with an HTML page, for example,
// ends as code unknown with status 502.
OrderedJson decodeAccountBody(std::string_view body) {
  if (body.empty() || !isValidUtf8(body)) return OrderedJson::object();
  auto parsed = parseJson(body);
  if (!parsed || !parsed->is_object()) return OrderedJson::object();
  return std::move(*parsed);
}

AccountApiException accountErrorOfAnswer(int status, const std::optional<std::string>& retryAfter,
                                         const OrderedJson& body) {
  AccountErrorCode code = AccountErrorCode::unknown;
  // The service's own error text wins over the status. A 404 without one becomes notFound, while a
  // 404 with "error" gets whatever accountErrorOf makes of that text.
  if (auto text = errorText(body)) {
    code = accountErrorOf(*text);
  } else if (status == 404) {
    code = AccountErrorCode::notFound;
  } else if (status == 401) {
    code = AccountErrorCode::notAuthenticated;
  }
  AccountApiException out(code, status);
  if (retryAfter) {
    const std::string_view value = trimText(*retryAfter);
    // Accepts one to nine digits only, so the largest value is 999999999 and stoll can neither
    // overflow nor throw. "120" gives 120 seconds; "-5", "1.5" or an HTTP date leaves retryAfter
    // as it was.
    bool digits = !value.empty() && value.size() <= 9;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    if (digits) out.retryAfter = std::chrono::seconds(std::stoll(std::string(value)));
  }
  // Absent or null leaves changes unset, whereas a value of another wrong type is read as an empty
  // object.
  if (const OrderedJson* changes = member(body, "changes"); changes != nullptr && !changes->is_null()) {
    out.changes = AccountChanges::fromJson(changes->is_object() ? *changes : OrderedJson::object());
  }
  // A readable top-level "next_at" takes precedence over the time inside "changes".
  if (auto next = accountjson::time(member(body, "next_at"))) {
    out.nextAt = next;
  } else if (out.changes) {
    out.nextAt = out.changes->nextAt;
  }
  if (code == AccountErrorCode::deviceLimit) {
    // Without a device array the error still carries the deviceLimit code, but no limit details.
    if (const OrderedJson* devices = member(body, "devices"); devices != nullptr && devices->is_array()) {
      out.limit = AccountDeviceLimit::fromJson(body);
    }
  }
  return out;
}

AccountClient::AccountClient(Url base, AccountClientLimits limits, std::shared_ptr<const CancelToken> stop)
    : base_(std::move(base)), limits_(limits), stop_(std::move(stop)) {
  base_.path.clear();
  base_.query.clear();
  base_.fragment.clear();
  if (!isServiceUrl(base_.toString())) {
    throw std::invalid_argument("the account service needs https (or http to 127.0.0.1)");
  }
}

namespace {
// Ends an exchange whose head says all the caller needs.
struct HeadIsEnough {};
}  // namespace

// Returns an Answer for any HTTP status, errors and redirects included; judging it is left to the
// caller. Transport failures and exceeded time limits are thrown as network. The body stays empty
// for BodyOf::none, and for BodyOf::failure when the status is 2xx.
AccountClient::Answer AccountClient::send(std::string_view method, std::string_view path, const std::string* token,
                                          const OrderedJson* body, BodyOf read) const {
  Url url = base_;
  url.path = std::string(path);
  HttpRequest request;
  request.url = url.toString();
  request.method = std::string(method);
  request.headers.emplace_back("Accept", "application/json");
  if (token != nullptr) request.headers.emplace_back("Authorization", "Bearer " + *token);
  if (body != nullptr) {
    request.body = dumpJson(*body);
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  } else {
    // Keeps curl from announcing a form for a body-less DELETE.
    request.headers.emplace_back("Content-Type", "");
  }
  // Keeps the bearer token and the request body from being sent on to another address.
  request.followRedirects = false;
  request.maxRedirects = 0;
  request.maxBodyBytes = limits_.maxBodyBytes;
  // Head and body each have their own limit. Silence longer than the shorter
  // one fails at once; the checks below bound a head or body that trickles.
  request.connectTimeout = limits_.head;
  request.idleTimeout = std::min(limits_.head, limits_.body);
  request.headTimeout = limits_.head;
  // The sum alone would let one phase use the other's time. With limits of 10 s and 30 s, a 2 s
  // head followed by a 35 s body fits the 40 s total, and only the headAt checks reject it.
  request.totalTimeout = limits_.head + limits_.body;

  const auto started = std::chrono::steady_clock::now();
  // The head callback must set this before the first chunk arrives, since the initial value would
  // make the body look far too late.
  std::chrono::steady_clock::time_point headAt{};
  std::string received;
  Answer headOnly;
  try {
    HttpResponse response = http_.send(
        request, stop_.get(), {},
        [&](std::string_view chunk) {
          if (std::chrono::steady_clock::now() - headAt > limits_.body) throwNetwork();
          received.append(chunk);
        },
        [&](const HttpResponseHead& head) {
          headAt = std::chrono::steady_clock::now();
          if (headAt - started > limits_.head) throwNetwork();
          const int status = static_cast<int>(head.status);
          // Throwing out of the callback stops the transfer before the body is read; headOnly is
          // filled first because it is what the handler returns.
          if (read == BodyOf::none || (read == BodyOf::failure && isSuccess(status))) {
            headOnly.status = status;
            headOnly.retryAfter = head.header("retry-after");
            throw HeadIsEnough{};
          }
        });
    // Catches a body that had no chunks, or whose end came late after a last chunk that was still
    // in time.
    if (std::chrono::steady_clock::now() - headAt > limits_.body) throwNetwork();
    Answer answer;
    answer.status = static_cast<int>(response.status);
    answer.retryAfter = response.header("retry-after");
    answer.body = std::move(received);
    return answer;
  } catch (const HeadIsEnough&) {
    return headOnly;
  } catch (const AccountApiException&) {
    // Time limit failures thrown by the callbacks already have their final form and pass
    // unchanged.
    throw;
  } catch (const HttpError&) {
    throwNetwork();
  }
}

AccountDetails AccountClient::account(const std::string& token) const {
  Answer a = send("GET", "/v1/account", &token, nullptr);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] { return AccountDetails::fromJson(body); });
}

AccountDeviceList AccountClient::devices(const std::string& token) const {
  Answer a = send("GET", "/v1/account/devices", &token, nullptr);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] { return AccountDeviceList::fromJson(body); });
}

std::optional<bool> AccountClient::probe() const {
  try {
    Answer a = send("GET", "/v1/account", nullptr, nullptr, BodyOf::none);
    // No token is sent, so 401 is a proper answer from the service and counts as true. Another
    // status gives false, and nullopt means that no answer was obtained.
    return a.status == 200 || a.status == 401;
  } catch (const AccountApiException&) {
    return std::nullopt;
  }
}

std::optional<AccountServerConfig> AccountClient::config() const {
  try {
    Answer a = send("GET", "/v1/account/config", nullptr, nullptr);
    // Stricter than isSuccess: a 204, for instance, also yields nullopt. An unreadable 200 body is
    // passed on as {} for the model reader to judge.
    if (a.status != 200) return std::nullopt;
    return AccountServerConfig::fromJson(decodeAccountBody(a.body));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

AccountCodeRequest AccountClient::startSignIn(std::string_view email, std::string_view locale,
                                              std::string_view platform) const {
  OrderedJson request = OrderedJson::object();
  request["email"] = std::string(trimText(email));
  // Empty locale and platform are left out of the request instead of being sent as empty strings.
  if (!locale.empty()) request["locale"] = std::string(locale);
  if (!platform.empty()) request["platform"] = std::string(platform);
  Answer a = send("POST", "/v1/account/code", nullptr, &request);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] { return readAccountCodeRequest(body); });
}

AccountSignupStatus AccountClient::signupStatus(const std::string& ticket) const {
  OrderedJson request = OrderedJson::object();
  request["ticket"] = ticket;
  Answer a = send("POST", "/v1/account/signup/status", nullptr, &request);
  OrderedJson body = decodeAccountBody(a.body);
  // A 410 is a result here, so it must be tested before check would throw it as an error.
  if (a.status == 410) return AccountSignupStatus::expired;
  check(a.status, a.retryAfter, body);
  const OrderedJson* status = member(body, "status");
  if (status != nullptr && status->is_string()) {
    if (status->get<std::string>() == "ready") return AccountSignupStatus::ready;
    if (status->get<std::string>() == "pending") return AccountSignupStatus::pending;
  }
  // A successful answer with a missing or unfamiliar status text is reported as unknown, not as
  // network.
  throw AccountApiException(AccountErrorCode::unknown, 0);
}

namespace {
AccountVerifyResult loginOrLimit(int status, const std::optional<std::string>& retryAfter, const OrderedJson& body) {
  // Reaching the device limit is returned as a result, with the devices read from the same body. A
  // 409 with a different error text, or none, goes on to check and is thrown.
  if (status == 409 && errorText(body) == std::optional<std::string>("device_limit")) {
    return AccountLimitReached{parse([&] { return AccountDeviceLimit::fromJson(body); })};
  }
  check(status, retryAfter, body);
  return AccountSignedIn{parse([&] { return AccountLogin::fromJson(body); })};
}
}  // namespace

AccountVerifyResult AccountClient::verify(const std::string& challenge, std::string_view code,
                                          const AccountDeviceFields& fields) const {
  OrderedJson request = OrderedJson::object();
  request["challenge"] = challenge;
  request["code"] = std::string(trimText(code));
  const OrderedJson device = fields.toJson();
  // Device fields sit beside the challenge and code at the top level. They are copied last, so a
  // field with either of those names would replace it.
  for (auto it = device.begin(); it != device.end(); ++it) request[it.key()] = *it;
  Answer a = send("POST", "/v1/account/verify", nullptr, &request);
  return loginOrLimit(a.status, a.retryAfter, decodeAccountBody(a.body));
}

AccountVerifyResult AccountClient::replaceDevice(const std::string& pending, std::int64_t removeId) const {
  OrderedJson request = OrderedJson::object();
  request["pending"] = pending;
  request["remove_id"] = removeId;
  Answer a = send("POST", "/v1/account/devices/replace", nullptr, &request);
  // Shares verify's reading of the answer, so the caller must be ready for the limit to be
  // reported again.
  return loginOrLimit(a.status, a.retryAfter, decodeAccountBody(a.body));
}

AccountConnectStart AccountClient::connectStart(const AccountDeviceFields& fields, std::string_view locale) const {
  OrderedJson request = fields.toJson();
  if (!locale.empty()) request["locale"] = std::string(locale);
  Answer a = send("POST", "/v1/account/connect/start", nullptr, &request);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] { return AccountConnectStart::fromJson(body); });
}

AccountConnectPoll AccountClient::connectPoll(const std::string& poll) const {
  OrderedJson request = OrderedJson::object();
  request["poll"] = poll;
  Answer a = send("POST", "/v1/account/connect/poll", nullptr, &request);
  OrderedJson body = decodeAccountBody(a.body);
  // Must come before check: 202 is a success status and would otherwise be read as a login.
  if (a.status == 202) return AccountConnectPending{};
  // Only a 403 that says "denied" means the request was turned down; another 403 is thrown as an
  // error.
  if (a.status == 403 && errorText(body) == std::optional<std::string>("denied")) return AccountConnectDenied{};
  if (a.status == 410) return AccountConnectExpired{};
  check(a.status, a.retryAfter, body);
  return AccountConnectApproved{parse([&] { return AccountLogin::fromJson(body); })};
}

AccountChanges AccountClient::logout(const std::string& token) const {
  // Sends {} rather than no body, so the request goes out as JSON.
  const OrderedJson request = OrderedJson::object();
  Answer a = send("POST", "/v1/account/logout", &token, &request);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] {
    const OrderedJson* changes = member(body, "changes");
    // A missing or non-object "changes" is read as {}, leaving AccountChanges to decide whether
    // that is acceptable.
    return AccountChanges::fromJson(changes != nullptr && changes->is_object() ? *changes : OrderedJson::object());
  });
}

AccountDeviceInfo AccountClient::renameDevice(const std::string& token, std::int64_t id, std::string_view name) const {
  OrderedJson request = OrderedJson::object();
  request["name"] = std::string(trimText(name));
  Answer a = send("PATCH", devicePath(id), &token, &request);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] {
    const OrderedJson* device = member(body, "device");
    // The device is nested under "device"; if it is absent, the model reader gets {} and its
    // refusal becomes a network error.
    return AccountDeviceInfo::fromJson(device != nullptr && device->is_object() ? *device : OrderedJson::object());
  });
}

AccountChanges AccountClient::removeDevice(const std::string& token, std::int64_t id) const {
  Answer a = send("DELETE", devicePath(id), &token, nullptr);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] {
    const OrderedJson* changes = member(body, "changes");
    return AccountChanges::fromJson(changes != nullptr && changes->is_object() ? *changes : OrderedJson::object());
  });
}

AccountCodeChallenge AccountClient::requestDeleteCode(const std::string& token, std::string_view locale) const {
  // With no locale the body is still sent, as an empty object.
  OrderedJson request = OrderedJson::object();
  if (!locale.empty()) request["locale"] = std::string(locale);
  Answer a = send("POST", "/v1/account/delete/code", &token, &request);
  OrderedJson body = decodeAccountBody(a.body);
  check(a.status, a.retryAfter, body);
  return parse([&] { return AccountCodeChallenge::fromJson(body); });
}

void AccountClient::deleteAccount(const std::string& token, const std::string& challenge, std::string_view code) const {
  OrderedJson request = OrderedJson::object();
  request["challenge"] = challenge;
  request["code"] = std::string(trimText(code));
  // Success is settled by the head alone, so a slow or broken body cannot make a completed
  // deletion look like a network failure. Failures still have their body read for the error text.
  Answer a = send("POST", "/v1/account/delete", &token, &request, BodyOf::failure);
  if (!isSuccess(a.status)) check(a.status, a.retryAfter, decodeAccountBody(a.body));
}

}  // namespace tavero
