/*
 * Stores a panel's categories as one JSON object inside a compressed file and reads them back
 * without building a document of the whole text. Writing appends version, time and categories to a
 * single string. Reading walks that text, passes each category scalar to an
 * XtreamCategoriesJsonReader, and judges version, time and content only once the walk has ended,
 * so the order of the members in the file does not matter.
 */
#include "sources/xtream_categories_cache.h"

#include <utility>

#include "sources/panel_cache_file.h"
#include "store/app_directories.h"
#include "util/atomic_file.h"
#include "util/iso_time.h"
#include "util/json_walk.h"
#include "util/json_writer.h"

namespace tavero {

FileXtreamCategoriesCache::FileXtreamCategoriesCache(std::filesystem::path directory)
    : directory_(std::move(directory)) {}

std::filesystem::path FileXtreamCategoriesCache::fileFor(std::string_view key) const {
  return directory_ / ("categories_" + panelCacheSafeKey(key) + ".json.gz");
}

void FileXtreamCategoriesCache::write(std::string_view key, const XtreamCategories& categories, SystemTime now) const {
  try {
    std::string text = "{\"v\":";
    appendJsonInteger(text, kXtreamCategoriesFileVersion);
    text += ",\"t\":";
    appendJsonString(text, formatIsoUtc(toInstant(now)));
    text += ",\"c\":";
    categories.appendJson(text);
    text += '}';
    writePanelCacheFile(fileFor(key), text);
  } catch (const std::exception&) {
    // A cache write that fails is dropped; the next load asks the panel.
  }
}

namespace {

// The text form of "t": a string as it is, a number as its decimal text.
std::optional<std::string> timeText(const OrderedJson& value) {
  // Only strings and integers qualify; any other kind gives nothing, which makes read() reject the
  // file.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  return std::nullopt;
}

}  // namespace

std::optional<XtreamCategories> FileXtreamCategoriesCache::read(std::string_view key, std::chrono::seconds maxAge,
                                                                SystemTime now) const {
  const std::optional<std::string> text = readPanelCacheFile(fileFor(key));
  if (!text) return std::nullopt;
  try {
    // Starts false so that a file without "v", or whose root is no object, is rejected.
    bool versionOk = false;
    std::optional<Instant> written;
    XtreamCategoriesJsonReader reader;
    const bool wellFormed = walkJson(
        *text,
        [](const JsonPath& at, JsonValueKind kind) {
          if (at.empty()) return kind == JsonValueKind::object ? JsonVisit::descend : JsonVisit::skip;
          const std::string& top = at[0].key;
          if (at.size() == 1) {
            if (top == "v" || top == "t") return JsonVisit::capture;
            if (top == "c" && kind == JsonValueKind::object) return JsonVisit::descend;
            return JsonVisit::skip;
          }
          if (top != "c") return JsonVisit::skip;
          // Depth two holds the lists and maps inside "c", depth three their entries. Captures
          // therefore happen only at depth one or three, which is what lets the handler below use
          // at[2] without a size check.
          if (at.size() == 2) return kind == JsonValueKind::scalar ? JsonVisit::skip : JsonVisit::descend;
          return kind == JsonValueKind::scalar ? JsonVisit::capture : JsonVisit::skip;
        },
        [&](const JsonPath& at, OrderedJson&& value) {
          if (at.size() == 1) {
            if (at[0].key == "v") {
              // Compared as a real number, so 2 and 2.0 both pass while the string "2" does not.
              versionOk = value.is_number() && value.get<double>() == kXtreamCategoriesFileVersion;
            } else if (const auto t = timeText(value)) {
              written = parseIsoDateTime(*t);
            } else {
              // Clears the time of an earlier "t", so with a repeated member the last one decides.
              written.reset();
            }
            return;
          }
          // A map entry {"l":{"7":"News"}} arrives as member("l", "7", "News"); a list element
          // {"lo":["News"]} as member("lo", "", "News").
          reader.member(at[1].key, at[2].inObject ? std::string_view(at[2].key) : std::string_view(), value);
        });
    if (!wellFormed || !versionOk || !written) return std::nullopt;
    XtreamCategories categories = std::move(reader).finish();
    if (categories.isEmpty()) return std::nullopt;
    if (!isFreshPanelCacheTime(*written, now, maxAge)) return std::nullopt;
    return categories;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::shared_ptr<XtreamCategoriesCache> makeXtreamCategoriesCache(const std::optional<std::filesystem::path>& cacheDir) {
  if (cacheDir) {
    try {
      std::filesystem::path directory = panelCategoriesDir(*cacheDir);
      // Must run before the path is moved into the cache on the next line. If it throws, the catch
      // leads to the no-op cache.
      ensurePrivateDir(directory);
      return std::make_shared<FileXtreamCategoriesCache>(std::move(directory));
    } catch (const std::exception&) {
      // Fall through: no caching rather than no start.
    }
  }
  return std::make_shared<NoXtreamCategoriesCache>();
}

}  // namespace tavero
