#pragma once
// Where the XMLTV parser keeps the programmes it reads until the feed ends,
// and the packing of them into the guide's lists. Only the parser uses it.

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "epg/epg_guide.h"
#include "epg/programme.h"
#include "util/bulk_allocator.h"

namespace tavero {

// The programmes a parse keeps, in feed order, each with the position of its
// channel's list. They are moved into lists of their exact size once the feed
// is read (see packStagedProgrammes), so no list grows and copies itself meanwhile.
// Chunks grow from 64 items to 2 MiB, the larger ones in bulk memory.
class StagedProgrammes {
 public:
  struct Item {
    Programme programme;
    std::size_t list = 0;
  };

  StagedProgrammes() = default;
  StagedProgrammes(const StagedProgrammes&) = delete;
  StagedProgrammes& operator=(const StagedProgrammes&) = delete;
  ~StagedProgrammes() {
    drain([](Item&) {}, freeBulk);
  }

  std::size_t size() const { return size_; }

  Item& add(std::size_t list) {
    if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity) {
      const std::size_t capacity =
          chunks_.empty() ? kFirstChunkItems : std::min(chunks_.back().capacity * 2, kLargestChunkItems);
      chunks_.reserve(chunks_.size() + 1);
      chunks_.push_back({static_cast<Item*>(allocateBulk(capacity * sizeof(Item))), 0, capacity});
    }
    Chunk& chunk = chunks_.back();
    Item* item = new (chunk.items + chunk.used) Item();
    ++chunk.used;
    ++size_;
    item->list = list;
    return *item;
  }

  /// Calls fn with every item in order. Chunk by chunk, destroys the items
  /// and passes their memory (from allocateBulk) to done(memory, bytes),
  /// which owns it from then on.
  template <class Fn, class Done>
  void drain(Fn&& fn, Done&& done) {
    std::size_t next = 0;
    try {
      for (; next < chunks_.size(); ++next) {
        Chunk& chunk = chunks_[next];
        for (std::size_t i = 0; i < chunk.used; ++i) fn(chunk.items[i]);
        for (std::size_t i = 0; i < chunk.used; ++i) chunk.items[i].~Item();
        chunk.used = 0;
        Item* const items = std::exchange(chunk.items, nullptr);
        done(static_cast<void*>(items), chunk.capacity * sizeof(Item));
      }
    } catch (...) {
      // A chunk whose memory was not handed over is freed here.
      for (; next < chunks_.size(); ++next) {
        Chunk& chunk = chunks_[next];
        for (std::size_t i = 0; i < chunk.used; ++i) chunk.items[i].~Item();
        freeBulk(chunk.items, chunk.capacity * sizeof(Item));
      }
      chunks_.clear();
      size_ = 0;
      throw;
    }
    chunks_.clear();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kFirstChunkItems = 64;
  static constexpr std::size_t kLargestChunkItems = (std::size_t{2} << 20) / sizeof(Item);

  struct Chunk {
    Item* items;
    std::size_t used;
    std::size_t capacity;
  };
  std::vector<Chunk> chunks_;
  std::size_t size_ = 0;
};

/// Moves every staged programme, in order, into its list in `programmes`
/// (item.list is the position there), each list sized exactly to
/// listSizes[position]. Leaves `staged` empty.
void packStagedProgrammes(StagedProgrammes& staged, EpgGuide::ProgrammeMap& programmes,
                          const std::vector<std::size_t>& listSizes);

}  // namespace tavero
