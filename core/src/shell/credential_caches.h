#pragma once
// The caches that hold panel credentials (playlist snapshots, guide
// snapshots) at start-up: before anything reads or writes them, every file
// that the settings do not account for is deleted.

#include <filesystem>
#include <optional>

#include "store/cache_seal.h"
#include "store/key_value_store.h"

namespace tavero {

/// Deletes, in the snapshot folder and the guide folder (each when given),
/// every file that is not the current sealed snapshot or guide of a source
/// saved in store (see pruneSealedCacheFolder; seal null means the settings
/// live in memory). Call before the controllers start; never throws.
void pruneCredentialCaches(const KeyValueStore& store, const std::optional<std::filesystem::path>& playlists,
                           const std::optional<std::filesystem::path>& epg, const CacheSeal* seal) noexcept;

}  // namespace tavero
