#pragma once
// The blocking playlist operations AppController hands to its workers: the
// playlist loader and the snapshot files, behind small interfaces so that
// tests can time them, plus the recategorising step that panels need.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/playlist.h"
#include "models/playlist_snapshot.h"
#include "net/http_client.h"
#include "sources/playlist_loader.h"
#include "sources/playlist_source.h"
#include "sources/xtream_categories.h"

namespace tavero {

/// Loads a source's playlist: login check, download, parse (with the panel's
/// categories when given), catalog, snapshot write. Blocking, for a worker;
/// see SyncPlaylistLoader::load for the failures.
class PlaylistFetcher {
 public:
  virtual ~PlaylistFetcher() = default;
  [[nodiscard]] virtual Playlist load(const PlaylistSource& source, const PlaylistProgressCallback& onProgress,
                                      const std::optional<SnapshotTarget>& snapshot, const RefinerFactory& categories,
                                      const CancelToken* cancel) const = 0;
};

/// The HTTP playlist loader.
class HttpPlaylistFetcher final : public PlaylistFetcher {
 public:
  explicit HttpPlaylistFetcher(HttpClient client = {}, PlaylistLoaderOptions options = {});
  [[nodiscard]] Playlist load(const PlaylistSource& source, const PlaylistProgressCallback& onProgress,
                              const std::optional<SnapshotTarget>& snapshot, const RefinerFactory& categories,
                              const CancelToken* cancel) const override;

 private:
  SyncPlaylistLoader loader_;
};

/// Where the saved playlists of the sources are. Blocking reads and
/// removals (for a worker); never fails toward its caller.
class PlaylistSnapshotStore {
 public:
  virtual ~PlaylistSnapshotStore() = default;
  /// The file of a key (playlistCacheKey) with its seal; nothing when
  /// snapshots are not kept. Cheap: no file is touched.
  [[nodiscard]] virtual std::optional<SnapshotTarget> targetFor(std::string_view key) const = 0;
  /// The saved playlist of a key with its catalog, or nothing.
  [[nodiscard]] virtual std::optional<Playlist> read(std::string_view key) const = 0;
  /// Deletes every snapshot of the source.
  virtual void remove(std::string_view sourceId) const = 0;
};

/// Snapshot files in one folder (created 0700 by the first write), sealed
/// with seal (not null).
class FilePlaylistSnapshotStore final : public PlaylistSnapshotStore {
 public:
  FilePlaylistSnapshotStore(std::filesystem::path directory, std::shared_ptr<const CacheSeal> seal);
  [[nodiscard]] std::optional<SnapshotTarget> targetFor(std::string_view key) const override;
  [[nodiscard]] std::optional<Playlist> read(std::string_view key) const override;
  void remove(std::string_view sourceId) const override;
  [[nodiscard]] const std::filesystem::path& directory() const noexcept { return directory_; }

 private:
  std::filesystem::path directory_;
  std::shared_ptr<const CacheSeal> seal_;
};

/// Keeps nothing.
class NoPlaylistSnapshotStore final : public PlaylistSnapshotStore {
 public:
  [[nodiscard]] std::optional<SnapshotTarget> targetFor(std::string_view) const override { return std::nullopt; }
  [[nodiscard]] std::optional<Playlist> read(std::string_view) const override { return std::nullopt; }
  void remove(std::string_view) const override {}
};

/// Reads through another store and hands each list it read to `hand`, on the
/// reading thread, before its caller has it (so work on the list can start
/// early). `hand` must be safe to call from any thread.
class HandingSnapshotStore final : public PlaylistSnapshotStore {
 public:
  HandingSnapshotStore(std::shared_ptr<const PlaylistSnapshotStore> inner, std::function<void(const Playlist&)> hand)
      : inner_(std::move(inner)), hand_(std::move(hand)) {}
  [[nodiscard]] std::optional<SnapshotTarget> targetFor(std::string_view key) const override {
    return inner_->targetFor(key);
  }
  [[nodiscard]] std::optional<Playlist> read(std::string_view key) const override {
    std::optional<Playlist> saved = inner_->read(key);
    if (saved) hand_(*saved);
    return saved;
  }
  void remove(std::string_view sourceId) const override { inner_->remove(sourceId); }

 private:
  std::shared_ptr<const PlaylistSnapshotStore> inner_;
  std::function<void(const Playlist&)> hand_;
};

/// The file store in the "playlists" folder below the application cache
/// folder, or the no-op store when that folder is unknown or there is no
/// seal (snapshots hold credentials and are never written in the clear).
[[nodiscard]] std::shared_ptr<PlaylistSnapshotStore> makePlaylistSnapshotStore(
    const std::optional<std::filesystem::path>& cacheDir, std::shared_ptr<const CacheSeal> seal);

/// The playlist with its entries in the panel's categories, its catalog
/// built, and (when a snapshot target is given) written as the snapshot there.
/// The write is skipped once cancel has fired, so a result nobody will show
/// never replaces a newer snapshot. Blocking, for a worker.
[[nodiscard]] Playlist recategorizeAndSave(const Playlist& playlist, const XtreamCategories& categories,
                                           const std::optional<SnapshotTarget>& snapshot,
                                           const CancelToken* cancel = nullptr);

/// The panel endpoint known from a source alone: a panel source's own, or
/// that of an M3U link that is a panel list link with credentials. Nothing
/// otherwise (also for an address that cannot be used). Never throws.
[[nodiscard]] std::optional<XtreamApi> xtreamApiFromSource(const PlaylistSource& source) noexcept;

/// The panel endpoint known after loading: a panel source's own; for an M3U
/// source, the one behind the first entry whose address is a panel stream
/// address. Walks the entries: call it on a worker for big lists.
[[nodiscard]] std::optional<XtreamApi> xtreamApiFor(const PlaylistSource& source, const Playlist& playlist) noexcept;

}  // namespace tavero
