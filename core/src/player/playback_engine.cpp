/*
 * Gives engine kinds and statuses their text names, copies a playback state with selected fields
 * replaced, and looks tracks up by id.
 */
#include "player/playback_engine.h"

namespace tavero {

std::string_view engineKindName(EngineKind kind) noexcept {
  switch (kind) {
    case EngineKind::native:
      return "native";
    case EngineKind::mpv:
      return "mpv";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "mpv";
}

std::string_view engineStatusName(EngineStatus status) noexcept {
  switch (status) {
    case EngineStatus::opening:
      return "opening";
    case EngineStatus::playing:
      return "playing";
    case EngineStatus::buffering:
      return "buffering";
    case EngineStatus::failed:
      return "failed";
    case EngineStatus::ended:
      return "ended";
  }
  return "opening";
}

PlaybackState PlaybackState::copyWith(const Changes& changes) const {
  PlaybackState copy = *this;
  if (changes.playing) copy.playing = *changes.playing;
  if (changes.position) copy.position = *changes.position;
  // Assigned without dereferencing because the field is itself optional.
  if (changes.bufferAhead) copy.bufferAhead = changes.bufferAhead;
  if (changes.duration) copy.duration = *changes.duration;
  return copy;
}

namespace {
// Returns a pointer into the given vector, valid only until that vector is changed or destroyed,
// or null when no id matches. With duplicate ids the first wins.
const MediaTrack* findTrack(const std::vector<MediaTrack>& tracks, std::string_view id) {
  for (const MediaTrack& track : tracks) {
    if (track.id == id) return &track;
  }
  return nullptr;
}
}  // namespace

const MediaTrack* MediaTracks::audioById(std::string_view id) const { return findTrack(audio, id); }
const MediaTrack* MediaTracks::subtitleById(std::string_view id) const { return findTrack(subtitles, id); }

}  // namespace tavero
