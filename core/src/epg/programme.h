#pragma once
// Programme and EpgChannel: the records of the programme guide. Plain
// immutable values; the guide (epg_guide.h) owns and indexes them.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/instant.h"

namespace tavero {

/// Storage for the texts of many programmes made in a row (a parse): a few
/// large chunks instead of one allocation per text. A guide of a few hundred
/// thousand programmes then costs a few dozen allocations instead of a
/// million, and a text carries 4 bytes of bookkeeping instead of 16 or more.
/// A chunk is freed when the last text stored in it is gone. Used by one
/// thread at a time; the texts made with it are as free-threaded as any
/// other.
class GuideTextArena {
 public:
  GuideTextArena() noexcept = default;
  ~GuideTextArena();
  GuideTextArena(const GuideTextArena&) = delete;
  GuideTextArena& operator=(const GuideTextArena&) = delete;

  /// Chunks of all arenas not yet freed (diagnostics).
  static std::size_t liveChunks() noexcept;

  struct Chunk;

 private:
  friend class GuideText;
  // Storage for one text of `bytes` (its header included) in the current
  // chunk, which now counts it; nullptr when the text should have its own
  // allocation. `chunkLog` receives the chunk's size as a power of two.
  void* allocate(std::size_t bytes, unsigned& chunkLog);

  Chunk* current_ = nullptr;
  std::size_t used_ = 0;
};

/// An immutable text of the guide, 8 bytes, in reference-counted storage:
/// copies share it, moves are free. Converts to std::string_view and
/// compares with any text.
class GuideText {
 public:
  /// The empty text (no storage).
  GuideText() noexcept = default;
  /// With an arena, the text is stored in the arena's chunks. Throws
  /// std::length_error at 4 GiB.
  GuideText(std::string_view text, GuideTextArena* arena = nullptr);
  GuideText(const std::string& text) : GuideText(std::string_view(text)) {}  // NOLINT: texts convert naturally
  GuideText(const char* text) : GuideText(std::string_view(text)) {}         // NOLINT

  GuideText(const GuideText& other) noexcept;
  GuideText(GuideText&& other) noexcept : word_(other.word_) { other.word_ = nullptr; }
  GuideText& operator=(const GuideText& other) noexcept;
  GuideText& operator=(GuideText&& other) noexcept;
  // Inline: most texts destroyed are empty or moved from.
  ~GuideText() {
    if (word_ != nullptr) release();
  }

  std::string_view view() const noexcept;
  operator std::string_view() const noexcept { return view(); }  // NOLINT: a text reads as a view
  std::string str() const { return std::string(view()); }
  bool empty() const noexcept { return view().empty(); }
  std::size_t size() const noexcept { return view().size(); }

  // One overload per kind of text, so that no comparison needs a
  // conversion that another overload could also take.
  friend bool operator==(const GuideText& a, const GuideText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const GuideText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const GuideText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const GuideText& a, const char* b) noexcept { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const GuideText& text);

 private:
  // The text's header word, followed by its bytes (see programme.cpp).
  void hold() const noexcept;
  void release() noexcept;
  std::uint32_t* word_ = nullptr;
};

/// One broadcast of a guide channel. 80 bytes; its texts live in shared
/// blocks (see GuideText), so lists of programmes copy cheaply.
struct Programme {
  Instant start;    ///< first instant of the broadcast
  Instant stop;     ///< first instant after the broadcast
  GuideText title;  ///< never empty
  std::optional<GuideText> description;
  /// For entries derived from channel names: the channel's playlist group.
  std::optional<GuideText> category;
  /// Picture URL exactly as the feed gives it.
  std::optional<GuideText> iconUrl;
  /// True for entries derived from a channel name, false for feed entries.
  bool derived = false;

  bool operator==(const Programme&) const = default;
};

/// One guide channel as a feed declares it.
struct EpgChannel {
  std::string id;                         ///< exactly as written in the feed (case kept)
  std::vector<std::string> displayNames;  ///< in feed order; may be empty
  std::optional<std::string> iconUrl;     ///< logo URL as the feed gives it

  bool operator==(const EpgChannel&) const = default;
};

}  // namespace tavero
