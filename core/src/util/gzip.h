#pragma once
// gzip encoding and decoding (zlib), whole buffers or streamed.
//
// Decoding accepts several gzip members one after another (their contents are
// concatenated, as gunzip does) and stops with GzipError as soon as the output
// would pass the caller's cap, so a small bomb never makes us allocate more
// than the cap.

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavero {

class GzipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Whether the data starts with the gzip magic bytes 1F 8B.
[[nodiscard]] bool looksLikeGzip(std::string_view data) noexcept;

/// One gzip member holding data. level: 0 (store) to 9 (smallest); 1 is the
/// fastest real compression. Throws GzipError on a bad level or zlib failure.
[[nodiscard]] std::string gzipCompress(std::string_view data, int level = 1);

/// The concatenated contents of every member in data. Throws GzipError when
/// the input is empty, truncated, corrupt (bad header, data or checksum),
/// followed by bytes that are no gzip member, or when the output would exceed
/// maxOutput bytes.
[[nodiscard]] std::string gzipDecompress(std::string_view data, std::size_t maxOutput);

/// Streaming encoder: compressed bytes go to sink as they are produced.
/// finish() writes the rest and the trailer; write() after finish() throws.
/// Exceptions from the sink pass through.
class GzipWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit GzipWriter(Sink sink, int level = 1);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  void write(std::string_view data);
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// What the streams a GzipReader reads are framed in.
enum class GzipFraming {
  /// gzip members only.
  gzip,
  /// An HTTP body sent with Content-Encoding gzip or deflate: gzip or zlib
  /// streams, or one bare deflate stream (what some servers send as
  /// "deflate"). An empty body is no error.
  httpBody,
};

/// Streaming decoder: feed the compressed bytes in chunks of any size; the
/// decoded bytes go to sink. Same rules as gzipDecompress: several members,
/// the output cap checked while inflating, GzipError on corrupt data.
/// finish() throws GzipError when the input stopped inside a member or held
/// no member at all.
class GzipReader {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit GzipReader(std::size_t maxOutput, GzipFraming framing = GzipFraming::gzip);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  void feed(std::string_view chunk, const Sink& sink);
  void finish();

  /// Decoded bytes delivered so far.
  std::size_t totalOut() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavero
