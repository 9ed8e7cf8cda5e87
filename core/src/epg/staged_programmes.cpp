#include "epg/staged_programmes.h"

#include "epg/programme_list.h"

namespace tavero {

void packStagedProgrammes(StagedProgrammes& staged, EpgGuide::ProgrammeMap& programmes,
                          const std::vector<std::size_t>& listSizes) {
  if (staged.size() == 0) return;
  // Every list takes exactly its size from one store, when its first
  // programme comes up. The chunks already emptied serve as its memory: in
  // the usual feed, where a channel's programmes come together, the lists
  // fill the memory the staged programmes held.
  ProgrammeStore* store = ProgrammeStore::create(staged.size() * sizeof(Programme));
  const ProgrammeAllocator<Programme> allocator(store);
  store->release();  // the allocator and the lists hold it from here
  std::vector<bool> started(programmes.size(), false);
  staged.drain(
      [&](StagedProgrammes::Item& item) {
        ProgrammeList& list = programmes.valueAt(item.list);
        if (!started[item.list]) {
          started[item.list] = true;
          ProgrammeList sized(allocator);
          sized.reserve(listSizes[item.list]);
          list = std::move(sized);
        }
        list.push_back(std::move(item.programme));
      },
      [&](void* memory, std::size_t bytes) { store->adopt(memory, bytes); });
  // Where channels take turns in the feed, every list was made before any
  // chunk was emptied: those chunks are of no use to the guide.
  store->trim();
}

}  // namespace tavero
