#pragma once
// A debug line with what a player is showing, for support and for the GUI
// tests that check a restored choice: the fit and the languages of the
// selected audio and subtitle tracks. It names no item and no address.

#include <string>

#include "player/player_controller_object.h"

namespace tavero {

/// "player: state: fit <fit>, audio <language|none> of <n> tracks,
/// subtitles <language|off>" (with "none" for a track without a language).
[[nodiscard]] std::string playerStateLine(VideoFit fit, const MediaTracks& tracks);

/// Logs playerStateLine each time it changes while the player has an item,
/// for as long as the player lives.
void logPlayerState(PlayerControllerObject& player);

}  // namespace tavero
