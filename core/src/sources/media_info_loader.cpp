/*
 * Fetches panel details over HTTP, one film at a time or the whole series list at once. Both
 * requests go through fetch(), which hands the body to a sink chunk by chunk and turns failures
 * into MediaInfoException, letting cancellation through unchanged. A film's body is collected
 * whole and then parsed, while the series list is parsed item by item as chunks arrive, so a long
 * list is never held as one text. If a shelf was given, series() asks it first and sends a request
 * only when it hands over nothing.
 */
#include "sources/media_info_loader.h"

#include <string>
#include <utility>

#include "sources/panel_request.h"
#include "util/json.h"
#include "util/json_array_stream.h"
#include "util/utf8.h"

namespace tavero {

namespace {

const char* const kInvalidAnswer = "Respuesta no válida del servidor.";

// Carries a status other than 200 out of the HTTP client's callbacks.
struct BadStatus {
  long status;
};

HttpRequest requestFor(const Url& url, std::chrono::milliseconds timeout, std::size_t maxBytes) {
  return panelRequest(url.toString(), timeout, maxBytes);
}

// Sends the request; the body goes to sink. Turns every failure into its
// MediaInfoException (a cancelled request stays an HttpError).
void fetch(const HttpClient& client, const HttpRequest& request, const CancelToken* cancel, const HttpBodySink& sink) {
  try {
    client.send(request, cancel, {}, sink, [](const HttpResponseHead& head) {
      // Thrown from the head callback, so an error page's body never reaches the sink as if it
      // were panel data.
      if (head.status != 200) throw BadStatus{head.status};
    });
  } catch (const BadStatus& bad) {
    throw MediaInfoException("El servidor respondió " + std::to_string(bad.status) + ".");
  } catch (const HttpError& error) {
    switch (error.kind()) {
      case HttpErrorKind::cancelled:
        // Rethrown as it is, so callers can tell a cancelled request from a failed one.
        throw;
      case HttpErrorKind::timeout:
        throw MediaInfoException("El servidor tardó demasiado.");
      default:
        throw MediaInfoException("Sin conexión con el servidor.");
    }
  }
}

}  // namespace

HttpMediaInfoLoader::HttpMediaInfoLoader() : HttpMediaInfoLoader(Options{}) {}

HttpMediaInfoLoader::HttpMediaInfoLoader(Options options, std::shared_ptr<PanelSeriesShelf> seriesShelf)
    : options_(options), seriesShelf_(std::move(seriesShelf)) {}

std::optional<MediaInfo> HttpMediaInfoLoader::movie(const XtreamApi& api, std::string_view streamId,
                                                    const CancelToken* cancel) const {
  std::string body;
  fetch(client_, requestFor(api.vodInfoUri(streamId), options_.movieTimeout, options_.maxMovieBytes), cancel,
        [&](std::string_view chunk) { body.append(chunk); });
  // Both checks come before parse(): the nesting check keeps a deeply nested body away from the
  // parser and from the destruction of the value it would build.
  if (!isValidUtf8(body) || jsonNestsTooDeep(body)) throw MediaInfoException(kInvalidAnswer);
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) throw MediaInfoException(kInvalidAnswer);
  return parseVodInfo(answer);
}

MediaInfoMap HttpMediaInfoLoader::series(const XtreamApi& api, const CancelToken* cancel) const {
  if (seriesShelf_) {
    // A null result means no list was kept or the wait was cancelled; the request below then runs
    // with the same token.
    if (std::unique_ptr<MediaInfoMap> held = seriesShelf_->take(api.hostKey(), cancel)) return std::move(*held);
  }
  MediaInfoMap map;
  bool malformed = false;
  JsonArrayStream::Limits limits;
  limits.maxOtherBytes = options_.maxSeriesBytes;
  JsonArrayStream stream(
      [&](std::string_view text) {
        if (!isValidUtf8(text) || jsonNestsTooDeep(text)) {
          malformed = true;
          return false;
        }
        const nlohmann::json item = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (item.is_discarded()) {
          malformed = true;
          // Returning false refuses the item; the flag carries the reason past fetch(), which
          // returns normally here.
          return false;
        }
        addSeriesListItem(map, item);
        return true;
      },
      limits);
  fetch(client_, requestFor(api.seriesListUri(), options_.seriesTimeout, options_.maxSeriesBytes), cancel,
        [&](std::string_view chunk) { stream.feed(chunk); });
  // finish() has to run after the last chunk, since only then can a body cut off in mid-list be
  // told from a complete one.
  if (!stream.finish() || malformed) throw MediaInfoException(kInvalidAnswer);
  if (stream.shape() == JsonArrayStream::Shape::other) {
    // Not a list: no series, as long as it is JSON at all.
    const std::string_view other = stream.otherText();
    if (!isValidUtf8(other) || !nlohmann::json::accept(other)) throw MediaInfoException(kInvalidAnswer);
    return {};
  }
  return map;
}

}  // namespace tavero
