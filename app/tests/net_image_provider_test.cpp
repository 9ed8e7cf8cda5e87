// Network pictures for the views, against a loopback server: decoded at the
// width asked for, only http and https, failures (missing, garbage, too
// large, too slow) end as no picture, downloads in flight stay within their
// limit, and the cache keeps within its bytes.

#include "app/net_image_provider.h"

#include <gtest/gtest.h>

#include <QBuffer>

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

}  // namespace
}  // namespace tavero
