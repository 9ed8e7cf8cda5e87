// Arbitrary bytes through the binary snapshot reader. Whatever reads as a
// snapshot must write back to bytes that read as the same playlist. A JSON
// snapshot in the input is also written in the binary form, which must read
// back as the JSON form does, and reads as nothing when cut short at a place
// the input picks. Any crash, hang, sanitizer report, escaping exception or
// failed round trip is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "models/playlist_snapshot.h"

namespace {

std::string jsonOf(const tavero::Playlist& playlist) {
  std::string text;
  tavero::writePlaylistJson(playlist, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const std::optional<tavero::Playlist> playlist = tavero::parsePlaylistSnapshot(input)) {
    const std::string once = tavero::playlistSnapshotBytes(*playlist);
    const std::optional<tavero::Playlist> again = tavero::parsePlaylistSnapshot(once);
    if (!again || tavero::playlistSnapshotBytes(*again) != once || jsonOf(*again) != jsonOf(*playlist)) {
      __builtin_trap();
    }
  }
  if (const std::optional<tavero::Playlist> fromJson = tavero::parsePlaylistJson(input)) {
    const std::string binary = tavero::playlistSnapshotBytes(*fromJson);
    const std::optional<tavero::Playlist> back = tavero::parsePlaylistSnapshot(binary);
    if (!back || jsonOf(*back) != jsonOf(*fromJson)) __builtin_trap();
    const std::size_t cut = size % binary.size();
    if (tavero::parsePlaylistSnapshot(std::string_view(binary).substr(0, cut))) __builtin_trap();
  }
  return 0;
}
