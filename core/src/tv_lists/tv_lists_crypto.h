#pragma once
// The sealed envelope of TV lists: what a TV and a phone exchange through the
// relay, readable by the two ends only.
//
// The TV makes a fresh 16-byte pairing key per session and hands it to the
// phone in the fragment of the QR-code URL, which never reaches the relay.
// Both ends derive from it (HKDF-SHA-256 with a fixed 21-character salt that
// must equal the phone side's) a relay id, an AES-256 key and an HMAC key.
//
// Envelope bytes, sent as standard padded base64:
//   [0] version 1, [1] type code, [2..17] IV, ciphertext (AES-256-CBC with
//   PKCS#7 over the JSON text padded with spaces to a multiple of 256 bytes),
//   then a 32-byte HMAC-SHA-256 over ASCII(id) | bytes 0-1 | IV | ciphertext.
// open() checks the tag in constant time before it decrypts anything.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tavero {

/// Length of the derivation salt, in ASCII characters.
inline constexpr std::size_t kTvListsSaltLength = 21;
/// Length of the pairing key, in bytes.
inline constexpr std::size_t kTvListsKeyLength = 16;

/// derive() was given a key of the wrong length: argument "key", message
/// "la llave tiene 16 bytes", invalid value the length.
class TvListsKeyLengthError : public std::invalid_argument {
 public:
  explicit TvListsKeyLengthError(std::size_t length)
      : std::invalid_argument("la llave tiene 16 bytes"), length_(length) {}
  [[nodiscard]] std::string_view name() const noexcept { return "key"; }
  [[nodiscard]] std::size_t invalidValue() const noexcept { return length_; }

 private:
  std::size_t length_;
};

/// The keys of one pairing. Immutable once derived.
class TvListsKeys {
 public:
  /// A fresh key from the secure random source, then derive(). Throws
  /// std::runtime_error when the source fails.
  [[nodiscard]] static TvListsKeys generate(std::string_view salt);
  /// The keys of a given pairing key. Throws TvListsKeyLengthError when key
  /// is not 16 bytes, std::invalid_argument when salt is not 21 characters.
  [[nodiscard]] static TvListsKeys derive(std::string_view salt, std::span<const unsigned char> key);

  [[nodiscard]] const std::array<unsigned char, kTvListsKeyLength>& key() const noexcept { return key_; }
  /// The relay id: 32 lower-case hexadecimal digits.
  [[nodiscard]] const std::string& id() const noexcept { return id_; }
  [[nodiscard]] const std::array<unsigned char, 32>& encKey() const noexcept { return encKey_; }
  [[nodiscard]] const std::array<unsigned char, 32>& macKey() const noexcept { return macKey_; }
  /// The key in unpadded base64url: always 22 characters.
  [[nodiscard]] std::string fragment() const;
  /// base + "#" + fragment(), nothing escaped.
  [[nodiscard]] std::string qrUrl(std::string_view base) const;

 private:
  TvListsKeys() = default;

  std::array<unsigned char, kTvListsKeyLength> key_{};
  std::string id_;
  std::array<unsigned char, 32> encKey_{};
  std::array<unsigned char, 32> macKey_{};
};

/// Who sends an envelope and what it carries; the value is its type byte.
enum class TvListsEnvelopeType : unsigned char {
  state = 1,    ///< the TV: its lists
  changes = 2,  ///< the phone: operations on the lists
  result = 3,   ///< the TV: the outcome of one changes message
};

/// The "t" member that an envelope of this type carries ("state", ...).
[[nodiscard]] std::string_view tvListsEnvelopeName(TvListsEnvelopeType type) noexcept;

/// An envelope that cannot be opened. Codes, by the first failing check:
/// "base64", "length", "version", "type", "tag", "padding", "json", "content".
/// what() is "TvListsCryptoException(" + code + ")".
class TvListsCryptoException : public std::runtime_error {
 public:
  explicit TvListsCryptoException(std::string code);
  [[nodiscard]] const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

/// Fills the span with random bytes (an IV).
using TvListsRandom = std::function<void(std::span<unsigned char> out)>;

/// Seals and opens envelopes. Holds no per-message state: every call makes
/// its own cipher and MAC contexts, so one object may serve several threads.
class TvListsCrypto {
 public:
  /// random draws each IV; empty: the secure random source. Tests pass a
  /// fixed one to reproduce known envelopes.
  explicit TvListsCrypto(TvListsRandom random = {});

  /// The sealed text. Never fails on valid input (std::runtime_error only
  /// when OpenSSL or the random source fails).
  [[nodiscard]] std::string seal(const TvListsKeys& keys, TvListsEnvelopeType type, std::string_view text) const;

  /// The object of a changes envelope (what a TV accepts). Throws
  /// TvListsCryptoException.
  [[nodiscard]] OrderedJson open(const TvListsKeys& keys, std::string_view envelope) const {
    return openAs(keys, envelope, TvListsEnvelopeType::changes);
  }

  /// The object of an envelope of the expected type whose "t" names that
  /// type (the phone side opens states and results). Throws
  /// TvListsCryptoException.
  [[nodiscard]] OrderedJson openAs(const TvListsKeys& keys, std::string_view envelope,
                                   TvListsEnvelopeType expected) const;

  /// Bytes of the padded plaintext for a text of n bytes: max(1, ceil(n/256))
  /// x 256.
  [[nodiscard]] static std::size_t paddedLength(std::size_t n) noexcept;

 private:
  TvListsRandom random_;
};

}  // namespace tavero
