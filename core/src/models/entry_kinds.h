#pragma once
// The part of building a catalog that reads each entry's texts on their own:
// the kind of its URL and, for a series entry, the mark in its name. Done
// for blocks of the list on several threads ahead of the pass that numbers
// groups and series in list order (Catalog::fromChannels).

#include <cstddef>
#include <optional>
#include <vector>

#include "models/channel.h"
#include "models/episode.h"

namespace tavero {

/// What EntryKinds reads of entries [first, first + count): appends each
/// one's contentKindOfUrl to `kinds` and, for each series entry in order,
/// the matchEpisodeTitle of its name to `marks`.
void readEntryKinds(const Channel* first, std::size_t count, std::vector<ContentKind>& kinds,
                    std::vector<std::optional<EpisodeTitleMatch>>& marks);

class EntryKinds {
 public:
  static constexpr unsigned kMaxThreads = 8;

  /// Reads every entry of list, on up to `threads` threads (0: one per core,
  /// at most kMaxThreads). Each block of the list is read by the same code
  /// whatever the number of threads, so the answers never depend on it.
  /// list must outlive this object.
  EntryKinds(const ChannelList& list, unsigned threads = 0);

  /// contentKindOfUrl of entry i's URL.
  ContentKind kind(std::size_t i) const noexcept { return kinds_[i]; }

  /// matchEpisodeTitle of the name of series entry i. Asked for the series
  /// entries in list order, each once.
  const std::optional<EpisodeTitleMatch>& nextMark(std::size_t i) noexcept {
    const std::size_t block = i / kBlock;
    if (block != block_) {
      block_ = block;
      cursor_ = 0;
    }
    return marks_[block][cursor_++];
  }

 private:
  // Small enough that eight threads share a large list evenly, large enough
  // that a block costs far more than handing it out.
  static constexpr std::size_t kBlock = 8192;

  void readBlock(std::size_t block);

  const ChannelList& list_;
  std::vector<ContentKind> kinds_;
  // Per block, the marks of its series entries in order.
  std::vector<std::vector<std::optional<EpisodeTitleMatch>>> marks_;
  std::size_t block_ = static_cast<std::size_t>(-1);
  std::size_t cursor_ = 0;
};

}  // namespace tavero
