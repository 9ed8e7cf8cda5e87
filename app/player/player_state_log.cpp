/*
 * Turns a player's fit and track choice into one debug line and logs it when the text changes,
 * with separate lines for playing and paused. The fit, track and channel signals share one closure
 * and one remembered line, so a signal that leaves the text as it was logs nothing. The
 * connections have the player as their context, so they end with it and the shared strings and
 * flags go with the closures.
 */
#include "player/player_state_log.h"

#include <memory>
#include <optional>

#include "util/log.h"

namespace tavero {

namespace {

std::string languageOf(const MediaTrack* track) {
  if (track == nullptr) return "none";
  return track->language.value_or("none");
}

}  // namespace

std::string playerStateLine(VideoFit fit, const MediaTracks& tracks) {
  // With no audio chosen the track is null and prints as "none". Subtitles differ: no choice
  // prints "off", which leaves "none" for a chosen track without a language.
  const MediaTrack* audio = tracks.audioId ? tracks.audioById(*tracks.audioId) : nullptr;
  const std::string subtitles =
      tracks.subtitleId ? languageOf(tracks.subtitleById(*tracks.subtitleId)) : std::string("off");
  return "player: state: fit " + std::string(videoFitName(fit)) + ", audio " + languageOf(audio) + " of " +
         std::to_string(tracks.audio.size()) + " tracks, subtitles " + subtitles;
}

void logPlayerState(PlayerControllerObject& player) {
  auto last = std::make_shared<std::string>();
  auto update = [&player, last] {
    if (!player.hasChannel()) {
      // Forgetting the line makes the next channel log its state even when the text equals the
      // last one.
      last->clear();
      return;
    }
    std::string line = playerStateLine(player.core().fit(), player.core().tracks());
    if (line == *last) return;
    *last = line;
    debugLog(line);
  };
  QObject::connect(&player, &PlayerControllerObject::fitChanged, &player, update);
  QObject::connect(&player, &PlayerControllerObject::tracksChanged, &player, update);
  QObject::connect(&player, &PlayerControllerObject::channelChanged, &player, update);
  // Pausing and resuming, once per change (the playback signal also carries
  // every position step).
  auto playing = std::make_shared<std::optional<bool>>();
  QObject::connect(&player, &PlayerControllerObject::playbackChanged, &player, [&player, playing] {
    const bool now = player.playing();
    // The optional starts empty and equals neither true nor false, so the first signal logs in
    // either state.
    if (*playing == now) return;
    *playing = now;
    debugLog(now ? "player: playing" : "player: paused");
  });
}

}  // namespace tavero
