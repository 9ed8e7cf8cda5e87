/*
 * Runs each load on a private pool of worker threads and posts progress back to the context
 * object's thread. A shared handle ties the parts together: the worker passes its token to the
 * blocking load, and every handler checks its cancelled flag before it delivers. The loader itself
 * keeps only weak references, which its destructor uses to cancel what still runs.
 */
#include "app/playlist_loader.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

#include "app/background.h"

namespace tavero {

void PlaylistLoadHandle::cancel() {
  // The flag silences handlers that are already queued, the token stops the blocking load. One
  // alone is not enough: a load may finish before it notices the token.
  cancelled_.store(true, std::memory_order_release);
  token_.cancel();
}

HttpPlaylistLoader::HttpPlaylistLoader(HttpClient client, PlaylistLoaderOptions options)
    : loader_(std::move(client), options) {
  // A few loads may overlap after quick changes of source; a cancelled one
  // gives its thread back within moments.
  pool_.setMaxThreadCount(4);
}

HttpPlaylistLoader::~HttpPlaylistLoader() {
  {
    std::lock_guard lock(mutex_);
    for (const auto& weak : handles_) {
      if (const auto handle = weak.lock()) handle->cancel();
    }
  }
  // The workers reach loader_ through this, so the members must stay alive until the pool is idle.
  pool_.waitForDone();
}

std::shared_ptr<PlaylistLoadHandle> HttpPlaylistLoader::load(std::shared_ptr<const PlaylistSource> source,
                                                             QObject* context, ProgressHandler onProgress,
                                                             std::optional<std::filesystem::path> snapshotPath,
                                                             RefinerFactory categories, ResultHandler onResult,
                                                             FailureHandler onFailure) {
  auto handle = std::make_shared<PlaylistLoadHandle>();
  {
    std::lock_guard lock(mutex_);
    // Drops the handles nobody holds any more, so the list does not grow with every load.
    handles_.erase(std::remove_if(handles_.begin(), handles_.end(), [](const auto& weak) { return weak.expired(); }),
                   handles_.end());
    handles_.push_back(handle);
  }

  // The handler itself stays on the context's thread; the worker only posts.
  const auto progressHandler = std::make_shared<const ProgressHandler>(std::move(onProgress));
  QPointer<QObject> guard(context);
  PlaylistProgressCallback report = [guard, handle, progressHandler](const PlaylistLoadProgress& progress) {
    // Checked here to spare a useless post, and again in the posted call, since a cancel may come
    // between the two.
    if (!*progressHandler || handle->cancelled()) return;
    QObject* target = guard.data();
    if (target == nullptr) return;
    QMetaObject::invokeMethod(
        target,
        [handle, progressHandler, progress] {
          if (!handle->cancelled()) (*progressHandler)(progress);
        },
        Qt::QueuedConnection);
  };

  runInBackground(
      context,
      [this, source = std::move(source), report = std::move(report), snapshotPath = std::move(snapshotPath),
       categories = std::move(categories), handle] {
        return loader_.load(*source, report, snapshotPath, categories, &handle->token());
      },
      [handle, onResult = std::move(onResult)](Playlist playlist) {
        if (!handle->cancelled()) onResult(std::move(playlist));
      },
      [handle, onFailure = std::move(onFailure)](std::exception_ptr error) {
        if (!handle->cancelled()) onFailure(error);
      },
      &pool_);
  return handle;
}

}  // namespace tavero
