#include "update/release_signature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/test_signer.h"
#include "util/hex.h"

namespace tavero {
namespace {

using test::base64UrlEncode;
using test::testTags;

std::vector<unsigned char> hex(std::string_view text) { return hexDecode(text).value(); }

std::array<unsigned char, 32> key32(std::string_view text) {
  const auto bytes = hex(text);
  std::array<unsigned char, 32> key{};
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

TEST(ReleaseSignature, Rfc8032VectorsVerifyAndAFlippedBitDoesNot) {
  struct Case {
    const char* publicKey;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe"
       "24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb430"
       "2aeeb00d291612bb0c00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.publicKey);
    const auto pk = hex(c.publicKey);
    const auto msgBytes = hex(c.message);
    const std::string message(msgBytes.begin(), msgBytes.end());
    auto sig = hex(c.signature);
    EXPECT_TRUE(verifyEd25519(pk, message, sig));
    sig[10] ^= 0x01;
    EXPECT_FALSE(verifyEd25519(pk, message, sig));
    sig[10] ^= 0x01;
    EXPECT_FALSE(verifyEd25519(pk, message + "x", sig));
    EXPECT_FALSE(verifyEd25519(std::span(pk).first(31), message, sig));
    EXPECT_FALSE(verifyEd25519(pk, message, std::span(sig).first(63)));
  }
}

TEST(ReleaseSignature, LenientBase64Table) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zg", "f"},
      {"Zm8=", "fo"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"-_-_", "\xfb\xff\xbf"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Z", std::nullopt},  // one character past a quad can never be completed
      {"Zm9vY", std::nullopt},
      {"Zg=", std::nullopt},  // padding that leaves no whole quad
      {"Z===", std::nullopt},
      {"Zm9v!", std::nullopt},  // outside the alphabet
      {"Zm 9v", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding in the middle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = decodeBase64Lenient(c.text);
    ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.decoded);
    }
  }
}

TEST(ReleaseSignature, KeyTableNeedsAMonthIdAndA43CharacterKey) {
  const auto table = makePublicKeyTable("2099-01", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo");
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->at("2099-01"), key32("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  EXPECT_FALSE(makePublicKeyTable("2099-1", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"));
  EXPECT_FALSE(makePublicKeyTable("209901", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo"));
  EXPECT_FALSE(makePublicKeyTable("2099-01", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHUR"));
  EXPECT_FALSE(makePublicKeyTable("2099-01", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
  EXPECT_FALSE(makePublicKeyTable("2099-01", ""));
}

TEST(ReleaseSignature, TagsMustBeFifteenDistinctCharactersWithMatchingComponentTags) {
  EXPECT_TRUE(testTags().valid());
  EXPECT_FALSE((ReleaseTags{}).valid());
  EXPECT_FALSE((ReleaseTags{"TEST-APP-REL-v1", "TEST-ENG-REL-v1", "TEST-ENG-REL-v1"}).valid());
  EXPECT_FALSE((ReleaseTags{"TEST-APP-REL-v1", "TEST-ENG-REL-v1", "TEST-ENX-REL-v2"}).valid());
  EXPECT_FALSE((ReleaseTags{"TEST-APP-REL-v", "TEST-ENG-REL-v1", "TEST-ENG-REL-v2"}).valid());
}

// The design's published test-key vectors: RFC 8032's first secret under kid
// "2099-01" and the test tags.
class TestKeyVectors : public ::testing::Test {
 protected:
  PublicKeyTable keys = makePublicKeyTable("2099-01", "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo").value();
  ReleaseTags tags = testTags();
  std::string sha64a = std::string(64, 'a');
  std::string sha64b = std::string(64, 'b');
  EngineSignedFields engine{"7.0.2", "ffmpeg-7.0.2-linux-x64", sha64b, 1000, "LGPL-2.1-or-later", std::nullopt, {}, 0};
  static constexpr const char* kAppSig =
      "sFlrhVa7GrKSLFFqi1qML6iLBZQCPyRDBwIh9yKtIANT4ouRRyJ_AIZ3eWwUO6vFrsL6ZT3T8zUlswa7rAEPBg";
  static constexpr const char* kEngineSig =
      "BL0psJyRDbUEzL_g8yAC4fV_txiz9_xG3uQfGLhkc0CW5Ao1lDoz2U5D7aWOSo8Vyw5qyCJ58YWIX69kv1wODQ";
};

TEST_F(TestKeyVectors, CanonicalTextsAreExact) {
  EXPECT_EQ(appReleaseText(tags, "1.4.2", "Tavero.TV-1.4.2-x86_64.AppImage", sha64a, 123456),
            "TEST-APP-REL-v1\nlinux\n1.4.2\nTavero.TV-1.4.2-x86_64.AppImage\n" + sha64a + "\n123456");
  EXPECT_EQ(engineReleaseText(tags, "linux-x64", engine),
            "TEST-ENG-REL-v1\nlinux-x64\n7.0.2\nffmpeg-7.0.2-linux-x64\n" + sha64b + "\n1000\nLGPL-2.1-or-later");
  EngineSignedFields gz = engine;
  gz.encoding = "gzip";
  gz.binarySha256 = sha64a;
  gz.binarySize = 2000;
  EXPECT_EQ(engineReleaseText(tags, "linux-x64", gz), "TEST-ENG-REL-v2\nlinux-x64\n7.0.2\nffmpeg-7.0.2-linux-x64\n" +
                                                          sha64b + "\n1000\nLGPL-2.1-or-later\ngzip\n" + sha64a +
                                                          "\n2000");
}

TEST_F(TestKeyVectors, PublishedSignaturesVerifyPaddedAndUnpadded) {
  const std::string app = appReleaseText(tags, "1.4.2", "Tavero.TV-1.4.2-x86_64.AppImage", sha64a, 123456);
  const std::string eng = engineReleaseText(tags, "linux-x64", engine);
  for (const std::string suffix : {"", "==", "="}) {
    SCOPED_TRACE(suffix);
    const bool wellPadded = suffix != "=";  // 86 characters need exactly "=="
    EXPECT_EQ(verifyReleaseSignature(keys, "2099-01", std::string(kAppSig) + suffix, app), wellPadded);
    EXPECT_EQ(verifyReleaseSignature(keys, "2099-01", std::string(kEngineSig) + suffix, eng), wellPadded);
  }
  std::string standardAlphabet = kEngineSig;
  for (char& c : standardAlphabet) c = c == '-' ? '+' : c == '_' ? '/' : c;
  EXPECT_TRUE(verifyReleaseSignature(keys, "2099-01", standardAlphabet, eng));
}

TEST_F(TestKeyVectors, EveryRejectionIsFalseWithoutThrowing) {
  const std::string eng = engineReleaseText(tags, "linux-x64", engine);
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-02", kEngineSig, eng));  // unknown kid
  EXPECT_FALSE(verifyReleaseSignature({}, "2099-01", kEngineSig, eng));    // empty table
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", "not base64 at all!", eng));
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", "", eng));
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", std::string(kEngineSig).substr(0, 84), eng));  // 63 bytes
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", std::string(kEngineSig) + "AAAA", eng));       // 67 bytes
  // The platform key is line 2: the same record under another key fails.
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", kEngineSig, engineReleaseText(tags, "linux-arm64", engine)));
}

TEST_F(TestKeyVectors, ChangingAnySignedFieldBreaksTheSignature) {
  struct Change {
    const char* name;
    void (*apply)(EngineSignedFields&);
  };
  static std::string otherSha(64, 'c');
  const Change changes[] = {
      {"version", [](EngineSignedFields& f) { f.version = "v7.0.2"; }},
      {"file", [](EngineSignedFields& f) { f.file = "ffmpeg-7.0.2-linux-x65"; }},
      {"sha256", [](EngineSignedFields& f) { f.sha256 = otherSha; }},
      {"size", [](EngineSignedFields& f) { f.size = 1001; }},
      {"license", [](EngineSignedFields& f) { f.license = "LGPL-3.0-or-later"; }},
      {"compressed form",
       [](EngineSignedFields& f) {
         f.encoding = "gzip";
         f.binarySha256 = otherSha;
         f.binarySize = 1000;
       }},
  };
  ASSERT_TRUE(verifyReleaseSignature(keys, "2099-01", kEngineSig, engineReleaseText(tags, "linux-x64", engine)));
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    EngineSignedFields changed = engine;
    c.apply(changed);
    EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", kEngineSig, engineReleaseText(tags, "linux-x64", changed)));
  }
  // The application text carries "linux" whatever its manifest entry is called.
  const std::string app = appReleaseText(tags, "1.4.2", "Tavero.TV-1.4.2-x86_64.AppImage", sha64a, 123457);
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", kAppSig, app));
}

TEST(ReleaseSignature, CompressedAndPlainFormsNeverStandInForEachOther) {
  const test::TestSigner signer;
  const PublicKeyTable keys = signer.table();
  const std::string sha(64, 'd');
  EngineSignedFields plain{"1", "ffmpeg-a", sha, 10, "LGPL-2.1-or-later", std::nullopt, {}, 0};
  EngineSignedFields gz = plain;
  gz.encoding = "gzip";
  gz.binarySha256 = sha;
  gz.binarySize = 20;
  const std::string plainSig = signer.signBase64Url(engineReleaseText(testTags(), "linux-x64", plain));
  const std::string gzSig = signer.signBase64Url(engineReleaseText(testTags(), "linux-x64", gz));
  EXPECT_TRUE(verifyReleaseSignature(keys, "2099-01", plainSig, engineReleaseText(testTags(), "linux-x64", plain)));
  EXPECT_TRUE(verifyReleaseSignature(keys, "2099-01", gzSig, engineReleaseText(testTags(), "linux-x64", gz)));
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", plainSig, engineReleaseText(testTags(), "linux-x64", gz)));
  EXPECT_FALSE(verifyReleaseSignature(keys, "2099-01", gzSig, engineReleaseText(testTags(), "linux-x64", plain)));
  EXPECT_EQ(base64UrlEncode(signer.sign("x"), true).size(), 88u);
}

}  // namespace
}  // namespace tavero
