/*
 * Pins down how account data from outside becomes typed values, and what survives in the stored
 * session. The model tests feed JSON text through a small parsing helper into the readers and
 * separate two kinds of input: optional fields of a wrong type fall back to a default, while a
 * missing poll handle or an unknown status throws. The session tests cover encoding and decoding
 * as one round trip. They then put a keeper over a vault and an in-memory store, so memory, store
 * and the removed flag can be compared after each sign-in or error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "accounts/account_models.h"
#include "accounts/account_session.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"

namespace tavero {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The parse result is dereferenced unchecked, so the text must be valid JSON; malformed input
// belongs in the tests that take raw text.
OrderedJson js(std::string_view text) { return *parseJson(text); }
SystemTime utc(int y, int m, int d) {
  return SystemTime(std::chrono::sys_days(std::chrono::year(y) / m / d).time_since_epoch());
}

// A bad field costs only that field, not the device: nothing here throws. The fractional id 7.9 is
// cut to 7, not rounded to 8.
TEST(AccountModels, ReadDevicesLeniently) {
  const AccountDeviceInfo onlyId = AccountDeviceInfo::fromJson(js(R"({"id":7.9})"));
  EXPECT_EQ(onlyId.id, 7);
  EXPECT_EQ(onlyId.name, "");
  EXPECT_EQ(onlyId.platform, "");
  EXPECT_EQ(onlyId.formFactor, std::nullopt);
  EXPECT_EQ(onlyId.addedAt, std::nullopt);
  EXPECT_EQ(onlyId.lastSeenDay, std::nullopt);
  EXPECT_FALSE(onlyId.current);

  const AccountDeviceInfo full = AccountDeviceInfo::fromJson(
      js(R"({"id":"9","name":"Den","form_factor":"tv","added_at":90.25,"last_seen_day":"2024-05-01","current":true})"));
  // The id is text here, and text is not converted: "9" gives 0, not 9.
  EXPECT_EQ(full.id, 0);
  EXPECT_EQ(full.formFactor, std::optional<std::string>("tv"));
  // Seconds with a fraction keep their milliseconds: 90.25 becomes 90,250 ms.
  EXPECT_EQ(full.addedAt, std::optional<SystemTime>(SystemTime(milliseconds(90'250))));
  EXPECT_EQ(full.lastSeenDay, std::optional<SystemTime>(utc(2024, 5, 1)));
  EXPECT_TRUE(full.current);

  EXPECT_FALSE(AccountDeviceInfo::fromJson(js(R"({"current":"true"})")).current);
  EXPECT_EQ(AccountDeviceInfo::fromJson(js(R"({"last_seen_day":"yesterday!"})")).lastSeenDay, std::nullopt);
  // The digits would read as a date, but the value is a number, and a day is taken only from text.
  EXPECT_EQ(AccountDeviceInfo::fromJson(js(R"({"last_seen_day":20240501})")).lastSeenDay, std::nullopt);
  // Entries that are not objects are skipped without losing the rest: of four entries, ids 1 and 3
  // remain.
  EXPECT_EQ(parseAccountDevices(js(R"([{"id":1},2,"x",{"id":3}])")).size(), 2u);
  EXPECT_TRUE(parseAccountDevices(js(R"({"id":1})")).empty());
}

TEST(AccountModels, ReadCodeRequestsAndConnectStarts) {
  // Without a status field the reply counts as a code sent.
  const AccountCodeRequest plain = readAccountCodeRequest(js(R"({"challenge":"c","email_hint":"a***@b"})"));
  ASSERT_TRUE(std::holds_alternative<AccountCodeSent>(plain));
  EXPECT_EQ(std::get<AccountCodeSent>(plain).challenge.emailHint, "a***@b");

  struct IntervalCase {
    std::string interval;
    seconds expected;
  };
  // The interval text is pasted in as raw JSON, so null is a real null and the quoted 9 a string;
  // both give the default of 5 seconds. So does 0.4, while 2.5 becomes 3 and 1 stays 1.
  for (const auto& c : std::vector<IntervalCase>{
           {"0.4", seconds(5)}, {"2.5", seconds(3)}, {"null", seconds(5)}, {"\"9\"", seconds(5)}, {"1", seconds(1)}}) {
    SCOPED_TRACE(c.interval);
    const AccountCodeRequest r =
        readAccountCodeRequest(js(R"({"status":"registration_sent","ticket":"t","poll_interval":)" + c.interval + "}"));
    ASSERT_TRUE(std::holds_alternative<AccountRegistrationSent>(r));
    EXPECT_EQ(std::get<AccountRegistrationSent>(r).pollInterval, c.expected);
  }
  // A registration needs its ticket. An unknown status is refused even beside a usable challenge,
  // so it is not mistaken for a code sent.
  EXPECT_THROW((void)readAccountCodeRequest(js(R"({"status":"registration_sent"})")), AccountFormatError);
  EXPECT_THROW((void)readAccountCodeRequest(js(R"({"status":"weird","challenge":"c"})")), AccountFormatError);
  EXPECT_THROW((void)readAccountCodeRequest(js(R"({"status":null})")), AccountFormatError);

  // Unlike the registration interval, where 1 second is accepted, an interval of 1 is raised to 5
  // here. A lifetime of 0 becomes 600 seconds, and a missing url is left empty.
  const AccountConnectStart start = AccountConnectStart::fromJson(js(R"({"poll":"p","interval":1,"expires_in":0})"));
  EXPECT_EQ(start.interval, seconds(5));
  EXPECT_EQ(start.expiresIn, seconds(600));
  EXPECT_EQ(start.url, "");
  EXPECT_EQ(AccountConnectStart::fromJson(js(R"({"poll":"p","interval":7,"expires_in":90})")).interval, seconds(7));
  // Huge waits are bounded to a day: they are added to clock readings.
  const AccountConnectStart huge =
      AccountConnectStart::fromJson(js(R"({"poll":"p","interval":10000000000,"expires_in":10000000000})"));
  EXPECT_EQ(huge.interval, hours(24));
  EXPECT_EQ(huge.expiresIn, hours(24));
  // The poll value is required. A url may be absent, as above, but one that is present must parse.
  EXPECT_THROW((void)AccountConnectStart::fromJson(js(R"({"code":"X"})")), AccountFormatError);
  EXPECT_THROW((void)AccountConnectStart::fromJson(js(R"({"poll":"p","url":"not a url"})")), AccountFormatError);
}

// The platform can decide the name, with the form factor refining it. An empty platform gives the
// product name, and an unknown one such as haiku is shown as it came. Error lookup is
// case-sensitive and maps whatever it does not know, including no value, to unknown.
TEST(AccountModels, DefaultDeviceNamesAndErrorLookup) {
  EXPECT_EQ(defaultDeviceName("tablet", "ios"), "iPad");
  EXPECT_EQ(defaultDeviceName("desktop", ""), "Tavero.TV");
  EXPECT_EQ(defaultDeviceName("tv", "fireos"), "Fire TV");
  EXPECT_EQ(defaultDeviceName("desktop", "linux"), "Linux");
  EXPECT_EQ(defaultDeviceName("tv", "haiku"), "haiku");
  EXPECT_EQ(accountErrorOf("device_in_use"), AccountErrorCode::deviceInUse);
  EXPECT_EQ(accountErrorOf("Device_In_Use"), AccountErrorCode::unknown);
  EXPECT_EQ(accountErrorOf(std::nullopt), AccountErrorCode::unknown);
  EXPECT_EQ(std::string(AccountApiException(AccountErrorCode::changeLimit, 429).what()),
            "AccountApiException(change_limit, 429)");
}

// The stored session: what decodes, and what a round trip keeps.
TEST(AccountSession, DecodesOnlyVersionOneWithAToken) {
  struct Case {
    std::string name;
    std::optional<std::string> text;
    bool session;
  };
  // The session needs both the number 1 as version and a non-empty text token. Each rejected JSON
  // object breaks one of these, so a failure points to a single check.
  const std::vector<Case> cases = {
      {"absent", std::nullopt, false},
      {"empty", "", false},
      {"not JSON", "{v:1", false},
      {"a list", R"([1])", false},
      {"version 2", R"({"v":2,"token":"t"})", false},
      {"version as text", R"({"v":"1","token":"t"})", false},
      {"empty token", R"({"v":1,"token":""})", false},
      {"token of another type", R"({"v":1,"token":5})", false},
      {"minimal", R"({"v":1,"token":"t"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AccountSession::decode(c.text).has_value(), c.session);
  }
  // A fractional device id is dropped here, not cut to a whole number as in the device list.
  const AccountSession minimal = *AccountSession::decode(std::string(R"({"v":1,"token":"t","device":2.5})"));
  EXPECT_EQ(minimal.account.emailHint, "");
  EXPECT_EQ(minimal.account.email, std::nullopt);
  EXPECT_EQ(minimal.device, std::nullopt);
  EXPECT_EQ(minimal.slots, std::nullopt);
  EXPECT_EQ(minimal.savedAt, std::nullopt);
  const AccountSession odd =
      *AccountSession::decode(std::string(R"({"v":1,"token":"t","slots":"x","saved_at":"never"})"));
  // Slots of the wrong type become 0 of 0, whereas absent slots stay without a value, so the two
  // remain distinguishable.
  EXPECT_EQ(odd.slots, std::optional<AccountSlots>(AccountSlots{0, 0}));
  EXPECT_EQ(odd.savedAt, std::nullopt);

  AccountLogin login;
  login.session = "secret-token";
  login.account = AccountInfo{"a***@b.co", "ana@b.co"};
  login.device.id = 12;
  login.slots = AccountSlots{2, 3};
  const AccountSession made = AccountSession::fromLogin(login, SystemTime(milliseconds(1'700'000'000'123)));
  const std::string stored = made.encode();
  // The whole text is compared, which fixes key order and the millisecond form of the time:
  // 1,700,000,000,123 ms is 22:13:20.123 on that day.
  EXPECT_EQ(stored,
            R"({"v":1,"token":"secret-token","account":{"email_hint":"a***@b.co","email":"ana@b.co"},"device":12,)"
            R"("slots":{"used":2,"max":3},"saved_at":"2023-11-14T22:13:20.123Z"})");
  const AccountSession back = *AccountSession::decode(stored);
  EXPECT_EQ(back.token, made.token);
  EXPECT_EQ(back.account, made.account);
  EXPECT_EQ(back.device, made.device);
  EXPECT_EQ(back.slots, made.slots);
  EXPECT_EQ(back.savedAt, made.savedAt);
  // The description must not leak the token; searching for a part of it also catches a shortened
  // form.
  EXPECT_EQ(made.describe().find("secret"), std::string::npos);
}

TEST(AccountSession, KeeperDropsOnlyOnRefusalOfAHeldSession) {
  MemoryStore store;
  KeyValueAccountSessionVault vault(store);
  AccountSessionKeeper keeper(vault, [] { return SystemTime(seconds(100)); });
  const AccountApiException refused(AccountErrorCode::notAuthenticated, 401);
  // With no session held, a refusal has nothing to drop, so it must not raise the removed flag
  // either.
  EXPECT_FALSE(keeper.applyError(refused));
  EXPECT_FALSE(keeper.removed());

  AccountLogin login;
  login.session = "tok";
  keeper.signIn(login);
  EXPECT_TRUE(store.getString(storekeys::accountSession).has_value());
  // A network failure says nothing about the session's validity, so the session stays.
  EXPECT_FALSE(keeper.applyError(AccountApiException(AccountErrorCode::network, 0)));
  EXPECT_TRUE(keeper.session().has_value());
  // The refusal clears memory and store together and sets the flag; the next sign-in resets it.
  EXPECT_TRUE(keeper.applyError(refused));
  EXPECT_FALSE(keeper.session().has_value());
  EXPECT_TRUE(keeper.removed());
  EXPECT_FALSE(store.getString(storekeys::accountSession).has_value());
  keeper.signIn(login);
  EXPECT_FALSE(keeper.removed());

  // A second keeper on the same vault stands for a restart: it knows the session only through the
  // store. It gets no clock because it only loads.
  AccountSessionKeeper restarted(vault, {});
  ASSERT_TRUE(restarted.load().has_value());
  EXPECT_EQ(restarted.session()->token, "tok");
  store.setString(storekeys::accountSession, R"({"v":2,"token":"tok"})");
  EXPECT_FALSE(restarted.load().has_value());
  // Another version stays stored until a sign-in or sign-out replaces it.
  EXPECT_TRUE(store.getString(storekeys::accountSession).has_value());
}

}  // namespace
}  // namespace tavero
