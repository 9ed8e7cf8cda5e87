#pragma once
// Downloading XMLTV guides. Each feed URL is fetched and parsed while it
// streams in (the body is never held whole); a feed that fails is skipped as
// long as another one succeeds, and the guides that arrive are merged in URL
// order. Blocking: run load() off the GUI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "epg/epg_guide.h"
#include "epg/xmltv_parser.h"
#include "net/http_client.h"
#include "util/gzip.h"

namespace tavero {

/// Loading failed. The message is a Spanish text for logs:
/// "El servidor respondió <status>.", "La guía es demasiado grande.",
/// "La guía tardó demasiado en descargarse.", "La guía dejó de llegar." or
/// "No se pudo descargar la guía.".
class EpgLoadException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Where a load stands; reported as body bytes arrive (often: throttle in
/// the callee).
struct EpgLoadProgress {
  std::size_t urlIndex = 0;  ///< which URL of the list is downloading
  std::size_t urlCount = 0;
  std::uint64_t receivedBytes = 0;          ///< of this URL's body, as received
  std::optional<std::uint64_t> totalBytes;  ///< announced length, when known
};
using EpgLoadProgressCallback = std::function<void(const EpgLoadProgress&)>;

class EpgLoader {
 public:
  virtual ~EpgLoader() = default;

  /// Downloads and parses every URL, one after another, and returns the merge
  /// of the guides that arrived (first URL first). Throws EpgLoadException
  /// when none arrived: with the last failure's message when that failure was
  /// an EpgLoadException, else "No se pudo descargar la guía." (also for an
  /// empty list). A fired cancel token ends the load at once with
  /// HttpError(cancelled), without trying further URLs.
  virtual EpgGuide load(const std::vector<std::string>& urls, const EpgFilter& filter,
                        const CancelToken* cancel = nullptr, const EpgLoadProgressCallback& progress = {}) const = 0;
};

class HttpEpgLoader : public EpgLoader {
 public:
  struct Limits {
    /// Longest a whole download may take.
    std::chrono::milliseconds totalTimeout{900'000};
    /// Longest wait for the response head, and for each next body chunk.
    std::chrono::milliseconds idleTimeout{60'000};
    /// Most body bytes accepted, counted as they arrive (a gzip file is
    /// counted compressed; a body the server content-encodes is counted as
    /// the HTTP client hands it over, decoded).
    std::uint64_t maxBytes = std::uint64_t{1} << 30;
    /// Most bytes of XML text accepted, counted as they stream out of the
    /// gzip decoder (for a plain body, the body itself). A gzip file of a few
    /// megabytes can unpack to gigabytes of text, which maxBytes never sees.
    std::uint64_t maxDecodedBytes = std::uint64_t{1} << 30;
  };

  HttpEpgLoader();
  explicit HttpEpgLoader(Limits limits);

  /// Per URL: GET with User-Agent "Tavero/0.1", http/https only (redirects
  /// too). A status other than 200, more than maxBytes bytes received or
  /// maxDecodedBytes bytes of text decoded (both "La guía es demasiado
  /// grande."), the total time passing, or the body going silent for
  /// idleTimeout fail that URL with
  /// their EpgLoadException; no head within idleTimeout fails it with the
  /// client's time-out error. Gzip data (by its first two bytes, whatever the
  /// headers or the URL say) is decompressed before parsing. A body that is
  /// not XMLTV fails the URL: malformed XML, and also XML that is no guide
  /// (XmltvParser::readOtherXml); a blank body is an empty guide.
  EpgGuide load(const std::vector<std::string>& urls, const EpgFilter& filter, const CancelToken* cancel = nullptr,
                const EpgLoadProgressCallback& progress = {}) const override;

  const Limits& limits() const { return limits_; }

 private:
  EpgGuide fetchAndParse(const std::string& url, const EpgFilter& filter, const CancelToken* cancel,
                         const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) const;

  Limits limits_;
  HttpClient client_;
};

/// Passes a byte stream on, decompressing it first when it is gzip data:
/// the decision rests on the first two bytes alone (1F 8B). Streams shorter
/// than two bytes pass unchanged. GzipError for corrupt gzip data.
class GunzipIfNeeded {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit GunzipIfNeeded(Sink sink);
  ~GunzipIfNeeded();
  GunzipIfNeeded(const GunzipIfNeeded&) = delete;
  GunzipIfNeeded& operator=(const GunzipIfNeeded&) = delete;

  void feed(std::string_view chunk);
  /// Ends the stream (throws GzipError when gzip data stopped short).
  void finish();

 private:
  void decide(std::string_view firstBytes);

  Sink sink_;
  std::string pending_;
  bool decided_ = false;
  std::unique_ptr<GzipReader> reader_;
};

}  // namespace tavero
