#include "epg/epg_loader.h"

#include <exception>
#include <limits>
#include <utility>

#include "util/log.h"
#include "util/redact.h"

namespace tavero {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStalled = "La guía dejó de llegar.";
constexpr const char* kTooLarge = "La guía es demasiado grande.";
constexpr const char* kTooSlow = "La guía tardó demasiado en descargarse.";
constexpr const char* kNoGuide = "No se pudo descargar la guía.";

}  // namespace

GunzipIfNeeded::GunzipIfNeeded(Sink sink) : sink_(std::move(sink)) {}

GunzipIfNeeded::~GunzipIfNeeded() = default;

void GunzipIfNeeded::decide(std::string_view firstBytes) {
  decided_ = true;
  if (looksLikeGzip(firstBytes)) {
    // No cap here: the bytes are parsed as they come, and the loader counts
    // them as they leave (Limits::maxDecodedBytes) with its own message.
    reader_ = std::make_unique<GzipReader>(std::numeric_limits<std::size_t>::max());
  }
}

void GunzipIfNeeded::feed(std::string_view chunk) {
  if (chunk.empty()) return;
  if (!decided_) {
    pending_.append(chunk);
    if (pending_.size() < 2) return;
    decide(pending_);
    const std::string first = std::move(pending_);
    pending_.clear();
    feed(first);
    return;
  }
  if (reader_) {
    reader_->feed(chunk, sink_);
  } else {
    sink_(chunk);
  }
}

void GunzipIfNeeded::finish() {
  if (!decided_) {
    decided_ = true;  // fewer than two bytes: never gzip
    if (!pending_.empty()) sink_(pending_);
    pending_.clear();
    return;
  }
  if (reader_) reader_->finish();
}

HttpEpgLoader::HttpEpgLoader() : HttpEpgLoader(Limits{}) {}

HttpEpgLoader::HttpEpgLoader(Limits limits) : limits_(limits) {}

EpgGuide HttpEpgLoader::fetchAndParse(
    const std::string& url, const EpgFilter& filter, const CancelToken* cancel,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) const {
  const Clock::time_point started = Clock::now();
  const auto elapsed = [&] { return Clock::now() - started; };

  HttpRequest request;
  request.url = url;
  request.method = "GET";
  request.userAgent = "Tavero/0.1";
  // Waiting for the head includes connecting.
  request.connectTimeout = limits_.idleTimeout;
  request.idleTimeout = limits_.idleTimeout;
  request.totalTimeout = limits_.totalTimeout;
  request.maxBodyBytes =
      static_cast<std::size_t>(std::min<std::uint64_t>(limits_.maxBytes, std::numeric_limits<std::size_t>::max()));
  request.followRedirects = true;

  XmltvParser parser(filter);
  // The text is counted as it leaves the decoder, before the parser sees it:
  // a small compressed file must not unpack into hours of parsing.
  std::uint64_t decoded = 0;
  GunzipIfNeeded gunzip([&](std::string_view bytes) {
    decoded += bytes.size();
    if (decoded > limits_.maxDecodedBytes) throw EpgLoadException(kTooLarge);
    parser.feed(bytes);
  });
  bool headArrived = false;
  Clock::time_point lastArrival = started;  // of the head or the latest chunk
  std::uint64_t received = 0;

  const auto onHead = [&](const HttpResponseHead& head) {
    headArrived = true;
    lastArrival = Clock::now();
    if (head.status != 200) throw EpgLoadException("El servidor respondió " + std::to_string(head.status) + ".");
  };
  const auto onChunk = [&](std::string_view chunk) {
    // The size comes first: a body too large is reported as such even when
    // it is also late.
    lastArrival = Clock::now();
    received += chunk.size();
    if (received > limits_.maxBytes) throw EpgLoadException(kTooLarge);
    if (elapsed() > limits_.totalTimeout) throw EpgLoadException(kTooSlow);
    gunzip.feed(chunk);
  };

  try {
    client_.send(request, cancel, progress, onChunk, onHead);
  } catch (const HttpError& e) {
    switch (e.kind()) {
      case HttpErrorKind::tooLarge:
        throw EpgLoadException(kTooLarge);
      case HttpErrorKind::timeout: {
        if (elapsed() >= limits_.totalTimeout) throw EpgLoadException(kTooSlow);
        if (!headArrived) throw;  // no answer at all: a plain time-out, as for a refused connection
        // The client's clock and ours differ by a little: the limit that
        // was nearer to running out is the one that did.
        const auto totalLeft = limits_.totalTimeout - elapsed();
        const auto silenceLeft = limits_.idleTimeout - (Clock::now() - lastArrival);
        throw EpgLoadException(silenceLeft <= totalLeft ? kStalled : kTooSlow);
      }
      default:
        throw;
    }
  }
  gunzip.finish();  // may hand over the last bytes, which are counted too
  EpgGuide guide = parser.finish();
  // A web page in XHTML reads as a guide without programmes: it is no guide
  // at all, and fails like a page that is not XML.
  if (parser.readOtherXml()) throw XmltvParseException("XMLTV no válido: la respuesta no es una guía XMLTV");
  return guide;
}

EpgGuide HttpEpgLoader::load(const std::vector<std::string>& urls, const EpgFilter& filter, const CancelToken* cancel,
                             const EpgLoadProgressCallback& progress) const {
  std::optional<EpgGuide> merged;
  std::exception_ptr lastFailure;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (cancel != nullptr && cancel->cancelled()) {
      throw HttpError(HttpErrorKind::cancelled, "la carga de la guía se canceló");
    }
    const auto report = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
      if (progress) progress(EpgLoadProgress{i, urls.size(), received, total});
    };
    try {
      EpgGuide guide = fetchAndParse(urls[i], filter, cancel, report);
      merged = merged ? merged->merge(guide) : std::move(guide);
    } catch (const HttpError& e) {
      if (e.kind() == HttpErrorKind::cancelled) throw;
      debugLog("No se pudo cargar la guía de " + redactUrls(urls[i]) + ": " + e.what());
      lastFailure = std::current_exception();
    } catch (const std::exception& e) {
      debugLog("No se pudo cargar la guía de " + redactUrls(urls[i]) + ": " + redactUrls(e.what()));
      lastFailure = std::current_exception();
    }
  }
  if (merged) return std::move(*merged);
  if (lastFailure) {
    try {
      std::rethrow_exception(lastFailure);
    } catch (const EpgLoadException& e) {
      throw EpgLoadException(e.what());
    } catch (...) {
      // Not one of ours: fall through to the generic message.
    }
  }
  throw EpgLoadException(kNoGuide);
}

}  // namespace tavero
