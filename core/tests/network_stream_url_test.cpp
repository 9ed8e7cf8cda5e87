// Only network streams may be played: every list comes from a server, and an
// entry naming a local file (or one of libmpv's own sources) must never reach
// an engine.

#include <gtest/gtest.h>

#include <string>

#include "player/playback_failure.h"
#include "player/player_controller.h"
#include "player/stream_format.h"
#include "support/fake_playback_engine.h"
#include "support/manual_scheduler.h"

namespace tavero {
namespace {

TEST(NetworkStreamUrlTest, OnlyNetworkSchemesFollowedBySlashesPass) {
  struct Row {
    std::string url;
    bool network;
  };
  const Row rows[] = {
      {"http://host/live/u/p/1.ts", true},
      {"https://host/movie/u/p/2.mkv", true},
      {"rtmp://host/app/key", true},
      {"rtmps://host/app/key", true},
      {"rtsp://host:554/stream", true},
      {"udp://@239.0.0.1:1234", true},
      {"rtp://239.0.0.1:5004", true},
      {"mms://host/stream", true},
      // The scheme in any letter case.
      {"HTTP://HOST/1.ts", true},
      {"hTtPs://host/1.ts", true},
      {"RTSP://host/x", true},
      // Only the scheme counts; what follows is the server's business.
      {"http://file:///etc/passwd", true},
      {"http://", true},
      // Anything else is refused.
      {"", false},
      {"   ", false},
      {" http://host/1.ts", false},
      {"\thttp://host/1.ts", false},
      {"http:/host/1.ts", false},
      {"http:host/1.ts", false},
      {"http//host/1.ts", false},
      {"httpx://host/1.ts", false},
      {"xhttp://host/1.ts", false},
      {"htt://host/1.ts", false},
      {"http ://host/1.ts", false},
      {"://host/1.ts", false},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"file:/etc/passwd", false},
      {"file:", false},
      {"data:video/mp2t;base64,AAAA", false},
      {"data://text/plain,x", false},
      {"av://lavfi:movie=/etc/passwd", false},
      {"lavf://file:///etc/passwd", false},
      {"edl:///etc/passwd", false},
      {"memory://abc", false},
      {"fd://3", false},
      {"fdclose://3", false},
      {"smb://server/share/x.mkv", false},
      {"ftp://host/x.ts", false},
      {"tcp://host:1234", false},
      {"/etc/passwd", false},
      {"./1.ts", false},
      {"1.ts", false},
      {"C:\\x", false},
      {"C:\\x://y", false},
      {"-", false},
      {std::string("ht\0tp://host/1.ts", 17), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(isNetworkStreamUrl(row.url), row.network) << '"' << row.url << '"';
  }
}

TEST(NetworkStreamUrlTest, TheRefusalTextIsAnIncompatibleFormat) {
  EXPECT_EQ(classifyPlaybackFailure(kNotNetworkStreamText), PlaybackFailure::format);
}

// The controller refuses a local item before any engine exists, with the
// incompatible-format failure, live or not, and again on a retry; a network
// item still opens an engine.
TEST(NetworkStreamUrlTest, ThePlayerRefusesLocalItemsBeforeAnyEngine) {
  test::ManualScheduler clock;
  test::FakeEngineFactory engines;
  PlayerController player(clock, engines.function());

  const PlayItem film = PlayItem::fromUrl("Película", "http://vod.example.tv/movie/u/p/9.mkv");
  PlayItem localLive = PlayItem::fromUrl("Canal", "file:///tmp/canal.ts");
  localLive.kind = ContentKind::live;
  const PlayItem items[] = {
      localLive,
      PlayItem::fromUrl("Ruta", "/tmp/pelicula.mkv"),
      PlayItem::fromUrl("Edl", "edl:///tmp/pelicula.mkv"),
      PlayItem::fromUrl("Lavfi", "av://lavfi:movie=/tmp/pelicula.mkv"),
      PlayItem::fromUrl("Lavf", "lavf://file:///tmp/canal.ts"),
      PlayItem::fromUrl("Espacio", " http://vod.example.tv/movie/u/p/9.mkv"),
  };
  for (const PlayItem& item : items) {
    SCOPED_TRACE(item.url);
    player.play(item);
    clock.runDue();
    EXPECT_EQ(player.phase(), PlayerPhase::error);
    EXPECT_EQ(player.failure(), PlaybackFailure::format);
    EXPECT_EQ(player.errorText(), std::string(kNotNetworkStreamText));
    EXPECT_EQ(player.engine(), nullptr);
    EXPECT_EQ(engines.count(), 0u);

    player.retry();
    clock.runDue();
    EXPECT_EQ(player.phase(), PlayerPhase::error);
    EXPECT_EQ(player.failure(), PlaybackFailure::format);
    EXPECT_EQ(engines.count(), 0u);
  }

  player.play(film);
  clock.runDue();
  ASSERT_EQ(engines.count(), 1u);
  EXPECT_TRUE(engines.last().openPending());
  ASSERT_TRUE(engines.last().request());
  EXPECT_EQ(engines.last().request()->url, film.url);
  EXPECT_EQ(player.phase(), PlayerPhase::opening);
  EXPECT_EQ(player.failure(), PlaybackFailure::none);
}

}  // namespace
}  // namespace tavero
