#include "shell/credential_caches.h"

#include <memory>
#include <set>
#include <string>

#include "epg/epg_cache.h"
#include "models/playlist_snapshot.h"
#include "sources/playlist_source.h"
#include "store/store_keys.h"
#include "util/json.h"
#include "util/log.h"

namespace tavero {

void pruneCredentialCaches(const KeyValueStore& store, const std::optional<std::filesystem::path>& playlists,
                           const std::optional<std::filesystem::path>& epg, const CacheSeal* seal) noexcept {
  std::set<std::string, std::less<>> keptSnapshots;
  std::set<std::string, std::less<>> keptGuides;
  try {
    if (seal != nullptr) {
      const std::optional<std::string> text = store.getString(storekeys::sources);
      const std::optional<OrderedJson> value = text ? parseJson(*text) : std::nullopt;
      if (value && value->is_array()) {
        for (const OrderedJson& element : *value) {
          try {
            const std::shared_ptr<const PlaylistSource> source = PlaylistSource::fromJson(element);
            keptGuides.insert(FileEpgCache::fileNameFor(source->id()));
            keptSnapshots.insert(playlistSnapshotFileName(playlistCacheKey(*source)));
          } catch (const std::exception&) {
            // An entry this version cannot read, or an address that cannot
            // be used, has no cache files of its own.
          }
        }
      }
    }
  } catch (...) {
    // Without the list nothing is kept: the caches are loaded again.
    keptSnapshots.clear();
    keptGuides.clear();
  }
  std::size_t removed = 0;
  if (playlists) removed += pruneSealedCacheFolder(*playlists, keptSnapshots, seal);
  if (epg) removed += pruneSealedCacheFolder(*epg, keptGuides, seal);
  if (removed > 0) debugLog("Cachés sin fuente borradas: " + std::to_string(removed));
}

}  // namespace tavero
