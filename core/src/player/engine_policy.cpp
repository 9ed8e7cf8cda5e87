/*
 * Converts the engine preference to and from its stored name and sorts a platform's engine
 * candidates for one attempt. The order is a stable split of the candidate list, so it can move an
 * engine back but not lose one.
 */
#include "player/engine_policy.h"

#include <algorithm>

namespace tavero {

EnginePreference parseEnginePreference(std::optional<std::string_view> text) noexcept {
  if (!text) return EnginePreference::automatic;
  // Comparing against enginePreferenceName keeps reading and writing on one set of names; a new
  // preference must also join this list.
  for (EnginePreference preference : {EnginePreference::automatic, EnginePreference::mpv, EnginePreference::system}) {
    if (enginePreferenceName(preference) == *text) return preference;
  }
  return EnginePreference::automatic;
}

std::string_view enginePreferenceName(EnginePreference preference) noexcept {
  switch (preference) {
    case EnginePreference::automatic:
      return "auto";
    case EnginePreference::mpv:
      return "mpv";
    case EnginePreference::system:
      return "system";
  }
  return "auto";
}

std::span<const EngineKind> engineCandidates(PlatformFamily family) noexcept {
  // Static storage, because the returned span only points at the array.
  static constexpr EngineKind kOther[] = {EngineKind::mpv};
  switch (family) {
    case PlatformFamily::other:
      return kOther;
  }
  return kOther;
}

std::vector<EngineKind> engineOrder(const EngineOrderInputs& inputs) {
  const auto candidates = engineCandidates(inputs.family);
  std::set<EngineKind> last = inputs.failed;
  if (inputs.live &&
      std::find(inputs.mpvFirstHosts.begin(), inputs.mpvFirstHosts.end(), inputs.host) != inputs.mpvFirstHosts.end()) {
    // Marking a kind that is not a candidate has no effect, since both loops walk candidates only.
    last.insert(EngineKind::native);
  }
  std::vector<EngineKind> order;
  for (EngineKind kind : candidates) {
    if (!last.contains(kind)) order.push_back(kind);
  }
  for (EngineKind kind : candidates) {
    if (last.contains(kind)) order.push_back(kind);
  }
  return order;
}

}  // namespace tavero
