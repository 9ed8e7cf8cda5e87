#pragma once
// The records of the account service as this device reads them, the failure
// kinds of the account client, and the signed-in session kept across
// restarts.
//
// Readers are lenient: a missing or mistyped optional field takes its
// default; only a few fields are required, and a missing one raises
// AccountFormatError, which the client reports as a network failure. Times
// are UTC with millisecond precision; a JSON number of seconds since the
// epoch gives one (fractions allowed), anything else none.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/clock.h"
#include "util/json.h"

namespace tavero {

/// A required field of an account answer is missing or unusable. The
/// message is fixed per field and never reaches the user.
class AccountFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AccountInfo {
  std::string emailHint;             ///< "email_hint": the masked address
  std::optional<std::string> email;  ///< "email"

  [[nodiscard]] static AccountInfo fromJson(const OrderedJson& value);
  [[nodiscard]] OrderedJson toJson() const;
  bool operator==(const AccountInfo&) const = default;
};

struct AccountSlots {
  std::int64_t used = 0;
  std::int64_t max = 0;

  [[nodiscard]] static AccountSlots fromJson(const OrderedJson& value);
  [[nodiscard]] OrderedJson toJson() const;
  bool operator==(const AccountSlots&) const = default;
};

/// The account's allowance of device changes.
struct AccountChanges {
  std::int64_t used = 0;
  std::int64_t max = 0;
  std::optional<SystemTime> nextAt;

  [[nodiscard]] static AccountChanges fromJson(const OrderedJson& value);
  bool operator==(const AccountChanges&) const = default;
};

struct AccountDeviceInfo {
  std::int64_t id = 0;
  std::string name;
  std::string platform;
  std::optional<std::string> formFactor;
  std::optional<SystemTime> addedAt;
  /// "last_seen_day" ("YYYY-MM-DD") as 00:00 UTC of that day.
  std::optional<SystemTime> lastSeenDay;
  bool current = false;

  [[nodiscard]] static AccountDeviceInfo fromJson(const OrderedJson& value);
  bool operator==(const AccountDeviceInfo&) const = default;
};

/// One device per object element of a JSON list, in order; anything else: none.
[[nodiscard]] std::vector<AccountDeviceInfo> parseAccountDevices(const OrderedJson& value);

struct AccountDeviceList {
  std::vector<AccountDeviceInfo> devices;
  AccountSlots slots;
  AccountChanges changes;

  [[nodiscard]] static AccountDeviceList fromJson(const OrderedJson& value);
};

/// A sign-in refused because the account holds all the devices it may.
struct AccountDeviceLimit {
  std::string pending;  ///< stands for the refused sign-in; sent back to replace a device
  std::vector<AccountDeviceInfo> devices;

  [[nodiscard]] static AccountDeviceLimit fromJson(const OrderedJson& value);
};

struct AccountDetails {
  AccountInfo account;
  [[nodiscard]] static AccountDetails fromJson(const OrderedJson& value);
};

struct AccountLogin {
  std::string session;  ///< the bearer token, never empty
  AccountInfo account;
  AccountDeviceInfo device;
  AccountSlots slots;

  [[nodiscard]] static AccountLogin fromJson(const OrderedJson& value);
};

struct AccountSignedIn {
  AccountLogin login;
};
struct AccountLimitReached {
  AccountDeviceLimit limit;
};
using AccountVerifyResult = std::variant<AccountSignedIn, AccountLimitReached>;

struct AccountCodeChallenge {
  std::string challenge;  ///< never empty
  std::string emailHint;

  [[nodiscard]] static AccountCodeChallenge fromJson(const OrderedJson& value);
};

struct AccountCodeSent {
  AccountCodeChallenge challenge;
};
struct AccountRegistrationSent {
  std::string ticket;
  std::chrono::seconds pollInterval{5};
};
using AccountCodeRequest = std::variant<AccountCodeSent, AccountRegistrationSent>;
[[nodiscard]] AccountCodeRequest readAccountCodeRequest(const OrderedJson& value);

enum class AccountSignupStatus { pending, ready, expired };

struct AccountConnectStart {
  std::string code;
  std::string url;  ///< the page the phone opens; may be empty
  std::string poll;
  std::chrono::seconds expiresIn{600};
  std::chrono::seconds interval{5};

  [[nodiscard]] static AccountConnectStart fromJson(const OrderedJson& value);
};

struct AccountConnectPending {};
struct AccountConnectApproved {
  AccountLogin login;
};
struct AccountConnectDenied {};
struct AccountConnectExpired {};
using AccountConnectPoll =
    std::variant<AccountConnectPending, AccountConnectApproved, AccountConnectDenied, AccountConnectExpired>;

struct AccountServerConfig {
  bool reader = false;
  std::set<std::string> signupPlatforms;  ///< lower case

  [[nodiscard]] static AccountServerConfig fromJson(const OrderedJson& value);
  [[nodiscard]] bool createsOn(std::string_view platform) const;
};

/// What a device tells the server about itself when it signs in.
struct AccountDeviceFields {
  std::string device;  ///< the DeviceId display form
  std::vector<std::string> fingerprint;
  std::string platform;
  std::string formFactor;  ///< "tv", "desktop" or empty
  std::string deviceName;

  /// "device", "fingerprint", "platform" (lower case), "form_factor" when
  /// set, "device_name" trimmed and cut to 60 characters when not blank.
  [[nodiscard]] OrderedJson toJson() const;
};

/// The name offered for this device: by platform and form factor
/// ("Linux" on this platform, "Tavero.TV" without a platform).
[[nodiscard]] std::string defaultDeviceName(std::string_view formFactor, std::string_view platform);

// --- Failures -----------------------------------------------------------

/// The kind of an account failure, in the order AccountErrorCode lookup
/// compares. Each has its wire string (the server's "error" text).
enum class AccountErrorCode {
  notFound,
  rateLimited,
  invalidEmail,
  tooManyCodes,
  mailFailed,
  invalidCode,
  accountLocked,
  invalidDevice,
  invalidFingerprint,
  invalidPlatform,
  deviceLimit,
  changeLimit,
  invalidPending,
  deviceNotFound,
  invalidName,
  notAuthenticated,
  denied,
  expired,
  invalidConnectCode,
  accountNotFound,
  emailNotAllowed,
  deviceInUse,
  network,
  unknown,
};

[[nodiscard]] std::string_view accountErrorWire(AccountErrorCode code) noexcept;
/// The first code whose wire string equals text exactly; unknown otherwise.
[[nodiscard]] AccountErrorCode accountErrorOf(std::optional<std::string_view> text) noexcept;

/// The one failure of the account client. what() is
/// "AccountApiException(<wire>, <status>)" and never holds a token.
class AccountApiException : public std::runtime_error {
 public:
  explicit AccountApiException(AccountErrorCode code, int status = 0);

  AccountErrorCode code = AccountErrorCode::unknown;
  /// The HTTP status, 0 when no response was read or the client raised it.
  int status = 0;
  std::optional<std::chrono::seconds> retryAfter;
  std::optional<AccountChanges> changes;
  std::optional<SystemTime> nextAt;
  /// Only for deviceLimit, when the answer lists the devices.
  std::optional<AccountDeviceLimit> limit;
};

// --- The kept session ---------------------------------------------------

struct AccountSession {
  std::string token;  ///< never empty
  AccountInfo account;
  std::optional<std::int64_t> device;
  std::optional<AccountSlots> slots;
  std::optional<SystemTime> savedAt;

  [[nodiscard]] static AccountSession fromLogin(const AccountLogin& login, SystemTime now);
  /// The stored form: "v" 1, "token", "account", then "device", "slots" and
  /// "saved_at" (ISO 8601 UTC) when set.
  [[nodiscard]] std::string encode() const;
  /// None for anything but a version-1 object with a non-empty token.
  [[nodiscard]] static std::optional<AccountSession> decode(std::optional<std::string_view> text);
  /// "AccountSession(<email hint>)": for logs; never the token.
  [[nodiscard]] std::string describe() const;
};

// Reading rules shared by the records (exposed for the client).
namespace accountjson {
/// A JSON number of seconds since the epoch, rounded to the millisecond; else none.
[[nodiscard]] std::optional<SystemTime> time(const OrderedJson* value);
/// The member of an object, or null when value is no object or lacks it.
[[nodiscard]] const OrderedJson* member(const OrderedJson& value, std::string_view key);
}  // namespace accountjson

}  // namespace tavero
