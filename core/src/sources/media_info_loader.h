#pragma once
// Fetching film and series details from a panel: one "get_vod_info" request
// per film, and the panel's whole "get_series" list for every series of the
// panel. Blocking: run off the GUI thread.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "net/http_client.h"
#include "sources/media_info.h"
#include "sources/panel_series_shelf.h"
#include "sources/xtream_api.h"

namespace tavero {

/// A details request failed. Messages (for logs; never shown):
/// "El servidor respondió <status>.", "El servidor tardó demasiado.",
/// "Sin conexión con el servidor.", "Respuesta no válida del servidor.".
class MediaInfoException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MediaInfoLoader {
 public:
  virtual ~MediaInfoLoader() = default;

  /// Details of every series of the panel, by series title key.
  virtual MediaInfoMap series(const XtreamApi& api, const CancelToken* cancel = nullptr) const = 0;
  /// Details of one film, or nothing when the panel has none.
  virtual std::optional<MediaInfo> movie(const XtreamApi& api, std::string_view streamId,
                                         const CancelToken* cancel = nullptr) const = 0;
};

/// Both requests throw MediaInfoException for a status other than 200, a
/// time-out, any other failure of the HTTP client (network, TLS, size), and
/// a body that is not strict UTF-8 JSON; a cancelled request throws
/// HttpError(cancelled).
class HttpMediaInfoLoader : public MediaInfoLoader {
 public:
  struct Options {
    std::chrono::milliseconds movieTimeout{15'000};
    std::chrono::milliseconds seriesTimeout{90'000};
    std::size_t maxMovieBytes = std::size_t{16} << 20;
    std::size_t maxSeriesBytes = std::size_t{512} << 20;
  };

  HttpMediaInfoLoader();
  /// With a shelf, series() first takes what the panel's categories load
  /// left there (see HttpXtreamCategoriesLoader).
  explicit HttpMediaInfoLoader(Options options, std::shared_ptr<PanelSeriesShelf> seriesShelf = nullptr);

  /// The list the shelf holds for the panel, taken from it without a
  /// request (waiting for it while a categories load is reading it); else GET seriesListUri with User-Agent "Tavero/0.1" and the
  /// series time-out (covering the whole request). The list is read item by
  /// item as it arrives (never held whole); the body must be strict UTF-8
  /// JSON. An answer that is no list gives an empty map (see
  /// parseSeriesList).
  MediaInfoMap series(const XtreamApi& api, const CancelToken* cancel = nullptr) const override;
  /// GET vodInfoUri(streamId) with the film time-out; parseVodInfo of the
  /// strict UTF-8 JSON body.
  std::optional<MediaInfo> movie(const XtreamApi& api, std::string_view streamId,
                                 const CancelToken* cancel = nullptr) const override;

 private:
  Options options_;
  HttpClient client_;
  std::shared_ptr<PanelSeriesShelf> seriesShelf_;
};

}  // namespace tavero
