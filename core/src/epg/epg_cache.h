#pragma once
// Guide snapshots kept on disk per playlist source, so that the next start
// shows the guide at once. The cache never reports a failure: a read that
// cannot use the file gives nothing, writes and removals that fail are
// logged and dropped. Blocking (file I/O, gzip, JSON): call off the GUI
// thread. Safe to call from several threads at once.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "epg/epg_snapshot.h"
#include "store/cache_seal.h"

namespace tavero {

class EpgCache {
 public:
  virtual ~EpgCache() = default;

  /// The stored snapshot of the source, or nothing.
  virtual std::optional<EpgSnapshot> read(std::string_view sourceId) const = 0;
  /// Stores the snapshot of the source, replacing the old one.
  virtual void write(std::string_view sourceId, const EpgSnapshot& snapshot) const = 0;
  /// Forgets the source's snapshot.
  virtual void remove(std::string_view sourceId) const = 0;
};

/// One file per source in directory: "epg_" + the source id with every
/// character other than A-Z, a-z, 0-9, "_" and "-" replaced by "_" +
/// ".json.gz", holding gzip (level 6) of the snapshot's JSON text, sealed with
/// the cache seal (store/cache_seal.h): the digests of the guide URLs would
/// otherwise let a panel password be guessed offline. Files are
/// written through a temporary file and a rename (mode 0600; the folder is
/// created 0700). A file that exists but cannot be decoded (bad gzip, UTF-8
/// or JSON, another version, missing members, impossible times), including
/// one that is not sealed with this seal's key (an unsealed file of an
/// earlier version, a lost key) or was altered, is deleted by the read that
/// finds it; a file that cannot be read at all is left.
/// read and remove also delete the stale temporary files of the source's
/// file (see removeStaleTemporaries); younger ones may belong to a write
/// under way and stay.
class FileEpgCache : public EpgCache {
 public:
  /// seal must not be null.
  FileEpgCache(std::filesystem::path directory, std::shared_ptr<const CacheSeal> seal);

  std::optional<EpgSnapshot> read(std::string_view sourceId) const override;
  void write(std::string_view sourceId, const EpgSnapshot& snapshot) const override;
  void remove(std::string_view sourceId) const override;

  const std::filesystem::path& directory() const { return directory_; }
  /// The path of the source's file.
  std::filesystem::path fileFor(std::string_view sourceId) const;
  /// The name of the source's file (in any cache folder).
  static std::string fileNameFor(std::string_view sourceId);

  /// Larger files are not read (they are never written by a filtered guide).
  static constexpr std::size_t kMaxFileBytes = 256u << 20;
  /// Larger decompressed texts count as undecodable.
  static constexpr std::size_t kMaxJsonBytes = 1u << 30;

 private:
  std::filesystem::path directory_;
  std::shared_ptr<const CacheSeal> seal_;
};

/// Stores nothing: read gives nothing, write and remove do nothing. Used when
/// no cache folder can be had.
class NoEpgCache : public EpgCache {
 public:
  std::optional<EpgSnapshot> read(std::string_view) const override { return std::nullopt; }
  void write(std::string_view, const EpgSnapshot&) const override {}
  void remove(std::string_view) const override {}
};

}  // namespace tavero
