/*
 * Pins the envelope format of the TV list messages: base64 over a version byte, a type byte, a
 * 16-byte IV, AES-256-CBC ciphertext and a 32-byte HMAC-SHA256 tag. Keys are derived from a salt
 * and a 16-byte pairing key, and both sealing and opening need them. The known-answer tests run
 * with a fixed IV so that the output can be compared exactly, and the failure tests build faulty
 * envelopes to see which check answers. Two helpers encrypt and tag straight through OpenSSL, for
 * envelopes that seal does not produce.
 */
#include "tv_lists/tv_lists_crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <string>
#include <vector>

#include "util/base64.h"
#include "util/hex.h"

namespace tavero {
namespace {

// At 21 bytes this salt is long enough; the one with a byte less is refused further down.
constexpr std::string_view kSalt = "tvlists-test-salt-v01";

// Envelope fixtures: pairing key 00..0f, IV 10..1f, type changes.
constexpr std::string_view kFixture1Text = R"({"t":"changes"})";
constexpr std::string_view kFixture1 =
    "AQIQERITFBUWFxgZGhscHR4fMMNFchCQr5Y6FsW8XO1DdO/"
    "WI93LyPlEo1hrZT6REnTmWuVuV+gCKmrqCggiesnsE0IBC+j5Hfqc3Zc7Pz25PDf03ZV"
    "kUfAI2N5fx2j+XXgdy7/"
    "WkO28kcwNfIt+Sczxi5+aoXyiKUYo3m329pRXpQlTZkRtfG8zl0MmCb9Tpxl7SDP3Bcv9i8Dzodp8tLLxAU0kjsQeM2YX4c"
    "4keWRzst+E0YTZOoYRoor7nLYX0XKSQK7aPhHnGDhQpL9eFSkLk43IpLyXVtdWXdW9AvBl42/Ot2SyYUvHKl2CSr99TTt90ITMIbr5KRsX8ol/"
    "TWZJzz"
    "OrKVk1BIvdebh13ZH61+V4vVWSKgRkDEIHvDNcqKn2NwfXIZjDMR9uluEi58nDUEvQs62B3YV61S3+KPWCVw==";
constexpr std::string_view kFixture2Text =
    R"({"t":"changes","cid":"0a1b2c3d","ops":[{"op":"delete","id":"ABCDEF0123456789"}]})";
constexpr std::string_view kFixture2 =
    "AQIQERITFBUWFxgZGhscHR4fpD7myjF7ubS4HBpFyTLWwwcBfJ+tT3ZjpDr+AdcwfvfpqmT4kNwmhThIgW0E2/"
    "7zIKHOZuTSu1YUfWmylhwQdwKhpbP"
    "fuOgere/+Ky6IpJQ6sgM2FWj67KLWy52lof6fSHFCADwuR317/efPlOhLTQY1L5aJ5jkOJFxYfw3GrsL3sIIB2pDQAcdDuIBMekh6V/"
    "RycyG3+HMzHO"
    "7slohG0w7zt3ElztpsTjCJgZVx/LhvFOOSMKg30ZuY/qThdJYE6vmtezXcSCQr4D8KsmudZZWqc4+QseBKwKminnd7I+ueV0vk/"
    "L+NOnmiwHp0ANTjSL/"
    "qxxpZxx+sTT9YFcxu6Dsd5+ii8xSS5K2MyhPhmqadvxEBdF7dDUaNjoaXCk64cOhjoctKDLlq2e3ovmMb2Q==";

std::vector<unsigned char> counting(unsigned char first, std::size_t n) {
  std::vector<unsigned char> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  return bytes;
}

TvListsKeys fixtureKeys() { return TvListsKeys::derive(kSalt, counting(0, 16)); }

/// Seals with the IV 10 11 ... 1f, as the fixtures were made.
TvListsCrypto fixedIvCrypto() {
  return TvListsCrypto([](std::span<unsigned char> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(0x10 + i);
  });
}

std::string hexOf(std::span<const unsigned char> bytes) { return hexEncode(bytes); }

std::vector<unsigned char> decode(std::string_view text) { return base64DecodeStrict(text).value(); }

// Gives the failure code as text, or "opened", so that a table can compare both outcomes. An
// exception of another type passes through and fails the test.
std::string openCode(const TvListsKeys& keys, std::string_view envelope) {
  try {
    (void)TvListsCrypto().open(keys, envelope);
  } catch (const TvListsCryptoException& e) {
    EXPECT_EQ(std::string(e.what()), "TvListsCryptoException(" + e.code() + ")");
    return e.code();
  }
  return "opened";
}

/// An envelope with a valid tag over whatever header, IV and ciphertext the
/// test chooses: what only a holder of the keys can make.
std::string forge(const TvListsKeys& keys, std::vector<unsigned char> body) {
  // The tag covers the id in its 32-character hex form, followed by header, IV and ciphertext. The
  // id is only hashed and does not go into the envelope.
  std::vector<unsigned char> tagged(keys.id().begin(), keys.id().end());
  tagged.insert(tagged.end(), body.begin(), body.end());
  std::array<unsigned char, 32> tag{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), keys.macKey().data(), 32, tagged.data(), tagged.size(), tag.data(), &length);
  body.insert(body.end(), tag.begin(), tag.end());
  return base64Encode(body);
}

/// AES-256-CBC of whole blocks without adding padding.
std::vector<unsigned char> encryptRaw(const TvListsKeys& keys, std::span<const unsigned char> iv,
                                      std::span<const unsigned char> plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<unsigned char> out(plain.size() + 16);
  int n = 0;
  int last = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, keys.encKey().data(), iv.data());
  // With padding off, the input must be a multiple of 16 bytes and its last block is encrypted as
  // given. With it on, OpenSSL would append valid padding and the bad-padding case could not be
  // built.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &last);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + last));
  return out;
}

TEST(TvListsKeys, DeriveGivesTheKnownIdsAndKeys) {
  struct Case {
    std::vector<unsigned char> key;
    const char* fragment;
    const char* id;
    const char* enc;
    const char* mac;
  };
  const Case cases[] = {
      {std::vector<unsigned char>(16, 0), "AAAAAAAAAAAAAAAAAAAAAA", "b903c64ffc3574807bf4c991e67b1e5e",
       "5faab0a05589f328f5e248f0440bf49d7f12334b13bc6dec02cffa4877264a2c",
       "d90e35d8bb177dc87f717be9c1c8910b223adaa938283e56b3c49aa747f42a13"},
      {counting(0, 16), "AAECAwQFBgcICQoLDA0ODw", "562ad0037a31df6610fde4d5b28a6d48",
       "da50fca0e982ad48611b8ae8786f6cc173a30257c4f2dc2ac6b356a08b71d9ce",
       "79af76dfb7ff7b37e8bee9a3d8abb45a69129702180195d135d7b3ee8258e884"},
  };
  // Derivation has no random part: the same salt and key must give the same id, encryption key and
  // MAC key every time, or envelopes sealed earlier would no longer open.
  for (const Case& c : cases) {
    const TvListsKeys keys = TvListsKeys::derive(kSalt, c.key);
    EXPECT_EQ(keys.fragment(), c.fragment);
    EXPECT_EQ(keys.id(), c.id);
    EXPECT_EQ(hexOf(keys.encKey()), c.enc);
    EXPECT_EQ(hexOf(keys.macKey()), c.mac);
    EXPECT_EQ(std::vector<unsigned char>(keys.key().begin(), keys.key().end()), c.key);
  }
}

TEST(TvListsKeys, KeyLengthSaltLengthFragmentAndQrUrl) {
  // 15 and 17 lie right beside the one accepted length, 16. The error must also carry the length
  // that was given.
  for (std::size_t n : {0u, 15u, 17u, 32u}) {
    try {
      (void)TvListsKeys::derive(kSalt, std::vector<unsigned char>(n, 1));
      ADD_FAILURE() << n;
    } catch (const TvListsKeyLengthError& e) {
      EXPECT_EQ(e.name(), "key");
      EXPECT_STREQ(e.what(), "la llave tiene 16 bytes");
      EXPECT_EQ(e.invalidValue(), n);
    }
  }
  EXPECT_THROW((void)TvListsKeys::derive("tvlists-test-salt-v0", counting(0, 16)), std::invalid_argument);
  EXPECT_THROW((void)TvListsKeys::generate(""), std::invalid_argument);

  // Bytes that standard base64 writes with "+" and "/".
  std::vector<unsigned char> key(16, 0xfb);
  // FB FF FB splits into the values 62, 63, 63 and 59, which is "+//7" in the standard alphabet
  // and "-__7" in the URL-safe one.
  key[1] = 0xff;
  const TvListsKeys keys = TvListsKeys::derive(kSalt, key);
  // 16 bytes are 128 bits, and 22 characters of six bits hold them without padding.
  EXPECT_EQ(keys.fragment().size(), 22u);
  EXPECT_EQ(keys.fragment().find_first_of("+/="), std::string::npos);
  EXPECT_NE(keys.fragment().find_first_of("-_"), std::string::npos);
  // The base URL goes in as it stands, space and query included. The key follows "#", a part that
  // browsers do not send to the server.
  EXPECT_EQ(keys.qrUrl("https://tavero.example/p/a b?x=1"), "https://tavero.example/p/a b?x=1#" + keys.fragment());

  const TvListsKeys a = TvListsKeys::generate(kSalt);
  const TvListsKeys b = TvListsKeys::generate(kSalt);
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.id().size(), 32u);
  EXPECT_EQ(a.id().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(TvListsCrypto, SealWithTheFixedIvGivesTheFixturesAndOpenGivesTheirObjects) {
  const TvListsKeys keys = fixtureKeys();
  const TvListsCrypto crypto = fixedIvCrypto();
  EXPECT_EQ(crypto.seal(keys, TvListsEnvelopeType::changes, kFixture1Text), kFixture1);
  EXPECT_EQ(crypto.seal(keys, TvListsEnvelopeType::changes, kFixture2Text), kFixture2);
  const auto fixture1 = decode(kFixture1);
  EXPECT_EQ(hexOf(std::span(fixture1).last(32)), "f63707d72198c3311f6e96e122e7c9c3504bd0b3ad81dd857ad52dfe28f58257");

  EXPECT_EQ(dumpJson(crypto.open(keys, kFixture1)), kFixture1Text);
  EXPECT_EQ(dumpJson(crypto.open(keys, kFixture2)), kFixture2Text);

  // The URL-safe alphabet without padding opens the same.
  std::string urlSafe(kFixture2);
  for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (urlSafe.back() == '=') urlSafe.pop_back();
  // If the fixture had no character to replace or strip, the next check would only repeat the
  // earlier one.
  ASSERT_NE(urlSafe, kFixture2);
  EXPECT_EQ(dumpJson(crypto.open(keys, urlSafe)), kFixture2Text);
}

TEST(TvListsCrypto, SealedSizesAndHeadersFollowThePadding) {
  const TvListsKeys keys = fixtureKeys();
  const TvListsCrypto crypto;
  // The text is filled up to a multiple of 256 bytes, at least 256, and the cipher adds a block of
  // 16; header, IV and tag take 2 + 16 + 32. So 257 bytes become 512 + 16 + 50 = 578, and the size
  // tells only which step of 256 the text falls in.
  const std::pair<std::size_t, std::size_t> sizes[] = {{0, 322}, {256, 322}, {257, 578}, {512, 578}, {513, 834}};
  for (const auto& [textBytes, sealedBytes] : sizes) {
    const auto bytes = decode(crypto.seal(keys, TvListsEnvelopeType::state, std::string(textBytes, 'x')));
    EXPECT_EQ(bytes.size(), sealedBytes) << textBytes;
    // Byte 0 is the version and byte 1 the type: 1 for state, 2 for changes, 3 for result.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 1);
  }
  const auto result = decode(crypto.seal(keys, TvListsEnvelopeType::result, "{}"));
  EXPECT_EQ(result[1], 3);
  // Fresh IVs: the same text never seals the same way twice.
  EXPECT_NE(crypto.seal(keys, TvListsEnvelopeType::changes, "{}"),
            crypto.seal(keys, TvListsEnvelopeType::changes, "{}"));
  // Padding spaces are not part of the opened object; an opened state keeps its members.
  const auto state = crypto.openAs(keys, crypto.seal(keys, TvListsEnvelopeType::state, R"({"t":"state","rev":4})"),
                                   TvListsEnvelopeType::state);
  EXPECT_EQ(dumpJson(state), R"({"t":"state","rev":4})");
}

TEST(TvListsCrypto, OpenFailsWithTheCodeOfTheFirstFailingCheck) {
  const TvListsKeys keys = fixtureKeys();
  const TvListsCrypto sealer = fixedIvCrypto();
  const auto fixture = decode(kFixture1);
  // Changes one byte in a copy, so that every case starts from the intact fixture. The tag is not
  // made again.
  auto changed = [&](std::size_t offset, unsigned char value) {
    auto bytes = fixture;
    bytes[offset] = value;
    return base64Encode(bytes);
  };
  const auto iv = counting(0x10, 16);
  std::vector<unsigned char> badPadding{1, 2};
  badPadding.insert(badPadding.end(), iv.begin(), iv.end());
  const auto lastBlockOfAs = encryptRaw(keys, iv, std::vector<unsigned char>(32, 'A'));  // pad byte 0x41
  // 0x41 is 65, more than a block of 16, so no valid padding ends this way. forge later adds a
  // matching tag, without which opening would stop at the tag check.
  badPadding.insert(badPadding.end(), lastBlockOfAs.begin(), lastBlockOfAs.end());

  struct Case {
    const char* what;
    std::string envelope;
    const char* code;
  };
  // The rows follow the order of the checks: base64, length, version, type, tag, padding, JSON,
  // content. The "version 2" row shows it, since its tag no longer fits either, yet the answer is
  // "version". The shortest envelope has 2 + 16 + 16 + 32 = 66 bytes: 65 is too short, 67 leaves a
  // broken block and 50 has no ciphertext.
  const Case cases[] = {
      {"not base64", "AQIQ*ERI=", "base64"},
      {"a lone trailing character", std::string(kFixture1.substr(0, 9)), "base64"},
      {"65 bytes", base64Encode(std::vector<unsigned char>(65, 1)), "length"},
      {"67 bytes", base64Encode(std::vector<unsigned char>(67, 1)), "length"},
      {"50 bytes", base64Encode(std::vector<unsigned char>(50, 1)), "length"},
      {"version 2", changed(0, 2), "version"},
      {"a state envelope", sealer.seal(keys, TvListsEnvelopeType::state, kFixture1Text), "type"},
      {"a result envelope", sealer.seal(keys, TvListsEnvelopeType::result, kFixture1Text), "type"},
      {"a flipped ciphertext byte", changed(40, fixture[40] ^ 0x01), "tag"},
      {"a flipped IV byte", changed(5, fixture[5] ^ 0x80), "tag"},
      {"a flipped tag byte", changed(fixture.size() - 1, fixture.back() ^ 0x01), "tag"},
      {"other keys",
       sealer.seal(TvListsKeys::derive(kSalt, std::vector<unsigned char>(16, 0)), TvListsEnvelopeType::changes,
                   kFixture1Text),
       "tag"},
      {"bad padding under a valid tag", forge(keys, badPadding), "padding"},
      {"not JSON", sealer.seal(keys, TvListsEnvelopeType::changes, R"({"t":"changes")"), "json"},
      {"not UTF-8", sealer.seal(keys, TvListsEnvelopeType::changes, "{\"t\":\"changes\",\"x\":\"\xff\"}"), "json"},
      {"an array", sealer.seal(keys, TvListsEnvelopeType::changes, "[]"), "content"},
      {"t is state", sealer.seal(keys, TvListsEnvelopeType::changes, R"({"t":"state"})"), "content"},
      {"t missing", sealer.seal(keys, TvListsEnvelopeType::changes, R"({"cid":"0a1b2c3d"})"), "content"},
  };
  for (const Case& c : cases) EXPECT_EQ(openCode(keys, c.envelope), c.code) << c.what;
  EXPECT_EQ(openCode(keys, kFixture1), "opened");
}

}  // namespace
}  // namespace tavero
