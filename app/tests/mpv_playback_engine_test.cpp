// The libmpv engine against real libmpv (no picture, no sound device), the
// loopback server and media made by ffmpeg.

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "player/default_player.h"
#include "player/mpv_playback_engine.h"
#include "player/mpv_player.h"
#include "player/mpv_video_output.h"
#include "player/platform_engines.h"
#include "player/playback_failure.h"
#include "support/fake_playback_engine.h"
#include "support/media_fixtures.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace tavero {
namespace {

using test::waitFor;

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::Route;

std::string readFile(const std::filesystem::path& file) {
  return readFileIfExists(file, std::size_t{1} << 30).value_or("");
}

int countEntries(const char* folder) {
  int count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(dir);
  }
  return count;
}

class MpvEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.start(); }

  static MpvEngineConfig config() {
    MpvEngineConfig config;
    config.video = false;
    // Decode the picture too (into the null output), without a sound device.
    config.extraOptions = {{"ao", "null"}, {"vid", "auto"}};
    return config;
  }

  // Opens the request and waits for the outcome: nothing on success, else
  // the failure text.
  struct Opened {
    bool finished = false;
    std::optional<std::string> failure;
  };
  static Opened openAndWait(MpvPlaybackEngine& engine, const StreamRequest& request, int ms = 10000) {
    auto outcome = std::make_shared<Opened>();
    engine.open(request, [outcome](std::exception_ptr error) {
      outcome->finished = true;
      if (!error) return;
      try {
        std::rethrow_exception(error);
      } catch (const PlaybackException& failure) {
        outcome->failure = failure.message();
      } catch (const std::exception& other) {
        outcome->failure = std::string("unexpected: ") + other.what();
      }
    });
    waitFor([&] { return outcome->finished; }, ms);
    return *outcome;
  }

  static void disposeAndWait(MpvPlaybackEngine& engine) {
    bool disposed = false;
    engine.dispose([&] { disposed = true; });
    ASSERT_TRUE(waitFor([&] { return disposed; }, 11000));
  }

  std::string serveFile(const std::string& path, const std::filesystem::path& file) {
    Route route;
    route.body = readFile(file);
    route.ranges = true;
    server_.route(path, route);
    return server_.url(path);
  }

  test::ScriptedHttpServer server_;
};

TEST_F(MpvEngineTest, FilmOpensWithHeadersAndSelectableTracks) {
  const auto& fixtures = test::mediaFixtures();
  StreamRequest request;
  request.url = serveFile("/movie/u/p/7.mkv", fixtures.film);
  request.headers = {{"User-Agent", "TaveroTest/1.0, like VLC"},
                     {"Referer", "http://portal.example/watch"},
                     {"X-Evil", "a\r\nX-Injected: two"}};

  MpvPlaybackEngine engine(config());
  const Opened opened = openAndWait(engine, request);
  ASSERT_TRUE(opened.finished);
  ASSERT_FALSE(opened.failure) << *opened.failure;
  EXPECT_EQ(engine.status().value(), EngineStatus::playing);
  EXPECT_GT(engine.state().value().position, Duration::zero());

  // Every request for the stream carried the channel's headers, and the
  // header with a line break was dropped whole.
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& sent : requests) {
    EXPECT_EQ(sent.header("user-agent"), "TaveroTest/1.0, like VLC");
    EXPECT_EQ(sent.header("referer"), "http://portal.example/watch");
    EXPECT_EQ(sent.rawHeaders.find("X-Injected"), std::string::npos);
    EXPECT_EQ(sent.header("x-evil"), std::nullopt);
  }

  ASSERT_TRUE(waitFor([&] { return engine.tracks().value().audio.size() == 2; }));
  const MediaTracks tracks = engine.tracks().value();
  EXPECT_EQ(tracks.audio[0].language, "es");
  EXPECT_EQ(tracks.audio[0].label, "es · Latino");
  EXPECT_EQ(tracks.audio[1].language, "en");
  EXPECT_EQ(tracks.audio[1].label, "en · 5.1");
  ASSERT_EQ(tracks.subtitles.size(), 1u);
  EXPECT_EQ(tracks.subtitles[0].language, "es");
  EXPECT_EQ(tracks.audioId, tracks.audio[0].id);
  EXPECT_TRUE(tracks.subtitlesSupported);

  bool selected = false;
  engine.selectAudio(tracks.audio[1].id, [&](std::exception_ptr error) { selected = !error; });
  ASSERT_TRUE(waitFor([&] { return selected; }));
  EXPECT_EQ(engine.tracks().value().audioId, tracks.audio[1].id);

  selected = false;
  engine.selectSubtitle(tracks.subtitles[0].id, [&](std::exception_ptr error) { selected = !error; });
  ASSERT_TRUE(waitFor([&] { return selected; }));
  EXPECT_EQ(engine.tracks().value().subtitleId, tracks.subtitles[0].id);

  // An id that is not listed changes nothing; no id turns subtitles off.
  selected = false;
  engine.selectAudio("99", [&](std::exception_ptr error) { selected = !error; });
  ASSERT_TRUE(waitFor([&] { return selected; }));
  EXPECT_EQ(engine.tracks().value().audioId, tracks.audio[1].id);
  selected = false;
  engine.selectSubtitle(std::nullopt, [&](std::exception_ptr error) { selected = !error; });
  ASSERT_TRUE(waitFor([&] { return selected; }));
  EXPECT_EQ(engine.tracks().value().subtitleId, std::nullopt);

  std::vector<DiagnosticLine> rows;
  bool haveRows = false;
  engine.diagnostics([&](std::vector<DiagnosticLine> lines) {
    rows = std::move(lines);
    haveRows = true;
  });
  ASSERT_TRUE(waitFor([&] { return haveRows; }));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (DiagnosticLine{"Decoder", "Software (CPU)", false}));
  const bool hasResolution = std::any_of(rows.begin(), rows.end(), [](const DiagnosticLine& row) {
    return row.label == "Video resolution" && row.value == "320×240";
  });
  EXPECT_TRUE(hasResolution);

  disposeAndWait(engine);
  EXPECT_TRUE(engine.disposed());
}

TEST_F(MpvEngineTest, VideoOutputCarriesTheSubtitleTextWithoutARenderContext) {
  // With video on but no item drawing it, the engine loads after its wait
  // for a render context, plays, and still publishes the subtitle text the
  // view would draw.
  const auto& fixtures = test::mediaFixtures();
  StreamRequest request;
  request.url = serveFile("/movie/u/p/9.mkv", fixtures.film);
  request.startAt = milliseconds(1500);
  MpvEngineConfig withVideo = config();
  withVideo.video = true;
  withVideo.renderWait = milliseconds(300);
  withVideo.extraOptions = {{"ao", "null"}};
  MpvPlaybackEngine engine(withVideo);
  EXPECT_EQ(engine.videoOutput(), nullptr);
  const Opened opened = openAndWait(engine, request);
  ASSERT_FALSE(opened.failure) << *opened.failure;
  MpvVideoOutput* output = engine.videoOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_FALSE(output->renderReady());
  ASSERT_TRUE(waitFor([&] { return engine.tracks().value().subtitles.size() == 1; }));
  engine.selectSubtitle(engine.tracks().value().subtitles[0].id, [](std::exception_ptr) {});
  EXPECT_TRUE(waitFor([&] { return output->subtitleText() == QStringLiteral("Hola mundo"); }));
  bool detached = false;
  QObject::connect(output, &MpvVideoOutput::detached, [&] { detached = true; });
  disposeAndWait(engine);
  EXPECT_TRUE(detached);
  EXPECT_EQ(engine.videoOutput(), nullptr);
}

// A player made with this platform's engines hands the picture output of its
// current libmpv engine to the views as a typed property: the output of the
// engine it plays on while one is open, null once it stops. An engine the
// engines did not make (or of another kind) has none.
TEST_F(MpvEngineTest, APlatformPlayerShowsTheOutputOfItsCurrentEngine) {
  const auto& fixtures = test::mediaFixtures();
  MpvEngineConfig withVideo = config();
  withVideo.video = true;
  withVideo.renderWait = milliseconds(300);
  const PlatformEngines engines = platformEngineFactory(withVideo);
  std::unique_ptr<PlayerControllerObject> player = createPlatformPlayer(engines);
  int changes = 0;
  QObject::connect(player.get(), &PlayerControllerObject::videoOutputChanged, [&] { ++changes; });
  EXPECT_EQ(player->videoOutput(), nullptr);

  player->play(QStringLiteral("Film"), QString::fromStdString(serveFile("/movie/u/p/7.mkv", fixtures.film)));
  ASSERT_TRUE(waitFor([&] { return player->videoOutput() != nullptr; }));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(player->videoOutput(), engines.videoOutputs()(player->core().engine()));
  ASSERT_TRUE(waitFor([&] { return player->phase() == PlayerControllerObject::Phase::Playing; }, 15000));
  EXPECT_NE(player->videoOutput(), nullptr);

  player->stop();
  ASSERT_TRUE(waitFor([&] { return player->videoOutput() == nullptr; }));
  EXPECT_EQ(changes, 2);

  test::FakePlaybackEngine stranger;
  EXPECT_EQ(engines.videoOutputs()(&stranger), nullptr);
  EXPECT_EQ(engines.videoOutputs()(nullptr), nullptr);
}

TEST_F(MpvEngineTest, ResumeSeekPauseAndEnd) {
  const auto& fixtures = test::mediaFixtures();
  StreamRequest request;
  request.url = serveFile("/movie/u/p/8.mkv", fixtures.film);
  request.startAt = seconds(5);

  MpvPlaybackEngine engine(config());
  const Opened opened = openAndWait(engine, request);
  ASSERT_FALSE(opened.failure) << *opened.failure;
  // Resuming lands where asked.
  const Duration resumed = engine.state().value().position;
  EXPECT_GE(resumed, milliseconds(4500));
  EXPECT_LE(resumed, milliseconds(5500));
  EXPECT_TRUE(waitFor([&] { return engine.state().value().duration > seconds(7); }));

  bool sought = false;
  engine.seek(seconds(2), [&](std::exception_ptr error) { sought = !error; });
  ASSERT_TRUE(waitFor([&] { return sought; }));
  ASSERT_TRUE(waitFor([&] {
    const Duration at = engine.state().value().position;
    return at >= milliseconds(1500) && at <= milliseconds(2500);
  })) << engine.state().value().position.count();

  // A pause is not waiting for data.
  bool paused = false;
  engine.pause([&](std::exception_ptr) { paused = true; });
  ASSERT_TRUE(waitFor([&] { return paused && !engine.state().value().playing; }));
  waitFor([] { return false; }, 600);
  EXPECT_EQ(engine.status().value(), EngineStatus::playing);

  bool resumedPlay = false;
  engine.play([&](std::exception_ptr) { resumedPlay = true; });
  ASSERT_TRUE(waitFor([&] { return resumedPlay && engine.state().value().playing; }));
  engine.seek(milliseconds(7200), [](std::exception_ptr) {});
  EXPECT_TRUE(waitFor([&] { return engine.status().value() == EngineStatus::ended; }));
  // The last frame stays; libmpv pauses at the end.
  EXPECT_TRUE(waitFor([&] { return !engine.state().value().playing; }, 2000));
  EXPECT_EQ(engine.status().value(), EngineStatus::ended);
  disposeAndWait(engine);
}

// A server that closes the connection in mid-film and takes range requests:
// the engine asks for the rest and the film plays to its end. (One that
// takes no ranges ends the film where the data stopped, and an open at a
// position starts it over: the player then leaves it ended, resume point
// kept, rather than reconnect from the start.)
TEST_F(MpvEngineTest, AFilmWhoseServerClosesTheConnectionMidwayPlaysOnToItsEnd) {
  const auto& fixtures = test::mediaFixtures();
  Route route;
  route.body = readFile(fixtures.film);
  route.ranges = true;
  route.closeAfter = route.body.size() / 2;
  server_.route("/movie/u/p/11.mkv", route);
  StreamRequest request;
  request.url = server_.url("/movie/u/p/11.mkv");
  request.startAt = seconds(2);

  MpvPlaybackEngine engine(config());
  const Opened opened = openAndWait(engine, request);
  ASSERT_FALSE(opened.failure) << *opened.failure;
  ASSERT_TRUE(waitFor([&] { return engine.status().value() == EngineStatus::ended; }, 15000));
  const PlaybackState state = engine.state().value();
  EXPECT_GT(state.duration, seconds(7));
  EXPECT_GE(state.position, state.duration - seconds(1));
  EXPECT_GE(server_.requests().size(), 2u);
  disposeAndWait(engine);
}

TEST_F(MpvEngineTest, EndOfATransportStreamIsEnded) {
  const auto& fixtures = test::mediaFixtures();
  StreamRequest request;
  request.url = serveFile("/live/u/p/3.ts", fixtures.shortTransportStream);
  MpvPlaybackEngine engine(config());
  std::vector<EngineStatus> seen;
  engine.status().listen([&](const EngineStatus& status) { seen.push_back(status); });
  const Opened opened = openAndWait(engine, request);
  ASSERT_FALSE(opened.failure) << *opened.failure;
  EXPECT_TRUE(waitFor([&] { return engine.status().value() == EngineStatus::ended; }));
  EXPECT_EQ(seen.front(), EngineStatus::playing);
  disposeAndWait(engine);
}

TEST_F(MpvEngineTest, OpenFailuresAreClassified) {
  Route forbidden = Route::text(403, "Forbidden");
  server_.route("/live/u/p/403.ts", forbidden);
  Route garbage;
  std::mt19937 random(42);
  garbage.body.resize(200'000);
  for (char& c : garbage.body) c = static_cast<char>(random() & 0xFF);
  server_.route("/movie/u/p/garbage.mkv", garbage);

  struct Row {
    const char* path;
    PlaybackFailure failure;
  };
  const Row rows[] = {
      {"/live/u/p/403.ts", PlaybackFailure::provider},
      {"/movie/u/p/garbage.mkv", PlaybackFailure::format},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    StreamRequest request;
    request.url = server_.url(row.path);
    MpvPlaybackEngine engine(config());
    const Opened opened = openAndWait(engine, request);
    ASSERT_TRUE(opened.finished);
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(classifyPlaybackFailure(*opened.failure), row.failure) << *opened.failure;
    EXPECT_EQ(engine.error(), opened.failure);
    EXPECT_EQ(engine.status().value(), EngineStatus::opening);
    disposeAndWait(engine);
  }
}

TEST_F(MpvEngineTest, RemotePlaylistCannotOpenLocalFiles) {
  // A local file the playlist points at; opening it would need "file" on the
  // whitelist, which an http stream never gets.
  const auto& fixtures = test::mediaFixtures();
  const std::string segment = "file://" + (fixtures.hlsFolder / "seg000.ts").string();
  Route playlist;
  playlist.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}};
  playlist.body =
      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
      "#EXTINF:2.0,\n" +
      segment + "\n#EXT-X-ENDLIST\n";
  server_.route("/live/u/p/evil.m3u8", playlist);
  StreamRequest request;
  request.url = server_.url("/live/u/p/evil.m3u8");
  struct Row {
    const char* name;
    std::optional<std::string> lavfOptions;
    bool liveEdge;
    bool opens;
  };
  const Row rows[] = {
      // Control: with "file" on the whitelist the local segment does play.
      {"file allowed", std::string("allowed_extensions=ALL,protocol_whitelist=[http,tcp,file]"), false, true},
      {"engine's own whitelist", std::nullopt, false, false},
      // The live-edge option is added to the list; the whitelist stays.
      {"live edge", std::nullopt, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MpvEngineConfig limited = config();
    limited.startLimit = milliseconds(4000);
    // Straight to libavformat's HLS reader, past libmpv's own playlist
    // check, so that only the protocol whitelist stands in the way.
    limited.extraOptions.push_back({"demuxer", "lavf"});
    if (row.lavfOptions) limited.extraOptions.push_back({"demuxer-lavf-o", *row.lavfOptions});
    MpvPlaybackEngine engine(limited);
    request.liveEdge = row.liveEdge;
    const Opened opened = openAndWait(engine, request);
    ASSERT_TRUE(opened.finished);
    EXPECT_EQ(!opened.failure, row.opens) << opened.failure.value_or("");
    EXPECT_EQ(engine.started(), row.opens);
    disposeAndWait(engine);
  }
}

TEST_F(MpvEngineTest, StartLimitAndDisposeWhileOpening) {
  Route stall;
  stall.body = std::string(100'000, 'G');
  stall.stallAfter = 0;
  server_.route("/live/u/p/stall.ts", stall);
  StreamRequest request;
  request.url = server_.url("/live/u/p/stall.ts");

  MpvEngineConfig limited = config();
  limited.startLimit = milliseconds(1200);
  {
    MpvPlaybackEngine engine(limited);
    const Opened opened = openAndWait(engine, request);
    EXPECT_EQ(opened.failure, std::string(kStartTimeoutText));
    EXPECT_EQ(engine.status().value(), EngineStatus::opening);
  }
  {
    MpvPlaybackEngine engine(limited);
    std::optional<std::string> failure;
    engine.open(request, [&](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const PlaybackException& e) {
        failure = e.message();
      } catch (...) {}
    });
    waitFor([] { return false; }, 200);
    bool disposed = false;
    engine.dispose([&] { disposed = true; });
    EXPECT_EQ(failure, std::string(kPlaybackCancelledText));
    // A second dispose only completes.
    bool again = false;
    engine.dispose([&] { again = true; });
    EXPECT_TRUE(again);
    // The first dispose completes once the player is gone, before its flag
    // leaves scope.
    EXPECT_TRUE(waitFor([&] { return disposed; }, 11000));
  }
}

TEST_F(MpvEngineTest, TwentyEnginesLeaveNoThreadOrDescriptorBehind) {
  const auto& fixtures = test::mediaFixtures();
  StreamRequest request;
  request.url = serveFile("/live/u/p/4.ts", fixtures.shortTransportStream);
  test::TempDir cache;
  MpvEngineConfig withCache = config();
  withCache.cacheDir = cache.path().string();

  auto openAll = [&](int count) {
    std::vector<std::unique_ptr<MpvPlaybackEngine>> engines;
    auto opened = std::make_shared<int>(0);
    auto failed = std::make_shared<int>(0);
    for (int i = 0; i < count; ++i) {
      engines.push_back(std::make_unique<MpvPlaybackEngine>(withCache));
      engines.back()->open(request, [opened, failed](std::exception_ptr error) { ++*(error ? failed : opened); });
    }
    ASSERT_TRUE(waitFor([&] { return *opened + *failed == count; }, 30000));
    EXPECT_EQ(*opened, count);
    auto disposed = std::make_shared<int>(0);
    for (auto& engine : engines) engine->dispose([disposed] { ++*disposed; });
    ASSERT_TRUE(waitFor([&] { return *disposed == count; }, 11000));
  };
  // The first player initialises libmpv and ffmpeg once per process.
  openAll(1);
  ASSERT_TRUE(MpvPlayer::waitForDestroys(seconds(10)));
  waitFor([] { return false; }, 100);
  const int threads = countEntries("/proc/self/task");
  const int descriptors = countEntries("/proc/self/fd");
  openAll(20);
  ASSERT_TRUE(MpvPlayer::waitForDestroys(seconds(10)));
  // Destroying threads end just after they report.
  EXPECT_TRUE(waitFor([&] { return countEntries("/proc/self/task") <= threads; }, 3000))
      << countEntries("/proc/self/task") << " threads, " << threads << " before";
  EXPECT_TRUE(waitFor([&] { return countEntries("/proc/self/fd") <= descriptors; }, 3000))
      << countEntries("/proc/self/fd") << " descriptors, " << descriptors << " before";
}

}  // namespace
}  // namespace tavero
