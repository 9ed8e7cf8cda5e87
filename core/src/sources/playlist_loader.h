#pragma once
// Loading a source's playlist over HTTP, as one blocking call meant for a
// worker thread: the panel login check, the download with progress, then
// decoding, parsing (with the panel's categories when given), the catalog and
// the snapshot write. Every failure is a PlaylistLoadException of one of five
// kinds, except errors that are not about the load (an address that cannot be
// used, running out of memory), which pass through unchanged.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "m3u/category_refiner.h"
#include "models/playlist.h"
#include "models/playlist_snapshot.h"
#include "net/http_client.h"
#include "sources/playlist_load.h"
#include "sources/playlist_source.h"

namespace tavero {

/// The panel's categories as a load uses them: a maker of one fresh refiner
/// (with an empty memo) for the parse. An empty function, or one that
/// returns null (no categories), leaves the entries' own groups.
using RefinerFactory = std::function<std::unique_ptr<CategoryRefiner>()>;

/// Called on the loading thread with each report.
using PlaylistProgressCallback = std::function<void(const PlaylistLoadProgress&)>;

struct PlaylistLoaderOptions {
  /// Longest wait for the list's response head, and longest gap between two
  /// pieces of its body.
  std::chrono::milliseconds timeout{45'000};
  /// Longest wait for the whole answer of the panel login check.
  std::chrono::milliseconds loginTimeout{15'000};
  /// Longest download of a whole list (a slow but steady server may take a
  /// while for a large list).
  std::chrono::milliseconds totalTimeout{60LL * 60 * 1000};
  /// Largest list body; a larger one fails as `network`.
  std::size_t maxBodyBytes = std::size_t{1} << 30;
  /// Largest login answer; a larger one gives no verdict.
  std::size_t maxLoginBytes = std::size_t{4} << 20;
  /// Least time between two download reports.
  std::chrono::microseconds progressInterval{250'000};
  /// The most bytes one read from the connection takes. A fast server fills
  /// large reads: the body then costs far fewer calls and hand-overs to the
  /// parser than at the transfer library's default of 16 KiB.
  std::size_t receiveBufferBytes = std::size_t{1} << 20;
};

class SyncPlaylistLoader {
 public:
  explicit SyncPlaylistLoader(HttpClient client = {}, PlaylistLoaderOptions options = {});

  /// Loads the source's playlist. Blocks; safe to call from several threads
  /// at once (each load has its own counter, buffer and report time).
  ///
  /// 1. For a panel source, the login check (checkXtreamLogin).
  /// 2. GET the playlist address (only "User-Agent: Tavero/0.1" set). Reports
  ///    go to onProgress: a first one (downloading, 0 entries, 0 bytes) when
  ///    the head has arrived, then at most one per progressInterval while the
  ///    body arrives, then one `processing` report with the totals.
  /// 3. Decode the body as UTF-8 (bad bytes become U+FFFD) and parse it
  ///    (with a refiner from `categories`) while it arrives
  ///    (M3uStreamParser), then build the catalog.
  /// 4. When the list has entries and a snapshot target is given, write the
  ///    sealed snapshot there (writePlaylistSnapshotSync) before returning.
  ///
  /// Failures (PlaylistLoadException): `unauthorized` when the panel rejects
  /// the credentials; `timeout` when the head does not come within `timeout`
  /// or the body pauses longer; `httpStatus` with the status for any status
  /// but 200; `network` for connection, TLS, redirect and decoding failures
  /// and for bodies over maxBodyBytes; `empty` when the list has no entries,
  /// or is a web page (no "#EXTINF" and its first non-blank character is
  /// "<"). A failed load writes no snapshot, so a good one stays in place.
  ///
  /// Cancellation: when `cancel` fires, the load stops at the next chance
  /// and throws PlaylistLoadCancelled; it never writes a snapshot afterwards.
  /// An address that cannot be used throws PlaylistSourceException.
  [[nodiscard]] Playlist load(const PlaylistSource& source, const PlaylistProgressCallback& onProgress,
                              const std::optional<SnapshotTarget>& snapshot, const RefinerFactory& categories = {},
                              const CancelToken* cancel = nullptr) const;

  /// Asks the panel whether it accepts the source's user name and password:
  /// GET <server>/player_api.php?username=..&password=.. within loginTimeout.
  /// Throws PlaylistLoadException(unauthorized) only when the answer is a 200
  /// whose JSON xtreamLoginRejected holds; any other outcome (another
  /// status, no answer, not JSON, a failure) lets the load go on. Throws
  /// PlaylistLoadCancelled when cancelled.
  void checkXtreamLogin(const XtreamSource& source, const CancelToken* cancel = nullptr) const;

  const PlaylistLoaderOptions& options() const noexcept { return options_; }

 private:
  HttpClient client_;
  PlaylistLoaderOptions options_;
};

/// Whether a body is a web page rather than a playlist: it holds no "#EXTINF"
/// (as counted) and its first character that is not white space (after an
/// optional byte order mark) is "<".
[[nodiscard]] bool looksLikeWebPage(std::string_view body, std::int64_t extinfCount) noexcept;

}  // namespace tavero
