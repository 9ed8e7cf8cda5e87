#pragma once
// What the per-panel cache files (panel categories, series details) share:
// file names from a panel key, the freshness rule, and gzip JSON files
// written through a private temporary file and a rename.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/instant.h"

namespace tavero {

/// The key with every character other than A-Z, a-z, 0-9, "_", "." and "-"
/// replaced by "_" ("host:8080" gives "host_8080").
[[nodiscard]] std::string panelCacheSafeKey(std::string_view key);

/// How far in the future a file's time of writing may lie and still count
/// as fresh (clocks of one machine disagree by a little across restarts and
/// time synchronisation; a file dated further ahead was written under a
/// wrong clock and would otherwise stay fresh for as long as that error).
inline constexpr std::chrono::minutes kPanelCacheFutureTolerance{5};

/// Whether a file written at `written` is usable at `now`: younger than
/// maxAge, and dated at most kPanelCacheFutureTolerance ahead of now.
[[nodiscard]] bool isFreshPanelCacheTime(Instant written, SystemTime now, std::chrono::seconds maxAge);

/// Gzip (level 6) of text, written to file through a uniquely named
/// temporary file (0600) and a rename; the folder is created 0700 with its
/// parents. Throws on any failure (callers drop the write).
void writePanelCacheFile(const std::filesystem::path& file, std::string_view text);

/// The decompressed text of file; nothing when it does not exist, cannot be
/// read, is larger than the caps or is not gzip data.
[[nodiscard]] std::optional<std::string> readPanelCacheFile(const std::filesystem::path& file);

/// Caps on what a cache read takes in.
inline constexpr std::size_t kPanelCacheMaxFileBytes = std::size_t{256} << 20;
inline constexpr std::size_t kPanelCacheMaxTextBytes = std::size_t{1} << 30;

}  // namespace tavero
