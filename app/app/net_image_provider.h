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
// bounded by bytes. Failures are silent: a URL from a playlist may carry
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
  /// Empties the cache (memory pressure).
  void purge();

  /// Whether a URL may be fetched: http or https with a host.
  static bool acceptable(const QUrl& url);

 private:
  QImage cached(const QString& key);
  void remember(const QString& key, const QImage& image);

  NetImageLimits limits_;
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

  /// Adds the provider as "net" to the engine once (the engine owns it).
  static void installOn(QQmlEngine* engine);

 private:
  NetImageLoader* loader_;
};

}  // namespace tavero
