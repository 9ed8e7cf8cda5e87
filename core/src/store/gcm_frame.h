#pragma once
// The frame shared by the sealed settings file and the sealed cache files:
// one AES-256-GCM message behind a fixed header.
//
// Layout (integers big-endian):
//   offset  size  field
//   0       8     magic (tells the kinds of sealed file apart)
//   8       2     format version
//   10      8     key check: tells a wrong key from damage
//   18      12    nonce, fresh from the secure random source for every frame
//   30      n     ciphertext
//   30+n    16    GCM tag
// The whole header is the GCM additional authenticated data, so its version
// and key check cannot be altered without detection. What the magic, the
// version and the key check are is up to the kind of file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavero::gcm_frame {

inline constexpr std::size_t kMagicSize = 8;
inline constexpr std::size_t kVersionOffset = 8;
inline constexpr std::size_t kKeyCheckOffset = 10;
inline constexpr std::size_t kKeyCheckSize = 8;
inline constexpr std::size_t kNonceOffset = 18;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kHeaderSize = 30;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeySize = 32;

/// A header with a fresh nonce. magic must be kMagicSize bytes and keyCheck
/// kKeyCheckSize bytes. Throws std::runtime_error when the random source fails.
std::string makeHeader(std::string_view magic, std::uint16_t version, std::string_view keyCheck);

/// The version field of a header of at least kHeaderSize bytes.
[[nodiscard]] unsigned versionOf(std::string_view header) noexcept;

/// The key check field of a header of at least kHeaderSize bytes.
[[nodiscard]] std::string_view keyCheckOf(std::string_view header) noexcept;

/// Encrypts one frame in pieces under a kKeySize-byte key: the header
/// (from makeHeader) is authenticated at construction, update() turns plain
/// bytes into as many cipher bytes, finish() yields the tag. Every failure
/// throws std::runtime_error("AES-256-GCM sealing failed").
class Sealer {
 public:
  Sealer(const unsigned char* key, std::string_view header);
  ~Sealer();
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;

  /// Writes size cipher bytes of plain to out (out may equal plain).
  void update(const char* plain, std::size_t size, char* out);
  /// Writes the kTagSize-byte tag to tag; no update() may follow.
  void finish(char* tag);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

enum class OpenResult {
  opened,
  /// Cut short, altered, or sealed under another key.
  notAuthentic,
  /// The cipher itself could not run (out of memory); says nothing about the bytes.
  cipherFailed,
};

/// Opens a whole frame (header, ciphertext, tag) in place under a kKeySize-byte
/// key: on success the ciphertext at data + kHeaderSize is replaced by the plain
/// bytes. Otherwise that span holds garbage. The header's fields are not
/// checked here beyond being authenticated. Never throws.
[[nodiscard]] OpenResult openInPlace(const unsigned char* key, char* data, std::size_t size) noexcept;

}  // namespace tavero::gcm_frame
