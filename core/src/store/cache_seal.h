#pragma once
// Sealed cache files: cache files that hold panel credentials (playlist
// snapshots, whose stream URLs carry the user name and password, and guide
// snapshots, which keep digests of credential URLs) are encrypted and
// authenticated with AES-256-GCM under a key derived from the store key, so
// that without the keyring they cannot be read. The format of the cache file
// itself is unchanged inside the seal.
//
// Layout (integers big-endian), the same frame as the sealed settings file:
//   offset  size  field
//   0       8     magic "TAVEROCF"
//   8       2     format version (1)
//   10      8     key check: first 8 bytes of HMAC-SHA256(cache key,
//                 "tavero cache key check"), tells a wrong key from damage
//   18      12    nonce, fresh from the secure random source for every file
//   30      n     ciphertext of the cache file's bytes
//   30+n    16    GCM tag
// The header (bytes 0..29) is the GCM additional authenticated data. The
// cache key is HMAC-SHA256(store key, "tavero cache files key"): settings and
// caches never share a key, and the different magic keeps one kind of file
// from passing for the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "store/store_key.h"

namespace tavero {

inline constexpr std::string_view kCacheSealMagic = "TAVEROCF";
inline constexpr std::uint16_t kCacheSealVersion = 1;
inline constexpr std::size_t kCacheSealHeaderSize = 30;
inline constexpr std::size_t kCacheSealTagSize = 16;

/// The key of the cache files of one store key. Cheap to share (by
/// reference or shared_ptr); every operation is safe from several threads.
class CacheSeal {
 public:
  /// Throws std::runtime_error when the key derivation fails.
  explicit CacheSeal(const StoreKey& storeKey);
  ~CacheSeal();
  CacheSeal(const CacheSeal&) = delete;
  CacheSeal& operator=(const CacheSeal&) = delete;

  /// Seals a stream: the header goes to sink at construction, every write()
  /// passes the ciphertext of its bytes on, finish() adds the tag. The sink
  /// must live as long as the writer; exceptions from it pass through.
  /// Throws std::runtime_error when the random source or the cipher fails.
  class Writer {
   public:
    using Sink = std::function<void(std::string_view)>;
    Writer(const CacheSeal& seal, Sink sink);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void write(std::string_view plain);
    void finish();

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

  /// The sealed form of plain in one piece.
  [[nodiscard]] std::string seal(std::string_view plain) const;

  /// Opens sealed bytes in place: the ciphertext in data is replaced by the
  /// plain bytes, and the result views them (inside data). Nothing when the
  /// bytes are not a sealed cache file of this format version, were sealed
  /// with another key, are cut short or were altered; data then holds
  /// garbage. Never throws.
  [[nodiscard]] std::optional<std::string_view> openInPlace(char* data, std::size_t size) const noexcept;

  /// Whether bytes begin with the header of a file sealed with this key (the
  /// rest unchecked): the cheap test for files that may be kept.
  [[nodiscard]] bool isSealedWithThisKey(std::string_view bytes) const noexcept;

 private:
  std::array<unsigned char, 32> key_{};
  std::array<char, 8> check_{};
};

/// Whether the file at path begins with the header of a file sealed with
/// seal's key. False when it cannot be read. Never throws.
[[nodiscard]] bool isFileSealedWith(const std::filesystem::path& path, const CacheSeal& seal) noexcept;

/// Start-up clean-up of a cache folder whose files hold credentials; no
/// write may run in it meanwhile. With a seal, every entry of the folder is
/// deleted except the regular files named in keep that are sealed with the
/// seal's key: files of sources the settings do not know, files left
/// unsealed by an earlier version or sealed under a key that is gone, and
/// temporary files of writes that died. Without a seal (the settings live in
/// memory because the keyring is out of reach) every entry that is not a
/// sealed file is deleted; sealed files belong to the settings file, which
/// also stays, and remain unreadable until the keyring is back.
/// Sub-folders are left alone. Never throws; returns how many entries were
/// deleted.
std::size_t pruneSealedCacheFolder(const std::filesystem::path& folder, const std::set<std::string, std::less<>>& keep,
                                   const CacheSeal* seal) noexcept;

}  // namespace tavero
