#pragma once
// The details of a panel's whole series list kept on disk per panel (by
// XtreamApi::hostKey), so series details survive a restart without asking the
// panel for its list again. Never fails toward its caller: a missing,
// damaged, stale or unreadable file reads as nothing, a failed write is
// dropped. Blocking (file I/O, gzip, JSON): call off the GUI thread. Safe to
// call from several threads at once.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "sources/media_info.h"
#include "util/clock.h"

namespace tavero {

class MediaInfoCache {
 public:
  virtual ~MediaInfoCache() = default;

  /// The stored details of the panel's series (possibly an empty map), when
  /// written less than maxAge before now (and not more than a few minutes
  /// after it).
  virtual std::optional<MediaInfoMap> readSeries(std::string_view key, std::chrono::seconds maxAge,
                                                 SystemTime now) const = 0;
  /// Stores the details, stamped with now.
  virtual void writeSeries(std::string_view key, const MediaInfoMap& series, SystemTime now) const = 0;
};

/// One file per panel in directory: "series_" + panelCacheSafeKey(key) +
/// ".json.gz", gzip (level 6) of {"t": time of writing in UTC (ISO 8601 with
/// milliseconds), "i": {series title key: MediaInfo JSON}}. "i" must be an
/// object; its members whose value is no object are skipped.
class FileMediaInfoCache : public MediaInfoCache {
 public:
  explicit FileMediaInfoCache(std::filesystem::path directory);

  std::optional<MediaInfoMap> readSeries(std::string_view key, std::chrono::seconds maxAge,
                                         SystemTime now) const override;
  void writeSeries(std::string_view key, const MediaInfoMap& series, SystemTime now) const override;

  const std::filesystem::path& directory() const noexcept { return directory_; }
  std::filesystem::path fileFor(std::string_view key) const;

 private:
  std::filesystem::path directory_;
};

/// Stores nothing: every read gives nothing.
class NoMediaInfoCache : public MediaInfoCache {
 public:
  std::optional<MediaInfoMap> readSeries(std::string_view, std::chrono::seconds, SystemTime) const override {
    return std::nullopt;
  }
  void writeSeries(std::string_view, const MediaInfoMap&, SystemTime) const override {}
};

/// The cache start-up uses: the file cache in its folder below the
/// application cache folder when that folder is known and the sub-folder can
/// be created (0700), else the no-op cache.
[[nodiscard]] std::shared_ptr<MediaInfoCache> makeMediaInfoCache(const std::optional<std::filesystem::path>& cacheDir);

}  // namespace tavero
