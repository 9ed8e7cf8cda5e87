#include "models/entry_kinds.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "util/parallel.h"

namespace tavero {

EntryKinds::EntryKinds(const ChannelList& list, unsigned threads) : list_(list), kinds_(list.size()) {
  const std::size_t blockCount = (list.size() + kBlock - 1) / kBlock;
  marks_.resize(blockCount);
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>({threads, kMaxThreads, blockCount}));
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t b = next++; b < blockCount; b = next++) readBlock(b);
  };
  if (threads <= 1) {
    work();
    return;
  }
  TaskThreads helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.start(work);
  work();
  helpers.rethrow();
}

void EntryKinds::readBlock(std::size_t block) {
  const std::size_t end = std::min(list_.size(), (block + 1) * kBlock);
  std::vector<std::optional<EpisodeTitleMatch>>& marks = marks_[block];
  for (std::size_t i = block * kBlock; i < end; ++i) {
    const Channel& channel = list_[i];
    kinds_[i] = contentKindOfUrl(channel.url());
    if (kinds_[i] == ContentKind::series) marks.push_back(matchEpisodeTitle(channel.name()));
  }
}

}  // namespace tavero
