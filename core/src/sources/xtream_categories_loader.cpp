#include "sources/xtream_categories_loader.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "sources/media_info.h"
#include "sources/panel_request.h"
#include "util/json.h"
#include "util/json_array_stream.h"
#include "util/json_cursor.h"
#include "util/log.h"
#include "util/parallel.h"
#include "util/utf8.h"

namespace tavero {

namespace {

using Answer = XtreamCategoriesBuilder::Answer;

struct Action {
  std::string_view name;
  Answer answer;
};

// In pairs, one per kind: a kind's category list comes before its streams
// (a stream is mapped through its kind's category map).
constexpr Action kActions[] = {
    {XtreamAction::liveCategories, Answer::liveCategories},     {XtreamAction::liveStreams, Answer::liveStreams},
    {XtreamAction::vodCategories, Answer::vodCategories},       {XtreamAction::vodStreams, Answer::vodStreams},
    {XtreamAction::seriesCategories, Answer::seriesCategories}, {XtreamAction::series, Answer::series},
};

// Ends a try whose answer cannot be used (another status, not JSON-looking).
struct TryRefused {};

bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Waits for `pause` or until cancel fires; throws HttpError(cancelled) then.
void pauseUnlessCancelled(std::chrono::milliseconds pause, const CancelToken* cancel) {
  if (cancel == nullptr) {
    std::this_thread::sleep_for(pause);
    return;
  }
  std::mutex mutex;
  std::condition_variable woken;
  bool fired = false;
  {
    const CancelHook wake(cancel, [&] {
      std::lock_guard lock(mutex);
      fired = true;
      woken.notify_all();
    });
    std::unique_lock lock(mutex);
    woken.wait_for(lock, pause, [&] { return fired; });
  }
  if (cancel->cancelled()) throw HttpError(HttpErrorKind::cancelled, "Cancelado.");
}

// The members XtreamCategoriesBuilder reads of an item.
bool isBuilderKey(std::string_view key) noexcept {
  return key == "stream_id" || key == "category_id" || key == "category_name" || key == "name" || key == "rating" ||
         key == "rating_5based" || key == "added" || key == "last_modified";
}

// An object element as an object of the members the builder reads, the
// others only checked for well-formedness on the way: a film list item
// carries names, pictures and plots the builder never looks at, and a
// document of all of them would cost most of the load. Nothing when the
// walk fails (text that is no well-formed object, or nested too deep for
// the cursor); the caller then parses the element whole and decides.
std::optional<nlohmann::json> parseBuilderMembers(std::string_view text) {
  JsonCursor cursor(text);
  if (!cursor.enterObject()) return std::nullopt;
  nlohmann::json object = nlohmann::json::object();
  std::string_view key;
  std::string scratch;
  while (cursor.nextKey(key, scratch)) {
    const std::size_t start = cursor.position();
    if (!cursor.skipValue()) return std::nullopt;
    if (!isBuilderKey(key)) continue;
    if (jsonNestsTooDeep(text.substr(start, cursor.position() - start))) return std::nullopt;
    nlohmann::json value =
        nlohmann::json::parse(text.substr(start, cursor.position() - start), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    // A repeated member: the last one counts, as in a parsed document.
    object[std::string(key)] = std::move(value);
  }
  if (cursor.failed() || !cursor.atEnd()) return std::nullopt;
  return object;
}

// One element of a list answer, parsed (objects down to the members the
// builder reads unless `whole`); nothing when it is not JSON. `wellFormed`
// turns false when the element was not valid UTF-8 (it is read decoded
// leniently).
std::optional<nlohmann::json> parseItem(std::string_view text, bool whole, bool& wellFormed) {
  std::string decoded;
  if (!isValidUtf8(text)) {
    wellFormed = false;
    decoded = decodeUtf8Lenient(std::string(text));
    text = decoded;
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (!whole && first != std::string_view::npos && text[first] == '{') {
    if (auto members = parseBuilderMembers(text)) return members;
  }
  if (jsonNestsTooDeep(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

HttpXtreamCategoriesLoader::HttpXtreamCategoriesLoader() : HttpXtreamCategoriesLoader(Options{}) {}

HttpXtreamCategoriesLoader::HttpXtreamCategoriesLoader(Options options, std::shared_ptr<PanelSeriesShelf> seriesShelf)
    : options_(options), seriesShelf_(std::move(seriesShelf)) {}

bool HttpXtreamCategoriesLoader::fetchList(const XtreamApi& api, std::string_view action, Answer answer,
                                           XtreamCategoriesBuilder& builder, const CancelToken* cancel) const {
  // Answers that are no list count for nothing: no need to keep their text.
  JsonArrayStream::Limits streamLimits;
  streamLimits.maxOtherBytes = 0;
  const HttpRequest request = panelRequest(api.actionUri(action).toString(), options_.timeout, options_.maxAnswerBytes);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (attempt == 2) pauseUnlessCancelled(options_.retryPause, cancel);
    builder.beginList(answer);
    // Whether an element failed to parse: the answer is then no JSON.
    bool malformed = false;
    // The series list's details, read from the same items for the shelf.
    const bool shelving = answer == Answer::series && seriesShelf_ != nullptr;
    MediaInfoMap seriesDetails;
    bool strictUtf8 = true;
    JsonArrayStream stream(
        [&](std::string_view text) {
          auto item = parseItem(text, shelving, strictUtf8);
          if (!item) {
            malformed = true;
            return false;
          }
          builder.item(*item);
          if (shelving) addSeriesListItem(seriesDetails, *item);
          return true;
        },
        streamLimits);
    bool seenContent = false;
    try {
      client_.send(
          request, cancel, {},
          [&](std::string_view chunk) {
            if (!seenContent) {
              std::size_t i = 0;
              while (i < chunk.size() && isJsonSpace(chunk[i])) ++i;
              if (i == chunk.size()) return;
              if (chunk[i] != '[' && chunk[i] != '{') throw TryRefused{};
              seenContent = true;
              chunk.remove_prefix(i);
            }
            stream.feed(chunk);
          },
          [](const HttpResponseHead& head) {
            if (head.status != 200) throw TryRefused{};
          });
    } catch (const TryRefused&) {
      builder.abandonList();
      continue;
    } catch (const HttpError& error) {
      builder.abandonList();
      if (error.kind() == HttpErrorKind::cancelled) throw;
      continue;
    }
    if (!seenContent) {  // empty or blank body
      builder.abandonList();
      continue;
    }
    if (stream.shape() == JsonArrayStream::Shape::array && stream.finish() && !malformed) {
      builder.endList();
      // Shelved only when the details' own request would have read the same
      // answer the same way: it takes strict UTF-8 only.
      if (shelving && strictUtf8) seriesShelf_->put(api.hostKey(), std::move(seriesDetails));
    } else {
      builder.abandonList();
    }
    return true;
  }
  return false;
}

XtreamCategories HttpXtreamCategoriesLoader::load(const XtreamApi& api, const CancelToken* cancel) const {
  // One chain per kind (its categories, then its streams or series), each
  // with a builder of its own; the chains run side by side.
  struct Chain {
    explicit Chain(const Action* pair) : actions(pair) {}
    const Action* actions;
    XtreamCategoriesBuilder builder;
    int answered = 0;
    std::exception_ptr error;
  };
  Chain chains[3] = {Chain(&kActions[0]), Chain(&kActions[2]), Chain(&kActions[4])};

  // Fires for the caller's cancellation, and stops the other chains when
  // one fails in a way no answer explains.
  CancelToken stop;
  const CancelHook forward(cancel, [&stop] { stop.cancel(); });
  // Series details asked for meanwhile wait for the series chain's list
  // instead of asking the panel for it a second time.
  std::optional<PanelSeriesShelf::Reading> seriesReading;
  if (seriesShelf_) seriesReading.emplace(seriesShelf_->reading(api.hostKey()));
  Chain& seriesChain = chains[2];
  const auto runChain = [&](Chain& chain) {
    try {
      for (int i = 0; i < 2; ++i) {
        const Action& action = chain.actions[i];
        if (fetchList(api, action.name, action.answer, chain.builder, &stop)) ++chain.answered;
      }
    } catch (...) {
      chain.error = std::current_exception();
      stop.cancel();
    }
    if (&chain == &seriesChain && seriesReading) seriesReading->end();
  };
  {
    TaskThreads threads;
    for (std::size_t i = 1; i < std::size(chains); ++i) threads.start([&runChain, &chains, i] { runChain(chains[i]); });
    runChain(chains[0]);
  }

  // A failure no answer explains comes first: it cancelled the other chains.
  std::exception_ptr failure;
  bool cancelled = false;
  for (const Chain& chain : chains) {
    if (!chain.error) continue;
    try {
      std::rethrow_exception(chain.error);
    } catch (const HttpError& error) {
      if (error.kind() == HttpErrorKind::cancelled) {
        cancelled = true;
      } else if (!failure) {
        failure = chain.error;
      }
    } catch (...) {
      if (!failure) failure = chain.error;
    }
  }
  if (failure) std::rethrow_exception(failure);
  if (cancelled) throw HttpError(HttpErrorKind::cancelled, "Cancelado.");

  if (chains[0].answered + chains[1].answered + chains[2].answered == 0) {
    throw XtreamCategoriesException("El panel no contestó.");
  }
  XtreamCategories categories = XtreamCategoriesBuilder::buildByKind(
      std::move(chains[0].builder), std::move(chains[1].builder), std::move(chains[2].builder));
  if (categories.isEmpty()) throw XtreamCategoriesException("El panel no trae categorías.");
  debugLog("Categorías del panel " + api.hostKey() + ": " + std::to_string(categories.liveByStream().size()) +
           " directos, " + std::to_string(categories.vodByStream().size()) + " películas, " +
           std::to_string(categories.seriesByTitle().size()) + " claves de series");
  return categories;
}

}  // namespace tavero
