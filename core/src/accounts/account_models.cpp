/*
 * Turns the JSON of the account service into typed values, builds the JSON for device fields and
 * the stored session, and maps error words to codes. The fromJson functions build on small readers
 * that turn a missing or wrongly typed member into zero, an empty text or none, so an unknown or
 * partial answer still gives a usable value. AccountFormatError is thrown only where the flow
 * cannot go on, for example without a session, challenge, ticket or poll value.
 * AccountSession::encode and decode form a pair that must agree on keys and version, and decode
 * reports unusable text as none instead of throwing.
 */
#include "accounts/account_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "util/instant.h"
#include "util/iso_time.h"
#include "util/text.h"
#include "util/url.h"
#include "util/utf8.h"

namespace tavero {

namespace accountjson {

// Gives null for a value that is no object, so callers need no check of their own. A member
// holding JSON null still gives a pointer. The pointer leads into value and lasts only as long as
// it does.
const OrderedJson* member(const OrderedJson& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Reads seconds since the epoch, with fractions, and rounds to milliseconds: 12.3456 becomes 12346
// ms. The bound of 9.0e12 ms is 9.0e18 ns, just below the 64-bit limit of about 9.22e18.
std::optional<SystemTime> time(const OrderedJson* value) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double seconds = value->get<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  const double millis = std::round(seconds * 1000.0);
  // Past this the nanosecond clock of SystemTime overflows (year 2255).
  if (std::fabs(millis) > 9.0e12) return std::nullopt;
  return SystemTime(std::chrono::milliseconds(static_cast<std::int64_t>(millis)));
}

}  // namespace accountjson

namespace {

using accountjson::member;

// An integer above the signed range is clamped to the largest value. A fraction is cut toward
// zero, so 2.9 gives 2 and -2.9 gives -2. A float of 9.2e18 or more gives 0, because casting a
// value beyond the 64-bit range is undefined. Texts and booleans also give 0.
std::int64_t readInt(const OrderedJson* value) {
  if (value == nullptr) return 0;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto u = value->get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    const double d = std::trunc(value->get<double>());
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

std::string readText(const OrderedJson* value) {
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<std::string> readOptionalText(const OrderedJson* value) {
  if (value != nullptr && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

// Static because readObject() hands out a reference, which must outlive the call.
const OrderedJson& emptyObject() {
  static const OrderedJson empty = OrderedJson::object();
  return empty;
}

// Lets nested fromJson calls run on a missing member: without "slots" the result is 0 used of 0.
const OrderedJson& readObject(const OrderedJson* value) {
  return value != nullptr && value->is_object() ? *value : emptyObject();
}

std::string isoUtc(SystemTime t) { return formatIsoUtc(toInstant(t), IsoYearDigits::four); }

// A text without a zone is read as UTC, and one that fails the strict parse gives none.
std::optional<SystemTime> parseIso(std::string_view text) {
  auto instant = parseIsoDateTimeStrict(text, ZonelessTime::utc);
  if (!instant) return std::nullopt;
  return std::chrono::time_point_cast<SystemTime::duration>(*instant);
}

// Cuts text to its first n code points (ill-formed bytes count as one each).
std::string firstCodePoints(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < text.size() && count < n) {
    char32_t cp = 0;
    // Stepping over an ill-formed byte here makes sure the loop moves on and ends.
    if (!nextCodePoint(text, pos, cp)) ++pos;
    ++count;
  }
  // pos stands after a whole code point, so a multi-byte character is never split: cutting "ñandú"
  // to 1 keeps two bytes.
  return std::string(text.substr(0, pos));
}

}  // namespace

AccountInfo AccountInfo::fromJson(const OrderedJson& value) {
  return AccountInfo{readText(member(value, "email_hint")), readOptionalText(member(value, "email"))};
}

// The address is left out when there is none, so reading the object back gives none again and not
// an empty text.
OrderedJson AccountInfo::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["email_hint"] = emailHint;
  if (email) out["email"] = *email;
  return out;
}

AccountSlots AccountSlots::fromJson(const OrderedJson& value) {
  return AccountSlots{readInt(member(value, "used")), readInt(member(value, "max"))};
}

OrderedJson AccountSlots::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["used"] = used;
  out["max"] = max;
  return out;
}

AccountChanges AccountChanges::fromJson(const OrderedJson& value) {
  return AccountChanges{readInt(member(value, "used")), readInt(member(value, "max")),
                        accountjson::time(member(value, "next_at"))};
}

AccountDeviceInfo AccountDeviceInfo::fromJson(const OrderedJson& value) {
  AccountDeviceInfo out;
  out.id = readInt(member(value, "id"));
  out.name = readText(member(value, "name"));
  out.platform = readText(member(value, "platform"));
  out.formFactor = readOptionalText(member(value, "form_factor"));
  out.addedAt = accountjson::time(member(value, "added_at"));
  // Only a bare ten-character day is completed to midnight UTC. A full timestamp is longer and
  // leaves lastSeenDay empty, as does a day the strict parser refuses.
  if (auto day = readOptionalText(member(value, "last_seen_day")); day && day->size() == 10) {
    out.lastSeenDay = parseIso(*day + "T00:00:00Z");
  }
  const OrderedJson* current = member(value, "current");
  // Only a JSON true counts, not 1 or "true". The flag matters beyond display:
  // AccountController::remove ends the local session when it is set.
  out.current = current != nullptr && current->is_boolean() && current->get<bool>();
  return out;
}

// Elements that are no objects are skipped; the order of the rest is kept.
std::vector<AccountDeviceInfo> parseAccountDevices(const OrderedJson& value) {
  std::vector<AccountDeviceInfo> out;
  if (!value.is_array()) return out;
  for (const auto& element : value) {
    if (element.is_object()) out.push_back(AccountDeviceInfo::fromJson(element));
  }
  return out;
}

AccountDeviceList AccountDeviceList::fromJson(const OrderedJson& value) {
  AccountDeviceList out;
  if (const auto* devices = member(value, "devices")) out.devices = parseAccountDevices(*devices);
  out.slots = AccountSlots::fromJson(readObject(member(value, "slots")));
  out.changes = AccountChanges::fromJson(readObject(member(value, "changes")));
  return out;
}

AccountDeviceLimit AccountDeviceLimit::fromJson(const OrderedJson& value) {
  AccountDeviceLimit out;
  out.pending = readText(member(value, "pending"));
  if (const auto* devices = member(value, "devices")) out.devices = parseAccountDevices(*devices);
  return out;
}

AccountDetails AccountDetails::fromJson(const OrderedJson& value) {
  return AccountDetails{AccountInfo::fromJson(value)};
}

// The session text becomes the token of every later request, so an empty one is refused here. The
// other members may be missing and then take their empty values.
AccountLogin AccountLogin::fromJson(const OrderedJson& value) {
  AccountLogin out;
  out.session = readText(member(value, "session"));
  if (out.session.empty()) throw AccountFormatError("Falta la sesión");
  out.account = AccountInfo::fromJson(readObject(member(value, "account")));
  out.device = AccountDeviceInfo::fromJson(readObject(member(value, "device")));
  out.slots = AccountSlots::fromJson(readObject(member(value, "slots")));
  return out;
}

AccountCodeChallenge AccountCodeChallenge::fromJson(const OrderedJson& value) {
  AccountCodeChallenge out;
  out.challenge = readText(member(value, "challenge"));
  if (out.challenge.empty()) throw AccountFormatError("Falta el desafío");
  out.emailHint = readText(member(value, "email_hint"));
  return out;
}

// A missing or null status is read as "code_sent", and the challenge is then still required. Any
// status beyond the two known ones throws, with its text or its JSON in the message.
AccountCodeRequest readAccountCodeRequest(const OrderedJson& value) {
  const OrderedJson* status = member(value, "status");
  if (status == nullptr || status->is_null() || (status->is_string() && status->get<std::string>() == "code_sent")) {
    return AccountCodeSent{AccountCodeChallenge::fromJson(value)};
  }
  if (status->is_string() && status->get<std::string>() == "registration_sent") {
    AccountRegistrationSent out;
    out.ticket = readText(member(value, "ticket"));
    if (out.ticket.empty()) throw AccountFormatError("Falta el ticket del registro");
    const OrderedJson* interval = member(value, "poll_interval");
    if (interval != nullptr && interval->is_number()) {
      const double seconds = interval->get<double>();
      // The range is tested before the conversion, which keeps NaN and huge values away from
      // llround. 2.5 becomes 3 seconds; 0.9 is ignored and leaves the interval at its initial
      // value.
      if (std::isfinite(seconds) && seconds >= 1.0 && seconds < 1.0e9) {
        out.pollInterval = std::chrono::seconds(static_cast<std::int64_t>(std::llround(seconds)));
      }
    }
    return out;
  }
  throw AccountFormatError("Estado desconocido: " +
                           (status->is_string() ? status->get<std::string>() : dumpJson(*status)));
}

AccountConnectStart AccountConnectStart::fromJson(const OrderedJson& value) {
  AccountConnectStart out;
  out.code = readText(member(value, "code"));
  out.poll = readText(member(value, "poll"));
  // Polling is impossible without this value, while an empty code is let through.
  if (out.poll.empty()) throw AccountFormatError("Respuesta incompleta");
  if (auto url = readOptionalText(member(value, "url"))) {
    // A reference: an absolute URL or a relative one without blanks or
    // control characters.
    if (!url->empty() && !Url::parse(*url)) {
      for (const char c : *url) {
        // Needed where char is signed: a UTF-8 byte of 0x80 or more would be negative, pass the
        // test for 0x20 or less, and have its address refused.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) throw AccountFormatError("Respuesta incompleta");
      }
    }
    out.url = *url;
  }
  // Bounded to a day: the waits are added to clock readings, and a huge
  // value would overflow them.
  constexpr std::int64_t kDay = 24 * 60 * 60;
  const std::int64_t expires = readInt(member(value, "expires_in"));
  // Missing, zero and negative values become 600 seconds, and 100000 is cut to 86400.
  out.expiresIn = std::chrono::seconds(expires <= 0 ? 600 : std::min(expires, kDay));
  const std::int64_t interval = readInt(member(value, "interval"));
  // Anything below 2 becomes 5 seconds, so a zero or missing interval cannot lead to polling
  // without a pause; 2 itself is kept.
  out.interval = std::chrono::seconds(interval < 2 ? 5 : std::min(interval, kDay));
  return out;
}

// Names are stored in lower case and createsOn() lowers its argument too, so "iOS" matches "ios".
// A missing list means that no platform creates accounts.
AccountServerConfig AccountServerConfig::fromJson(const OrderedJson& value) {
  AccountServerConfig out;
  const OrderedJson* reader = member(value, "reader");
  out.reader = reader != nullptr && reader->is_boolean() && reader->get<bool>();
  const OrderedJson* platforms = member(value, "app_signup_platforms");
  if (platforms != nullptr && platforms->is_array()) {
    for (const auto& element : *platforms) {
      if (element.is_string()) out.signupPlatforms.insert(toLowerText(element.get<std::string>()));
    }
  }
  return out;
}

bool AccountServerConfig::createsOn(std::string_view platform) const {
  return signupPlatforms.contains(toLowerText(platform));
}

OrderedJson AccountDeviceFields::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["device"] = device;
  out["fingerprint"] = fingerprint;
  out["platform"] = toLowerText(platform);
  if (!formFactor.empty()) out["form_factor"] = formFactor;
  // Trimmed before the cut, so leading blanks do not use up the 60 code points. A name of blanks
  // alone is left out.
  const std::string_view name = trimText(deviceName);
  if (!name.empty()) out["device_name"] = firstCodePoints(name, 60);
  return out;
}

// The comparisons are exact and expect lower case. "android" with "tablet" gives "Android Tablet",
// an unlisted form factor gives the plain name, and an unlisted platform is returned as it is.
std::string defaultDeviceName(std::string_view formFactor, std::string_view platform) {
  if (platform.empty()) return "Tavero.TV";
  const bool tv = formFactor == "tv";
  const bool tablet = formFactor == "tablet";
  if (platform == "fireos") return tv ? "Fire TV" : tablet ? "Fire Tablet" : "Fire";
  if (platform == "android") return tv ? "Android TV" : tablet ? "Android Tablet" : "Android";
  if (platform == "ios") return tablet ? "iPad" : "iPhone";
  if (platform == "macos") return "Mac";
  if (platform == "windows") return "Windows";
  if (platform == "linux") return "Linux";
  return std::string(platform);
}

namespace {
// The position of each word is the numeric value of its AccountErrorCode, and both conversions
// below rely on it. "not_authenticated" stands at 15 and so becomes the code with value 15. A word
// added, removed or moved here without the same change in the enum shifts the meaning of those
// after it.
constexpr std::array<std::string_view, 24> kWire = {"not_found",
                                                    "rate_limited",
                                                    "invalid_email",
                                                    "too_many_codes",
                                                    "mail_failed",
                                                    "invalid_code",
                                                    "account_locked",
                                                    "invalid_device",
                                                    "invalid_fingerprint",
                                                    "invalid_platform",
                                                    "device_limit",
                                                    "change_limit",
                                                    "invalid_pending",
                                                    "device_not_found",
                                                    "invalid_name",
                                                    "not_authenticated",
                                                    "denied",
                                                    "expired",
                                                    "invalid_connect_code",
                                                    "account_not_found",
                                                    "email_not_allowed",
                                                    "device_in_use",
                                                    "network",
                                                    "unknown"};
}  // namespace

// A value outside the table, possible through a cast, gives "unknown" instead of reading past the
// end.
std::string_view accountErrorWire(AccountErrorCode code) noexcept {
  const auto index = static_cast<std::size_t>(code);
  return index < kWire.size() ? kWire[index] : "unknown";
}

// The match is exact and case-sensitive; an absent or unlisted word gives unknown, so new server
// errors do not break the caller.
AccountErrorCode accountErrorOf(std::optional<std::string_view> text) noexcept {
  if (!text) return AccountErrorCode::unknown;
  for (std::size_t i = 0; i < kWire.size(); ++i) {
    if (kWire[i] == *text) return static_cast<AccountErrorCode>(i);
  }
  return AccountErrorCode::unknown;
}

AccountApiException::AccountApiException(AccountErrorCode c, int s)
    : std::runtime_error("AccountApiException(" + std::string(accountErrorWire(c)) + ", " + std::to_string(s) + ")"),
      code(c),
      status(s) {}

// Keeps only the id of the device, and cuts the time to whole milliseconds.
AccountSession AccountSession::fromLogin(const AccountLogin& login, SystemTime now) {
  AccountSession out;
  out.token = login.session;
  out.account = login.account;
  out.device = login.device.id;
  out.slots = login.slots;
  out.savedAt = std::chrono::time_point_cast<std::chrono::milliseconds>(now);
  return out;
}

// Optional parts are left out when unset, and decode() then leaves them unset. The "v" member is
// required there, so a changed layout needs both sides changed.
std::string AccountSession::encode() const {
  OrderedJson out = OrderedJson::object();
  out["v"] = 1;
  out["token"] = token;
  out["account"] = account.toJson();
  if (device) out["device"] = *device;
  if (slots) out["slots"] = slots->toJson();
  if (savedAt) out["saved_at"] = isoUtc(*savedAt);
  return dumpJson(out);
}

// Stored text may be missing or damaged, so empty text, malformed JSON, another version or a
// missing token all give none, which means no session. The version is compared as a number, so 1
// and 1.0 both pass.
std::optional<AccountSession> AccountSession::decode(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  auto parsed = parseJson(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const OrderedJson* v = member(*parsed, "v");
  if (v == nullptr || !v->is_number() || v->get<double>() != 1.0) return std::nullopt;
  AccountSession out;
  out.token = readText(member(*parsed, "token"));
  if (out.token.empty()) return std::nullopt;
  out.account = AccountInfo::fromJson(readObject(member(*parsed, "account")));
  // The type is tested first because readInt() would turn a wrong one into 0, which would look
  // like a real id.
  if (const OrderedJson* device = member(*parsed, "device"); device != nullptr && device->is_number_integer()) {
    out.device = readInt(device);
  }
  // Null counts as absent, but another value that is no object gives slots of 0 and 0.
  if (const OrderedJson* slots = member(*parsed, "slots"); slots != nullptr && !slots->is_null()) {
    out.slots = AccountSlots::fromJson(readObject(slots));
  }
  // An unreadable time only leaves savedAt empty; the session itself is kept.
  if (auto saved = readOptionalText(member(*parsed, "saved_at"))) out.savedAt = parseIso(*saved);
  return out;
}

// Uses the hint, so neither the token nor the full address enters the text.
std::string AccountSession::describe() const { return "AccountSession(" + account.emailHint + ")"; }

}  // namespace tavero
