#pragma once
// The playlist loader of the application: runs a source's load (login check,
// download, parse, catalog, snapshot write; see SyncPlaylistLoader) on a
// worker thread and hands its progress and its outcome to the GUI thread.
//
//   auto handle = loader.load(source, this, onProgress, snapshotPath, categories,
//       [this](Playlist p) { ... }, [this](std::exception_ptr e) { ... });
//   ...
//   handle->cancel();  // a newer load replaces this one: it delivers nothing more
//
// Every failure reaches onFailure: a PlaylistLoadException for the five
// kinds, anything else (an address that cannot be used, out of memory) as it
// was thrown. A load that is cancelled, or whose context object is gone,
// delivers nothing and writes no snapshot.

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "models/playlist.h"
#include "net/http_client.h"
#include "sources/playlist_load.h"
#include "sources/playlist_loader.h"
#include "sources/playlist_source.h"

namespace tavero {

/// One load in flight.
class PlaylistLoadHandle {
 public:
  /// Stops the load: the download or the parse ends at the next chance, no
  /// snapshot is written afterwards, and no handler runs once cancel() has
  /// returned. Call it on the thread of the load's context object.
  void cancel();
  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  const CancelToken& token() const noexcept { return token_; }

 private:
  std::atomic<bool> cancelled_{false};
  CancelToken token_;
};

class PlaylistLoader {
 public:
  using ProgressHandler = std::function<void(const PlaylistLoadProgress&)>;
  using ResultHandler = std::function<void(Playlist)>;
  using FailureHandler = std::function<void(std::exception_ptr)>;

  virtual ~PlaylistLoader() = default;

  /// Starts loading the source's playlist. The handlers run on the thread of
  /// `context`, never after the handle was cancelled or the context
  /// destroyed. onProgress gets each report (throttled while downloading);
  /// then exactly one of onResult (the playlist, its catalog built, at least
  /// one entry) and onFailure runs. snapshotPath: where the snapshot of the
  /// result is written; nothing writes none. categories: the panel's
  /// categories as a refiner maker, or empty.
  virtual std::shared_ptr<PlaylistLoadHandle> load(std::shared_ptr<const PlaylistSource> source, QObject* context,
                                                   ProgressHandler onProgress,
                                                   std::optional<std::filesystem::path> snapshotPath,
                                                   RefinerFactory categories, ResultHandler onResult,
                                                   FailureHandler onFailure) = 0;
};

/// Loads over HTTP with its own client and its own worker threads, so slow
/// downloads never hold up other background work.
class HttpPlaylistLoader final : public PlaylistLoader {
 public:
  /// The default options wait 45 s for a response head and between pieces of
  /// a body, and 15 s for the panel login check.
  explicit HttpPlaylistLoader(HttpClient client = {}, PlaylistLoaderOptions options = {});
  /// Cancels every load in flight and waits for its worker to stop.
  ~HttpPlaylistLoader() override;
  HttpPlaylistLoader(const HttpPlaylistLoader&) = delete;
  HttpPlaylistLoader& operator=(const HttpPlaylistLoader&) = delete;

  std::shared_ptr<PlaylistLoadHandle> load(std::shared_ptr<const PlaylistSource> source, QObject* context,
                                           ProgressHandler onProgress,
                                           std::optional<std::filesystem::path> snapshotPath,
                                           RefinerFactory categories, ResultHandler onResult,
                                           FailureHandler onFailure) override;

  const PlaylistLoaderOptions& options() const noexcept { return loader_.options(); }

 private:
  SyncPlaylistLoader loader_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<PlaylistLoadHandle>> handles_;
  QThreadPool pool_;
};

}  // namespace tavero
