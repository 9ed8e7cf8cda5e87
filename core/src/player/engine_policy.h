#pragma once
// Which engines an attempt tries, and in which order.
//
// The order comes from the platform's candidate list, moved around by the
// engines that already lost the item and the hosts remembered for libmpv.
// No candidate is ever dropped: a failed engine is only tried later. On this
// platform (family other) the candidates are libmpv alone, so every order is
// [mpv] whatever the preference, the lite flag and the format say.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "player/playback_engine.h"
#include "player/stream_format.h"

namespace tavero {

/// The user's engine choice, stored by name under "player_engine".
/// `automatic` is stored as "auto".
enum class EnginePreference { automatic, mpv, system };

/// The value whose name ("auto", "mpv", "system") equals the text exactly;
/// automatic for anything else and for no text.
[[nodiscard]] EnginePreference parseEnginePreference(std::optional<std::string_view> text) noexcept;
[[nodiscard]] std::string_view enginePreferenceName(EnginePreference preference) noexcept;

/// The platform family the policy is written for; a Linux desktop is other.
enum class PlatformFamily { other };

/// The engine kinds a family can play with, best first.
[[nodiscard]] std::span<const EngineKind> engineCandidates(PlatformFamily family) noexcept;

struct EngineOrderInputs {
  PlatformFamily family = PlatformFamily::other;
  EnginePreference preference = EnginePreference::automatic;
  bool lite = false;
  StreamFormat format = StreamFormat::unknown;
  bool live = false;
  /// The item's host, lower case.
  std::string host;
  /// Engine kinds that already lost the item's key.
  std::set<EngineKind> failed;
  /// Lower-case hosts of live streams for which libmpv goes first.
  std::vector<std::string> mpvFirstHosts;
};

/// The candidates, with those that failed the item (and the platform engine
/// for a live host remembered for libmpv) moved last, each group in
/// candidate order.
[[nodiscard]] std::vector<EngineKind> engineOrder(const EngineOrderInputs& inputs);

}  // namespace tavero
