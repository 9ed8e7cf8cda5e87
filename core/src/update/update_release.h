#pragma once
// One signed installer record of the update manifest ("latest.json"): which
// file under the site's download area holds the installer of a version, its
// SHA-256 and size, and the signature over those fields. A record that breaks
// any rule is refused as a whole, so nothing it names is ever fetched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/release_signature.h"
#include "util/json.h"

namespace tavero {

struct UpdateRelease {
  /// Largest installer a record may announce: 400 MiB.
  static constexpr std::uint64_t kMaxSize = 419'430'400;

  std::string version;
  std::string file;
  std::string sha256;
  std::uint64_t size = 0;
  std::string kid;
  std::string sig;

  /// The record of a decoded JSON value, or nothing when it is not an object,
  /// a field is missing or of the wrong type, "file" is not a file name of
  /// 1 to 100 characters ending in .exe, .AppImage or .dmg, "sha256" is not
  /// 64 lower-case hex digits, or "size" lies outside 1..kMaxSize.
  [[nodiscard]] static std::optional<UpdateRelease> tryParse(const OrderedJson& value);

  /// The six keys in the manifest's order.
  [[nodiscard]] OrderedJson toJson() const;

  /// Where the installer lies: downloadBase (the site's "download/") + file.
  [[nodiscard]] std::string url(std::string_view downloadBase) const;

  /// The canonical text the signature covers (the application text, which
  /// names the platform "linux": the only one this build reads).
  [[nodiscard]] std::string message(const ReleaseTags& tags) const;

  /// Whether sig is a valid signature of message() under the key kid names.
  /// False for unknown keys, malformed signatures and invalid tags. Never throws.
  [[nodiscard]] bool verify(const PublicKeyTable& keys, const ReleaseTags& tags) const noexcept;

  bool operator==(const UpdateRelease&) const = default;
};

/// Whether text is an acceptable installer file name.
[[nodiscard]] bool isReleaseFileName(std::string_view text) noexcept;

/// Whether text is 64 lower-case hex digits.
[[nodiscard]] bool isSha256Hex(std::string_view text) noexcept;

}  // namespace tavero
