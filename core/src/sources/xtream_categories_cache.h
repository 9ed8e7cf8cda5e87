#pragma once
// Panel categories kept on disk per panel (by XtreamApi::hostKey), so a start
// does not ask the panel again while they are young. The cache never fails
// toward its caller: a missing, damaged, stale or unreadable file reads as
// nothing, and a failed write is dropped. Reads never delete a file; a stale
// or damaged one stays until the next write for its key replaces it.
// Blocking (file I/O, gzip, JSON): call off the GUI thread. Safe to call from
// several threads at once; overlapping writes of one key end with one of
// them in place, never a mix.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "sources/xtream_categories.h"
#include "util/clock.h"

namespace tavero {

class XtreamCategoriesCache {
 public:
  virtual ~XtreamCategoriesCache() = default;

  /// The stored categories of the panel, when written less than maxAge
  /// before now (and not more than a few minutes after it).
  virtual std::optional<XtreamCategories> read(std::string_view key, std::chrono::seconds maxAge,
                                               SystemTime now) const = 0;
  /// Stores the categories, stamped with now.
  virtual void write(std::string_view key, const XtreamCategories& categories, SystemTime now) const = 0;
};

/// One file per panel in directory: "categories_" + panelCacheSafeKey(key) +
/// ".json.gz", gzip (level 6) of the JSON object {"v": 2, "t": time of
/// writing in UTC (ISO 8601 with milliseconds), "c": the categories}. A file
/// counts only with "v" equal to 2, a readable "t" (without a zone: local
/// time) and categories that are not empty.
class FileXtreamCategoriesCache : public XtreamCategoriesCache {
 public:
  explicit FileXtreamCategoriesCache(std::filesystem::path directory);

  std::optional<XtreamCategories> read(std::string_view key, std::chrono::seconds maxAge,
                                       SystemTime now) const override;
  void write(std::string_view key, const XtreamCategories& categories, SystemTime now) const override;

  const std::filesystem::path& directory() const noexcept { return directory_; }
  std::filesystem::path fileFor(std::string_view key) const;

 private:
  std::filesystem::path directory_;
};

/// Stores nothing: every read gives nothing. For when no cache folder can
/// be had.
class NoXtreamCategoriesCache : public XtreamCategoriesCache {
 public:
  std::optional<XtreamCategories> read(std::string_view, std::chrono::seconds, SystemTime) const override {
    return std::nullopt;
  }
  void write(std::string_view, const XtreamCategories&, SystemTime) const override {}
};

/// The format version in "v".
inline constexpr int kXtreamCategoriesFileVersion = 2;

/// The cache start-up uses: the file cache in its folder below the
/// application cache folder when that folder is known and the sub-folder can
/// be created (0700), else the no-op cache.
[[nodiscard]] std::shared_ptr<XtreamCategoriesCache> makeXtreamCategoriesCache(
    const std::optional<std::filesystem::path>& cacheDir);

}  // namespace tavero
