/*
 * Appends a kind per entry but a mark slot only per series entry, so readers step through `marks`
 * only at series kinds.
 */
#include "models/entry_kinds.h"

namespace tavero {

void readEntryKinds(const Channel* first, std::size_t count, std::vector<ContentKind>& kinds,
                    std::vector<std::optional<EpisodeTitleMatch>>& marks) {
  kinds.reserve(kinds.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    const Channel& channel = first[i];
    const ContentKind kind = contentKindOfUrl(channel.url());
    kinds.push_back(kind);
    // A name that matches nothing still adds an empty slot.
    if (kind == ContentKind::series) marks.push_back(matchEpisodeTitle(channel.name()));
  }
}

}  // namespace tavero
