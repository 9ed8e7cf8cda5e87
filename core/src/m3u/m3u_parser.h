#pragma once
// The M3U / M3U8 playlist parser.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "m3u/category_refiner.h"
#include "models/playlist.h"
#include "util/bulk_allocator.h"

namespace tavero {

/// Turns the text of an M3U playlist into a Playlist, one entry per URL line,
/// in file order. Understands "#EXTM3U" (header attributes, guide URLs from
/// "url-tvg" or else "x-tvg-url"), "#EXTINF:" (duration, quoted attributes,
/// title), "#EXTGRP:" and "#EXTVLCOPT:" (http-user-agent, http-referrer);
/// ignores every other "#" line. An entry ends at its URL line; an entry
/// that gets a second "#EXTINF:" line before any URL (its address was
/// commented out) is dropped whole, its group and headers included, and the
/// new "#EXTINF:" starts a fresh entry. A later "#EXTM3U" line with
/// attributes replaces the header attributes whole; a bare one (lists joined
/// end to end) leaves them as they are. Tolerant: it never fails and never throws on
/// any text (only std::bad_alloc can escape); what it cannot read it leaves
/// out, and a text without URL lines gives no entries.
///
/// Input contract: valid UTF-8 (the loader decodes leniently first); lines
/// end in "\n", "\r\n" or "\r"; a leading U+FEFF is dropped. One pass over the
/// text; only "#EXTM3U" and "#EXTINF:" lines are scanned for attributes.
/// Stateless: one constant instance may serve every thread.
///
/// A large text without a refiner is read in parts by several threads. A part
/// starts only right after an entry's URL line, where no directive is pending,
/// and the header attributes of the parts are merged the way one pass would
/// leave them, so the result is the one a single thread gives, field by field
/// and in the same order (entries of different parts may hold their own copy
/// of a group text or header map instead of sharing one). With a refiner,
/// which sees the entries one by one in file order, the text is read by one
/// thread.
class M3uParser {
 public:
  /// How a text is split across threads. The defaults suit every caller;
  /// tests force tiny parts so that part edges fall where they want them.
  struct Split {
    /// Threads at most; 0 is one per core, at most kMaxThreads.
    unsigned threads = 0;
    /// Each part at least this long; a text too short for two parts is read
    /// by one thread.
    std::size_t minPartBytes = kMinPartBytes;
  };
  static constexpr unsigned kMaxThreads = 8;
  static constexpr std::size_t kMinPartBytes = std::size_t{1} << 20;

  /// With a refiner, each entry's group is replaced by a category the
  /// refiner gives, and the playlist's order is the refiner's order.
  [[nodiscard]] Playlist parse(std::string_view text, CategoryRefiner* refiner = nullptr) const;
  /// The same, split as `split` says; `partsRead`, when given, receives the
  /// number of parts the text was read in (1 when one thread read it all),
  /// on as many threads. A text read in parts comes with its catalog, built
  /// by the same threads as the parts finish.
  [[nodiscard]] Playlist parse(std::string_view text, CategoryRefiner* refiner, const Split& split,
                               unsigned* partsRead = nullptr) const;
};

/// Reads an M3U body while it arrives: the bytes are fed in pieces of any
/// size, and each stretch that ends right after an entry's URL line (where
/// nothing is pending) is decoded and read on a worker while later bytes
/// still arrive. finish() gives the playlist that
/// M3uParser().parse(decodeUtf8Lenient(all the bytes), refiner) gives, field
/// by field and in the same order: a stretch always ends at a line end, an
/// ASCII byte, so no character and no ill-formed sequence spans two
/// stretches. Without a refiner the stretches are read on several threads at
/// once; with one, they are read one after another in file order on one
/// worker, so the refiner sees the entries as one pass shows them. Bytes that
/// never reach a URL line stay buffered until finish(). Use it from one
/// thread; the workers are joined by finish() and by the destructor (which
/// drops what is still queued).
///
/// Each stretch read is joined to the list in file order while later bytes
/// still arrive. Without a refiner the playlist comes with its catalog built
/// (the one Catalog::fromChannels gives), each stretch's groups and series
/// numbered as it joins, so that after the last byte little more than the
/// last stretch is left to do; with one, the catalog is built on first use.
class M3uStreamParser {
 public:
  struct Options {
    /// Workers at most; 0 is one per core, at most M3uParser::kMaxThreads.
    unsigned threads = 0;
    /// A stretch is handed on once this many bytes wait after the last cut.
    std::size_t partBytes = kPartBytes;
  };
  static constexpr std::size_t kPartBytes = std::size_t{2} << 20;

  /// refiner, when given, must outlive this object.
  explicit M3uStreamParser(CategoryRefiner* refiner = nullptr);
  M3uStreamParser(CategoryRefiner* refiner, const Options& options);
  M3uStreamParser(const M3uStreamParser&) = delete;
  M3uStreamParser& operator=(const M3uStreamParser&) = delete;
  ~M3uStreamParser();

  /// The length of the whole body, when known before it arrives (a hint; a
  /// wrong one changes nothing but the cuts). The stretches toward its end
  /// are then made shorter, each at most what is still to come, so the one
  /// left to read after the last byte is short.
  void expectBytes(std::uint64_t total) noexcept { expected_ = total; }
  /// The next bytes of the body (raw, not yet decoded).
  void feed(std::string_view bytes);
  /// The playlist of every byte fed; call once. Rethrows a worker's failure
  /// (only std::bad_alloc can occur).
  [[nodiscard]] Playlist finish();
  /// The number of stretches read so far (for tests and benchmarks).
  [[nodiscard]] std::size_t partsHandedOn() const noexcept;
  /// The bytes fed but not handed on yet: what finish() has left to read
  /// after the last byte (for tests and benchmarks).
  [[nodiscard]] std::size_t bytesWaiting() const noexcept { return pending_.size(); }

 private:
  struct Work;
  void handOn(std::size_t end);
  // The room a stretch's buffer is given before its bytes arrive.
  [[nodiscard]] std::size_t stretchCapacity() const noexcept;

  // How many bytes wait before a stretch is handed on.
  [[nodiscard]] std::size_t partThreshold() const noexcept;

  CategoryRefiner* refiner_;
  Options options_;
  std::uint64_t fed_ = 0;
  std::optional<std::uint64_t> expected_;
  // Received bytes not yet handed on. Bulk memory: a stretch's buffer is
  // filled on the receiving thread, where a page fault per 4 KiB of a
  // 2 MiB stretch costs more than copying the bytes.
  BulkBytes pending_;
  std::unique_ptr<Work> work_;
};

}  // namespace tavero
