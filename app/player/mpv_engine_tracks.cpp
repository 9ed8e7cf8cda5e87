// The tracks of MpvPlaybackEngine: libmpv's track list read into MpvTrack
// entries, published as the engine's tracks, and the audio and subtitle
// choices, which only name tracks of that list.

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "player/mpv_library.h"
#include "player/mpv_playback_engine.h"
#include "player/mpv_track_list.h"

namespace tavero {
// Keeps the parsed list, because the selection methods check ids against it and _refreshTracks
// publishes it again after a choice.
void MpvPlaybackEngine::_onTrackList(const mpv_node& node) {
  trackList_ = mpvTrackList(node);
  trackListReceived_ = true;
  _refreshTracks();
}

// The current choices are read back from libmpv rather than remembered, so the published tracks
// show what is in effect. Without a list there is nothing to publish yet.
void MpvPlaybackEngine::_refreshTracks() {
  if (!trackListReceived_ || !_alive()) return;
  const std::optional<std::string> aid = _getString("aid");
  const std::optional<std::string> sid = aid ? _getString("sid") : std::nullopt;
  if (disposed_) return;
  tracks().set(mpvMediaTracks(trackList_, aid, sid, config_.words));
}

// An id that is not in the list completes without an error and without a write. "auto" and "no"
// are refused because libmpv gives them a special meaning for this property.
void MpvPlaybackEngine::selectAudio(const std::string& id, Done done) {
  if (!_alive()) return done(nullptr);
  const bool known = std::any_of(trackList_.begin(), trackList_.end(), [&](const MpvTrack& track) {
    return track.type == "audio" && track.id == id && id != "auto" && id != "no";
  });
  if (!known) return done(nullptr);
  _setAsync("aid", id, [this, done](int result, const mpv_event*) {
    // Refreshed on failure too. A reply forced by dispose() carries an error, but is reported as a
    // plain completion.
    if (!disposed_) _refreshTracks();
    if (result < 0 && !disposed_) return done(std::make_exception_ptr(PlaybackException(mpv().error_string(result))));
    done(nullptr);
  });
}

// No id means subtitles off, written as "no"; this case skips the list check.
void MpvPlaybackEngine::selectSubtitle(const std::optional<std::string>& id, Done done) {
  if (!_alive()) return done(nullptr);
  if (id) {
    const bool known = std::any_of(trackList_.begin(), trackList_.end(), [&](const MpvTrack& track) {
      return track.type == "sub" && track.id == *id && *id != "auto" && *id != "no";
    });
    if (!known) return done(nullptr);
  }
  _setAsync("sid", id.value_or("no"), [this, done](int result, const mpv_event*) {
    if (!disposed_) _refreshTracks();
    if (result < 0 && !disposed_) return done(std::make_exception_ptr(PlaybackException(mpv().error_string(result))));
    done(nullptr);
  });
}

}  // namespace tavero
