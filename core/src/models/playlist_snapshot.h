#pragma once
// Playlist snapshots: a gzip-compressed JSON copy of a parsed playlist with its
// catalog, kept per source in the cache folder, so a source can be shown at
// start without downloading or parsing its list again.
//
// The JSON is compact UTF-8, an object with the keys (in this order)
//   "v"          1, the format version
//   "epg"        [guide URL...]
//   "attrs"      {header attribute: value...}
//   "order"      [category name...]
//   "ch"         [channel row...]; a channel's index is its position here
//   "live"       [channel index...]
//   "liveCats"   [[name or null, [channel index...]]...]
//   "movies"     [channel index...]
//   "movieCats"  [[name or null, [channel index...]]...]
//   "series"     [[title, [group...], logo or null, [[channel index, season or null, episode or null]...]]...]
//   "seriesCats" [[name or null, [series index...]]...]
// A channel row is [name, url, tvgId, tvgName, logo, group, number] (optional
// texts and the number may be null), plus an 8th element only when the entry
// has headers or catch-up: {"h": {header: value...}} and/or
// "cu": [mode or null, days or null, source or null].
//
// The catalog is stored as indexes, so reading a snapshot rebuilds the very
// same Playlist and Catalog without parsing or grouping again.
//
// Snapshot files are sealed (store/cache_seal.h) around the gzip stream: the
// stream URLs of a panel carry its user name and password. Without the store
// key no snapshot is written, and a file that is not sealed with the current
// key (one written before sealing, or under a lost key) reads as nothing.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/playlist.h"
#include "store/cache_seal.h"
#include "util/json.h"

namespace tavero {

class CancelToken;
class PlaylistSource;

/// The format version in "v".
inline constexpr int kPlaylistSnapshotVersion = 1;

/// The gzip level of snapshot files. The load waits for the write, so the
/// fastest level: on the 300,000-entry test list level 1 compresses about
/// 2.5 times faster than level 6 for a file about a tenth larger (11 MB
/// against 10 MB). The files stay plain gzip that any reader reads.
inline constexpr int kPlaylistSnapshotGzipLevel = 1;

/// Streams the compact JSON text of the snapshot of a playlist to sink, in
/// pieces of about 256 KiB. Builds the catalog when it is not built yet.
/// Texts that are not valid UTF-8 are written with U+FFFD in place of the bad
/// bytes. Throws std::logic_error("Canal del reparto que no está en la lista")
/// when a catalog channel is not one of the playlist's own channel objects
/// (never the case for catalogs built by this program); exceptions from sink
/// pass through.
void writePlaylistJson(const Playlist& playlist, const std::function<void(std::string_view)>& sink);

/// The snapshot of a playlist as a JSON value (the text writePlaylistJson
/// writes, parsed). Throws as writePlaylistJson does.
[[nodiscard]] OrderedJson playlistToJson(const Playlist& playlist);

/// Reads the JSON text of a snapshot into a Playlist with its catalog built,
/// whose catalog lists point at the playlist's own channel objects. Nothing
/// when the text is not one well-formed JSON value, is not an object, its "v"
/// is not the integer 1, a key is missing, a value has the wrong type, a
/// number that must be an integer is not one, or an index lies outside its
/// array. Keys may come in any order; unknown keys are skipped. Never throws
/// (except std::bad_alloc).
[[nodiscard]] std::optional<Playlist> parsePlaylistJson(std::string_view text);

/// parsePlaylistJson of the gzip-compressed text of a snapshot file
/// (decompressed at most maxJsonBytes). Throws GzipError when they do not
/// decompress.
[[nodiscard]] std::optional<Playlist> parsePlaylistSnapshotBytes(std::string gzipBytes, std::size_t maxJsonBytes);

/// Where readPlaylistSnapshotGzip gets the gzip bytes of a snapshot.
class SnapshotBytesSource {
 public:
  virtual ~SnapshotBytesSource() = default;
  /// The bytes, valid until release(); nothing when they are gone. May be
  /// called again after release(), rarely (see readPlaylistSnapshotGzip).
  virtual std::optional<std::string_view> load() = 0;
  /// The bytes are not needed any more for now.
  virtual void release() noexcept = 0;
};

/// parsePlaylistSnapshotBytes of the bytes of source, released as soon as
/// they are decompressed. A large entry list is read by several threads
/// from places guessed in the text; in the rare case that a guess proves
/// wrong after the text was partly reused, the bytes are loaded and
/// decompressed once more and read by one thread. The result is always
/// that of parsePlaylistJson of the decompressed text. Throws GzipError as
/// parsePlaylistSnapshotBytes does, and whatever load() throws.
[[nodiscard]] std::optional<Playlist> readPlaylistSnapshotGzip(SnapshotBytesSource& source, std::size_t maxJsonBytes);

/// parsePlaylistJson of a JSON value.
[[nodiscard]] std::optional<Playlist> playlistFromJson(const OrderedJson& value);

/// Where a load writes its snapshot: the file and the seal it is written
/// with (never null).
struct SnapshotTarget {
  std::filesystem::path path;
  std::shared_ptr<const CacheSeal> seal;
};

/// Writes the snapshot file of a playlist: streamed JSON, gzip, sealed, into a
/// uniquely named private temporary file (0600) in the same folder (created
/// 0700 with its parents when missing), flushed and renamed over path. Writes
/// of one source (see playlistCacheKey) are serialised within the process:
/// one finishes before the next starts. When cancel fires before the rename,
/// nothing is renamed, so a cancelled or stale load never replaces a
/// snapshot. After the rename, the other snapshot files of the same source
/// (older addresses) and its temporary files older than a minute are
/// deleted; files of other sources are never touched.
///
/// Reports nothing and never throws: any failure leaves the previous file as
/// it was and removes the temporary file. Returns whether the file was
/// replaced, for callers that want to know.
bool writePlaylistSnapshotSync(const std::filesystem::path& path, const Playlist& playlist, const CacheSeal& seal,
                               const CancelToken* cancel = nullptr) noexcept;

/// writePlaylistSnapshotSync to a target.
bool writePlaylistSnapshotSync(const SnapshotTarget& target, const Playlist& playlist,
                               const CancelToken* cancel = nullptr) noexcept;

/// Reads a snapshot file: unsealed with seal, gzip, strict UTF-8, JSON,
/// parsePlaylistJson. Nothing when the file is missing, is not sealed with
/// seal's key (an unsealed file of an earlier version among them), was
/// altered, or on any other failure; never throws.
[[nodiscard]] std::optional<Playlist> readPlaylistSnapshotSync(const std::filesystem::path& path,
                                                               const CacheSeal& seal) noexcept;

/// Every character of id other than A-Z, a-z, 0-9, "_", "." and "-" (each
/// byte of a multi-byte character counts) replaced by "_".
[[nodiscard]] std::string safeSnapshotId(std::string_view id);

/// The key of a source's snapshot: safeSnapshotId(id) + "_" + the first 12
/// lower-case hexadecimal digits of the SHA-1 of the text of the source's
/// playlist address. A new address gives a new key. Throws as
/// PlaylistSource::playlistUri() does for an address that is not usable.
[[nodiscard]] std::string playlistCacheKey(const PlaylistSource& source);

/// "playlist_" + key + ".json.gz".
[[nodiscard]] std::string playlistSnapshotFileName(std::string_view key);

/// Whether a file name in the snapshot folder belongs to the source with this
/// id: a snapshot "playlist_<safe id>_<12 lower-case hex>.json.gz", or a
/// temporary file of such a snapshot. Exact: the files of id "A" never match
/// those of id "A_B".
[[nodiscard]] bool isPlaylistSnapshotFileOf(std::string_view fileName, std::string_view sourceId);

/// Deletes every file of the source in the folder (snapshots and temporary
/// files), waiting for a write of that source in this process to finish
/// first. Nothing happens when the folder does not exist. The first failure
/// ends the removal silently; never throws.
void removePlaylistSnapshotsSync(const std::filesystem::path& directory, std::string_view sourceId) noexcept;

}  // namespace tavero
