// Arbitrary bytes as the answers of the remote services that have no fuzzer
// of their own: ad documents (VAST, wrappers included), the update manifest,
// the account service's answers and the TV lists' models and envelopes. Only
// each reader's own error may escape, and each checks what its callers rely
// on: an ad plays an http(s) media URL for a bounded length, a manifest or an
// account record read back from what it writes is the same, and a sealed
// envelope opens to the object sealed (or is refused only for its content).
//
// Input layout: byte 0 picks the reader, the rest is the answer. For ads,
// the text before the first "\n--\n" is the first document and the text
// after it what every wrapper's target answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "accounts/account_models.h"
#include "ads/vast.h"
#include "fuzz_support.h"
#include "tv_lists/tv_lists_crypto.h"
#include "tv_lists/tv_lists_models.h"
#include "update/app_version.h"
#include "update/update_manifest.h"
#include "update/update_release.h"
#include "util/json.h"

using tavero::fuzz::check;

namespace {

void checkAd(std::string_view text) {
  constexpr std::string_view kSeparator = "\n--\n";
  const std::size_t split = text.find(kSeparator);
  const std::string first(text.substr(0, split));
  const std::string next(split == std::string_view::npos ? std::string_view() : text.substr(split + kSeparator.size()));
  int fetches = 0;
  int answers = 0;
  std::optional<tavero::VastAd> ad;
  tavero::resolveVast(
      first,
      [&](const std::string& url, const std::function<void(std::optional<std::string>)>& done) {
        check(tavero::isVastHttpUrl(url));
        ++fetches;
        done(next.empty() ? std::nullopt : std::optional<std::string>(next));
      },
      [&](std::optional<tavero::VastAd> result) {
        ++answers;
        ad = std::move(result);
      });
  check(answers == 1);
  check(fetches < tavero::kMaxVastDocuments);
  if (ad) {
    // The media URL is checked here; impression, error and tracking URLs
    // are kept as written and checked by whoever requests them.
    check(tavero::isVastHttpUrl(ad->mediaUrl));
    check(ad->duration.count() >= 0 && ad->duration <= tavero::kMaxVastAdDuration);
    if (ad->skipOffset) {
      check(ad->skipOffset->count() >= 0);
      if (ad->duration.count() > 0) check(*ad->skipOffset <= ad->duration);
    }
  }
  // The clock and offset readers on the whole text.
  if (const auto clock = tavero::vastClock(text)) check(clock->count() >= 0);
  for (const auto duration : {std::chrono::milliseconds(0), std::chrono::milliseconds(30'000)}) {
    if (const auto offset = tavero::vastSkipOffset(text, duration)) {
      check(offset->count() >= 0);
      if (duration.count() > 0) check(*offset <= duration);
    }
  }
}

void checkManifest(std::string_view text) {
  const auto json = tavero::parseJson(text);
  if (!json) return;
  const auto manifest = tavero::UpdateManifest::tryParse(*json);
  if (!manifest) return;
  // A release kept is a valid record of the platform's newest version, and
  // reads back from what it writes.
  for (const auto& [platform, release] : manifest->releases) {
    const auto newest = manifest->newest.find(platform);
    check(newest != manifest->newest.end());
    check(tavero::AppVersion::tryParse(release.version) == newest->second);
    check(tavero::isReleaseFileName(release.file) && tavero::isSha256Hex(release.sha256));
    check(release.size >= 1 && release.size <= tavero::UpdateRelease::kMaxSize);
    check(tavero::UpdateRelease::tryParse(release.toJson()) == release);
  }
  (void)manifest->release();
  for (const char* current : {"0.0.1", "1.0.0", "99999.0.0"}) {
    if (const auto version = tavero::AppVersion::tryParse(current)) (void)manifest->newerThan(*version);
  }
}

// Reads the value as T, its own format error being the only failure.
template <class T>
std::optional<T> readAccount(const tavero::OrderedJson& value) {
  try {
    return T::fromJson(value);
  } catch (const tavero::AccountFormatError&) {
    return std::nullopt;
  }
}

void checkAccountAnswers(std::string_view text) {
  (void)tavero::accountErrorOf(text);
  (void)tavero::AccountSession::decode(text);
  const auto json = tavero::parseJson(text);
  if (!json) return;
  if (const auto info = readAccount<tavero::AccountInfo>(*json)) {
    const auto again = readAccount<tavero::AccountInfo>(info->toJson());
    check(again.has_value() && again->toJson() == info->toJson());
  }
  if (const auto slots = readAccount<tavero::AccountSlots>(*json)) {
    const auto again = readAccount<tavero::AccountSlots>(slots->toJson());
    check(again.has_value() && again->toJson() == slots->toJson());
  }
  (void)readAccount<tavero::AccountChanges>(*json);
  (void)readAccount<tavero::AccountDeviceInfo>(*json);
  (void)readAccount<tavero::AccountDeviceList>(*json);
  (void)readAccount<tavero::AccountDeviceLimit>(*json);
  (void)readAccount<tavero::AccountDetails>(*json);
  (void)readAccount<tavero::AccountLogin>(*json);
  (void)readAccount<tavero::AccountCodeChallenge>(*json);
  (void)readAccount<tavero::AccountConnectStart>(*json);
  (void)readAccount<tavero::AccountServerConfig>(*json);
  try {
    (void)tavero::parseAccountDevices(*json);
  } catch (const tavero::AccountFormatError&) {}
  try {
    (void)tavero::readAccountCodeRequest(*json);
  } catch (const tavero::AccountFormatError&) {}
}

template <class T>
void readTvLists(const tavero::OrderedJson& value) {
  try {
    (void)T::fromJson(value);
  } catch (const tavero::TvListsFormatError&) {}
}

void checkTvListsModels(std::string_view text) {
  // A normalised address is one already: normalising it again keeps it.
  if (const auto url = tavero::TvListEntry::normalizeUrl(text)) {
    check(tavero::TvListEntry::normalizeUrl(*url) == url);
  }
  const auto json = tavero::parseJson(text);
  if (!json) return;
  readTvLists<tavero::TvListEntry>(*json);
  readTvLists<tavero::TvListsOp>(*json);
  readTvLists<tavero::TvListsChanges>(*json);
  try {
    const tavero::TvListEntry entry = tavero::TvListEntry::fromJson(*json);
    (void)entry.problem();
    (void)entry.toJson();
  } catch (const tavero::TvListsFormatError&) {}
}

void checkTvListsEnvelopes(std::string_view text) {
  static const tavero::TvListsKeys keys = [] {
    std::array<unsigned char, tavero::kTvListsKeyLength> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    return tavero::TvListsKeys::derive("fuzz-salt-of-21-chars", key);
  }();
  // A fixed IV keeps runs reproducible.
  static const tavero::TvListsCrypto crypto([](std::span<unsigned char> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i);
  });
  constexpr tavero::TvListsEnvelopeType kTypes[] = {
      tavero::TvListsEnvelopeType::state, tavero::TvListsEnvelopeType::changes, tavero::TvListsEnvelopeType::result};
  // The text as an envelope from the other end.
  for (const auto type : kTypes) {
    try {
      (void)crypto.openAs(keys, text, type);
    } catch (const tavero::TvListsCryptoException&) {}
  }
  // The text sealed by this end: it opens to the object it holds, or is
  // refused for what it holds, never for the envelope.
  const std::string sealed = crypto.seal(keys, tavero::TvListsEnvelopeType::changes, text);
  try {
    const tavero::OrderedJson opened = crypto.open(keys, sealed);
    const auto json = tavero::parseJson(text);
    check(json.has_value() && *json == opened);
  } catch (const tavero::TvListsCryptoException& e) {
    check(e.code() == "json" || e.code() == "content");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text = tavero::fuzz::textOf(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      checkAd(text);
      break;
    case 1:
      checkManifest(text);
      break;
    case 2:
      checkAccountAnswers(text);
      break;
    case 3:
      checkTvListsModels(text);
      break;
    default:
      checkTvListsEnvelopes(text);
      break;
  }
  return 0;
}
