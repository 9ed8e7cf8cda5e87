/*
 * Turns a guide snapshot into one compressed, sealed file per source and back again. Writing is a
 * chain of sinks: the snapshot's JSON pieces pass through gzip, then the seal, then a file that
 * takes its final place at commit. Reading undoes those layers in the opposite order on whole
 * buffers. The file's path comes from fileFor in read, write and remove alike, so the three agree
 * on which file belongs to a source.
 */
#include "epg/epg_cache.h"

#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "util/atomic_file.h"
#include "util/gzip.h"
#include "util/log.h"
#include "util/utf8.h"

namespace tavero {

namespace {

bool isFileNameChar(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The error_code overload reports a failed removal in ignored instead of throwing, so callers need
// no try block.
void deleteQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

FileEpgCache::FileEpgCache(std::filesystem::path directory, std::shared_ptr<const CacheSeal> seal)
    : directory_(std::move(directory)), seal_(std::move(seal)) {
  // Checked once here, because read and write dereference seal_ without testing it.
  if (!seal_) throw std::invalid_argument("FileEpgCache needs a seal");
}

std::filesystem::path FileEpgCache::fileFor(std::string_view sourceId) const {
  return directory_ / fileNameFor(sourceId);
}

// Works on code points, not bytes, so a multi-byte character does not give one "_" per byte:
// "tv.ñ1" becomes "epg_tv__1.json.gz".
std::string FileEpgCache::fileNameFor(std::string_view sourceId) {
  std::string name = "epg_";
  std::size_t pos = 0;
  char32_t c = 0;
  while (nextCodePoint(sourceId, pos, c)) {
    if (isFileNameChar(c)) {
      name.push_back(static_cast<char>(c));
    } else {
      // One "_" per UTF-16 unit, so a character beyond U+FFFF gives two.
      name += c > 0xFFFF ? "__" : "_";
    }
  }
  name += ".json.gz";
  return name;
}

std::optional<EpgSnapshot> FileEpgCache::read(std::string_view sourceId) const {
  const std::filesystem::path file = fileFor(sourceId);
  // Writes of this source that died (a crash, kill -9) left their temporary
  // files; those young enough to belong to a write still running stay.
  removeStaleTemporaries(file);
  std::optional<std::string> bytes;
  try {
    bytes = readFileIfExists(file, kMaxFileBytes);
  } catch (const std::exception& e) {
    debugLog(std::string("No se pudo leer la guía guardada: ") + e.what());
    return std::nullopt;  // unreadable, not necessarily damaged: leave it
  }
  if (!bytes) return std::nullopt;

  std::optional<EpgSnapshot> snapshot;
  try {
    const std::optional<std::string_view> plain = seal_->openInPlace(bytes->data(), bytes->size());
    if (!plain) throw std::runtime_error("not sealed with the store key");
    std::string text = gzipDecompress(*plain, kMaxJsonBytes);
    // plain may point into this buffer, so it is released only after the text has been unpacked
    // from it.
    bytes.reset();
    // parseJson refuses ill-formed UTF-8, so the text is read strictly.
    if (const std::optional<OrderedJson> json = parseJson(text)) {
      // The parsed tree holds its own strings; clear alone would keep the text's storage while the
      // snapshot is built.
      text.clear();
      text.shrink_to_fit();
      snapshot = EpgSnapshot::tryParse(*json);
    }
  } catch (const std::exception& e) {
    debugLog(std::string("La guía guardada está dañada: ") + e.what());
    snapshot.reset();
  }
  // Text that does not parse and layers that throw both end here with no snapshot.
  if (!snapshot) {
    deleteQuietly(file);
    return std::nullopt;
  }
  return snapshot;
}

void FileEpgCache::write(std::string_view sourceId, const EpgSnapshot& snapshot) const {
  try {
    ensurePrivateDir(directory_);
    AtomicFileWriter file(fileFor(sourceId));
    CacheSeal::Writer sealed(*seal_, [&file](std::string_view bytes) { file.write(bytes); });
    GzipWriter gzip([&sealed](std::string_view bytes) { sealed.write(bytes); }, 6);
    snapshot.writeJson([&gzip](std::string_view text) { gzip.write(text); });
    // Closed from the inside out: gzip's last bytes still pass through sealed, and sealed's
    // through file, so commit has to come last.
    gzip.finish();
    sealed.finish();
    file.commit();
  } catch (const std::exception& e) {
    // The old file, if any, stays as it was.
    debugLog(std::string("No se pudo guardar la guía: ") + e.what());
  }
}

void FileEpgCache::remove(std::string_view sourceId) const {
  const std::filesystem::path file = fileFor(sourceId);
  removeStaleTemporaries(file);
  deleteQuietly(file);
}

}  // namespace tavero
