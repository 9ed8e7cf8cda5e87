/*
 * Carries out the blocking playlist work behind the interfaces: loads go to the HTTP loader, and
 * snapshots are files in one folder, named from their key. targetFor and read build the same path
 * and use the same seal, so what is written through a target can be read back by its key. The two
 * endpoint lookups turn exceptions into an empty result.
 */
#include "shell/playlist_services.h"

#include <stdexcept>

#include "models/playlist_snapshot.h"
#include "sources/panel_category_refiner.h"

namespace tavero {

HttpPlaylistFetcher::HttpPlaylistFetcher(HttpClient client, PlaylistLoaderOptions options)
    : loader_(std::move(client), options) {}

Playlist HttpPlaylistFetcher::load(const PlaylistSource& source, const PlaylistProgressCallback& onProgress,
                                   const std::optional<SnapshotTarget>& snapshot, const RefinerFactory& categories,
                                   const CancelToken* cancel) const {
  return loader_.load(source, onProgress, snapshot, categories, cancel);
}

FilePlaylistSnapshotStore::FilePlaylistSnapshotStore(std::filesystem::path directory,
                                                     std::shared_ptr<const CacheSeal> seal)
    : directory_(std::move(directory)), seal_(std::move(seal)) {
  // Checked once here, because read dereferences the seal without a test of its own.
  if (!seal_) throw std::invalid_argument("FilePlaylistSnapshotStore needs a seal");
}

std::optional<SnapshotTarget> FilePlaylistSnapshotStore::targetFor(std::string_view key) const {
  return SnapshotTarget{directory_ / playlistSnapshotFileName(key), seal_};
}

std::optional<Playlist> FilePlaylistSnapshotStore::read(std::string_view key) const {
  return readPlaylistSnapshotSync(directory_ / playlistSnapshotFileName(key), *seal_);
}

void FilePlaylistSnapshotStore::remove(std::string_view sourceId) const {
  // Works from the source's id, not from a key as the other two methods do, so the folder is
  // passed instead of one file's path.
  removePlaylistSnapshotsSync(directory_, sourceId);
}

std::shared_ptr<PlaylistSnapshotStore> makePlaylistSnapshotStore(const std::optional<std::filesystem::path>& cacheDir,
                                                                 std::shared_ptr<const CacheSeal> seal) {
  // An empty path counts as unknown too: joined with "playlists" it would give a folder relative
  // to the working directory.
  if (!cacheDir || cacheDir->empty() || !seal) return std::make_shared<NoPlaylistSnapshotStore>();
  return std::make_shared<FilePlaylistSnapshotStore>(*cacheDir / "playlists", std::move(seal));
}

Playlist recategorizeAndSave(const Playlist& playlist, const XtreamCategories& categories,
                             const std::optional<SnapshotTarget>& snapshot, const CancelToken* cancel) {
  Playlist result = recategorized(playlist, categories);
  // Built here so that the playlist arrives complete on the event loop.
  (void)result.catalog();
  // Cancel is tested before the write and handed on to it; the result is returned either way.
  if (snapshot && !(cancel != nullptr && cancel->cancelled())) writePlaylistSnapshotSync(*snapshot, result, cancel);
  return result;
}

std::optional<XtreamApi> xtreamApiFromSource(const PlaylistSource& source) noexcept {
  try {
    if (const auto* panel = dynamic_cast<const XtreamSource*>(&source)) return panel->api();
    return XtreamApi::fromPlaylistUri(source.playlistUri());
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<XtreamApi> xtreamApiFor(const PlaylistSource& source, const Playlist& playlist) noexcept {
  try {
    if (const auto* panel = dynamic_cast<const XtreamSource*>(&source)) return panel->api();
    // The first match wins, so entry order decides when entries lead to different panels; without
    // a match the whole list is walked.
    for (const Channel& channel : playlist.channels()) {
      if (std::optional<XtreamApi> api = XtreamApi::fromStreamUrl(channel.url())) return api;
    }
  } catch (...) {
    // Only a panel source's own address can throw; it then has no endpoint.
  }
  return std::nullopt;
}

}  // namespace tavero
