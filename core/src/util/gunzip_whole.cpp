#include "util/gunzip_whole.h"

#include <libdeflate.h>

#include "util/gzip.h"
#include "util/huge_pages.h"

namespace tavero {
namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const noexcept { libdeflate_free_decompressor(d); }
};

// Header (10 bytes) and trailer (CRC and size, 8 bytes) of a gzip member.
constexpr std::size_t kSmallestMember = 18;

}  // namespace

std::optional<std::size_t> gzipAnnouncedSize(std::string_view data) noexcept {
  if (data.size() < kSmallestMember || !looksLikeGzip(data)) return std::nullopt;
  const auto* tail = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
  return std::size_t{tail[0]} | std::size_t{tail[1]} << 8 | std::size_t{tail[2]} << 16 | std::size_t{tail[3]} << 24;
}

bool gunzipExactInto(std::string_view data, char* out, std::size_t size) noexcept {
  if (size == 0 || gzipAnnouncedSize(data) != size) return false;
  // libdeflate skips a header's own checksum without checking it; zlib
  // rejects a header that fails it. Such a header (gzip never writes one)
  // goes the slow way, so that both ways give the same verdict.
  constexpr unsigned char kHeaderChecksum = 0x02;
  if ((static_cast<unsigned char>(data[3]) & kHeaderChecksum) != 0) return false;
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const libdeflate_result result =
      libdeflate_gzip_decompress_ex(decompressor.get(), data.data(), data.size(), out, size, &consumed, &produced);
  // Exactly one member filling exactly the announced size.
  return result == LIBDEFLATE_SUCCESS && consumed == data.size() && produced == size;
}

GunzipBuffer gunzipWhole(std::string_view data, std::size_t maxOutput) {
  GunzipBuffer buffer;
  if (const auto size = gzipAnnouncedSize(data); size && *size > 0 && *size <= maxOutput) {
    // Large blocks come from fresh mappings: pages are only claimed as the
    // decompressor fills them. Any doubt goes the slow way, which also
    // gives the precise error.
    buffer.raw_.reset(static_cast<char*>(std::malloc(*size)));
    if (buffer.raw_) {
      adviseHugePages(buffer.raw_.get(), *size);
      if (gunzipExactInto(data, buffer.raw_.get(), *size)) {
        buffer.size_ = *size;
        return buffer;
      }
      buffer.raw_.reset();
    }
  }
  buffer.fallback_ = gzipDecompress(data, maxOutput);
  return buffer;
}

}  // namespace tavero
