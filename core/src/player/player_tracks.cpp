// The tracks of PlayerController: the audio and subtitle languages the user
// chose before, applied once per attempt as the engine's tracks arrive, and
// the user's own choices, remembered as those languages.

#include <cstddef>

#include "player/player_controller.h"
#include "player/track_labels.h"

namespace tavero {

// ---------------------------------------------------------------------------
// Preferred languages

void PlayerController::_onEngineTracks(const MediaTracks& tracks) {
  // Stored before the engine check, so the lookups in selectAudio, selectSubtitle and the cycle
  // methods use this set even when no preference is applied below.
  tracks_.set(tracks);
  if (!engine_) return;
  // This copy keeps the engine alive to the end of the method, should engine_ be reset during one
  // of the calls.
  const std::shared_ptr<PlaybackEngine> engine = engine_;
  // Audio, once per attempt, at the first set that has audio tracks.
  if (!audioApplied_ && !tracks.audio.empty()) {
    // Set even when no preference is stored or no track matches, so a later set in the same
    // attempt does not switch the audio.
    audioApplied_ = true;
    if (const auto wanted = preferences_->audioLanguage()) {
      for (const MediaTrack& track : tracks.audio) {
        if (!track.language || !sameLanguage(*track.language, *wanted)) continue;
        if (track.id != tracks.audioId) {
          try {
            // Calls the engine directly, because this class's own selectAudio would store the
            // track's language as a choice of the user.
            engine->selectAudio(track.id, [](std::exception_ptr) {});
          } catch (...) {}
        }
        break;
      }
    }
  }
  // Subtitles, once per attempt.
  if (!tracks.subtitlesSupported || tracks.isEmpty() || subtitlesApplied_) return;
  const auto wanted = preferences_->subtitleLanguage();
  // Unlike the audio step, a missing preference leaves the flag unset, so the next set asks the
  // preferences again.
  if (!wanted) return;
  if (*wanted == "off") {
    subtitlesApplied_ = true;
    if (tracks.subtitleId) {
      try {
        engine->selectSubtitle(std::nullopt, [](std::exception_ptr) {});
      } catch (...) {}
    }
    return;
  }
  // Subtitle tracks may arrive after the audio ones: the flag stays unset until a set lists some.
  if (tracks.subtitles.empty()) return;
  subtitlesApplied_ = true;
  for (const MediaTrack& track : tracks.subtitles) {
    if (!track.language || !sameLanguage(*track.language, *wanted)) continue;
    if (track.id != tracks.subtitleId) {
      try {
        engine->selectSubtitle(track.id, [](std::exception_ptr) {});
      } catch (...) {}
    }
    break;
  }
}

// ---------------------------------------------------------------------------
// Choices

void PlayerController::selectAudio(const std::string& id) {
  if (!engine_) return;
  // From here on the user's choice stands: later track sets no longer apply the stored language.
  audioApplied_ = true;
  std::optional<std::string> language;
  // Looked up now, since the list may have changed when the engine answers. An unknown id is still
  // sent, but leaves no language to remember.
  if (const MediaTrack* track = tracks_.value().audioById(id)) language = track->language;
  std::weak_ptr<int> weak = alive_;
  try {
    engine_->selectAudio(id, [this, weak, language](std::exception_ptr error) {
      // weak is tested before any member is touched, as the answer may come after the controller
      // is gone. A failed selection is not remembered.
      if (error || weak.expired() || !language) return;
      try {
        preferences_->setAudioLanguage(*language);
      } catch (...) {}
    });
  } catch (...) {}
}

void PlayerController::selectSubtitle(const std::optional<std::string>& id) {
  if (!engine_) return;
  subtitlesApplied_ = true;
  std::optional<std::string> language;
  if (!id) {
    language = "off";
  } else if (const MediaTrack* track = tracks_.value().subtitleById(*id)) {
    language = track->language;
  }
  std::weak_ptr<int> weak = alive_;
  try {
    engine_->selectSubtitle(id, [this, weak, language](std::exception_ptr error) {
      if (error || weak.expired() || !language) return;
      try {
        preferences_->setSubtitleLanguage(*language);
      } catch (...) {}
    });
  } catch (...) {}
}

std::optional<std::string> PlayerController::cycleAudio() {
  const MediaTracks& tracks = tracks_.value();
  if (tracks.audio.size() < 2) return std::nullopt;
  std::size_t next = 0;
  for (std::size_t i = 0; i < tracks.audio.size(); ++i) {
    if (tracks.audio[i].id == tracks.audioId) {
      next = (i + 1) % tracks.audio.size();
      break;
    }
  }
  // A copy, because the label is read after selectAudio, during which a new track set could
  // replace the list.
  const MediaTrack chosen = tracks.audio[next];
  selectAudio(chosen.id);
  return chosen.label;
}

std::optional<std::string> PlayerController::cycleSubtitles() {
  const MediaTracks& tracks = tracks_.value();
  if (tracks.subtitles.empty()) return std::nullopt;
  std::size_t next = 0;
  for (std::size_t i = 0; i < tracks.subtitles.size(); ++i) {
    if (tracks.subtitles[i].id == tracks.subtitleId) {
      next = i + 1;
      break;
    }
  }
  // "Off" is one stop of the cycle: with two tracks it runs off, 0, 1, off. An unmatched
  // subtitleId starts at 0.
  if (next >= tracks.subtitles.size()) {
    selectSubtitle(std::nullopt);
    return std::nullopt;
  }
  const MediaTrack chosen = tracks.subtitles[next];
  selectSubtitle(chosen.id);
  return chosen.label;
}

}  // namespace tavero
