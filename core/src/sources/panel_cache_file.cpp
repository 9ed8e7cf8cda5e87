/*
 * Keeps panel texts on disk as gzip files and decides whether such a file is still fresh. Writing
 * lets errors out, while reading turns every standard exception into "nothing", so a damaged file
 * counts as a missing one.
 */
#include "sources/panel_cache_file.h"

#include "util/atomic_file.h"
#include "util/gzip.h"
#include "util/utf8.h"

namespace tavero {

std::string panelCacheSafeKey(std::string_view key) {
  std::string safe;
  safe.reserve(key.size());
  std::size_t pos = 0;
  char32_t cp = 0;
  while (nextCodePoint(key, pos, cp)) {
    const bool keep = (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '_' ||
                      cp == '.' || cp == '-';
    // One "_" per code point, not per byte: the two-byte "ñ" becomes a single "_".
    safe.push_back(keep ? static_cast<char>(cp) : '_');
  }
  return safe;
}

bool isFreshPanelCacheTime(Instant written, SystemTime now, std::chrono::seconds maxAge) {
  const Instant current = toInstant(now);
  if (written > current + kPanelCacheFutureTolerance) return false;
  // The bound is strict, so a file exactly maxAge old is stale.
  return current - written < maxAge;
}

void writePanelCacheFile(const std::filesystem::path& file, std::string_view text) {
  writeFileAtomic(file, gzipCompress(text, 6));
}

std::optional<std::string> readPanelCacheFile(const std::filesystem::path& file) {
  try {
    std::optional<std::string> bytes = readFileIfExists(file, kPanelCacheMaxFileBytes);
    if (!bytes) return std::nullopt;
    return gzipDecompress(*bytes, kPanelCacheMaxTextBytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tavero
