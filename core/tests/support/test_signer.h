#pragma once
// An Ed25519 key pair for tests: made by OpenSSL when the test runs (or from a
// given 32-byte secret, for published vectors), never stored anywhere. Signs
// canonical texts the way the publishing side does, so tests can build signed
// manifests for a loopback fake site.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "update/release_signature.h"

namespace tavero::test {

class TestSigner {
 public:
  /// A fresh random key pair.
  TestSigner();
  /// The key pair of a known 32-byte secret.
  explicit TestSigner(const std::array<unsigned char, 32>& secret);

  const std::array<unsigned char, 32>& publicKey() const { return publicKey_; }
  /// The 64-byte signature of message.
  std::vector<unsigned char> sign(std::string_view message) const;
  /// The signature as unpadded base64url.
  std::string signBase64Url(std::string_view message) const;
  /// {kid: publicKey}.
  PublicKeyTable table(const std::string& kid = "2099-01") const;

 private:
  std::array<unsigned char, 32> secret_{};
  std::array<unsigned char, 32> publicKey_{};
};

/// Unpadded base64url of bytes (padded with "=" when asked).
std::string base64UrlEncode(const std::vector<unsigned char>& bytes, bool padded = false);

/// The tags the tests sign with.
ReleaseTags testTags();

}  // namespace tavero::test
