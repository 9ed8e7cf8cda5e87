#include "player/mpv_track_list.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {
namespace {

// The text of a node value that is a string, or nothing.
std::optional<std::string> nodeString(const mpv_node& node) {
  if (node.format == MPV_FORMAT_STRING && node.u.string != nullptr) return std::string(node.u.string);
  return std::nullopt;
}

// An integer, or a finite real truncated toward zero, that an int holds;
// nothing for any other value (a number out of range would otherwise wrap
// into another track's id, or be undefined for a real).
std::optional<int> nodeInt(const mpv_node& node) {
  constexpr auto kMin = std::numeric_limits<int>::min();
  constexpr auto kMax = std::numeric_limits<int>::max();
  if (node.format == MPV_FORMAT_INT64) {
    if (node.u.int64 < kMin || node.u.int64 > kMax) return std::nullopt;
    return static_cast<int>(node.u.int64);
  }
  if (node.format == MPV_FORMAT_DOUBLE && std::isfinite(node.u.double_)) {
    const double whole = std::trunc(node.u.double_);
    if (whole < kMin || whole > kMax) return std::nullopt;
    return static_cast<int>(whole);
  }
  return std::nullopt;
}

}  // namespace

std::vector<MpvTrack> mpvTrackList(const mpv_node& node) {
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

}  // namespace tavero
