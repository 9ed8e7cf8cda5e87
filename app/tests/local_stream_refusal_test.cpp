// A list from a server cannot make the player read a local file: every form
// of a local address that libmpv's own stream layer understands ends in the
// incompatible-format failure, through the libmpv engine itself and through
// the platform player, and the file is never opened or read. Real libmpv,
// media made by ffmpeg, the loopback server.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "m3u/m3u_parser.h"
#include "net/http_client.h"
#include "player/default_player.h"
#include "player/mpv_playback_engine.h"
#include "player/platform_engines.h"
#include "player/playback_failure.h"
#include "player/player_controller_object.h"
#include "support/media_fixtures.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::waitFor;

// Sees whether a file is opened or read: an inotify watch (IN_OPEN,
// IN_ACCESS), or where inotify is unavailable the access time, first set far
// into the past so that any read moves it even on relatime mounts.
class ReadWatch {
 public:
  explicit ReadWatch(std::filesystem::path file) : file_(std::move(file)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && ::inotify_add_watch(fd_, file_.c_str(), IN_OPEN | IN_ACCESS) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
    reset();
  }
  ~ReadWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

  [[nodiscard]] bool usesInotify() const { return fd_ >= 0; }

  /// Whether the file was opened or read since the last reset.
  [[nodiscard]] bool touched() {
    if (fd_ >= 0) return drain() > 0;
    struct stat info {};
    if (::stat(file_.c_str(), &info) != 0) return true;
    return info.st_atim.tv_sec != kOldTime;
  }

  /// Forgets what was seen so far.
  void reset() {
    if (fd_ >= 0) {
      drain();
      return;
    }
    const std::array<timespec, 2> times = {timespec{kOldTime, 0}, timespec{0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, file_.c_str(), times.data(), 0);
  }

 private:
  static constexpr time_t kOldTime = 86'400;

  int drain() {
    int events = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) return events;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & (IN_OPEN | IN_ACCESS)) != 0) ++events;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  std::filesystem::path file_;
  int fd_ = -1;
};

MpvEngineConfig engineConfig() {
  MpvEngineConfig config;
  config.video = false;
  config.extraOptions = {{"ao", "null"}, {"vid", "auto"}};
  config.startLimit = milliseconds(5000);
  return config;
}

// The forms of a local address libmpv opens by itself.
std::vector<std::string> localForms(const std::filesystem::path& file) {
  const std::string path = file.string();
  return {
      "file://" + path, "FILE://" + path, path, "edl://" + path, "av://lavfi:movie=" + path, "lavf://file://" + path,
  };
}

class LocalStreamRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private copy of real media, so no other test's reads are seen.
    media_ = folder_ / "channel.mkv";
    std::filesystem::copy_file(test::mediaFixtures().film, media_);
    watch_ = std::make_unique<ReadWatch>(media_);
    // The watch must see a plain read, or it proves nothing.
    ASSERT_FALSE(readFileIfExists(media_, std::size_t{1} << 30).value_or("").empty());
    if (!watch_->touched()) GTEST_SKIP() << "reads of " << media_ << " cannot be observed here";
    watch_->reset();
  }

  // Nothing may still be reading once the attempt has ended.
  void expectUntouched(const std::string& url) {
    waitFor([] { return false; }, 200);
    EXPECT_FALSE(watch_->touched()) << url << " read the local file";
    watch_->reset();
  }

  test::TempDir folder_;
  std::filesystem::path media_;
  std::unique_ptr<ReadWatch> watch_;
};

TEST_F(LocalStreamRefusalTest, TheEngineRefusesLocalAddressesWithoutReadingThem) {
  for (const std::string& url : localForms(media_)) {
    SCOPED_TRACE(url);
    MpvPlaybackEngine engine(engineConfig());
    StreamRequest request;
    request.url = url;
    std::optional<std::string> failure;
    bool finished = false;
    engine.open(request, [&](std::exception_ptr error) {
      finished = true;
      try {
        if (error) std::rethrow_exception(error);
      } catch (const PlaybackException& e) {
        failure = e.message();
      } catch (const std::exception& e) {
        failure = std::string("unexpected: ") + e.what();
      }
    });
    ASSERT_TRUE(waitFor([&] { return finished; }, 10000));
    EXPECT_EQ(failure, std::string(kNotNetworkStreamText));
    EXPECT_EQ(classifyPlaybackFailure(failure.value_or("")), PlaybackFailure::format);
    EXPECT_FALSE(engine.started());
    bool disposed = false;
    engine.dispose([&] { disposed = true; });
    ASSERT_TRUE(waitFor([&] { return disposed; }, 11000));
    expectUntouched(url);
  }
}

// The entries of a list served over HTTP, played as channels: each local one
// ends in the incompatible-format failure without an engine reading it, and
// the same media served over HTTP plays.
TEST_F(LocalStreamRefusalTest, ThePlayerRefusesLocalListEntries) {
  test::ScriptedHttpServer server;
  server.start();
  test::Route film;
  film.body = readFileIfExists(media_, std::size_t{1} << 30).value_or("");
  film.ranges = true;
  ASSERT_FALSE(film.body.empty());
  server.route("/movie/u/p/7.mkv", film);
  watch_->reset();

  std::string list = "#EXTM3U\n";
  for (const std::string& url : localForms(media_)) list += "#EXTINF:-1,Local\n" + url + "\n";
  list += "#EXTINF:-1,Remote\n" + server.url("/movie/u/p/7.mkv") + "\n";
  test::Route listRoute = test::Route::text(200, list);
  server.route("/get.php", listRoute);
  HttpRequest request;
  request.url = server.url("/get.php");
  request.totalTimeout = milliseconds(10'000);
  const HttpResponse fetched = HttpClient().send(request);
  ASSERT_EQ(fetched.status, 200);
  const Playlist playlist = M3uParser().parse(fetched.body);
  ASSERT_EQ(playlist.channels().size(), localForms(media_).size() + 1);

  const PlatformEngines engines = platformEngineFactory(engineConfig());
  std::unique_ptr<PlayerControllerObject> player = createPlatformPlayer(engines);
  for (std::size_t i = 0; i + 1 < playlist.channels().size(); ++i) {
    const Channel& channel = playlist.channels()[i];
    SCOPED_TRACE(channel.url());
    player->play(channel);
    ASSERT_TRUE(waitFor([&] { return player->phase() == PlayerControllerObject::Phase::Error; }, 10000));
    EXPECT_EQ(player->failure(), PlayerControllerObject::Failure::Format);
    EXPECT_EQ(player->errorText(),
              QString::fromUtf8(kNotNetworkStreamText.data(), static_cast<qsizetype>(kNotNetworkStreamText.size())));
    EXPECT_EQ(player->core().engine(), nullptr);
    expectUntouched(std::string(channel.url()));
  }

  player->play(playlist.channels().back());
  EXPECT_TRUE(waitFor([&] { return player->phase() == PlayerControllerObject::Phase::Playing; }, 15000));
  EXPECT_EQ(player->failure(), PlayerControllerObject::Failure::None);
  player->stop();
  // Served from memory: the local file stays unread even while playing.
  expectUntouched(std::string(playlist.channels().back().url()));
}

}  // namespace
}  // namespace tavero
