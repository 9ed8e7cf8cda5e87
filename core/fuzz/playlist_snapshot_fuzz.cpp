// Arbitrary text through the snapshot reader. Whatever reads as a snapshot
// must write back to a text that reads as the same playlist. Any crash, hang,
// sanitizer report, escaping exception or failed round trip is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "models/playlist_snapshot.h"
#include "util/gzip.h"

namespace {

std::string textOf(const tavero::Playlist& playlist) {
  std::string text;
  tavero::writePlaylistJson(playlist, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<tavero::Playlist> playlist = tavero::parsePlaylistJson(input);
  // The file reader decompresses into the arena and stores entries over the
  // rows it has read; it must read exactly what the text reader reads.
  const std::optional<tavero::Playlist> viaFile =
      tavero::parsePlaylistSnapshotBytes(tavero::gzipCompress(input, 1), std::size_t{1} << 26);
  if (viaFile.has_value() != playlist.has_value() || (playlist && textOf(*viaFile) != textOf(*playlist))) {
    __builtin_trap();
  }
  if (!playlist) return 0;
  const std::string once = textOf(*playlist);
  const std::optional<tavero::Playlist> again = tavero::parsePlaylistJson(once);
  if (!again || again->channels().size() != playlist->channels().size() || textOf(*again) != once) {
    __builtin_trap();
  }
  return 0;
}
