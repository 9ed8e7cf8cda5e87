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

namespace {

template <typename OnKind>
void readKinds(const Channel* first, std::size_t count, std::vector<std::optional<EpisodeTitleMatch>>& marks,
               OnKind&& onKind) {
  for (std::size_t i = 0; i < count; ++i) {
    const Channel& channel = first[i];
    const ContentKind kind = contentKindOfUrl(channel.url());
    onKind(i, kind);
    if (kind == ContentKind::series) marks.push_back(matchEpisodeTitle(channel.name()));
  }
}

}  // namespace

void readEntryKinds(const Channel* first, std::size_t count, std::vector<ContentKind>& kinds,
                    std::vector<std::optional<EpisodeTitleMatch>>& marks) {
  kinds.reserve(kinds.size() + count);
  readKinds(first, count, marks, [&kinds](std::size_t, ContentKind kind) { kinds.push_back(kind); });
}

void EntryKinds::readBlock(std::size_t block) {
  const std::size_t start = block * kBlock;
  const std::size_t end = std::min(list_.size(), (block + 1) * kBlock);
  readKinds(list_.data() + start, end - start, marks_[block],
            [this, start](std::size_t i, ContentKind kind) { kinds_[start + i] = kind; });
}

}  // namespace tavero
