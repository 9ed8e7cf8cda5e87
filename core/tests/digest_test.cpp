/*
 * Checks the SHA-256 and SHA-1 helpers against known digests, and the streaming hash against the
 * one-shot one.
 */
#include "util/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace tavero {
namespace {

TEST(Digest, KnownVectorsAndStreamingInAnyPiecesAgree) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");

  std::string text;
  for (int i = 0; i < 10'000; ++i) text += static_cast<char>(i * 7);
  // SHA-256 works on 64-byte blocks: 63 leaves pieces straddling blocks, 64 fits them exactly, and
  // 4096 covers many at once.
  for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4096}, text.size()}) {
    Sha256Stream stream;
    for (std::size_t at = 0; at < text.size(); at += piece) stream.update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(stream.hex(), sha256Hex(text)) << piece;
  }
  Sha256Stream empty;
  EXPECT_EQ(empty.hex(), sha256Hex(""));
}

}  // namespace
}  // namespace tavero
