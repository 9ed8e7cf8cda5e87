#pragma once
// Gzip files that unpack to far more than they weigh, made at test time
// without ever holding the unpacked text: one gzip member whose text is
// head + unit repeated `repeats` times + tail. Each piece is deflated once
// on its own (no match reaches back into another piece) and the unit's
// compressed bytes are written again for every repeat, so a 4 GiB text costs
// the deflating of one unit. The CRC and length of the trailer are those of
// the whole text, as gunzip checks them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavero::test {

/// Streams the gzip bytes to sink, in pieces.
void writeGzipRepeated(std::string_view head, std::string_view unit, std::uint64_t repeats, std::string_view tail,
                       const std::function<void(std::string_view)>& sink);

/// The same, collected in one string.
std::string gzipRepeated(std::string_view head, std::string_view unit, std::uint64_t repeats, std::string_view tail);

/// An XMLTV feed of one channel, `channelId`, whose one programme (18:00 to
/// 19:00 UTC on 1 May 2024, "Bomba" with a description) is repeated until
/// the text holds about `decodedBytes` bytes; gzip-compressed as above.
/// decodedBytes() of the result tells the exact size.
struct XmltvBomb {
  std::string gzip;
  std::uint64_t decodedBytes = 0;
  std::uint64_t programmes = 0;
};
XmltvBomb xmltvBomb(std::string_view channelId, std::uint64_t decodedBytes);

}  // namespace tavero::test
