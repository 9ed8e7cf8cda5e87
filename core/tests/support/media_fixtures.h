#pragma once
// Media files for tests, made by ffmpeg at test time (never stored in the
// repository): an H.264/AAC MPEG-TS from testsrc + a 440 Hz sine, a short
// variant, an HLS folder cut from the long one, a short MP4, and a film with
// two audio tracks and a subtitle track.
//
// They are made once per build folder (or temporary folder) and shared by
// every test process: a process generates into a temporary name next to the
// final folder and renames it into place, so concurrent tests never see a
// half-written set.

#include <filesystem>

namespace tavero::test {

struct MediaFixtures {
  std::filesystem::path folder;                ///< holds everything below
  std::filesystem::path transportStream;       ///< 10 s, 640x360, 25 fps, H.264 + AAC, MPEG-TS
  std::filesystem::path shortTransportStream;  ///< the first 2 s of transportStream
  std::filesystem::path hlsFolder;             ///< index.m3u8 + seg000.ts ... (2 s segments, VOD)
  std::filesystem::path hlsPlaylist;           ///< hlsFolder / "index.m3u8"
  std::filesystem::path mp4;                   ///< shortTransportStream remuxed to MP4 (faststart)
  /// 8 s Matroska film, 320x240 H.264, two AAC audio tracks (1: Spanish,
  /// titled "Latino", stereo; 2: English, 5.1) and one SubRip subtitle track
  /// (Spanish, "Hola mundo" from 1 s to 7 s).
  std::filesystem::path film;
};

/// The fixtures, generated on first use. Thread-safe. Throws
/// std::runtime_error with ffmpeg's exit status and the end of its log when
/// ffmpeg is missing or fails (a later call tries again).
const MediaFixtures& mediaFixtures();

}  // namespace tavero::test
