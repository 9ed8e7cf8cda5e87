#pragma once
// Fast decompression of a whole gzip file that is already in memory, for the
// cache files read at start (a playlist snapshot of a large list holds tens
// of megabytes of JSON).

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {

/// Decompressed bytes in one buffer.
class GunzipBuffer {
 public:
  std::string_view view() const noexcept {
    return raw_ ? std::string_view(raw_.get(), size_) : std::string_view(fallback_);
  }

 private:
  friend GunzipBuffer gunzipWhole(std::string_view data, std::size_t maxOutput);
  struct Free {
    void operator()(char* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<char, Free> raw_;
  std::size_t size_ = 0;
  std::string fallback_;
};

/// The decompressed content of data. A file of one gzip member whose size
/// trailer is right (every file GzipWriter writes) is decompressed by
/// libdeflate straight into one buffer of that size, about twice as fast as
/// zlib; the buffer is not touched beforehand, so a damaged trailer that
/// claims a huge size costs nothing. Anything else (several members, a wrong
/// trailer, corrupt or truncated data) goes through gzipDecompress, so
/// results and errors (GzipError) are those of gzipDecompress, output cap
/// included.
[[nodiscard]] GunzipBuffer gunzipWhole(std::string_view data, std::size_t maxOutput);

/// The decompressed size the size trailer of data announces, when data
/// looks like gzip and is long enough to have one; nothing otherwise. Only a
/// claim: gunzipExactInto checks it.
[[nodiscard]] std::optional<std::size_t> gzipAnnouncedSize(std::string_view data) noexcept;

/// Decompresses data into out (exactly size bytes, as gzipAnnouncedSize
/// gave) with libdeflate, for callers that choose where the text goes.
/// True only when data is one gzip member filling exactly size bytes; on
/// false out holds garbage and the caller falls back to gunzipWhole.
[[nodiscard]] bool gunzipExactInto(std::string_view data, char* out, std::size_t size) noexcept;

}  // namespace tavero
