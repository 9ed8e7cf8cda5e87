// The tracks of MpvPlaybackEngine: libmpv's track list read into MpvTrack
// entries, published as the engine's tracks, and the audio and subtitle
// choices, which only name tracks of that list.

#include <mpv/client.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "player/mpv_playback_engine.h"

namespace tavero {
namespace {

// The text of a node value that is a string, or nothing.
std::optional<std::string> nodeString(const mpv_node& node) {
  if (node.format == MPV_FORMAT_STRING && node.u.string != nullptr) return std::string(node.u.string);
  return std::nullopt;
}

std::optional<int> nodeInt(const mpv_node& node) {
  if (node.format == MPV_FORMAT_INT64) return static_cast<int>(node.u.int64);
  if (node.format == MPV_FORMAT_DOUBLE && std::isfinite(node.u.double_)) return static_cast<int>(node.u.double_);
  return std::nullopt;
}

std::vector<MpvTrack> parseTrackList(const mpv_node& node) {
  std::vector<MpvTrack> tracks;
  if (node.format != MPV_FORMAT_NODE_ARRAY || node.u.list == nullptr) return tracks;
  for (int i = 0; i < node.u.list->num; ++i) {
    const mpv_node& entry = node.u.list->values[i];
    if (entry.format != MPV_FORMAT_NODE_MAP || entry.u.list == nullptr) continue;
    MpvTrack track;
    for (int k = 0; k < entry.u.list->num; ++k) {
      const std::string_view key = entry.u.list->keys[k];
      const mpv_node& value = entry.u.list->values[k];
      if (key == "id") {
        if (const auto id = nodeInt(value)) track.id = std::to_string(*id);
      } else if (key == "type") {
        track.type = nodeString(value).value_or("");
      } else if (key == "title") {
        track.title = nodeString(value);
      } else if (key == "lang") {
        track.lang = nodeString(value);
      } else if (key == "codec") {
        track.codec = nodeString(value);
      } else if (key == "demux-channel-count") {
        track.demuxChannelCount = nodeInt(value);
      } else if (key == "audio-channels") {
        track.audioChannels = nodeInt(value);
      }
    }
    if (!track.id.empty()) tracks.push_back(std::move(track));
  }
  return tracks;
}

}  // namespace

void MpvPlaybackEngine::_onTrackList(const mpv_node& node) {
  trackList_ = parseTrackList(node);
  trackListReceived_ = true;
  _refreshTracks();
}

void MpvPlaybackEngine::_refreshTracks() {
  if (!trackListReceived_ || !_alive()) return;
  const std::optional<std::string> aid = _getString("aid");
  const std::optional<std::string> sid = aid ? _getString("sid") : std::nullopt;
  if (disposed_) return;
  tracks().set(mpvMediaTracks(trackList_, aid, sid, config_.words));
}

void MpvPlaybackEngine::selectAudio(const std::string& id, Done done) {
  if (!_alive()) return done(nullptr);
  const bool known = std::any_of(trackList_.begin(), trackList_.end(), [&](const MpvTrack& track) {
    return track.type == "audio" && track.id == id && id != "auto" && id != "no";
  });
  if (!known) return done(nullptr);
  _setAsync("aid", id, [this, done](int result, const mpv_event*) {
    if (!disposed_) _refreshTracks();
    if (result < 0 && !disposed_) return done(std::make_exception_ptr(PlaybackException(mpv_error_string(result))));
    done(nullptr);
  });
}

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
    if (result < 0 && !disposed_) return done(std::make_exception_ptr(PlaybackException(mpv_error_string(result))));
    done(nullptr);
  });
}

}  // namespace tavero
