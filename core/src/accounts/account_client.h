#pragma once
// The JSON client of the account service under /v1/account. Stateless
// besides its configuration: every operation is one HTTP exchange and blocks
// until it ends (callers run it off the event loop). The session token is
// passed in by the caller.
//
// Every failure is an AccountApiException: no answer, a time-out, an answer
// over the size cap or one that cannot be read is `network` with status 0;
// a non-2xx status takes its kind from the body's "error" (else from the
// status). Redirects are never followed. Only https reaches the service
// (plain http to 127.0.0.1 for the tests' loopback servers): another base is
// refused at construction. No token, code or body is ever logged.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/account_models.h"
#include "net/http_client.h"
#include "util/cancel_token.h"
#include "util/url.h"

namespace tavero {

struct AccountClientLimits {
  /// From sending the request to the end of the response head.
  std::chrono::milliseconds head{20'000};
  /// From the end of the head to the end of the body.
  std::chrono::milliseconds body{20'000};
  /// A longer answer is refused (network).
  std::size_t maxBodyBytes = 1u << 20;
};

class AccountClient {
 public:
  /// Throws std::invalid_argument when base is no service address
  /// (isServiceUrl). Once `stop` fires, every exchange under way or asked
  /// for ends at once with a network failure (its owner is going).
  explicit AccountClient(Url base, AccountClientLimits limits = {}, std::shared_ptr<const CancelToken> stop = nullptr);

  [[nodiscard]] const Url& base() const { return base_; }

  [[nodiscard]] AccountDetails account(const std::string& token) const;
  [[nodiscard]] AccountDeviceList devices(const std::string& token) const;
  /// true for 200 or 401, false for any other status, none without an answer.
  [[nodiscard]] std::optional<bool> probe() const;
  /// The configuration for a 200 answer; none otherwise and on any failure.
  [[nodiscard]] std::optional<AccountServerConfig> config() const;
  [[nodiscard]] AccountCodeRequest startSignIn(std::string_view email, std::string_view locale,
                                               std::string_view platform) const;
  [[nodiscard]] AccountSignupStatus signupStatus(const std::string& ticket) const;
  [[nodiscard]] AccountVerifyResult verify(const std::string& challenge, std::string_view code,
                                           const AccountDeviceFields& fields) const;
  [[nodiscard]] AccountVerifyResult replaceDevice(const std::string& pending, std::int64_t removeId) const;
  [[nodiscard]] AccountConnectStart connectStart(const AccountDeviceFields& fields, std::string_view locale) const;
  [[nodiscard]] AccountConnectPoll connectPoll(const std::string& poll) const;
  [[nodiscard]] AccountChanges logout(const std::string& token) const;
  [[nodiscard]] AccountDeviceInfo renameDevice(const std::string& token, std::int64_t id, std::string_view name) const;
  [[nodiscard]] AccountChanges removeDevice(const std::string& token, std::int64_t id) const;
  [[nodiscard]] AccountCodeChallenge requestDeleteCode(const std::string& token, std::string_view locale) const;
  void deleteAccount(const std::string& token, const std::string& challenge, std::string_view code) const;

 private:
  struct Answer {
    int status = 0;
    std::optional<std::string> retryAfter;
    std::string body;
  };
  /// Which answers the body is read for; the others end with their head.
  enum class BodyOf { every, failure, none };
  Answer send(std::string_view method, std::string_view path, const std::string* token, const OrderedJson* body,
              BodyOf read = BodyOf::every) const;

  Url base_;
  AccountClientLimits limits_;
  std::shared_ptr<const CancelToken> stop_;
  HttpClient http_;
};

/// The decoded body of an answer: the JSON object, or an empty object for an
/// empty body, ill-formed UTF-8, malformed JSON or another JSON value.
[[nodiscard]] OrderedJson decodeAccountBody(std::string_view body);

/// The failure a non-2xx answer stands for (status, Retry-After header
/// value, decoded body).
[[nodiscard]] AccountApiException accountErrorOfAnswer(int status, const std::optional<std::string>& retryAfter,
                                                       const OrderedJson& body);

}  // namespace tavero
