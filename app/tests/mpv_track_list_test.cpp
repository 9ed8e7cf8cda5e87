// Reading libmpv's track-list node: hand-built nodes of the shapes libmpv
// sends, and numbers no int holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/mpv_track_list.h"

namespace tavero {
namespace {

mpv_node integer(std::int64_t value) {
  mpv_node node{};
  node.format = MPV_FORMAT_INT64;
  node.u.int64 = value;
  return node;
}

mpv_node real(double value) {
  mpv_node node{};
  node.format = MPV_FORMAT_DOUBLE;
  node.u.double_ = value;
  return node;
}

mpv_node text(const char* value) {
  mpv_node node{};
  node.format = MPV_FORMAT_STRING;
  node.u.string = const_cast<char*>(value);
  return node;
}

TEST(MpvTrackList, ReadsEntriesAndRefusesNumbersNoIntHolds) {
  // One track per row: its id node and audio-channels node.
  struct Row {
    mpv_node id;
    mpv_node channels;
    std::optional<std::string> expectedId;
    std::optional<int> expectedChannels;
  };
  std::vector<Row> rows = {
      {integer(3), integer(6), "3", 6},
      {real(2.9), real(-1.5), "2", -1},
      // Beyond int: no id (the entry goes) rather than a wrapped one that
      // could name another track; no channel count.
      {integer(4'294'967'297), integer(2), std::nullopt, std::nullopt},
      {integer(7), integer(-4'294'967'296), "7", std::nullopt},
      {real(1e300), integer(2), std::nullopt, std::nullopt},
      {real(-1.7976931348623157e308), integer(2), std::nullopt, std::nullopt},
      {real(2147483647.9), real(2147483648.0), "2147483647", std::nullopt},
      {text("5"), integer(2), std::nullopt, std::nullopt},
  };
  std::vector<std::vector<mpv_node>> values;
  std::vector<mpv_node_list> maps(rows.size());
  std::vector<mpv_node> entries;
  const char* keys[] = {"id", "type", "lang", "audio-channels"};
  values.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    values.push_back({rows[i].id, text("audio"), text("spa"), rows[i].channels});
    maps[i] = mpv_node_list{4, values[i].data(), const_cast<char**>(keys)};
    mpv_node entry{};
    entry.format = MPV_FORMAT_NODE_MAP;
    entry.u.list = &maps[i];
    entries.push_back(entry);
  }
  mpv_node_list array{static_cast<int>(entries.size()), entries.data(), nullptr};
  mpv_node root{};
  root.format = MPV_FORMAT_NODE_ARRAY;
  root.u.list = &array;

  std::vector<MpvTrack> expected;
  for (const Row& row : rows) {
    if (!row.expectedId) continue;
    MpvTrack track;
    track.id = *row.expectedId;
    track.type = "audio";
    track.lang = "spa";
    track.audioChannels = row.expectedChannels;
    expected.push_back(track);
  }
  EXPECT_EQ(mpvTrackList(root), expected);
}

}  // namespace
}  // namespace tavero
