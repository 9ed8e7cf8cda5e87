#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "util/gunzip_whole.h"
#include "util/gzip.h"

namespace tavero {
namespace {

// Deterministic bytes that compress poorly, so the deflate stream has many
// blocks and output buffers fill up several times.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

std::string sampleText(std::size_t n) {
  std::string out;
  while (out.size() < n) {
    out += "#EXTINF:-1 tvg-id=\"canal.es\" group-title=\"Noticias\",Canal " + std::to_string(out.size()) + "\n";
  }
  out.resize(n);
  return out;
}

std::string decodeInChunks(std::string_view data, std::size_t chunk, std::size_t cap) {
  std::string out;
  GzipReader reader(cap);
  for (std::size_t i = 0; i < data.size(); i += chunk) {
    reader.feed(data.substr(i, chunk), [&](std::string_view bytes) { out.append(bytes); });
  }
  reader.finish();
  EXPECT_EQ(reader.totalOut(), out.size());
  return out;
}

TEST(Gzip, RoundTripsWholeAndStreamed) {
  struct Row {
    std::string name;
    std::string data;
    int level;
  };
  const std::vector<Row> rows = {
      {"empty", "", 1},
      {"one byte", "a", 1},
      {"text level 0", sampleText(100'000), 0},
      {"text level 1", sampleText(300'000), 1},
      {"text level 9", sampleText(300'000), 9},
      {"noise", noise(200'000, 7), 1},
      {"zeros and high bytes", std::string(70'000, '\0') + "\xFF\xFE\x80" + std::string(10, '\0'), 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string packed = gzipCompress(r.data, r.level);
    ASSERT_TRUE(looksLikeGzip(packed));
    EXPECT_EQ(static_cast<unsigned char>(packed[2]), 8u);  // deflate
    EXPECT_EQ(gzipDecompress(packed, r.data.size()), r.data);
    EXPECT_EQ(decodeInChunks(packed, 1 + packed.size() / 7, r.data.size()), r.data);

    // The streamed writer in uneven pieces gives the same content.
    std::string streamed;
    GzipWriter writer([&](std::string_view bytes) { streamed.append(bytes); }, r.level);
    for (std::size_t i = 0, step = 1; i < r.data.size(); i += step, step = step * 3 + 1) {
      writer.write(std::string_view(r.data).substr(i, step));
    }
    writer.finish();
    EXPECT_EQ(gzipDecompress(streamed, r.data.size()), r.data);
  }
  EXPECT_FALSE(looksLikeGzip("\x1F"));
  EXPECT_FALSE(looksLikeGzip("{\"v\":1}"));
}

TEST(Gzip, MembersAreConcatenatedAlsoWhenSplitAnywhere) {
  const std::string joined = gzipCompress("Canal 1\n") + gzipCompress("") + gzipCompress(sampleText(5000), 9);
  const std::string expected = "Canal 1\n" + sampleText(5000);
  EXPECT_EQ(gzipDecompress(joined, expected.size()), expected);
  for (std::size_t chunk : {1u, 2u, 13u, 4096u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decodeInChunks(joined, chunk, expected.size()), expected);
  }
}

TEST(Gzip, TruncatedOrCorruptInputFails) {
  const std::string good = gzipCompress(sampleText(2000));
  // Every proper prefix, including the empty one and one that stops inside
  // the 8-byte trailer, is truncated.
  for (std::size_t n = 0; n < good.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW((void)gzipDecompress(std::string_view(good).substr(0, n), 1 << 20), GzipError);
  }
  struct Row {
    std::string name;
    std::string data;
  };
  std::string badCrc = good;
  badCrc[badCrc.size() - 6] = static_cast<char>(badCrc[badCrc.size() - 6] ^ 0x01);
  std::string badLength = good;
  badLength[badLength.size() - 1] = static_cast<char>(badLength.back() ^ 0x40);
  std::string badMagic = good;
  badMagic[1] = 'x';
  std::string badBody = good;
  badBody[good.size() / 2] = static_cast<char>(badBody[good.size() / 2] ^ 0xFF);
  const std::vector<Row> rows = {
      {"crc", badCrc},
      {"length", badLength},
      {"magic", badMagic},
      {"body", badBody},
      {"plain text", "not compressed at all"},
      {"garbage after a member", good + "garbage"},
      {"zero padding after a member", good + std::string(16, '\0')},
      {"second member truncated", good + good.substr(0, 20)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_THROW((void)gzipDecompress(r.data, 1 << 20), GzipError);
    EXPECT_THROW((void)decodeInChunks(r.data, 5, 1 << 20), GzipError);
  }
}

// A header that carries its own checksum (flag 0x02, two bytes after the
// header's other fields): the fast whole-file decoder gives the verdict of
// gzipDecompress, also when that checksum is wrong.
TEST(Gzip, AHeaderChecksumIsCheckedByEveryDecoder) {
  const std::string text = sampleText(5'000);
  const std::string plain = gzipCompress(text, 6);
  ASSERT_EQ(plain[3], '\0') << "no optional header fields";
  // The same member with the flag set and the checksum (the low 16 bits of
  // the CRC-32 of the ten header bytes) inserted after the header.
  std::string header = plain.substr(0, 10);
  header[3] = '\x02';
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())));
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right checksum" : "wrong checksum");
    const std::uint32_t stored = right ? crc : crc ^ 0x5A5Au;
    const std::string member =
        header + static_cast<char>(stored & 0xFF) + static_cast<char>((stored >> 8) & 0xFF) + plain.substr(10);
    ASSERT_EQ(gzipAnnouncedSize(member), text.size());
    if (right) {
      EXPECT_EQ(gzipDecompress(member, 1 << 20), text);
      EXPECT_EQ(gunzipWhole(member, 1 << 20).view(), text);
    } else {
      EXPECT_THROW((void)gzipDecompress(member, 1 << 20), GzipError);
      EXPECT_THROW((void)gunzipWhole(member, 1 << 20), GzipError);
    }
  }
}

TEST(Gzip, OutputCapIsExactAndABombStopsEarly) {
  const std::string data = sampleText(100'000);
  const std::string packed = gzipCompress(data);
  EXPECT_EQ(gzipDecompress(packed, data.size()).size(), data.size());
  EXPECT_THROW((void)gzipDecompress(packed, data.size() - 1), GzipError);
  EXPECT_THROW((void)gzipDecompress(gzipCompress("x"), 0), GzipError);
  EXPECT_EQ(gzipDecompress(gzipCompress(""), 0), "");

  // 100 MB of zeros, compressed without ever holding them in memory.
  std::string bomb;
  {
    const std::string zeros(1 << 20, '\0');
    GzipWriter writer([&](std::string_view bytes) { bomb.append(bytes); }, 9);
    for (int i = 0; i < 100; ++i) {
      writer.write(zeros);
    }
    writer.finish();
  }
  ASSERT_LT(bomb.size(), 1u << 20);
  constexpr std::size_t kCap = 1 << 20;

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_THROW((void)gzipDecompress(bomb, kCap), GzipError);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Peak memory may grow by the cap and buffers, never by the 100 MB.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB";

  std::size_t delivered = 0;
  GzipReader reader(kCap);
  EXPECT_THROW(reader.feed(bomb, [&](std::string_view bytes) { delivered += bytes.size(); }), GzipError);
  EXPECT_LE(delivered, kCap);
  EXPECT_EQ(reader.totalOut(), delivered);
  // A failed reader stays failed.
  EXPECT_THROW(reader.feed("x", [](std::string_view) {}), GzipError);
  EXPECT_THROW(reader.finish(), GzipError);
}

TEST(Gzip, MisuseIsReported) {
  EXPECT_THROW(GzipWriter([](std::string_view) {}, 10), GzipError);
  EXPECT_THROW(GzipWriter([](std::string_view) {}, -1), GzipError);
  std::string out;
  GzipWriter writer([&](std::string_view bytes) { out.append(bytes); });
  writer.write("abc");
  writer.finish();
  writer.finish();  // a second finish adds nothing
  EXPECT_EQ(gzipDecompress(out, 3), "abc");
  EXPECT_THROW(writer.write("more"), GzipError);

  GzipReader empty(100);
  EXPECT_THROW(empty.finish(), GzipError);
}

}  // namespace
}  // namespace tavero
