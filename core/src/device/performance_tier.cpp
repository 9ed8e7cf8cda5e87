/*
 * Turns the user's lite-mode choice and the device's form factor and processor count into a
 * performance tier. Stored text is parsed into a setting; an explicit on or off settles the tier,
 * and only automatic lets the hardware decide. Saving writes the same names that parsing accepts,
 * so a saved choice reads back unchanged.
 */
#include "device/performance_tier.h"

#include <thread>

#include "store/store_keys.h"

namespace tavero {

std::string_view detectFormFactor(bool isTelevision) { return isTelevision ? kFormFactorTv : kFormFactorDesktop; }

std::string_view liteModeSettingName(LiteModeSetting setting) {
  switch (setting) {
    case LiteModeSetting::automatic:
      return "auto";
    case LiteModeSetting::on:
      return "on";
    case LiteModeSetting::off:
      return "off";
  }
  return "auto";
}

LiteModeSetting parseLiteModeSetting(std::optional<std::string_view> text) {
  if (text == "on") return LiteModeSetting::on;
  if (text == "off") return LiteModeSetting::off;
  return LiteModeSetting::automatic;
}

LiteModeSetting readLiteModeSetting(const KeyValueStore& store) {
  const std::optional<std::string> stored = store.getString(storekeys::liteMode);
  // The view points into `stored`, which therefore has to outlive this call.
  return parseLiteModeSetting(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
}

void saveLiteModeSetting(KeyValueStore& store, LiteModeSetting setting) {
  store.setString(storekeys::liteMode, liteModeSettingName(setting));
}

PerformanceTier decidePerformanceTier(LiteModeSetting setting, std::string_view formFactor, unsigned processors) {
  switch (setting) {
    case LiteModeSetting::on:
      return PerformanceTier::lite;
    case LiteModeSetting::off:
      return PerformanceTier::normal;
    case LiteModeSetting::automatic:
      break;
  }
  // With automatic, "tv" and 2 processors give lite; "tv" and 3, or "desktop" and 1, give normal.
  return formFactor == kFormFactorTv && processors <= 2 ? PerformanceTier::lite : PerformanceTier::normal;
}

PerformanceTier detectPerformanceTier(LiteModeSetting setting, bool isTelevision) {
  return decidePerformanceTier(setting, detectFormFactor(isTelevision), processorCount());
}

unsigned processorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  // An unknown count (0) becomes 1, so such a television gets lite under automatic.
  return count == 0 ? 1 : count;
}

}  // namespace tavero
