// Network pictures for the views, against a loopback server: decoded at the
// width asked for, only http and https, failures (missing, garbage, too
// large, too slow) end as no picture, downloads in flight stay within their
// limit, and the cache keeps within its bytes.

#include "app/net_image_provider.h"
#include "app/net_image_decode.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "support/qt_wait.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using test::Route;
using test::ScriptedHttpServer;

std::string png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 40, 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

Route picture(const std::string& bytes) {
  Route route;
  route.headers = {{"Content-Type", "image/png"}};
  route.body = bytes;
  return route;
}

class NetImages : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  // Loads and waits for the answer (on this thread's event loop).
  QImage load(NetImageLoader& loader, const QString& url, int width) {
    bool done = false;
    QImage result;
    loader.load(QUrl(url), width, [&](QImage image) {
      result = std::move(image);
      done = true;
    });
    EXPECT_TRUE(test::waitFor([&] { return done; })) << url.toStdString();
    return result;
  }
  QString url(const char* path) const { return QString::fromStdString(server.url(path)); }

  ScriptedHttpServer server;
};

TEST_F(NetImages, PicturesAreDecodedAtTheWidthAskedAndFailuresGiveNone) {
  server.route("/big.png", picture(png(400, 200)));
  server.route("/small.png", picture(png(40, 20)));
  server.route("/garbage.png", picture("this is not a picture"));
  Route slow = picture(png(40, 20));
  slow.stallAfter = 10;
  server.route("/slow.png", slow);
  server.route("/huge.png", picture(std::string(300 * 1024, 'x')));
  NetImageLimits limits;
  limits.inactivityMs = 500;
  limits.totalMs = 2000;
  limits.maxBytes = 200 * 1024;
  NetImageLoader loader(limits);

  struct Row {
    QString url;
    int width;
    QSize expected;  // invalid: no picture
  };
  const std::vector<Row> rows{
      {url("/big.png"), 100, QSize(100, 50)},
      {url("/small.png"), 100, QSize(40, 20)},  // never enlarged
      {url("/missing.png"), 100, QSize()},
      {url("/garbage.png"), 100, QSize()},
      {url("/slow.png"), 100, QSize()},
      {url("/huge.png"), 100, QSize()},
      {QStringLiteral("file:///etc/hostname"), 100, QSize()},
      {QStringLiteral("qrc:/Tavero/main/Main.qml"), 100, QSize()},
      {QStringLiteral("data:image/png;base64,iVBORw0KGgo="), 100, QSize()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url.toStdString());
    const QImage image = load(loader, row.url, row.width);
    if (row.expected.isValid()) {
      EXPECT_EQ(image.size(), row.expected);
    } else {
      EXPECT_TRUE(image.isNull());
    }
  }
  // Refused schemes never reach the network.
  for (const auto& request : server.requests()) EXPECT_EQ(request.target.rfind("/", 0), 0u);

  // A second ask for the same picture and width comes from the cache.
  const std::size_t before = server.requestCount();
  EXPECT_EQ(load(loader, url("/big.png"), 100).size(), QSize(100, 50));
  EXPECT_EQ(server.requestCount(), before);
  EXPECT_GT(loader.cachedBytes(), 0);
  loader.purge();
  EXPECT_EQ(loader.cachedBytes(), 0);
}

// A picture server answers with a drawing that names a file of this
// computer as its content: whatever the address, nothing but the downloaded
// bytes makes the picture, so the file is never opened and never shown.
TEST_F(NetImages, APictureNeverShowsALocalFileItNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString local = dir.filePath(QStringLiteral("private.png"));
  QImage red(20, 20, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(local, "PNG"));
  const std::string path = local.toStdString();

  const auto drawing = [](const std::string& href) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='20' height='20'>"
           "<image x='0' y='0' width='20' height='20' xlink:href='" +
           href + "'/></svg>";
  };
  struct Row {
    const char* route;
    std::string body;
  };
  const std::vector<Row> rows{
      {"/path.svg", drawing(path)},
      {"/file-url.svg", drawing("file://" + path)},
  };
  NetImageLoader loader;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.route);
    Route route = picture(row.body);
    route.headers = {{"Content-Type", "image/svg+xml"}};
    server.route(row.route, route);
    const QImage image = load(loader, url(row.route), 20);
    EXPECT_TRUE(image.isNull() || image.pixelColor(10, 10) != QColor(Qt::red));
  }
}

// The window closes while a picture server says nothing: the loader goes at
// once, ending its downloads rather than waiting out their time-outs, and
// nobody hears of them after.
TEST_F(NetImages, ALoaderGoneWhileAServerIsSilentEndsItsDownloadsAtOnce) {
  Route silent = picture(png(40, 20));
  silent.stallAfter = 0;
  server.route("/silent.png", silent);
  NetImageLimits limits;
  limits.inactivityMs = 60'000;
  limits.totalMs = 120'000;
  auto loader = std::make_unique<NetImageLoader>(limits);
  int answers = 0;
  for (int i = 0; i < 3; ++i) loader->load(QUrl(url("/silent.png")), 40, [&](QImage) { ++answers; });
  ASSERT_TRUE(test::waitFor([&] { return server.requestCount() == 3; }));
  test::spin(200);
  EXPECT_EQ(answers, 0);

  const auto start = std::chrono::steady_clock::now();
  loader.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  test::spin(100);
  EXPECT_EQ(answers, 0);
}

TEST_F(NetImages, DownloadsInFlightAndTheCacheStayWithinTheirLimits) {
  Route slow = picture(png(64, 64));
  slow.headDelay = std::chrono::milliseconds(150);
  slow.prefix = true;
  server.route("/p/", slow);
  NetImageLimits limits;
  limits.maxInFlight = 2;
  limits.cacheBytes = 3 * 64 * 64 * 4;  // three decoded pictures
  NetImageLoader loader(limits);
  int done = 0;
  for (int i = 0; i < 8; ++i) {
    loader.load(QUrl(url(("/p/" + std::to_string(i) + ".png").c_str())), 64, [&](QImage image) {
      EXPECT_EQ(image.size(), QSize(64, 64));
      ++done;
    });
  }
  test::waitFor([&] { return done == 8; });
  EXPECT_EQ(done, 8);
  EXPECT_LE(loader.peakInFlight(), 2);
  EXPECT_GE(loader.peakInFlight(), 1);
  EXPECT_LE(loader.cachedBytes(), limits.cacheBytes);
}

// The engine asks for pictures on its own reader thread and deletes the
// responses there, even one whose picture is still on its way: a response
// finishes on that thread (after the engine connected to it, whatever the
// loader's thread does meanwhile), and one deleted first gets nothing.
TEST_F(NetImages, ResponsesFinishOnTheReadersThreadAndDeletedOnesGetNothing) {
  server.route("/quick.png", picture(png(40, 20)));
  Route slow = picture(png(40, 20));
  slow.headDelay = std::chrono::milliseconds(300);
  server.route("/slow.png", slow);
  NetImageLoader loader;
  NetImageProvider provider(&loader);
  QThread reader;
  reader.start();
  QObject onReader;
  onReader.moveToThread(&reader);
  const auto onReaderThread = [&](const std::function<void()>& work) {
    QMetaObject::invokeMethod(&onReader, work, Qt::BlockingQueuedConnection);
  };
  const auto ask = [&](const char* path) {
    QQuickImageResponse* response = nullptr;
    onReaderThread([&] {
      response = provider.requestImageResponse(QStringLiteral("40/") + QString::fromUtf8(QUrl::toPercentEncoding(url(path))),
                                               QSize());
    });
    return response;
  };

  std::atomic<QThread*> finishedOn{nullptr};
  std::atomic<int> finished{0};
  QQuickImageResponse* quick = ask("/quick.png");
  ASSERT_NE(quick, nullptr);
  QObject::connect(
      quick, &QQuickImageResponse::finished, quick,
      [&] {
        finishedOn = QThread::currentThread();
        ++finished;
      },
      Qt::DirectConnection);
  ASSERT_TRUE(test::waitFor([&] { return finished.load() == 1; }));
  EXPECT_EQ(finishedOn.load(), &reader);
  QSize size;
  onReaderThread([&] {
    EXPECT_TRUE(quick->errorString().isEmpty());
    std::unique_ptr<QQuickTextureFactory> factory(quick->textureFactory());
    ASSERT_NE(factory, nullptr);
    size = factory->textureSize();
    delete quick;
  });
  EXPECT_EQ(size, QSize(40, 20));
  const qint64 cachedBefore = loader.cachedBytes();

  // Deleted while the server still thinks: the picture arrives, lands in the
  // cache, and goes nowhere else.
  QQuickImageResponse* dropped = ask("/slow.png");
  ASSERT_NE(dropped, nullptr);
  onReaderThread([&] { delete dropped; });
  ASSERT_TRUE(test::waitFor([&] { return loader.cachedBytes() > cachedBefore; }));
  // The reader's events run once more, with nothing left for them.
  onReaderThread([] { QCoreApplication::processEvents(); });
  EXPECT_EQ(finished.load(), 1);
  reader.quit();
  reader.wait();
}

// Posters: a wide picture covering a tall box loses its sides evenly (no
// distortion), the corners outside the radius are transparent, and sizes
// that make no sense leave the picture as it was.
TEST(PosterShape, CoversTheBoxAndRoundsTheCorners) {
  // 300 x 100: red, green, blue thirds.
  QImage wide(300, 100, QImage::Format_RGB32);
  for (int x = 0; x < 300; ++x) {
    const QColor colour = x < 100 ? Qt::red : x < 200 ? Qt::green : Qt::blue;
    for (int y = 0; y < 100; ++y) wide.setPixelColor(x, y, colour);
  }
  const QImage poster = shapePoster(wide, 88, 124, 16);
  ASSERT_EQ(poster.size(), QSize(88, 124));
  // Scaled to 124 high (372 wide), 142 px cropped from each side: only the
  // green middle third remains, undistorted.
  EXPECT_EQ(poster.pixelColor(44, 62), QColor(Qt::green));
  EXPECT_EQ(poster.pixelColor(10, 62).green(), 255);
  EXPECT_EQ(poster.pixelColor(77, 62).green(), 255);
  EXPECT_EQ(poster.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(poster.pixelColor(87, 123).alpha(), 0);
  EXPECT_EQ(poster.pixelColor(20, 0).alpha(), 255);

  EXPECT_TRUE(shapePoster(QImage(), 88, 124, 16).isNull());
  EXPECT_EQ(shapePoster(wide, 0, 124, 16).size(), wide.size());
  EXPECT_EQ(shapePoster(wide, 88, -1, 16).size(), wide.size());
  EXPECT_EQ(shapePoster(wide, 100000, 100000, 16).size(), QSize(1024, 1024));
  // A one-pixel-wide picture in a wide box: cropped first, so no huge
  // intermediate image.
  const QImage sliver(1, 5000, QImage::Format_RGB32);
  EXPECT_EQ(shapePoster(sliver, 1000, 100, 8).size(), QSize(1000, 100));
}

}  // namespace
}  // namespace tavero
