#pragma once
// The part of building a catalog that reads each entry's texts on their own:
// the kind of its URL and, for a series entry, the mark in its name. Done
// for each stretch of a list read while it arrives, ahead of the pass that
// numbers groups and series in list order (CatalogBuilder::add).

#include <cstddef>
#include <optional>
#include <vector>

#include "models/channel.h"
#include "models/episode.h"

namespace tavero {

/// What the catalog reads of entries [first, first + count): appends each
/// one's contentKindOfUrl to `kinds` and, for each series entry in order,
/// the matchEpisodeTitle of its name to `marks`.
void readEntryKinds(const Channel* first, std::size_t count, std::vector<ContentKind>& kinds,
                    std::vector<std::optional<EpisodeTitleMatch>>& marks);

}  // namespace tavero
