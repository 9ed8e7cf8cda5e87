#include "util/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace tavero {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// zlib counts in uInt; larger inputs are handed over in slices of this size.
constexpr std::size_t kMaxSlice = 1u << 30;
// gzip wrapper only (no raw deflate, no zlib header).
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

std::string zlibMessage(const z_stream& zs, const char* fallback) {
  return zs.msg != nullptr ? std::string(zs.msg) : std::string(fallback);
}

}  // namespace

bool looksLikeGzip(std::string_view data) noexcept {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F && static_cast<unsigned char>(data[1]) == 0x8B;
}

// ---------------------------------------------------------------------------
// Writer

struct GzipWriter::State {
  z_stream zs{};
  bool initialized = false;
  bool finished = false;
  bool failed = false;
  Sink sink;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kBufferSize);

  ~State() {
    if (initialized) {
      deflateEnd(&zs);
    }
  }

  // Runs deflate over the current input with the given flush mode and hands
  // every produced byte to the sink.
  void pump(int flush) {
    for (;;) {
      zs.next_out = buffer.data();
      zs.avail_out = static_cast<uInt>(buffer.size());
      const int rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        failed = true;
        throw GzipError("gzip compression failed: " + zlibMessage(zs, "stream error"));
      }
      const std::size_t produced = buffer.size() - zs.avail_out;
      if (produced > 0) {
        sink(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced));
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) {
        return;
      }
    }
  }
};

GzipWriter::GzipWriter(Sink sink, int level) : state_(std::make_unique<State>()) {
  if (level < 0 || level > 9) {
    throw GzipError("gzip level out of range: " + std::to_string(level));
  }
  if (!sink) {
    throw GzipError("gzip writer needs a sink");
  }
  state_->sink = std::move(sink);
  if (deflateInit2(&state_->zs, level, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw GzipError("gzip compression could not start");
  }
  state_->initialized = true;
}

GzipWriter::~GzipWriter() = default;

void GzipWriter::write(std::string_view data) {
  State& s = *state_;
  if (s.finished || s.failed) {
    throw GzipError(s.failed ? "gzip writer failed earlier" : "gzip writer already finished");
  }
  try {
    while (!data.empty()) {
      const std::size_t slice = std::min(data.size(), kMaxSlice);
      s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      s.zs.avail_in = static_cast<uInt>(slice);
      s.pump(Z_NO_FLUSH);
      data.remove_prefix(slice);
    }
  } catch (...) {
    s.failed = true;
    throw;
  }
}

void GzipWriter::finish() {
  State& s = *state_;
  if (s.failed) {
    throw GzipError("gzip writer failed earlier");
  }
  if (s.finished) {
    return;
  }
  try {
    s.zs.next_in = nullptr;
    s.zs.avail_in = 0;
    s.pump(Z_FINISH);
  } catch (...) {
    s.failed = true;
    throw;
  }
  s.finished = true;
}

// ---------------------------------------------------------------------------
// Reader

struct GzipReader::State {
  z_stream zs{};
  bool initialized = false;
  bool inMember = false;    // bytes of a member consumed, its end not reached yet
  bool needsReset = false;  // a member ended; the next byte starts a new one
  bool anyMember = false;   // at least one member ended cleanly
  bool failed = false;
  GzipFraming framing = GzipFraming::gzip;
  bool fedAny = false;  // a compressed byte was fed
  bool bare = false;    // read as a bare deflate stream
  // The slice of the first feed: a body without a zlib header is read again
  // from there as a bare deflate stream.
  const unsigned char* firstSlice = nullptr;
  std::size_t firstSliceSize = 0;
  std::size_t maxOutput = 0;
  std::size_t totalOut = 0;
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kBufferSize);

  ~State() {
    if (initialized) {
      inflateEnd(&zs);
    }
  }

  [[noreturn]] void fail(const std::string& message) {
    failed = true;
    throw GzipError(message);
  }

  void deliver(const Sink& sink) {
    const std::size_t produced = buffer.size() - zs.avail_out;
    if (produced == 0) {
      return;
    }
    if (produced > maxOutput - totalOut) {
      fail("gzip output exceeds " + std::to_string(maxOutput) + " bytes");
    }
    totalOut += produced;
    sink(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced));
  }

  // An HTTP "deflate" body that failed at its start for want of a zlib
  // header: inflate its first slice again as a bare deflate stream.
  bool startBare() {
    if (framing != GzipFraming::httpBody || bare || anyMember || totalOut != 0 || firstSlice == nullptr) {
      return false;
    }
    inflateEnd(&zs);
    initialized = false;
    zs = z_stream{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
      fail("deflate decoder could not start");
    }
    initialized = true;
    bare = true;
    zs.next_in = const_cast<Bytef*>(firstSlice);
    zs.avail_in = static_cast<uInt>(firstSliceSize);
    firstSlice = nullptr;
    return true;
  }

  // Inflates everything in zs.next_in / avail_in.
  void run(const Sink& sink) {
    for (;;) {
      if (!inMember) {
        if (zs.avail_in == 0) {
          return;
        }
        if (needsReset) {
          if (inflateReset(&zs) != Z_OK) {
            fail("gzip decoder could not restart");
          }
          needsReset = false;
        }
        inMember = true;
      }
      zs.next_out = buffer.data();
      zs.avail_out = static_cast<uInt>(buffer.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      switch (rc) {
        case Z_STREAM_END:
          deliver(sink);
          inMember = false;
          needsReset = true;
          anyMember = true;
          continue;
        case Z_OK:
          deliver(sink);
          // Output space left over means zlib has nothing more to give
          // until more input arrives.
          if (zs.avail_in == 0 && zs.avail_out != 0) {
            return;
          }
          continue;
        case Z_DATA_ERROR:
          if (startBare()) {
            continue;
          }
          fail("gzip data is corrupt: " + zlibMessage(zs, "bad data"));
        case Z_BUF_ERROR:
          // No progress was possible: all input used and no output pending.
          if (zs.avail_in == 0) {
            return;
          }
          fail("gzip decoder made no progress");
        case Z_MEM_ERROR:
          fail("gzip decoder ran out of memory");
        default:
          fail("gzip data is corrupt: " + zlibMessage(zs, "bad data"));
      }
    }
  }
};

GzipReader::GzipReader(std::size_t maxOutput, GzipFraming framing) : state_(std::make_unique<State>()) {
  state_->maxOutput = maxOutput;
  state_->framing = framing;
  // 32: a gzip or a zlib header, whichever the stream starts with.
  const int windowBits = framing == GzipFraming::httpBody ? 32 + MAX_WBITS : kGzipWindowBits;
  if (inflateInit2(&state_->zs, windowBits) != Z_OK) {
    throw GzipError("gzip decoder could not start");
  }
  state_->initialized = true;
}

GzipReader::~GzipReader() = default;

void GzipReader::feed(std::string_view chunk, const Sink& sink) {
  State& s = *state_;
  if (s.failed) {
    throw GzipError("gzip decoder failed earlier");
  }
  try {
    while (!chunk.empty()) {
      const std::size_t slice = std::min(chunk.size(), kMaxSlice);
      s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
      s.zs.avail_in = static_cast<uInt>(slice);
      if (!s.fedAny) {
        s.fedAny = true;
        s.firstSlice = s.zs.next_in;
        s.firstSliceSize = slice;
      }
      s.run(sink);
      s.firstSlice = nullptr;
      chunk.remove_prefix(slice);
    }
  } catch (...) {
    s.failed = true;
    throw;
  }
  s.zs.next_in = nullptr;
  s.zs.avail_in = 0;
}

void GzipReader::finish() {
  State& s = *state_;
  if (s.failed) {
    throw GzipError("gzip decoder failed earlier");
  }
  if (s.inMember) {
    s.fail("gzip data is truncated");
  }
  if (!s.anyMember && (s.framing == GzipFraming::gzip || s.fedAny)) {
    s.fail("no gzip data");
  }
}

std::size_t GzipReader::totalOut() const noexcept { return state_->totalOut; }

// ---------------------------------------------------------------------------
// Whole buffers

std::string gzipCompress(std::string_view data, int level) {
  std::string out;
  out.reserve(data.size() / 2 + 64);
  GzipWriter writer([&out](std::string_view bytes) { out.append(bytes); }, level);
  writer.write(data);
  writer.finish();
  return out;
}

std::string gzipDecompress(std::string_view data, std::size_t maxOutput) {
  std::string out;
  out.reserve(std::min(maxOutput, data.size() * 4));
  GzipReader reader(maxOutput);
  reader.feed(data, [&out, maxOutput](std::string_view bytes) {
    // Grow geometrically but never past the cap, so the buffer stays within
    // what the caller allowed.
    const std::size_t needed = out.size() + bytes.size();
    if (needed > out.capacity()) {
      out.reserve(std::min(maxOutput, std::max(needed, out.capacity() * 2)));
    }
    out.append(bytes);
  });
  reader.finish();
  return out;
}

}  // namespace tavero
