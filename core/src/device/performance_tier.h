#pragma once
// Form factor, the lite-mode setting and the performance tier. The tier is
// decided once at start and holds until the process ends; a changed setting
// applies at the next start.

#include <optional>
#include <string_view>

#include "store/key_value_store.h"

namespace tavero {

inline constexpr std::string_view kFormFactorTv = "tv";
inline constexpr std::string_view kFormFactorDesktop = "desktop";

/// "tv" when the platform's TV flag is set, else "desktop".
std::string_view detectFormFactor(bool isTelevision);

/// Stored by name under "lite_mode": "auto", "on", "off". (`auto` is a C++
/// keyword, so the first value is spelt `automatic`; its stored name is
/// still "auto".)
enum class LiteModeSetting { automatic, on, off };

/// "auto", "on" or "off".
std::string_view liteModeSettingName(LiteModeSetting setting);

/// The setting whose name equals the text exactly ("On" is not "on"); auto
/// for nothing or any other text.
LiteModeSetting parseLiteModeSetting(std::optional<std::string_view> text);

/// The setting kept under "lite_mode"; auto when absent or unknown.
LiteModeSetting readLiteModeSetting(const KeyValueStore& store);

/// Keeps the setting's name under "lite_mode" (persisted asynchronously, like
/// every store write). The running process keeps its tier.
void saveLiteModeSetting(KeyValueStore& store, LiteModeSetting setting);

enum class PerformanceTier { normal, lite };

/// on: lite; off: normal; auto: lite only for the "tv" form factor with at
/// most 2 processors.
PerformanceTier decidePerformanceTier(LiteModeSetting setting, std::string_view formFactor, unsigned processorCount);

/// decidePerformanceTier with this device's form factor and processor count.
PerformanceTier detectPerformanceTier(LiteModeSetting setting, bool isTelevision);

/// Number of processors of this device; 1 when the platform cannot tell.
unsigned processorCount();

}  // namespace tavero
