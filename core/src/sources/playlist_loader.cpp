#include "sources/playlist_loader.h"

#include <algorithm>
#include <limits>
#include <string>

#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "util/log.h"
#include "util/utf8.h"

namespace tavero {
namespace {

using Clock = std::chrono::steady_clock;

void throwIfCancelled(const CancelToken* cancel) {
  if (cancel != nullptr && cancel->cancelled()) throw PlaylistLoadCancelled();
}

[[noreturn]] void rethrowAsLoadFailure(const HttpError& error) {
  switch (error.kind()) {
    case HttpErrorKind::cancelled:
      throw PlaylistLoadCancelled();
    case HttpErrorKind::timeout:
      throw PlaylistLoadException(PlaylistLoadFailure::timeout);
    case HttpErrorKind::network:
    case HttpErrorKind::tooLarge:
    case HttpErrorKind::unsupportedScheme:
    case HttpErrorKind::tls:
    case HttpErrorKind::tooManyRedirects:
      break;
  }
  throw PlaylistLoadException(PlaylistLoadFailure::network);
}

// The start of a body up to its first character that is not white space
// (after an optional byte order mark): all looksLikeWebPage reads of it.
class BodyLead {
 public:
  void add(std::string_view chunk) {
    if (complete_) return;
    text_.append(chunk);
    // The mark is told apart from other text once three bytes are there.
    if (text_.size() < 3) return;
    const std::size_t skip = text_.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::size_t first = text_.find_first_not_of(" \t\r\n\f\v", skip);
    if (first == std::string::npos) return;
    text_.resize(first + 1);
    complete_ = true;
  }
  std::string_view text() const noexcept { return text_; }

 private:
  std::string text_;
  bool complete_ = false;
};

long long wholeSeconds(Clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
}

}  // namespace

bool looksLikeWebPage(std::string_view body, std::int64_t extinfCount) noexcept {
  if (extinfCount > 0) return false;
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  const std::size_t first = body.find_first_not_of(" \t\r\n\f\v");
  return first != std::string_view::npos && body[first] == '<';
}

SyncPlaylistLoader::SyncPlaylistLoader(HttpClient client, PlaylistLoaderOptions options)
    : client_(std::move(client)), options_(options) {}

void SyncPlaylistLoader::checkXtreamLogin(const XtreamSource& source, const CancelToken* cancel) const {
  std::optional<OrderedJson> answer;
  try {
    HttpRequest request;
    request.url = source.api().loginUri().toString();
    request.connectTimeout = options_.loginTimeout;
    request.totalTimeout = options_.loginTimeout;
    request.idleTimeout = options_.loginTimeout;
    request.maxBodyBytes = options_.maxLoginBytes;
    HttpResponse response = client_.send(request, cancel);
    if (response.status != 200) return;
    answer = parseJson(decodeUtf8Lenient(std::move(response.body)));
  } catch (const HttpError& error) {
    if (error.kind() == HttpErrorKind::cancelled) throw PlaylistLoadCancelled();
    return;
  } catch (const std::exception&) {
    // No verdict: an address that cannot be used fails the list request
    // right after, with its own error.
    return;
  }
  if (answer && xtreamLoginRejected(*answer)) throw PlaylistLoadException(PlaylistLoadFailure::unauthorized);
}

Playlist SyncPlaylistLoader::load(const PlaylistSource& source, const PlaylistProgressCallback& onProgress,
                                  const std::optional<SnapshotTarget>& snapshot, const RefinerFactory& categories,
                                  const CancelToken* cancel) const {
  const Clock::time_point started = Clock::now();
  throwIfCancelled(cancel);
  if (const auto* panel = dynamic_cast<const XtreamSource*>(&source)) checkXtreamLogin(*panel, cancel);

  HttpRequest request;
  request.url = source.playlistUri().toString();
  request.connectTimeout = options_.timeout;
  request.idleTimeout = options_.timeout;
  request.totalTimeout = std::max(options_.totalTimeout, options_.timeout);
  request.maxBodyBytes = options_.maxBodyBytes;
  request.receiveBufferBytes = options_.receiveBufferBytes;

  // The body is read by the parser while it arrives (M3uStreamParser); only
  // its start is kept, to tell a web page from a list.
  const std::unique_ptr<CategoryRefiner> refiner = categories ? categories() : nullptr;
  M3uStreamParser parser(refiner.get());
  BodyLead lead;
  std::int64_t received = 0;
  ExtinfCounter counter;
  ProgressThrottle throttle(options_.progressInterval);
  std::optional<std::int64_t> totalBytes;
  const auto report = [&](PlaylistLoadStage stage, bool force) {
    if (!onProgress || !throttle.admit(Clock::now(), force)) return;
    onProgress(PlaylistLoadProgress{stage, counter.count(), received, totalBytes});
  };

  const HttpHeadCallback onHead = [&](const HttpResponseHead& head) {
    if (head.status != 200) {
      // Nothing of the body is wanted; the connection is simply closed.
      throw PlaylistLoadException(PlaylistLoadFailure::httpStatus, static_cast<int>(head.status));
    }
    if (head.contentLength && !head.contentEncoded) {
      totalBytes = static_cast<std::int64_t>(
          std::min<std::uint64_t>(*head.contentLength, std::numeric_limits<std::int64_t>::max()));
      // The last stretches are cut short, so little is left to read after
      // the last byte.
      parser.expectBytes(*head.contentLength);
    }
    report(PlaylistLoadStage::downloading, true);
  };
  const HttpBodySink sink = [&](std::string_view chunk) {
    received += static_cast<std::int64_t>(chunk.size());
    lead.add(chunk);
    counter.add(chunk);
    parser.feed(chunk);
    report(PlaylistLoadStage::downloading, false);
  };

  try {
    const HttpResponse response = client_.send(request, cancel, {}, sink, onHead);
    if (response.status != 200) {
      throw PlaylistLoadException(PlaylistLoadFailure::httpStatus, static_cast<int>(response.status));
    }
  } catch (const HttpError& error) {
    rethrowAsLoadFailure(error);
  }
  const Clock::duration downloadTime = Clock::now() - started;

  if (onProgress) {
    onProgress(PlaylistLoadProgress{PlaylistLoadStage::processing, counter.count(), received, totalBytes});
  }
  // An "account expired" page served with 200 is no list; its lines would
  // otherwise become entries named after HTML tags.
  if (looksLikeWebPage(lead.text(), counter.count())) throw PlaylistLoadException(PlaylistLoadFailure::empty);

  throwIfCancelled(cancel);
  Playlist playlist = parser.finish();
  throwIfCancelled(cancel);
  (void)playlist.catalog();
  throwIfCancelled(cancel);

  const std::size_t entries = playlist.channels().size();
  // A list without entries never replaces a good snapshot.
  if (entries > 0 && snapshot) writePlaylistSnapshotSync(*snapshot, playlist, cancel);
  throwIfCancelled(cancel);

  const Clock::duration elapsed = Clock::now() - started;
  debugLog("Lista: " + std::to_string(entries) + " entradas; descarga " + std::to_string(wholeSeconds(downloadTime)) +
           " s, proceso " + std::to_string(wholeSeconds(elapsed - downloadTime)) + " s");
  if (entries == 0) throw PlaylistLoadException(PlaylistLoadFailure::empty);
  return playlist;
}

}  // namespace tavero
