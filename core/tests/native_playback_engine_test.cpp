/*
 * Drives the native playback engine with a scripted platform player and a hand-moved clock, so its
 * start rules can be checked without real video or waiting. A test opens a stream, completes the
 * player's initialisation, then edits the value that the engine polls and advances the clock until
 * the open finishes or fails. After a successful start the engine follows the player's
 * notifications instead. The last test uses the engine without a player factory and expects a
 * clear failure.
 */
#include <gtest/gtest.h>

#include "player/native_playback_engine.h"
#include "support/manual_scheduler.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A platform player the test scripts: initialisation completes when the
// test says so, and the test sets the value the engine polls.
class ScriptedPlayer final : public PlatformVideoPlayer {
 public:
  // Keeps the callback, so the player stays uninitialised until the test calls it; a null argument
  // means success.
  void initialize(Done done) override { initDone = std::move(done); }
  void play() override { ++plays; }
  void pause() override {}
  void seekTo(Duration position) override { seeks.push_back(position); }
  void setVolume(double v) override { volume = v; }
  [[nodiscard]] const PlatformPlayerValue& value() const override { return current; }
  ListenerId listen(std::function<void()> listener) override { return listeners.add(std::move(listener)); }
  void unlisten(ListenerId id) override { listeners.remove(id); }
  // Completes at once, so the engine's own dispose can finish without the clock moving.
  void dispose(std::function<void()> done) override {
    ++disposals;
    done();
  }
  // Changes the value and notifies the listeners, as a running player would. Assigning current
  // directly notifies nobody, so only the engine's polling can see such a change.
  void set(PlatformPlayerValue value) {
    current = std::move(value);
    listeners.notify();
  }

  Done initDone;
  PlatformPlayerValue current;
  ListenerList<> listeners;
  std::vector<Duration> seeks;
  int plays = 0;
  int disposals = 0;
  double volume = -1;
};

// A player value; fields not given keep their defaults.
PlatformPlayerValue value(bool playing, bool buffering, Duration position, int width = 0, bool completed = false,
                          Duration duration = Duration::zero()) {
  PlatformPlayerValue v;
  v.playing = playing;
  v.buffering = buffering;
  v.position = position;
  v.width = width;
  // A width of zero stands for no picture yet. Otherwise the height follows at 16:9, so 640 gives
  // 360.
  v.height = width > 0 ? width * 9 / 16 : 0;
  v.completed = completed;
  v.duration = duration;
  return v;
}

class NativeEngineTest : public ::testing::Test {
 protected:
  // The engine owns the player; player_ only points at it and is valid no longer than the engine
  // keeps it. The callback uses members declared after engine_, so it must not run during
  // construction, only from open.
  NativeEngineTest()
      : engine_(scheduler_, [this](const std::string& url, bool hls, const std::map<std::string, std::string>&) {
          urls_.push_back(url);
          hints_.push_back(hls);
          auto player = std::make_unique<ScriptedPlayer>();
          player_ = player.get();
          return player;
        }) {}

  void open(Duration startAt = Duration::zero(), const std::string& url = "http://h/live/u/p/1.m3u8") {
    StreamRequest request;
    request.url = url;
    request.startAt = startAt;
    // A null error means the start succeeded, so finished_ is set either way and failure_ stays
    // empty on success.
    engine_.open(request, [this](std::exception_ptr error) {
      finished_ = true;
      if (!error) return;
      try {
        std::rethrow_exception(error);
      } catch (const PlaybackException& e) {
        failure_ = e.message();
      }
    });
  }

  // Declared before the engine that refers to it, so it is destroyed after the engine.
  test::ManualScheduler scheduler_;
  NativePlaybackEngine engine_;
  ScriptedPlayer* player_ = nullptr;
  std::vector<std::string> urls_;
  std::vector<bool> hints_;
  bool finished_ = false;
  std::optional<std::string> failure_;
};

TEST_F(NativeEngineTest, StartsPastThePositionOrAfterTwoSteadySeconds) {
  open();
  ASSERT_NE(player_, nullptr);
  // The default address ends in .m3u8, which sets the HLS hint.
  EXPECT_EQ(hints_, std::vector<bool>{true});
  EXPECT_FALSE(engine_.tracks().value().subtitlesSupported);
  player_->initDone(nullptr);
  EXPECT_EQ(player_->plays, 1);
  EXPECT_TRUE(player_->seeks.empty());  // a start of zero makes no seek

  // Exactly 0.3 s is not a start; playing steadily with a picture for 2 s is,
  // even without the position moving.
  player_->current = value(true, false, milliseconds(300), 640);
  // 1900 ms is still short of two steady seconds; the next 200 ms pass them, with some room for
  // the polling step.
  scheduler_.advance(milliseconds(1900));
  EXPECT_FALSE(finished_);
  scheduler_.advance(milliseconds(200));
  EXPECT_TRUE(finished_);
  EXPECT_FALSE(failure_);
  EXPECT_EQ(engine_.status().value(), EngineStatus::playing);

  // After the start the engine follows the player's value.
  player_->set(value(true, true, seconds(3)));
  EXPECT_EQ(engine_.status().value(), EngineStatus::buffering);
  EXPECT_EQ(engine_.state().value().position, seconds(3));
  // A completed report while still playing is no end.
  player_->set(value(true, false, seconds(4), 0, true));
  EXPECT_EQ(engine_.status().value(), EngineStatus::playing);
  // The end needs both a completed report and a player that has stopped.
  player_->set(value(false, false, seconds(5), 640, true, seconds(5)));
  EXPECT_EQ(engine_.status().value(), EngineStatus::ended);
  // At the end the error text holds a summary of the last value, with a dash where the buffer is
  // unknown.
  EXPECT_EQ(engine_.error(), "pos 5000 ms, dur 5000 ms, búfer - ms, video 640x360, reproduciendo false");
  PlatformPlayerValue broken = value(true, false, seconds(5));
  broken.errorDescription = "Source error\nat line 2";
  player_->set(broken);
  EXPECT_EQ(engine_.status().value(), EngineStatus::failed);
  // Only the first line of the platform's description is kept.
  EXPECT_EQ(engine_.error(), "Source error");
}

// The picture is there and the player claims to play, but buffering keeps the steady time from
// counting. The start is given up at about 20 s: 19.9 s is not enough, 20.2 s is.
TEST_F(NativeEngineTest, BufferingNeverCountsAsSteadyAndTimesOut) {
  open(seconds(42), "http://h/movie/u/p/2.mp4");
  EXPECT_EQ(hints_, std::vector<bool>{false});
  player_->initDone(nullptr);
  EXPECT_EQ(player_->seeks, std::vector<Duration>{seconds(42)});
  player_->current = value(true, true, Duration::zero(), 640);
  scheduler_.advance(milliseconds(19'900));
  EXPECT_FALSE(finished_);
  scheduler_.advance(milliseconds(300));
  EXPECT_TRUE(finished_);
  EXPECT_EQ(failure_, std::string(kStartTimeoutText));
  // A failed start is reported through the callback of open; the status does not change to failed.
  EXPECT_EQ(engine_.status().value(), EngineStatus::opening);
}

TEST_F(NativeEngineTest, ErrorsBeforeTheStartAndDispose) {
  open();
  player_->initDone(nullptr);
  // Set without a notification, so the next poll has to find it.
  player_->current.errorDescription = "HTTP 403\nmore";
  scheduler_.advance(milliseconds(100));
  EXPECT_EQ(failure_, "HTTP 403");

  // A second engine, because the first has already finished its open. Its factory points player_
  // at the new player.
  NativePlaybackEngine other(scheduler_, [this](const std::string&, bool, const std::map<std::string, std::string>&) {
    auto player = std::make_unique<ScriptedPlayer>();
    player_ = player.get();
    return player;
  });
  std::optional<std::string> cancelled;
  // Initialisation is not completed here, so the pending open can end only through the dispose
  // below.
  other.open(StreamRequest{}, [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const PlaybackException& e) {
      cancelled = e.message();
    }
  });
  ScriptedPlayer* pending = player_;
  bool disposed = false;
  // Disposing has to finish the pending open with the cancelled text, or its caller would wait for
  // good.
  other.dispose([&] { disposed = true; });
  EXPECT_EQ(cancelled, std::string(kPlaybackCancelledText));
  EXPECT_TRUE(disposed);
  (void)pending;
  bool again = false;
  // A second dispose must still call its callback.
  other.dispose([&] { again = true; });
  EXPECT_TRUE(again);

  // selectSubtitle and applyBuffer complete at once and change nothing.
  int completions = 0;
  engine_.selectSubtitle(std::string("1"), [&](std::exception_ptr) { ++completions; });
  engine_.applyBuffer(BufferPlan{}, [&](std::exception_ptr) { ++completions; });
  EXPECT_EQ(completions, 2);
}

TEST(NativeEngineOnThisPlatform, OpenFailsClearly) {
  test::ManualScheduler scheduler;
  // Without a factory the engine asks the platform for a player. This platform has none, so open
  // fails at once, before the clock moves.
  NativePlaybackEngine engine(scheduler);
  std::optional<std::string> failure;
  StreamRequest request;
  request.url = "http://h/live/u/p/1.ts";
  engine.open(request, [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const PlaybackException& e) {
      failure = e.message();
    }
  });
  EXPECT_EQ(failure, std::string(kNoPlatformPlayerText));
  EXPECT_EQ(engine.status().value(), EngineStatus::opening);
  bool disposed = false;
  engine.dispose([&] { disposed = true; });
  EXPECT_TRUE(disposed);
}

}  // namespace
}  // namespace tavero
