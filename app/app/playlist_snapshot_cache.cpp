/*
 * Maps a key to a snapshot file in one folder and does the reading and deleting in the background,
 * with the answer handed to a callback. Failures never reach the caller: a failed read counts as
 * no snapshot, a failed removal as done. The no-op variant answers through the event loop, so
 * callers can treat both alike.
 */
#include "app/playlist_snapshot_cache.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

#include "app/background.h"
#include "models/playlist_snapshot.h"
#include "store/app_directories.h"

namespace tavero {

FilePlaylistSnapshotCache::FilePlaylistSnapshotCache(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

std::optional<std::filesystem::path> FilePlaylistSnapshotCache::pathFor(std::string_view key) const {
  return directory_ / playlistSnapshotFileName(key);
}

void FilePlaylistSnapshotCache::read(std::string_view key, QObject* context, ReadHandler onDone) {
  // The path is built before the work starts, because the key is only a view and may be gone when
  // the worker runs.
  runInBackground(
      context,
      [path = directory_ / playlistSnapshotFileName(key)]() -> std::optional<PlaylistSnapshot> {
        std::optional<Playlist> playlist = readPlaylistSnapshotSync(path);
        if (!playlist) return std::nullopt;
        return PlaylistSnapshot{std::move(*playlist)};
      },
      [onDone](std::optional<PlaylistSnapshot> snapshot) { onDone(std::move(snapshot)); },
      // Only allocation failures get here: they read as no snapshot.
      [onDone](std::exception_ptr) { onDone(std::nullopt); });
}

void FilePlaylistSnapshotCache::remove(std::string_view sourceId, QObject* context, DoneHandler onDone) {
  // The id is copied into a string for the same reason, and the directory so that the work does
  // not depend on this object's lifetime.
  runInBackground(
      context, [directory = directory_, id = std::string(sourceId)] { removePlaylistSnapshotsSync(directory, id); },
      [onDone] {
        if (onDone) onDone();
      },
      [onDone](std::exception_ptr) {
        if (onDone) onDone();
      });
}

std::optional<std::filesystem::path> NoPlaylistSnapshotCache::pathFor(std::string_view) const { return std::nullopt; }

void NoPlaylistSnapshotCache::read(std::string_view, QObject* context, ReadHandler onDone) {
  // Queued even though the answer is known, so onDone never runs inside read() itself.
  QMetaObject::invokeMethod(
      context, [onDone = std::move(onDone)] { onDone(std::nullopt); }, Qt::QueuedConnection);
}

void NoPlaylistSnapshotCache::remove(std::string_view, QObject* context, DoneHandler onDone) {
  if (!onDone) return;
  QMetaObject::invokeMethod(context, std::move(onDone), Qt::QueuedConnection);
}

std::unique_ptr<PlaylistSnapshotCache> makePlaylistSnapshotCache(
    const std::optional<std::filesystem::path>& applicationCacheDir) {
  // An empty path counts as no cache folder, just like a missing one.
  if (!applicationCacheDir || applicationCacheDir->empty()) return std::make_unique<NoPlaylistSnapshotCache>();
  return std::make_unique<FilePlaylistSnapshotCache>(playlistSnapshotsDir(*applicationCacheDir));
}

}  // namespace tavero
