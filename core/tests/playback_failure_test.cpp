/*
 * Checks how an error text is sorted into a failure class and how recent playback trouble becomes
 * a signal of 1 to 5 bars. The classification works on the text alone. PlaybackQuality instead
 * collects timestamped events and samples and weighs them against the time passed to each query,
 * so the tests shift timestamps and wait for nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "player/playback_failure.h"
#include "player/playback_quality.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Provider signs are looked for first, then slow ones, then format ones: "HTTP 503 and an unknown
// codec" fits two classes and must come out as provider. A text that fits none gives no class.
TEST(ClassifyPlaybackFailure, ProviderThenSlowThenFormat) {
  struct Row {
    std::string_view text;
    std::optional<PlaybackFailure> failure;
  };
  // Matching ignores case, also for accented letters, and covers both the English texts of the
  // player and the app's own Spanish ones.
  const Row rows[] = {
      {"Failed to open http://h.tv/live/a/b/1.ts. (http: HTTP error 404 Not Found)", PlaybackFailure::provider},
      {"Server returned 403 Forbidden (access denied)", PlaybackFailure::provider},
      {"HTTP 401", PlaybackFailure::provider},
      {"MAX CONNECTIONS reached", PlaybackFailure::provider},
      {"http: HTTP error 416 Range Not Satisfiable", PlaybackFailure::provider},
      {"Bad Gateway", PlaybackFailure::provider},
      // Status codes and words inside URLs are not statuses.
      {"Failed to open http://h.tv:8080/live/404/503/1.ts.", std::nullopt},
      {"Failed to open https://cdn.tv/forbidden/timeout/codec.m3u8", std::nullopt},
      {"Could not open rtmp://h.tv/401 because: timed out", PlaybackFailure::slow},
      {"Connection to tcp://127.0.0.1:1 failed: Connection refused", PlaybackFailure::slow},
      {"La transmisión se quedó sin datos.", PlaybackFailure::slow},
      {"El canal no arrancó a tiempo.", PlaybackFailure::slow},
      {"EL CANAL TARDÓ DEMASIADO", PlaybackFailure::slow},
      {"Failed to resolve host", PlaybackFailure::slow},
      {"Failed to recognize file format.", PlaybackFailure::format},
      {"Códec no soportado", PlaybackFailure::format},
      {"CÓDEC DESCONOCIDO", PlaybackFailure::format},
      {"Invalid data found when processing input", PlaybackFailure::format},
      {"error -11828", PlaybackFailure::format},
      {"HTTP 503 and an unknown codec", PlaybackFailure::provider},
      {"Reproducción cancelada.", std::nullopt},
      {"Se interrumpió la reproducción.", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(classifyPlaybackFailure(row.text), row.failure);
  }
}

// Narrower than the provider class above: a 404 there counts as a provider failure, but it is not
// a rejection, since the stream is missing and not refused.
TEST(ProviderRejection, StatusOrWordsInAnyCase) {
  EXPECT_TRUE(isProviderRejection("mpv · http: HTTP error 403"));
  EXPECT_TRUE(isProviderRejection("401 Unauthorized"));
  EXPECT_TRUE(isProviderRejection("FORBIDDEN"));
  EXPECT_TRUE(isProviderRejection("Max Connections"));
  EXPECT_FALSE(isProviderRejection("404 Not Found"));
  EXPECT_FALSE(isProviderRejection("La transmisión se quedó sin datos."));
}

class SignalBarsTest : public ::testing::Test {
 protected:
  // Far enough from zero that subtracting up to two minutes still gives a valid earlier time.
  const SteadyTime now{std::chrono::hours(50)};
  PlaybackQuality quality;
};

TEST_F(SignalBarsTest, PenaltiesOfEventsAndPhases) {
  EXPECT_EQ(quality.signalBars(now, SignalPhase::other, {}), 5);
  EXPECT_EQ(quality.signalBars(now, SignalPhase::broken, {}), 1);

  // An interruption this fresh costs 2 bars: 5 - 2 = 3.
  quality.addInterruption(now - seconds(5));
  EXPECT_EQ(quality.signalBars(now, SignalPhase::other, {}), 3);
  EXPECT_EQ(quality.recentInterruptions(now), 1);

  PlaybackQuality reconnected;
  reconnected.addReconnect(now - seconds(10));
  // The time already spent buffering adds to the penalty of the reconnect: 7 s leaves 1 bar, 1 s
  // leaves 2.
  EXPECT_EQ(reconnected.signalBars(now, SignalPhase::buffering, seconds(7)), 1);
  EXPECT_EQ(reconnected.signalBars(now, SignalPhase::buffering, seconds(1)), 2);

  // 1.5 for an interruption 20 s old: 3.5 rounds half away from zero to 4.
  PlaybackQuality older;
  older.addInterruption(now - seconds(20));
  EXPECT_EQ(older.signalBars(now, SignalPhase::other, {}), 4);

  // Interruptions over 60 s old and reconnects over 120 s old are pruned.
  PlaybackQuality pruned;
  pruned.addInterruption(now - seconds(61));
  pruned.addReconnect(now - seconds(119));
  pruned.addLongStall(now - seconds(30));
  pruned.addLongStall(now - seconds(31));
  pruned.addLongStall(now - seconds(32));
  // The one left is the reconnect, still inside its 120 s. Long stalls are not part of this count;
  // they only lower the bars, by 2 at most.
  EXPECT_EQ(pruned.recentInterruptions(now), 1);
  EXPECT_EQ(pruned.signalBars(now, SignalPhase::other, {}), 1);  // 5 - 2 - min(3, 2)
}

TEST_F(SignalBarsTest, BufferRatioAgainstItsPeak) {
  // The older sample sets the peak that later ones are measured against. Without it 1.5 s would
  // have nothing larger to be compared with.
  quality.addBufferAhead(now - seconds(20), seconds(10));
  quality.addBufferAhead(now - seconds(1), milliseconds(1500));
  EXPECT_EQ(quality.bufferPeak(), seconds(10));
  EXPECT_EQ(quality.bufferAhead(now), milliseconds(1500));
  EXPECT_EQ(quality.signalBars(now, SignalPhase::other, {}), 3);  // 15 % of the peak
  quality.addBufferAhead(now, seconds(4));
  EXPECT_EQ(quality.signalBars(now, SignalPhase::other, {}), 4);  // 40 %
  // A newest sample over 3 s old is no current value.
  EXPECT_EQ(quality.bufferAhead(now + seconds(4)), std::nullopt);
  // Without a current value the buffer costs no bars, so the signal returns to 5 and does not stay
  // at the last known ratio.
  EXPECT_EQ(quality.signalBars(now + seconds(4), SignalPhase::other, {}), 5);
}

TEST_F(SignalBarsTest, LivePlaybackRate) {
  struct Row {
    double perSecond;
    int bars;
  };
  // Only falling behind real time lowers the bars; a rate of 2.0 still gives 5.
  for (const Row& row : {Row{1.0, 5}, Row{0.9, 4}, Row{0.7, 3}, Row{0.5, 2}, Row{2.0, 5}}) {
    SCOPED_TRACE(row.perSecond);
    PlaybackQuality live;
    // Nine samples over 8 s. At a rate of 0.7 the last position is 5600 ms, and 5600 / 8000 is
    // 0.7.
    for (int i = 0; i <= 8; ++i) {
      live.addLivePosition(now - seconds(8 - i), milliseconds(static_cast<long>(i * row.perSecond * 1000)));
    }
    EXPECT_EQ(live.signalBars(now, SignalPhase::other, {}), row.bars);
  }
  PlaybackQuality shortSpan;
  shortSpan.addLivePosition(now - seconds(5), seconds(0));
  // One second of progress in 5 s would be a rate of 0.2, but a span this short gives no rate at
  // all.
  shortSpan.addLivePosition(now, milliseconds(1000));
  EXPECT_EQ(shortSpan.playbackRate(now), std::nullopt);
}

TEST_F(SignalBarsTest, BufferSamplesAreBounded) {
  // The samples share one timestamp, so none can be dropped for its age. Only the limit on their
  // number can bring 601 down to 401.
  for (int i = 0; i < 601; ++i) quality.addBufferAhead(now, seconds(1));
  EXPECT_EQ(quality.bufferAheadSamples(), 401u);
}

}  // namespace
}  // namespace tavero
