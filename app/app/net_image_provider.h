#pragma once
// Pictures from the network for the views (channel logos, posters,
// programme pictures): "image://net/<decode width>/<percent-encoded URL>".
//
// Only http and https addresses are fetched; anything else (file:, qrc:,
// data:) ends as a failed image, which the views show as their placeholder.
// Each download has a 10 s connect and inactivity limit, a 20 s total limit
// and an 8 MiB size limit; at most 6 run at once, the rest wait in line. Pictures
// are decoded off the GUI thread at the width the view asks for (never
// larger than the picture), and the decoded pictures are kept in a cache
// bounded by bytes and by count. Failures are silent: a URL from a playlist may carry
// credentials, so nothing is logged.

#include <QImage>
#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <mutex>
#include "net/http_client.h"
#include "util/cancel_token.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

class QQmlEngine;

namespace tavero {

/// The limits of the picture pipeline.
struct NetImageLimits {
  int inactivityMs = 10'000;
  int totalMs = 20'000;
  qint64 maxBytes = 8 * 1024 * 1024;
  int maxInFlight = 6;
  /// Bytes of decoded pictures kept.
  qint64 cacheBytes = 96LL * 1024 * 1024;
  /// Decoded pictures kept.
  int cacheImages = 1000;
  /// Widest decode asked for; wider requests are cut to this.
  int maxWidth = 1024;
};

/// Queue, downloads and cache. Downloads and decoding run on the loader's
/// own pool (its thread count is the in-flight limit); results come back on
/// the loader's thread.
class NetImageLoader : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(QImage)>;
  explicit NetImageLoader(NetImageLimits limits = {}, QObject* parent = nullptr);
  ~NetImageLoader() override;

  /// done receives a null image for a refused URL, a failed or cancelled
  /// download or an undecodable body. width <= 0 keeps the picture's own
  /// width. cancel (may be null) stops a download that nobody waits for.
  void load(const QUrl& url, int width, Done done, std::shared_ptr<CancelToken> cancel = nullptr);

  /// The most downloads that ever ran at once (tests).
  int peakInFlight() const { return peakInFlight_.load(); }
  qint64 cachedBytes() const;
  int cachedImages() const;
  /// Empties the cache (memory pressure).
  void purge();
  /// Bounds the cache anew; the oldest pictures go at once when it holds
  /// more.
  void setCacheLimits(qint64 bytes, int images);
  qint64 cacheBytesLimit() const;
  int cacheImagesLimit() const;

  /// Whether a URL may be fetched: http or https with a host.
  static bool acceptable(const QUrl& url);

 private:
  QImage cached(const QString& key);
  void remember(const QString& key, const QImage& image);
  // Drops the oldest pictures until the cache is within its limits; the
  // caller holds mutex_.
  void trimLocked();

  NetImageLimits limits_;
  // Fires as the loader goes: downloads still waiting on a server end at
  // once, so the wait for the pool does not last until their time-outs.
  CancelToken stop_;
  QThreadPool pool_;
  std::atomic<int> inFlight_{0};
  std::atomic<int> peakInFlight_{0};
  mutable std::mutex mutex_;
  // A byte-bounded LRU: most recent at the back.
  std::deque<std::pair<QString, QImage>> cache_;
  qint64 cachedBytes_ = 0;
};

class NetImageProvider : public QQuickAsyncImageProvider {
 public:
  explicit NetImageProvider(NetImageLoader* loader);
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

  /// Adds the provider as "net" to the engine once (the engine owns it and
  /// its loader). The loader is one of the application's: it keeps the
  /// application's cache limits and empties with purgeApplicationImageCaches.
  /// Gives the engine's loader (null without an engine, or when the engine
  /// has another "net" provider).
  static NetImageLoader* installOn(QQmlEngine* engine);

 private:
  NetImageLoader* loader_;
};

/// The cache bounds of the application's picture loaders.
struct ImageCacheLimits {
  qint64 bytes = NetImageLimits{}.cacheBytes;
  int images = NetImageLimits{}.cacheImages;
  bool operator==(const ImageCacheLimits&) const = default;
};

/// Bounds the cache of every application loader (NetImageProvider::installOn),
/// those that exist and those made later. Start-up calls it before the views
/// load (lite mode: 24 MiB and 120 pictures).
void limitApplicationImageCache(ImageCacheLimits limits);
[[nodiscard]] ImageCacheLimits applicationImageCacheLimits();
/// Empties the cache of every application loader (memory pressure). Call it
/// on the GUI thread.
void purgeApplicationImageCaches();

}  // namespace tavero
