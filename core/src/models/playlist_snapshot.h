#pragma once
// Playlist snapshots: a copy of a parsed playlist with its catalog, kept per
// source in the cache folder, so a source can be shown at start without
// downloading or parsing its list again.
//
// Snapshots are written in a binary form (below), built to be written and
// read fast: the entry list is cut into pieces that several threads encode
// and decode at once, and the catalog is stored as arrays of indexes. Files
// of earlier versions hold the gzip-compressed JSON form (further below);
// they are still read, so a user who updates keeps the list shown at start
// (offline too) until the next load replaces the file.
//
// Binary form (integers little-endian; a text is its u32 byte length, then
// its UTF-8 bytes; an optional text is u8 0, or u8 1 and the text; a list
// is its u32 count, then its items):
//   "TVPLSNAP"      magic (8 bytes)
//   u32             kPlaylistSnapshotFormat
//   u32             0 (no flags defined)
//   [text]          guide URLs
//   [text, text]    header attributes
//   [text]          category order
//   u64             the number of entries
//   the pieces      back to back; a piece is [text] the distinct groups of
//                   its entries, [[text, text]] their distinct header maps
//                   (none empty), then its entries' records in order, each
//                   followed by its texts
//   the catalog     live [u32 index]; live categories [optional name,
//                   [u32 index]]; films and film categories alike; series
//                   [title, [group], optional logo, [u32 index, u8 present
//                   (1 season, 2 episode), i32 season, i32 episode]];
//                   series categories [optional name, [u32 series index]]
//   the directory   u32 piece count, then per piece u32 entries, u64 bytes
//   u64             where the directory starts
//   u64             the size of the whole snapshot in bytes
// The directory comes last so that the pieces can be written as they are
// encoded, in a few buffers that are used again and again.
// A record is u8 flags (1 tvg-id, 2 tvg-name, 4 logo, 8 group, 16 number,
// 32 headers, 64 catch-up, 128 tvg-name equal to the name), u32 lengths of
// the name and the URL, of the tvg-id, tvg-name and logo when flagged, u32
// group index, i64 number, u32 header map index when flagged, and for
// catch-up u8 (1 mode, 2 days, 4 source), the mode's length, i64 days, the
// source's length as flagged; group and map numbers count in the piece's
// own tables. The texts follow the record in this order:
// name, URL, tvg-id, tvg-name, logo, catch-up mode, source.
//
// The JSON form is compact UTF-8, an object with the keys (in this order)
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
// Snapshot files are sealed (store/cache_seal.h) around the snapshot: the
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

/// The version of the binary form.
inline constexpr int kPlaylistSnapshotFormat = 2;
/// The first bytes of a snapshot in the binary form.
inline constexpr std::string_view kPlaylistSnapshotMagic = "TVPLSNAP";

/// Streams the binary snapshot of a playlist to sink: its pieces are encoded
/// on up to eight threads, then handed to sink in order on the calling
/// thread. Builds the catalog when it is not built yet. Texts that are not
/// valid UTF-8 are written with U+FFFD in place of the bad bytes. Throws as
/// writePlaylistJson does; exceptions from sink pass through.
void writePlaylistSnapshot(const Playlist& playlist, const std::function<void(std::string_view)>& sink);

/// The binary snapshot of a playlist in one string.
[[nodiscard]] std::string playlistSnapshotBytes(const Playlist& playlist);

/// Whether bytes begin with the magic of the binary form.
[[nodiscard]] bool isBinaryPlaylistSnapshot(std::string_view bytes) noexcept;

/// Reads a binary snapshot into a Playlist with its catalog built over the
/// playlist's own channel objects; the pieces are decoded on up to eight
/// threads. Nothing when the bytes are not exactly one snapshot of this
/// version: a wrong magic, version or size, a count or length beyond the
/// bytes, an unknown flag, bytes left over anywhere, a text that is not
/// valid UTF-8, or an index outside its list. Never throws (except
/// std::bad_alloc).
[[nodiscard]] std::optional<Playlist> parsePlaylistSnapshot(std::string_view bytes);

/// The gzip level of the JSON form, as earlier versions wrote it. The load waits for the write, so the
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

/// Writes the snapshot file of a playlist: the binary form, sealed, into a
/// uniquely named private temporary file (0600) in the same folder (created
/// 0700 with its parents when missing), then renamed over path. The file is
/// a cache and is not forced to the disk before the rename: after a power
/// failure it is either whole or refused by its seal, and a refused
/// snapshot is fetched again like a missing one. Writes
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

/// Reads a snapshot file: unsealed with seal, then parsePlaylistSnapshot of
/// the binary form, or, for a file of an earlier version, gzip, strict
/// UTF-8, JSON, parsePlaylistJson. Nothing when the file is missing, is not sealed with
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

/// "playlist_" + key + ".json.gz". The binary form keeps the name the JSON
/// form had: under another name, the start-up clean-up would delete the
/// files of earlier versions before they could be read.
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
