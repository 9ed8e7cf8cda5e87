/*
 * Keeps a panel's series details in one compressed JSON file per panel, stamped with the time of
 * writing. Writing builds the text entry by entry, and reading walks it the same way, so no JSON
 * tree of the whole list is needed in either direction. The time is judged only after the walk,
 * and standard exceptions end as a miss or a dropped write. makeMediaInfoCache picks between this
 * cache and one that stores nothing, so its callers get an object in either case.
 */
#include "sources/media_info_cache.h"

#include <utility>

#include "sources/panel_cache_file.h"
#include "store/app_directories.h"
#include "util/atomic_file.h"
#include "util/iso_time.h"
#include "util/json_walk.h"
#include "util/json_writer.h"

namespace tavero {

FileMediaInfoCache::FileMediaInfoCache(std::filesystem::path directory) : directory_(std::move(directory)) {}

std::filesystem::path FileMediaInfoCache::fileFor(std::string_view key) const {
  return directory_ / ("series_" + panelCacheSafeKey(key) + ".json.gz");
}

void FileMediaInfoCache::writeSeries(std::string_view key, const MediaInfoMap& series, SystemTime now) const {
  try {
    std::string text = "{\"t\":";
    appendJsonString(text, formatIsoUtc(toInstant(now)));
    text += ",\"i\":{";
    // A flag rather than the position decides about the comma, since entries without details are
    // skipped and the first one written need not be the first in the map.
    bool first = true;
    for (const auto& [title, info] : series) {
      if (!info) continue;
      if (!first) text += ',';
      first = false;
      appendJsonString(text, title);
      text += ':';
      text += dumpJson(info->toJson());
    }
    text += "}}";
    writePanelCacheFile(fileFor(key), text);
  } catch (const std::exception&) {
    // Dropped: the next start asks the panel again.
  }
}

std::optional<MediaInfoMap> FileMediaInfoCache::readSeries(std::string_view key, std::chrono::seconds maxAge,
                                                           SystemTime now) const {
  const std::optional<std::string> text = readPanelCacheFile(fileFor(key));
  if (!text) return std::nullopt;
  try {
    std::optional<Instant> written;
    bool sawDetails = false;
    MediaInfoMap series;
    const bool wellFormed = walkJson(
        *text,
        [&](const JsonPath& at, JsonValueKind kind) {
          // The path length tells the level: 0 is the root object, 1 its members "t" and "i", 2 a
          // single series below "i". Capturing at level 2 delivers one series at a time.
          if (at.empty()) return kind == JsonValueKind::object ? JsonVisit::descend : JsonVisit::skip;
          if (at.size() == 1) {
            if (at[0].key == "t") return JsonVisit::capture;
            if (at[0].key == "i") {
              sawDetails = kind == JsonValueKind::object;
              return sawDetails ? JsonVisit::descend : JsonVisit::skip;
            }
            return JsonVisit::skip;
          }
          return kind == JsonValueKind::object ? JsonVisit::capture : JsonVisit::skip;
        },
        [&](const JsonPath& at, OrderedJson&& value) {
          if (at.size() == 1) {
            // A bare integer is handed to the date parser as its digits; values of other types
            // leave the time unset, which makes the file a miss.
            written = value.is_string()           ? parseIsoDateTime(value.get_ref<const std::string&>())
                      : value.is_number_integer() ? parseIsoDateTime(value.dump())
                                                  : std::nullopt;
            return;
          }
          series.insert_or_assign(at[1].key, std::make_shared<const MediaInfo>(MediaInfo::fromJson(value)));
        });
    // Checked after the walk because "t" may stand behind "i" in the file. An empty "i" object
    // passes and gives an empty map, whereas a missing one is a miss.
    if (!wellFormed || !sawDetails || !written) return std::nullopt;
    if (!isFreshPanelCacheTime(*written, now, maxAge)) return std::nullopt;
    return series;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::shared_ptr<MediaInfoCache> makeMediaInfoCache(const std::optional<std::filesystem::path>& cacheDir) {
  if (cacheDir) {
    // Creating the folder may throw, for instance on a read-only disk; the no-op cache then takes
    // over.
    try {
      std::filesystem::path directory = mediaInfoDir(*cacheDir);
      ensurePrivateDir(directory);
      return std::make_shared<FileMediaInfoCache>(std::move(directory));
    } catch (const std::exception&) {
      // Fall through: no caching rather than no start.
    }
  }
  return std::make_shared<NoMediaInfoCache>();
}

}  // namespace tavero
