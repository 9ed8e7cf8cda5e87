#include <gtest/gtest.h>

#include <QStringList>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "app/media_info_controller_object.h"
#include "sources/media_info_cache.h"
#include "sources/media_info_loader.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace tavero {
namespace {

using test::waitFor;

using namespace std::chrono_literals;

class MediaInfoControllerObjectTest : public ::testing::Test {
 protected:
};

// Remembers the thread every request ran on.
class ThreadRecordingLoader : public MediaInfoLoader {
 public:
  MediaInfoMap series(const XtreamApi&, const CancelToken*) const override { return {}; }
  std::optional<MediaInfo> movie(const XtreamApi&, std::string_view, const CancelToken*) const override {
    thread = QThread::currentThread();
    MediaInfo info;
    info.plot = "Plot";
    info.genres = {"Drama", "Crime"};
    info.rating = 7.5;
    info.runtime = std::chrono::seconds(6300);
    return info;
  }
  mutable std::atomic<QThread*> thread{nullptr};
};

TEST_F(MediaInfoControllerObjectTest, FilmDetailsLoadOffTheGuiThreadAndNotify) {
  auto loader = std::make_shared<ThreadRecordingLoader>();
  MediaInfoControllerObject object(loader, std::make_shared<NoMediaInfoCache>());
  int changes = 0;
  QObject::connect(&object, &MediaInfoControllerObject::changed, [&] { ++changes; });
  const QString film = QStringLiteral("http://panel.example/movie/u/p/55.mkv");

  EXPECT_EQ(object.lookup(film).value("status").toString(), "unavailable");
  object.ensure(film);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(object.lookup(film).value("status").toString(), "loading");
  ASSERT_TRUE(waitFor([&] { return changes == 2; }));

  const QVariantMap details = object.lookup(film);
  EXPECT_EQ(details.value("status").toString(), "ready");
  EXPECT_EQ(details.value("plot").toString(), "Plot");
  EXPECT_EQ(details.value("genres").toStringList(), (QStringList{"Drama", "Crime"}));
  EXPECT_DOUBLE_EQ(details.value("rating").toDouble(), 7.5);
  EXPECT_EQ(details.value("runtimeMinutes").toLongLong(), 105);
  EXPECT_FALSE(details.contains("year"));
  EXPECT_NE(loader->thread.load(), nullptr);
  EXPECT_NE(loader->thread.load(), QThread::currentThread());

  EXPECT_EQ(object.lookup(QStringLiteral("http://panel.example/live/u/p/1.ts")).value("status").toString(),
            "unsupported");
}

TEST_F(MediaInfoControllerObjectTest, SeriesListFromThePanelIsCachedInTheBackground) {
  test::ScriptedHttpServer server;
  server.route("/player_api.php",
               test::Route::text(200, R"([{"name":"Dark","series_id":"13","plot":"Time.","year":"2017"}])"));
  server.start();
  test::TempDir dir;
  auto cache = std::make_shared<FileMediaInfoCache>(dir / "media");
  MediaInfoControllerObject object(std::make_shared<HttpMediaInfoLoader>(), cache);
  const QString episode = QString::fromStdString(server.url("/series/u/p/901.mkv"));

  object.ensure(episode, QStringLiteral("Dark"));
  ASSERT_TRUE(waitFor([&] { return object.lookup(episode, "Dark").value("status") == "ready"; }));
  const QVariantMap details = object.lookup(episode, QStringLiteral("DARK"));
  EXPECT_EQ(details.value("seriesId").toString(), "13");
  EXPECT_EQ(details.value("year").toLongLong(), 2017);
  EXPECT_EQ(object.lookup(episode).value("status").toString(), "unsupported");  // no series given
  const auto file = cache->fileFor("127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace tavero
