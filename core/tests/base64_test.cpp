/*
 * Checks base64 encoding in the standard and URL-safe alphabets, and one strict decoder that takes
 * both, padded or not. Malformed input gives an empty optional.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavero {
namespace {

std::vector<unsigned char> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, Rfc4648VectorsBothWaysAndTheUrlSafeUnpaddedForm) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), encoded);
    EXPECT_EQ(base64DecodeStrict(encoded), bytesOf(plain)) << encoded;
    std::string unpadded(encoded);
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(base64UrlEncodeUnpadded(bytesOf(plain)), unpadded);
    EXPECT_EQ(base64DecodeStrict(unpadded), bytesOf(plain)) << unpadded;
  }
  // These 24 bits split into the six-bit values 62, 63, 62, 63, the two places where the alphabets
  // differ.
  const std::vector<unsigned char> high{0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64Encode(high), "+/+/");
  EXPECT_EQ(base64UrlEncodeUnpadded(high), "-_-_");
  EXPECT_EQ(base64DecodeStrict("-_-_"), high);
}

TEST(Base64, StrictDecodingRefusesWhatIsNotOneCanonicalEncoding) {
  // "Zh==" and "Zm9=" have a valid shape but set bits that the decoded bytes don't use, so
  // accepting them would give one value several encodings. A single leftover character, as in
  // "Zm9vY", carries only six bits and can't form a byte.
  for (const char* bad :
       {"Z", "Zm9vY", "Zg=", "Zg===", "Z===", "Zm9v\n", " Zm9v", "Zm9v!", "Zg==Zg==", "Zh==", "Zm9=", "=Zm9", "Zm=v"}) {
    EXPECT_FALSE(base64DecodeStrict(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tavero
