/*
 * Pins down the small value types around playback: guessing a stream's format from its URL,
 * fitting a picture into an area, printing a time, copying a playback state, finding a track and
 * turning a channel into a play item. The table tests share one shape: a local row struct holds
 * input and expected output, and a loop feeds the rows to the function under a trace that names
 * the failing row. Each test builds its own values, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "player/play_item.h"
#include "player/playback_engine.h"
#include "player/playback_time.h"
#include "player/stream_format.h"
#include "player/video_layout.h"

namespace tavero {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(StreamFormat, OnlyTheLowerCasedPathCounts) {
  struct Row {
    std::string_view url;
    StreamFormat format;
  };
  // The rtmp row shows that the scheme has no say, since the .mp4 of the path decides. In the last
  // row the host has an unclosed bracket, so the result is unknown although the text ends in .ts.
  const Row rows[] = {
      {"http://h.tv/live/a/b/1.M3U8?token=x", StreamFormat::hls},
      {"  https://h.tv/list.m3u  ", StreamFormat::hls},
      {"http://h.tv/live/a/b/1.ts", StreamFormat::mpegTs},
      {"http://h.tv/a.MTS", StreamFormat::mpegTs},
      {"http://h.tv/a.m2ts#frag", StreamFormat::mpegTs},
      {"http://h.tv/movie/u/p/9.mkv", StreamFormat::progressive},
      {"http://h.tv/radio.mp3", StreamFormat::progressive},
      {"http://h.tv/x.aac", StreamFormat::progressive},
      {"http://h.tv/x.webm", StreamFormat::progressive},
      // The extension only in the query or fragment does not count.
      {"http://h.tv/play?file=a.ts", StreamFormat::unknown},
      {"http://h.tv/play#a.m3u8", StreamFormat::unknown},
      {"http://h.tv/live/1", StreamFormat::unknown},
      {"rtmp://h.tv:1935/app/stream.mp4", StreamFormat::progressive},
      {"", StreamFormat::unknown},
      {"http://[broken/a.ts", StreamFormat::unknown},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(detectStreamFormat(row.url), row.format);
  }
}

TEST(VideoFit, ParsesExactNamesOnly) {
  // An unknown name falls back to original, so a fit whose name failed to parse would show up here
  // as a mismatch, except for original itself.
  for (VideoFit fit : kAllVideoFits) EXPECT_EQ(parseVideoFit(videoFitName(fit)), fit);
  EXPECT_EQ(parseVideoFit("Zoom"), VideoFit::original);
  EXPECT_EQ(parseVideoFit(" wide"), VideoFit::original);
  EXPECT_EQ(parseVideoFit(""), VideoFit::original);
  EXPECT_EQ(parseVideoFit(std::nullopt), VideoFit::original);
}

TEST(VideoLayout, BoxAndScaleOfEveryFit) {
  struct Row {
    VideoFit fit;
    VideoSize area;
    VideoSize box;
    PictureScale scale;
  };
  // The ratios are 16:9 and 4:3, and the tighter side decides. For wide, 1000 wide gives 1000 * 9
  // / 16 = 562.5 high, while 500 high gives 500 * 16 / 9, about 888.9 wide. For standard, 900 high
  // gives 1200 wide and 400 wide gives 300 high.
  const Row rows[] = {
      {VideoFit::wide, {1000, 1000}, {1000, 562.5}, PictureScale::fill},
      {VideoFit::wide, {2000, 500}, {2000.0 / 2.25, 500}, PictureScale::fill},
      {VideoFit::standard, {1600, 900}, {1200, 900}, PictureScale::fill},
      {VideoFit::standard, {400, 900}, {400, 300}, PictureScale::fill},
      // Without a usable area the ratios have nothing to fit into.
      {VideoFit::wide, {0, 720}, {0, 720}, PictureScale::contain},
      {VideoFit::standard, {1280, -1}, {1280, -1}, PictureScale::contain},
      {VideoFit::original, {1280, 720}, {1280, 720}, PictureScale::contain},
      {VideoFit::zoom, {1280, 720}, {1280, 720}, PictureScale::cover},
      {VideoFit::stretch, {1280, 720}, {1280, 720}, PictureScale::fill},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(videoFitName(row.fit)) + " " + std::to_string(row.area.width) + "x" +
                 std::to_string(row.area.height));
    const VideoLayout layout = VideoLayout::of(row.fit, row.area);
    // 2000 / 2.25 has no exact binary form, so a layout that reaches it by another formula may
    // differ in the last digits.
    EXPECT_NEAR(layout.size.width, row.box.width, 1e-9);
    EXPECT_NEAR(layout.size.height, row.box.height, 1e-9);
    EXPECT_EQ(layout.scale, row.scale);
  }
  EXPECT_EQ(VideoLayout::of(VideoFit::wide, {1000, 1000}).toString(),
            "VideoLayout(Size(1000.0, 562.5), PictureScale.fill)");
}

TEST(FormatPlaybackTime, MinutesBelowAnHourHoursFromThere) {
  struct Row {
    std::chrono::microseconds time;
    std::string_view text;
  };
  // Parts of a second are cut, not rounded, so 59.9 s stays 0:59. Negative times show as zero, and
  // hours run on past 24 without wrapping: 100 h and 61 s give 100:01:01.
  const Row rows[] = {
      {seconds(0), "0:00"},     {milliseconds(59'900), "0:59"}, {seconds(61), "1:01"},
      {seconds(3599), "59:59"}, {seconds(3600), "1:00:00"},     {hours(10) + seconds(5), "10:00:05"},
      {seconds(-5), "0:00"},    {milliseconds(-500), "0:00"},   {hours(100) + seconds(61), "100:01:01"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(formatPlaybackTime(row.time), row.text);
  }
}

TEST(PlaybackState, LiveBelowTwoSecondsAndCopyWithKeepsWhatIsNotGiven) {
  PlaybackState state;
  state.duration = milliseconds(1999);
  EXPECT_TRUE(state.isLive());
  state.duration = seconds(2);
  EXPECT_FALSE(state.isLive());

  state.bufferAhead = seconds(4);
  EXPECT_EQ(state.copyWith({}), state);
  // Position alone is named, so the other members of the argument stay empty and must leave the 4
  // s buffer and the 2 s duration as they were.
  const PlaybackState moved = state.copyWith({.position = seconds(9)});
  EXPECT_EQ(moved.position, seconds(9));
  EXPECT_EQ(moved.bufferAhead, seconds(4));
  EXPECT_EQ(moved.duration, state.duration);
  PlaybackState other = state;
  other.bufferAhead.reset();
  EXPECT_NE(other, state);
}

TEST(MediaTracks, EmptinessAndLookupByFirstMatch) {
  MediaTracks tracks;
  EXPECT_TRUE(tracks.isEmpty());
  EXPECT_TRUE(tracks.subtitlesSupported);
  tracks.subtitles.push_back({"s1", "Español", "es"});
  EXPECT_FALSE(tracks.isEmpty());
  // Two tracks share the id 1 on purpose: the lookup must return the first in list order.
  tracks.audio = {{"1", "first", "es"}, {"1", "second", "en"}, {"2", "third", std::nullopt}};
  ASSERT_NE(tracks.audioById("1"), nullptr);
  EXPECT_EQ(tracks.audioById("1")->label, "first");
  EXPECT_EQ(tracks.audioById("9"), nullptr);
  EXPECT_EQ(tracks.subtitleById("1"), nullptr);
  EXPECT_EQ(tracks.subtitleById("s1")->language, "es");
}

TEST(PlayItem, TakesWhatThePlayerNeedsOfAnEntry) {
  Channel::Fields fields;
  fields.headers = std::make_shared<const StringMap>(StringMap{{"Referer", "http://a.tv/"}, {"User-Agent", "VLC"}});
  fields.logo = "http://a.tv/logo.png";
  const Channel film("Película", " http://a.tv/movie/u/p/9.mkv ", fields);
  const PlayItem item = PlayItem::of(film);
  EXPECT_EQ(item.name, "Película");
  // The spaces around the URL are kept in the item, yet the kind is still found to be movie.
  EXPECT_EQ(item.url, " http://a.tv/movie/u/p/9.mkv ");
  EXPECT_EQ(item.kind, ContentKind::movie);
  EXPECT_EQ(item.headers, (std::map<std::string, std::string>{{"Referer", "http://a.tv/"}, {"User-Agent", "VLC"}}));
  EXPECT_EQ(PlayItem::of(Channel("Canal", "http://a.tv/live/u/p/1.ts")).kind, ContentKind::live);
  EXPECT_EQ(PlayItem::fromUrl("Ep", "http://a.tv/series/u/p/3.mp4").kind, ContentKind::series);
}

}  // namespace
}  // namespace tavero
