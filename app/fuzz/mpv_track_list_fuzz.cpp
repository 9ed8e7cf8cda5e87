// libmpv's track-list node, built from the input in every shape a node can
// take (maps with the known keys and others, texts, integers and reals of any
// size, nested lists, null texts), through the reader that makes MpvTrack
// entries of it and on into the tracks menu. Checks that every entry has an
// id that is a decimal int, and that nothing crashes or is undefined.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "player/mpv_track_list.h"

using namespace tavero;
using fuzz::check;

namespace {

// Owns everything the nodes point at.
struct Arena {
  // Nodes keep raw pointers into these containers while more are added. A deque does not move its
  // elements when it grows at the end; a vector would, and with them the characters that short
  // strings store inside themselves.
  std::deque<std::string> texts;
  std::deque<std::vector<mpv_node>> values;
  std::deque<std::vector<char*>> keys;
  std::deque<mpv_node_list> lists;

  char* text(std::string s) { return texts.emplace_back(std::move(s)).data(); }
};

mpv_node scalar(FuzzedDataProvider& in, Arena& arena) {
  mpv_node node{};
  // Five kinds have a case of their own; 5 and 6 both fall to the default, so lists come up twice
  // as often as each other kind.
  switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
      node.format = MPV_FORMAT_STRING;
      node.u.string = in.ConsumeBool() ? arena.text(in.ConsumeRandomLengthString(24)) : nullptr;
      break;
    case 1:
      node.format = MPV_FORMAT_INT64;
      // Half the integers stay between -3 and 12, where small ids and counts lie; the rest span
      // all 64 bits, including values that do not fit an int.
      node.u.int64 =
          in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int64_t>(-3, 12) : in.ConsumeIntegral<std::int64_t>();
      break;
    case 2: {
      node.format = MPV_FORMAT_DOUBLE;
      // Apart from 5.9, which has a fraction to lose, a bare cast of these to a 32-bit int is
      // undefined: 2147483648.0 is one above its largest value and -2147483649.0 one below its
      // smallest.
      const double specials[] = {std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 1e300,
                                 -1e300,
                                 2147483648.0,
                                 -2147483649.0,
                                 5.9};
      node.u.double_ =
          in.ConsumeBool() ? specials[in.ConsumeIntegralInRange<std::size_t>(0, 6)] : in.ConsumeFloatingPoint<double>();
      break;
    }
    case 3:
      node.format = MPV_FORMAT_FLAG;
      node.u.flag = in.ConsumeBool() ? 1 : 0;
      break;
    case 4:
      node.format = MPV_FORMAT_NONE;
      break;
    default:
      node.format = in.ConsumeBool() ? MPV_FORMAT_NODE_ARRAY : MPV_FORMAT_NODE_MAP;
      // A list node comes either with a null list or with an empty one whose arrays are null.
      node.u.list = in.ConsumeBool() ? &arena.lists.emplace_back(mpv_node_list{0, nullptr, nullptr}) : nullptr;
      break;
  }
  return node;
}

mpv_node entry(FuzzedDataProvider& in, Arena& arena) {
  const char* const known[] = {"id", "type", "title", "lang", "codec", "demux-channel-count", "audio-channels"};
  // One entry in eight is a bare scalar, so the reader also meets array members that are no filled
  // map.
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return scalar(in, arena);
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 9);
  auto& values = arena.values.emplace_back();
  auto& keys = arena.keys.emplace_back();
  for (std::size_t i = 0; i < count; ++i) {
    // Eight keys in nine are known ones. Each is drawn independently, so a map can repeat a key or
    // lack the id.
    keys.push_back(in.ConsumeIntegralInRange<int>(0, 8) < 8
                       ? arena.text(known[in.ConsumeIntegralInRange<std::size_t>(0, 6)])
                       : arena.text(in.ConsumeRandomLengthString(12)));
    values.push_back(scalar(in, arena));
  }
  mpv_node node{};
  node.format = MPV_FORMAT_NODE_MAP;
  // The data pointers are taken after the loop, because push_back may move a vector's contents.
  node.u.list = &arena.lists.emplace_back(mpv_node_list{static_cast<int>(count), values.data(), keys.data()});
  return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Arena arena;
  mpv_node root{};
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    root = scalar(in, arena);
  } else {
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 8);
    // entry() adds to arena.values while this reference is in use; it stays valid because the
    // container is a deque.
    auto& values = arena.values.emplace_back();
    for (std::size_t i = 0; i < count; ++i) values.push_back(entry(in, arena));
    root.format = MPV_FORMAT_NODE_ARRAY;
    root.u.list = &arena.lists.emplace_back(mpv_node_list{static_cast<int>(count), values.data(), nullptr});
  }

  const std::vector<MpvTrack> tracks = mpvTrackList(root);
  for (const MpvTrack& track : tracks) {
    int id = 0;
    const auto [end, error] = std::from_chars(track.id.data(), track.id.data() + track.id.size(), id);
    // Parsing alone would accept "007"; writing the number back gives "7", so only the plain
    // decimal form passes. An id beyond int fails with a range error.
    check(error == std::errc() && end == track.id.data() + track.id.size() && std::to_string(id) == track.id);
  }
  const TrackLabelWords words{[](const std::string& code) { return code; },
                              [](int position) { return "Track " + std::to_string(position); }, "Mono"};
  const MediaTracks menu = mpvMediaTracks(tracks, std::string("auto"), std::string("1"), words);
  // Tracks without a title or language must get a label too.
  for (const MediaTrack& track : menu.audio) check(!track.label.empty());
  return 0;
}
