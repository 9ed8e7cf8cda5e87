/*
 * Checks the generated media files by their container bytes, without decoding them. The fixtures
 * come from one shared object. Both transport streams are checked for packet size and sync bytes
 * and compared by length, then the HLS playlist is checked with its segments, and the MP4 for its
 * box order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/media_fixtures.h"

namespace tavero::test {
namespace {

// Opened in binary mode so that offsets in the string are offsets in the file.
std::string readFile(const std::filesystem::path& path) {
  std::string text(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

TEST(MediaFixtures, FfmpegMakesTransportStreamsHlsAndMp4) {
  const MediaFixtures& media = mediaFixtures();
  EXPECT_EQ(&media, &mediaFixtures()) << "generated once per process";

  for (const auto& path : {media.transportStream, media.shortTransportStream}) {
    SCOPED_TRACE(path.string());
    const std::string ts = readFile(path);
    ASSERT_GE(ts.size(), 188u * 100);
    EXPECT_EQ(ts.size() % 188, 0u) << "whole 188-byte packets";
    // Every packet starts with the sync byte 0x47.
    for (std::size_t offset = 0; offset < ts.size(); offset += 188 * 97) {
      // The step of 188 * 97 = 18236 bytes keeps to packet starts, so one packet in 97 is looked
      // at.
      ASSERT_EQ(static_cast<unsigned char>(ts[offset]), 0x47) << "offset " << offset;
    }
  }
  EXPECT_GT(std::filesystem::file_size(media.transportStream),
            3 * std::filesystem::file_size(media.shortTransportStream));

  const std::string playlist = readFile(media.hlsPlaylist);
  EXPECT_EQ(playlist.rfind("#EXTM3U", 0), 0u) << playlist;
  EXPECT_NE(playlist.find("#EXT-X-ENDLIST"), std::string::npos) << playlist;
  EXPECT_NE(playlist.find("seg000.ts"), std::string::npos) << playlist;
  EXPECT_GT(std::filesystem::file_size(media.hlsFolder / "seg000.ts"), 0u);
  EXPECT_GT(std::filesystem::file_size(media.hlsFolder / "seg004.ts"), 0u) << "10 s in 2 s segments";

  const std::string mp4 = readFile(media.mp4);
  ASSERT_GT(mp4.size(), 1000u);
  // An MP4 box begins with a four-byte size, so its type is at bytes 4 to 7.
  EXPECT_EQ(mp4.substr(4, 4), "ftyp");
  EXPECT_LT(mp4.find("moov"), mp4.find("mdat")) << "faststart puts the index first";
}

}  // namespace
}  // namespace tavero::test
