/*
 * Builds one gzip member by hand from separately deflated pieces: the header, the packed head, the
 * packed unit as often as asked, the final packed tail, then the trailer. Because deflatePiece
 * compresses each piece from a fresh stream, the unit's bytes can go to the sink again and again
 * while one packed copy is held. The trailer's CRC is combined from those of the pieces.
 * gzipRepeated collects the stream in a string, and xmltvBomb picks the pieces and the repeats to
 * approach a wanted size.
 */
#include "support/gzip_bomb.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tavero::test {
namespace {

// Raw deflate of one piece from a fresh stream, ended byte-aligned and not
// final (Z_FULL_FLUSH), or as the final block (Z_FINISH).
std::string deflatePiece(std::string_view data, bool last) {
  z_stream zs{};
  // Window bits of -15 ask for raw deflate without a wrapper, since writeGzipRepeated writes the
  // header and trailer itself.
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buffer[1 << 16];
  int status = Z_OK;
  // A full buffer means more output may be waiting, so deflate is called again with the same flush
  // mode; the last piece goes on until zlib reports the end of the stream.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = deflate(&zs, last ? Z_FINISH : Z_FULL_FLUSH);
    if (status == Z_STREAM_ERROR) {
      deflateEnd(&zs);
      throw std::runtime_error("deflate failed");
    }
    out.append(buffer, sizeof buffer - zs.avail_out);
  } while (zs.avail_out == 0 || (last && status != Z_STREAM_END));
  deflateEnd(&zs);
  return out;
}

std::uint32_t crcOf(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

void writeGzipRepeated(std::string_view head, std::string_view unit, std::uint64_t repeats, std::string_view tail,
                       const std::function<void(std::string_view)>& sink) {
  // Member header: magic, deflate, no flags, no time, no extra flags, Unix.
  static const char kHeader[10] = {'\x1F', '\x8B', 8, 0, 0, 0, 0, 0, 0, 3};
  sink(std::string_view(kHeader, sizeof kHeader));
  sink(deflatePiece(head, false));
  const std::string packedUnit = deflatePiece(unit, false);
  for (std::uint64_t i = 0; i < repeats; ++i) sink(packedUnit);
  sink(deflatePiece(tail, true));

  uLong crc = crcOf(head);
  const uLong unitCrc = crcOf(unit);
  // crc32_combine joins two CRCs knowing only the length of the second text, so the order here
  // must be that of the text: head, units, tail.
  for (std::uint64_t i = 0; i < repeats; ++i) crc = crc32_combine(crc, unitCrc, static_cast<z_off_t>(unit.size()));
  crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
  const std::uint64_t length = head.size() + unit.size() * repeats + tail.size();
  char trailer[8];
  // Both fields are little-endian: a length of 0x00100203 is written as 03 02 10 00.
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    trailer[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);  // ISIZE: the length modulo 2^32
  }
  sink(std::string_view(trailer, sizeof trailer));
}

std::string gzipRepeated(std::string_view head, std::string_view unit, std::uint64_t repeats, std::string_view tail) {
  std::string out;
  writeGzipRepeated(head, unit, repeats, tail, [&out](std::string_view bytes) { out.append(bytes); });
  return out;
}

XmltvBomb xmltvBomb(std::string_view channelId, std::uint64_t decodedBytes) {
  const std::string id(channelId);
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bomb\">\n<channel id=\"" + id +
      "\"><display-name>Bomba</display-name></channel>\n";
  const std::string programme = "<programme start=\"20240501180000 +0000\" stop=\"20240501190000 +0000\" channel=\"" +
                                id +
                                "\"><title lang=\"es\">Bomba</title><desc lang=\"es\">La misma emisión, una y otra "
                                "vez.</desc><category>Bomba</category></programme>\n";
  const std::string tail = "</tv>\n";
  // Units of about 1 MiB keep the count of repeats (and of CRC steps) small.
  std::string unit;
  const std::uint64_t perUnit = std::max<std::uint64_t>(1, (std::uint64_t{1} << 20) / programme.size());
  for (std::uint64_t i = 0; i < perUnit; ++i) unit += programme;
  const std::uint64_t fixed = head.size() + tail.size();
  // Rounds down to whole units: with 200 fixed bytes, a unit of 1,000,000 and a target of
  // 2,500,200, two repeats give 2,000,200 bytes. The comparison keeps the unsigned subtraction
  // from wrapping, and a small target still gets one unit.
  const std::uint64_t repeats =
      decodedBytes > fixed ? std::max<std::uint64_t>(1, (decodedBytes - fixed) / unit.size()) : 1;
  XmltvBomb bomb;
  bomb.gzip = gzipRepeated(head, unit, repeats, tail);
  bomb.decodedBytes = fixed + unit.size() * repeats;
  bomb.programmes = perUnit * repeats;
  return bomb;
}

}  // namespace tavero::test
