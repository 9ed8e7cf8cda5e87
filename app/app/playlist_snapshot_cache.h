#pragma once
// Where the playlist snapshots of the sources live, read and removed off the
// GUI thread. The file cache keeps them in a folder of the application cache
// (see models/playlist_snapshot.h for the files); the no-op cache, used when
// there is no usable cache folder, keeps nothing.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/playlist.h"

namespace tavero {

/// A playlist read back from its snapshot, with its catalog.
struct PlaylistSnapshot {
  Playlist playlist;
};

class PlaylistSnapshotCache {
 public:
  using ReadHandler = std::function<void(std::optional<PlaylistSnapshot>)>;
  using DoneHandler = std::function<void()>;

  virtual ~PlaylistSnapshotCache() = default;

  /// Where the snapshot of a key (playlistCacheKey) lives; nothing when
  /// snapshots are not kept.
  [[nodiscard]] virtual std::optional<std::filesystem::path> pathFor(std::string_view key) const = 0;

  /// Reads the snapshot of a key on a worker; onDone runs on the thread of
  /// `context` (unless it is gone by then) with the snapshot, or nothing when
  /// there is none or it cannot be read. Never fails.
  virtual void read(std::string_view key, QObject* context, ReadHandler onDone) = 0;

  /// Deletes every snapshot file of a source on a worker; onDone, when given,
  /// runs on the thread of `context` afterwards. Never fails.
  virtual void remove(std::string_view sourceId, QObject* context, DoneHandler onDone = {}) = 0;
};

class FilePlaylistSnapshotCache final : public PlaylistSnapshotCache {
 public:
  /// The folder need not exist yet; the first write creates it (0700).
  explicit FilePlaylistSnapshotCache(std::filesystem::path directory);

  const std::filesystem::path& directory() const noexcept { return directory_; }

  [[nodiscard]] std::optional<std::filesystem::path> pathFor(std::string_view key) const override;
  void read(std::string_view key, QObject* context, ReadHandler onDone) override;
  void remove(std::string_view sourceId, QObject* context, DoneHandler onDone = {}) override;

 private:
  std::filesystem::path directory_;
};

class NoPlaylistSnapshotCache final : public PlaylistSnapshotCache {
 public:
  [[nodiscard]] std::optional<std::filesystem::path> pathFor(std::string_view key) const override;
  /// Answers nothing, on the context's thread.
  void read(std::string_view key, QObject* context, ReadHandler onDone) override;
  void remove(std::string_view sourceId, QObject* context, DoneHandler onDone = {}) override;
};

/// The file cache in the "playlists" folder of the application cache folder,
/// or the no-op cache when there is no cache folder.
[[nodiscard]] std::unique_ptr<PlaylistSnapshotCache> makePlaylistSnapshotCache(
    const std::optional<std::filesystem::path>& applicationCacheDir);

}  // namespace tavero
