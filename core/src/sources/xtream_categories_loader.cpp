#include "sources/xtream_categories_loader.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "util/json_array_stream.h"
#include "util/log.h"
#include "util/utf8.h"

namespace tavero {

namespace {

using Answer = XtreamCategoriesBuilder::Answer;

struct Action {
  std::string_view name;
  Answer answer;
};

constexpr Action kActions[] = {
    {XtreamAction::liveCategories, Answer::liveCategories},
    {XtreamAction::vodCategories, Answer::vodCategories},
    {XtreamAction::seriesCategories, Answer::seriesCategories},
    {XtreamAction::liveStreams, Answer::liveStreams},
    {XtreamAction::vodStreams, Answer::vodStreams},
    {XtreamAction::series, Answer::series},
};

// Ends a try whose answer cannot be used (another status, not JSON-looking).
struct TryRefused {};

bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Waits for `pause` or until cancel fires; throws HttpError(cancelled) then.
void pauseUnlessCancelled(std::chrono::milliseconds pause, const CancelToken* cancel) {
  if (cancel == nullptr) {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, pause, [] { return false; });
    return;
  }
  std::mutex mutex;
  std::condition_variable woken;
  bool fired = false;
  const std::size_t waker = cancel->addWaker([&] {
    std::lock_guard lock(mutex);
    fired = true;
    woken.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    woken.wait_for(lock, pause, [&] { return fired; });
  }
  cancel->removeWaker(waker);
  if (cancel->cancelled()) throw HttpError(HttpErrorKind::cancelled, "Cancelado.");
}

// One element of a list answer, parsed; nothing when it is not JSON.
std::optional<nlohmann::json> parseItem(std::string_view text) {
  nlohmann::json value;
  if (isValidUtf8(text)) {
    value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  } else {
    value = nlohmann::json::parse(decodeUtf8Lenient(std::string(text)), nullptr, /*allow_exceptions=*/false);
  }
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

HttpXtreamCategoriesLoader::HttpXtreamCategoriesLoader() : HttpXtreamCategoriesLoader(Options{}) {}

HttpXtreamCategoriesLoader::HttpXtreamCategoriesLoader(Options options) : options_(options) {}

XtreamCategories HttpXtreamCategoriesLoader::load(const XtreamApi& api, const CancelToken* cancel) const {
  XtreamCategoriesBuilder builder;
  int answered = 0;
  // Answers that are no list count for nothing: no need to keep their text.
  JsonArrayStream::Limits streamLimits;
  streamLimits.maxOtherBytes = 0;
  for (const Action& action : kActions) {
    HttpRequest request;
    request.url = api.actionUri(action.name).toString();
    request.userAgent = "Tavero/0.1";
    request.totalTimeout = options_.timeout;
    request.idleTimeout = options_.timeout;
    request.connectTimeout = std::min(request.connectTimeout, options_.timeout);
    request.maxBodyBytes = options_.maxAnswerBytes;

    for (int attempt = 1; attempt <= 2; ++attempt) {
      if (attempt == 2) pauseUnlessCancelled(options_.retryPause, cancel);
      builder.beginList(action.answer);
      // Whether an element failed to parse: the answer is then no JSON.
      bool malformed = false;
      JsonArrayStream stream(
          [&](std::string_view text) {
            auto item = parseItem(text);
            if (!item) {
              malformed = true;
              return false;
            }
            builder.item(*item);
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
      ++answered;
      if (stream.shape() == JsonArrayStream::Shape::array && stream.finish() && !malformed) {
        builder.endList();
      } else {
        builder.abandonList();
      }
      break;
    }
  }
  if (answered == 0) throw XtreamCategoriesException("El panel no contestó.");
  XtreamCategories categories = std::move(builder).build();
  if (categories.isEmpty()) throw XtreamCategoriesException("El panel no trae categorías.");
  debugLog("Categorías del panel " + api.hostKey() + ": " + std::to_string(categories.liveByStream().size()) +
           " directos, " + std::to_string(categories.vodByStream().size()) + " películas, " +
           std::to_string(categories.seriesByTitle().size()) + " claves de series");
  return categories;
}

}  // namespace tavero
