#pragma once
// Ed25519 signatures over release records. Manifests from the service's
// download area describe application images and the FFmpeg component; each
// record is signed on the publishing side over a canonical text made of its
// fields, and nothing it names is downloaded unless the signature checks out.
// This side never signs: it only holds public keys and verifies.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

/// Raw Ed25519 public keys by key id ("2099-01": year and month).
using PublicKeyTable = std::map<std::string, std::array<unsigned char, 32>, std::less<>>;

/// The first line of each canonical text: fixed 15-character ASCII tags agreed
/// with the publishing side, one per kind of signed text.
struct ReleaseTags {
  std::string app;               ///< application image
  std::string enginePlain;       ///< component, plain form
  std::string engineCompressed;  ///< component, gzip form; differs from enginePlain only in its last character

  /// All three are 15 printable ASCII characters, pairwise distinct, and the two
  /// component tags share their first 14 characters.
  [[nodiscard]] bool valid() const noexcept;
};

/// Base64 in either alphabet ("-_" or "+/"), with or without "=" padding.
/// Nothing when a character lies outside the alphabet, padding sits anywhere
/// but the end, or the length cannot be completed to a multiple of four
/// (one character left over). Never throws.
[[nodiscard]] std::optional<std::vector<unsigned char>> decodeBase64Lenient(std::string_view text) noexcept;

/// The table with one entry, or nothing when the id is not "YYYY-MM" or the key
/// is not 43 characters of unpadded base64url decoding to 32 bytes.
[[nodiscard]] std::optional<PublicKeyTable> makePublicKeyTable(std::string_view keyId, std::string_view keyBase64Url);

/// Canonical texts: lines joined by "\n", no line feed after the last one.
/// Integers in plain decimal; text fields exactly as given.
[[nodiscard]] std::string appReleaseText(const ReleaseTags& tags, std::string_view version, std::string_view file,
                                         std::string_view sha256, std::uint64_t size);

struct EngineSignedFields {
  std::string_view version;
  std::string_view file;
  std::string_view sha256;
  std::uint64_t size = 0;
  std::string_view license;
  /// Present for the compressed form only.
  std::optional<std::string_view> encoding;
  std::string_view binarySha256;
  std::uint64_t binarySize = 0;
};

/// The component text: seven lines for the plain form, ten with an encoding.
/// platformKey is the manifest entry the record was found under.
[[nodiscard]] std::string engineReleaseText(const ReleaseTags& tags, std::string_view platformKey,
                                            const EngineSignedFields& fields);

/// Pure Ed25519 (RFC 8032, no pre-hash, no context). False for a key or
/// signature of the wrong length and for any library failure. Never throws.
[[nodiscard]] bool verifyEd25519(std::span<const unsigned char> publicKey, std::string_view message,
                                 std::span<const unsigned char> signature) noexcept;

/// The record's signature check: the key under kid (false when absent), sig
/// decoded leniently (false when it is not base64 of 64 bytes), then
/// verifyEd25519 over the message's bytes. Never throws.
[[nodiscard]] bool verifyReleaseSignature(const PublicKeyTable& keys, std::string_view kid, std::string_view sig,
                                          std::string_view message) noexcept;

}  // namespace tavero
