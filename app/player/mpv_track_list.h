#pragma once
// libmpv's "track-list" property, read from its node into MpvTrack entries.
// Apart from the engine so that it can be fuzzed on its own.

#include <mpv/client.h>

#include <vector>

#include "player/mpv_rules.h"

namespace tavero {

/// The entries of a track-list node (an array of maps) that have an id, in
/// order. Texts are taken as given; numbers are integers or finite reals
/// (truncated toward zero) that an int holds. Anything else is skipped.
[[nodiscard]] std::vector<MpvTrack> mpvTrackList(const mpv_node& node);

}  // namespace tavero
