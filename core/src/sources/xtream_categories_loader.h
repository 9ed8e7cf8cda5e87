#pragma once
// Loading a panel's categories: the three category lists, the live and film
// stream lists and the series list, three at a time (one kind after another
// would leave the panel idle while each big answer is read) and read item by
// item as they stream in (a big panel's film list runs to 100 MB and more;
// it is never held whole). Blocking: run load() off the GUI thread.

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>

#include "net/http_client.h"
#include "sources/panel_series_shelf.h"
#include "sources/xtream_api.h"
#include "sources/xtream_categories.h"

namespace tavero {

/// The load gave no categories. Messages: "El panel no contestó." (none of
/// the six actions answered with JSON-looking content) and "El panel no trae
/// categorías." (the answers gave no category for any stream or title). For
/// logs; the user is not shown them.
class XtreamCategoriesException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class XtreamCategoriesLoader {
 public:
  virtual ~XtreamCategoriesLoader() = default;

  /// The panel's categories; never empty. Throws XtreamCategoriesException
  /// as described above, HttpError(cancelled) when cancel fires.
  virtual XtreamCategories load(const XtreamApi& api, const CancelToken* cancel = nullptr) const = 0;
};

class HttpXtreamCategoriesLoader : public XtreamCategoriesLoader {
 public:
  struct Options {
    /// Whole-request time-out of each try (connect, head and body).
    std::chrono::milliseconds timeout{60'000};
    /// Pause before the second try of an action.
    std::chrono::milliseconds retryPause{1'000};
    /// Longest answer accepted; a longer one fails its try.
    std::size_t maxAnswerBytes = std::size_t{512} << 20;
  };

  HttpXtreamCategoriesLoader();
  /// With a shelf, the series list's items are also read as series details
  /// (addSeriesListItem) and, when the list ended well formed and was valid
  /// UTF-8 throughout, put on the shelf under the panel's hostKey for the
  /// details to take instead of asking the panel again; while the series
  /// chain runs, details asking the shelf for the panel wait for its list.
  explicit HttpXtreamCategoriesLoader(Options options, std::shared_ptr<PanelSeriesShelf> seriesShelf = nullptr);

  /// Fetches "get_live_categories" then "get_live_streams", beside
  /// "get_vod_categories" then "get_vod_streams", beside
  /// "get_series_categories" then "get_series": the three kinds at once, each
  /// kind's category list before its other list, each action asked once
  /// unless its try fails. Each gets at most two tries, retryPause apart: a GET with User-Agent "Tavero/0.1" that
  /// succeeds when the status is exactly 200 and the first body byte other
  /// than a space, tab, CR or LF is "[" or "{"; any other status, an empty or
  /// blank body, another first byte (an HTML page), a time-out or any other
  /// failure of the HTTP client fails the try. A list answer is read as it
  /// arrives: each element is decoded as UTF-8 (ill-formed bytes replaced)
  /// and parsed on its own; an answer that turns out not to be well-formed
  /// JSON gives nothing for its part, an answer that is no list gives empty
  /// results for its part. The items go into XtreamCategoriesBuilder, one per
  /// kind: the result is the same as reading the six answers in turn. When
  /// cancel fires, every request stops and the load throws
  /// HttpError(cancelled); a failure that is no HTTP failure stops the other
  /// kinds and passes through.
  XtreamCategories load(const XtreamApi& api, const CancelToken* cancel = nullptr) const override;

  const Options& options() const noexcept { return options_; }

 private:
  // One action with its two tries, read into builder. True when a try
  // answered (with JSON-looking content, well formed or not).
  bool fetchList(const XtreamApi& api, std::string_view action, XtreamCategoriesBuilder::Answer answer,
                 XtreamCategoriesBuilder& builder, const CancelToken* cancel) const;

  Options options_;
  HttpClient client_;
  std::shared_ptr<PanelSeriesShelf> seriesShelf_;
};

}  // namespace tavero
