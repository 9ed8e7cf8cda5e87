/*
 * Turns the "net" image ids of the views into downloaded, decoded pictures. A request is parsed on
 * the engine's reader thread and queued to the loader's thread, where load answers from the cache
 * or sends the download and decoding to the pool. The result returns to the loader's thread,
 * enters the cache, and is posted to the response on the reader's thread. The application's
 * loaders also stand in a registry, through which cache limits and purges reach them. Its mutex is
 * taken before a loader's own mutex_; taking the two the other way round could deadlock.
 */
#include "app/net_image_provider.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <algorithm>
#include <mutex>
#include <set>

#include "app/net_image_decode.h"
#include "glue/background.h"

namespace tavero {

namespace {

// The application's loaders (one per QML engine) and the limits they keep.
struct ApplicationLoaders {
  std::mutex mutex;
  std::set<NetImageLoader*> loaders;
  ImageCacheLimits limits;
};

// A function-local static is built at the first call, and C++ makes that safe when several threads
// call at once.
ApplicationLoaders& applicationLoaders() {
  static ApplicationLoaders registry;
  return registry;
}

}  // namespace

NetImageLoader::NetImageLoader(NetImageLimits limits, QObject* parent) : QObject(parent), limits_(limits) {
  pool_.setMaxThreadCount(std::max(1, limits_.maxInFlight));
}

// The order matters. Leaving the registry first keeps a purge or a new limit from reaching a
// loader that is going; for a loader that was not registered the erase does nothing. Then running
// downloads are told to stop, queued ones are dropped, and the wait lets the workers leave, since
// they use stop_ and the counters of this object.
NetImageLoader::~NetImageLoader() {
  {
    ApplicationLoaders& registry = applicationLoaders();
    std::lock_guard lock(registry.mutex);
    registry.loaders.erase(this);
  }
  stop_.cancel();
  pool_.clear();
  pool_.waitForDone();
}

// An address without a host, such as a file path, is refused before its scheme is looked at.
bool NetImageLoader::acceptable(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

qint64 NetImageLoader::cachedBytes() const {
  std::lock_guard lock(mutex_);
  return cachedBytes_;
}

int NetImageLoader::cachedImages() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(cache_.size());
}

void NetImageLoader::purge() {
  std::lock_guard lock(mutex_);
  cache_.clear();
  cachedBytes_ = 0;
}

// Negative limits become 0, and a limit of 0 turns the cache off. The count must not stay
// negative: trimLocked casts it to size_t, where -1 would become a huge limit.
void NetImageLoader::setCacheLimits(qint64 bytes, int images) {
  std::lock_guard lock(mutex_);
  limits_.cacheBytes = std::max<qint64>(0, bytes);
  limits_.cacheImages = std::max(0, images);
  trimLocked();
}

qint64 NetImageLoader::cacheBytesLimit() const {
  std::lock_guard lock(mutex_);
  return limits_.cacheBytes;
}

int NetImageLoader::cacheImagesLimit() const {
  std::lock_guard lock(mutex_);
  return limits_.cacheImages;
}

// Takes from the front, the least recently used end. With a limit of 100 bytes and three pictures
// of 40, the sum of 120 drops one picture and stops at 80.
void NetImageLoader::trimLocked() {
  while (!cache_.empty() &&
         (cachedBytes_ > limits_.cacheBytes || cache_.size() > static_cast<std::size_t>(limits_.cacheImages))) {
    cachedBytes_ -= cache_.front().second.sizeInBytes();
    cache_.pop_front();
  }
}

// A linear search; a hit moves to the back, so that trimming reaches it last. The returned QImage
// shares its pixels with the entry. A null image means a miss, which is unambiguous because load
// stores no null pictures.
QImage NetImageLoader::cached(const QString& key) {
  std::lock_guard lock(mutex_);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == key) {
      auto entry = std::move(*it);
      cache_.erase(it);
      cache_.push_back(std::move(entry));
      return cache_.back().second;
    }
  }
  return {};
}

void NetImageLoader::remember(const QString& key, const QImage& image) {
  const qint64 bytes = image.sizeInBytes();
  std::lock_guard lock(mutex_);
  // A picture larger than the whole cache is left out: trimming starts at the front, so storing it
  // would push out every other picture before it went itself.
  if (bytes > limits_.cacheBytes || limits_.cacheImages <= 0) return;
  cache_.emplace_back(key, image);
  cachedBytes_ += bytes;
  trimLocked();
}

// For a refused address or a cached picture done runs before load returns, otherwise later on the
// loader's thread. The key holds the width as asked, so one address at widths 200 and 400 makes
// two entries.
void NetImageLoader::load(const QUrl& url, int width, Done done, std::shared_ptr<CancelToken> cancel) {
  if (!acceptable(url)) {
    done(QImage());
    return;
  }
  const QString key = QString::number(width) + QLatin1Char('|') + url.toString(QUrl::FullyEncoded);
  if (QImage hit = cached(key); !hit.isNull()) {
    done(std::move(hit));
    return;
  }
  if (!cancel) cancel = std::make_shared<CancelToken>();
  HttpRequest request;
  request.url = url.toString(QUrl::FullyEncoded).toStdString();
  request.connectTimeout = std::chrono::milliseconds(limits_.inactivityMs);
  request.idleTimeout = std::chrono::milliseconds(limits_.inactivityMs);
  request.totalTimeout = std::chrono::milliseconds(limits_.totalMs);
  request.maxBodyBytes = static_cast<std::size_t>(limits_.maxBytes);
  request.maxRedirects = 3;
  const int maxWidth = limits_.maxWidth;
  runInBackground(
      this,
      [this, request, cancel, width, maxWidth]() -> QImage {
        // Cancelled while waiting in line: it ends before it is counted or sends anything.
        if (cancel->cancelled()) return {};
        const int running = ++inFlight_;
        int peak = peakInFlight_.load();
        // A failed exchange reloads peak. If this thread has 4 against a peak of 3 and another
        // stores 5 first, the loop sees 5 and stops, so the peak does not go down.
        while (running > peak && !peakInFlight_.compare_exchange_weak(peak, running)) {}
        // Lowers the count on each way out, an exception from the download or the decoder
        // included.
        struct Leave {
          std::atomic<int>& n;
          ~Leave() { --n; }
        } leave{inFlight_};
        // send watches a single token, so the loader's shutdown is passed on to the request's own.
        const CancelHook forward(&stop_, [token = cancel.get()] { token->cancel(); });
        const HttpResponse response = HttpClient().send(request, cancel.get());
        if (response.status < 200 || response.status >= 300) return {};
        return decodeNetImage(response.body, width, maxWidth);
      },
      [this, key, done](QImage image) {
        // Failures are not remembered; the next request for the same key tries the network again.
        if (!image.isNull()) remember(key, image);
        done(std::move(image));
      },
      // Silent: the address may carry credentials, and a missing logo is
      // an ordinary thing.
      [done](std::exception_ptr) { done(QImage()); }, &pool_);
}

namespace {

class NetImageResponse;

// How a load reaches its response. The response lives on the engine's
// reader thread and is deleted there, which need not wait for the picture,
// so the load never keeps the response itself: the response leaves the link
// when it is deleted, and a delivery holds the link while it hands the
// picture on.
struct ResponseLink {
  std::mutex mutex;
  NetImageResponse* response = nullptr;
};

class NetImageResponse : public QQuickImageResponse {
 public:
  NetImageResponse() : cancel_(std::make_shared<CancelToken>()), link_(std::make_shared<ResponseLink>()) {
    link_->response = this;
  }
  // Waits for a deliverTo that is under way; later ones find null. The link itself lives on in the
  // load's callbacks.
  ~NetImageResponse() override {
    std::lock_guard lock(link_->mutex);
    link_->response = nullptr;
  }
  QQuickTextureFactory* textureFactory() const override {
    std::lock_guard lock(mutex_);
    return QQuickTextureFactory::textureFactoryForImage(image_);
  }
  // A non-empty text is how the engine learns that the load failed.
  QString errorString() const override {
    std::lock_guard lock(mutex_);
    return image_.isNull() ? QStringLiteral("no picture") : QString();
  }
  // Asks the download to stop and no more. finished still comes from deliver, once the cancelled
  // load hands over its null picture.
  void cancel() override { cancel_->cancel(); }
  void deliver(QImage image) {
    {
      std::lock_guard lock(mutex_);
      image_ = std::move(image);
    }
    // Emitted after mutex_ is released: a directly connected slot may call textureFactory or
    // errorString, which lock it again.
    Q_EMIT finished();
  }
  std::shared_ptr<CancelToken> token() const { return cancel_; }
  std::shared_ptr<ResponseLink> link() const { return link_; }

 private:
  mutable std::mutex mutex_;
  QImage image_;
  std::shared_ptr<CancelToken> cancel_;
  std::shared_ptr<ResponseLink> link_;
};

// Hands the picture to the response on the response's own thread, where the
// engine has connected to it by then; a response deleted before the call
// runs drops it.
void deliverTo(ResponseLink& link, QImage image) {
  // Held until the call is posted, so the response cannot be deleted between the null test and its
  // use.
  std::lock_guard lock(link.mutex);
  NetImageResponse* response = link.response;
  if (response == nullptr) return;
  QMetaObject::invokeMethod(
      response, [response, image = std::move(image)]() mutable { response->deliver(std::move(image)); },
      Qt::QueuedConnection);
}

}  // namespace

NetImageProvider::NetImageProvider(NetImageLoader* loader) : loader_(loader) {}

QQuickImageResponse* NetImageProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
  auto* response = new NetImageResponse();
  const qsizetype slash = id.indexOf(QLatin1Char('/'));
  // "<width>/<url>", or "<width>x<height>r<radius>/<url>" for a poster: the
  // picture is then cropped to cover that size and its corners rounded.
  const QString size = slash > 0 ? id.left(slash) : QString();
  int posterHeight = 0;
  int posterRadius = 0;
  bool ok = false;
  // "200x300r12" gives width 200, height 300 and radius 12; "200" alone leaves the height 0 and
  // the picture unshaped. Without a readable width the view's requested size decides, and a width
  // of 0 or less there means the loader's maximum.
  int width = size.section(QLatin1Char('x'), 0, 0).toInt(&ok);
  if (!ok) width = requestedSize.width();
  if (size.contains(QLatin1Char('x'))) {
    const QString rest = size.section(QLatin1Char('x'), 1);
    posterHeight = rest.section(QLatin1Char('r'), 0, 0).toInt();
    posterRadius = rest.section(QLatin1Char('r'), 1).toInt();
  }
  // Split at the first slash, so slashes in the address do no harm; without one the whole id is
  // the address. What strict parsing rejects becomes an invalid URL, which load refuses.
  const QUrl url(QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8()), QUrl::StrictMode);
  // The request arrives on the image reader's thread: the load starts on the
  // loader's thread, and the picture comes back to the reader's thread.
  QPointer<NetImageLoader> loader(loader_);
  // Taken now, because the engine may delete the response before the queued call runs.
  auto token = response->token();
  auto link = response->link();
  QMetaObject::invokeMethod(
      loader_,
      [loader, link, url, width, posterHeight, posterRadius, token] {
        if (!loader) {
          deliverTo(*link, QImage());
          return;
        }
        loader->load(
            url, width,
            [link, width, posterHeight, posterRadius](QImage image) {
              // Shaping comes after the cache, which holds the plain picture: posters of 200x300
              // and 200x100 from one address share an entry. A null picture passes through
              // unchanged.
              deliverTo(*link, posterHeight > 0 ? shapePoster(image, width, posterHeight, posterRadius)
                                                : std::move(image));
            },
            token);
      },
      Qt::QueuedConnection);
  return response;
}

NetImageLoader* NetImageProvider::installOn(QQmlEngine* engine) {
  if (engine == nullptr) return nullptr;
  if (auto* existing = dynamic_cast<NetImageProvider*>(engine->imageProvider(QStringLiteral("net")))) {
    return existing->loader_;
  }
  if (engine->imageProvider(QStringLiteral("net")) != nullptr) return nullptr;
  ApplicationLoaders& registry = applicationLoaders();
  NetImageLimits limits;
  NetImageLoader* loader = nullptr;
  {
    // Reading the limits and registering form one step. A concurrent limitApplicationImageCache
    // comes either before it, and its limits are read here, or after it, and finds the loader in
    // the set.
    std::lock_guard lock(registry.mutex);
    limits.cacheBytes = registry.limits.bytes;
    limits.cacheImages = registry.limits.images;
    loader = new NetImageLoader(limits, engine);
    registry.loaders.insert(loader);
  }
  engine->addImageProvider(QStringLiteral("net"), new NetImageProvider(loader));
  return loader;
}

// Storing the limits serves the loaders made later, the loop those that exist.
void limitApplicationImageCache(ImageCacheLimits limits) {
  ApplicationLoaders& registry = applicationLoaders();
  std::lock_guard lock(registry.mutex);
  registry.limits = limits;
  for (NetImageLoader* loader : registry.loaders) loader->setCacheLimits(limits.bytes, limits.images);
}

ImageCacheLimits applicationImageCacheLimits() {
  ApplicationLoaders& registry = applicationLoaders();
  std::lock_guard lock(registry.mutex);
  return registry.limits;
}

// The registry's lock keeps each loader alive during the loop, as its destructor needs the same
// lock to leave. Pixels still shared with a picture in use stay in memory until that use ends, and
// downloads under way fill the cache again.
void purgeApplicationImageCaches() {
  ApplicationLoaders& registry = applicationLoaders();
  std::lock_guard lock(registry.mutex);
  for (NetImageLoader* loader : registry.loaders) loader->purge();
}

}  // namespace tavero
