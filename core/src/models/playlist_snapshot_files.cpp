// Snapshot files: names and keys, the locked write with its clean-up, the
// read, and the removal of a source's files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "models/playlist_snapshot.h"
#include "models/playlist_snapshot_rows.h"
#include "net/http_client.h"
#include "sources/playlist_source.h"
#include "util/ascii.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/page_prefetch.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFilePrefix = "playlist_";
constexpr std::string_view kFileSuffix = ".json.gz";
constexpr std::size_t kHashDigits = 12;

// Largest snapshot file and largest JSON text read back.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxJsonBytes = std::size_t{2} << 30;
constexpr std::size_t kSealSlice = std::size_t{256} << 10;

bool isLowerHex(char c) noexcept { return isAsciiDigit(c) || (c >= 'a' && c <= 'f'); }

// The safe id of a snapshot file name "playlist_<safe id>_<12 lower hex>.json.gz".
std::optional<std::string_view> safeIdOfSnapshotName(std::string_view name) noexcept {
  const std::size_t fixed = kFilePrefix.size() + 1 + kHashDigits + kFileSuffix.size();
  if (name.size() < fixed || name.substr(0, kFilePrefix.size()) != kFilePrefix ||
      name.substr(name.size() - kFileSuffix.size()) != kFileSuffix) {
    return std::nullopt;
  }
  const std::string_view hash = name.substr(name.size() - kFileSuffix.size() - kHashDigits, kHashDigits);
  for (const char c : hash) {
    if (!isLowerHex(c)) return std::nullopt;
  }
  const std::size_t separator = name.size() - kFileSuffix.size() - kHashDigits - 1;
  if (name[separator] != '_') return std::nullopt;
  return name.substr(kFilePrefix.size(), separator - kFilePrefix.size());
}

enum class SnapshotFileKind { none, snapshot, temporary };

// What a file of the snapshot folder is to the source with this safe id.
SnapshotFileKind kindOfFile(std::string_view name, std::string_view safeId) noexcept {
  if (const auto id = safeIdOfSnapshotName(name)) {
    return *id == safeId ? SnapshotFileKind::snapshot : SnapshotFileKind::none;
  }
  // A temporary file of AtomicFileWriter whose stem is a whole snapshot name.
  // Stems cut at the limit cannot be told apart from those of a source whose
  // id merely starts the same way, so they are left alone.
  const std::optional<std::string_view> stem = temporaryFileStem(name);
  if (!stem) return SnapshotFileKind::none;
  const auto id = safeIdOfSnapshotName(*stem);
  return id && *id == safeId ? SnapshotFileKind::temporary : SnapshotFileKind::none;
}

// One lock per source (folder + safe id), or per path for files outside the
// naming scheme: writes of one source, their clean-up and the removal of the
// source's files follow one another.
class SnapshotLocks {
 public:
  class Hold {
   public:
    Hold(SnapshotLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) { owner_.acquire(key_); }
    ~Hold() { owner_.release(key_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SnapshotLocks& owner_;
    std::string key_;
  };

  static SnapshotLocks& instance() {
    static SnapshotLocks locks;
    return locks;
  }

 private:
  void acquire(const std::string& key) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return held_.count(key) == 0; });
    held_.emplace(key, true);
  }
  void release(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(key);
    }
    released_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::unordered_map<std::string, bool> held_;
};

std::string folderKey(const fs::path& directory) {
  fs::path p = directory.lexically_normal();
  if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
  return p.string();
}

std::string sourceLockKey(const fs::path& directory, std::string_view safeId) {
  std::string key = folderKey(directory);
  key.push_back('\0');
  key.append(safeId);
  return key;
}

// Our folders are private: a snapshot folder that exists with a wider mode
// is narrowed (snapshots hold stream URLs with panel credentials).
void ensureSnapshotFolder(const fs::path& directory) {
  if (directory.empty()) return;
  ensurePrivateDir(directory);
  struct stat st {};
  if (::stat(directory.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
    ::chmod(directory.c_str(), 0700);
  }
}

class Cancelled {};

// Deletes the other files of the source after a successful write: snapshots
// of other addresses and temporary files of writes that died.
void cleanUpAfterWrite(const fs::path& directory, std::string_view safeId, std::string_view keptName) {
  std::error_code error;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == keptName) continue;
    const SnapshotFileKind kind = kindOfFile(name, safeId);
    if (kind == SnapshotFileKind::none) continue;
    if (kind == SnapshotFileKind::temporary) {
      const bool stale = isStaleTemporary(it->path(), now, error);
      if (error) return;
      if (!stale) continue;
    }
    fs::remove(it->path(), error);
    if (error) return;
  }
}

// The plain bytes of a snapshot file and where they lie: read straight into
// the reusable chunk of arena (one block of bulk memory, no copy through a
// smaller buffer, a few huge-page faults instead of thousands of small ones)
// and opened in place there, so a reader may store the entries over the
// bytes it has read. Nothing when the file is missing; throws FileReadError
// when it cannot be read, is not a regular file, is too large, or is not
// sealed with this key (one written before snapshots were sealed, or under a
// key that is gone) or was altered.
struct PlainBytes {
  std::string_view bytes;
  std::size_t offset = 0;  // from the start of the chunk
};

std::optional<PlainBytes> readSealedInto(const fs::path& path, const CacheSeal& seal, ChannelArena& arena) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw FileReadError("cannot open snapshot file");
  }
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
    throw FileReadError("unusable snapshot file");
  }
  // One byte more than the size, so a file that grew meanwhile is noticed.
  const std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  char* data = arena.makeReusableChunk(capacity);
  std::size_t size = 0;
  {
    // First touches of memory are costly on virtual machines: helpers take
    // them while the file is read in.
    const PagePrefetcher prefetch(data, capacity, std::max(1u, std::thread::hardware_concurrency()) - 1);
    while (size < capacity) {
      const ssize_t n = ::read(fd, data + size, capacity - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileReadError("cannot read snapshot file");
      if (n == 0) break;
      size += static_cast<std::size_t>(n);
    }
  }
  if (size == capacity) throw FileReadError("snapshot file changed while read");
  const std::optional<std::string_view> plain = seal.openInPlace(data, size);
  if (!plain) throw FileReadError("snapshot file not sealed with the store key");
  return PlainBytes{*plain, static_cast<std::size_t>(plain->data() - data)};
}

// Bytes that stay where they are for as long as the reader needs them.
class HeldBytes final : public SnapshotBytesSource {
 public:
  explicit HeldBytes(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::string_view> load() override { return bytes_; }
  void release() noexcept override {}

 private:
  std::string_view bytes_;
};

}  // namespace

std::string safeSnapshotId(std::string_view id) {
  std::string safe(id);
  for (char& c : safe) {
    const bool keep = isAsciiAlnum(c) || c == '_' || c == '.' || c == '-';
    if (!keep) c = '_';
  }
  return safe;
}

std::string playlistCacheKey(const PlaylistSource& source) {
  return safeSnapshotId(source.id()) + "_" + sha1Hex(source.playlistUri().toString()).substr(0, kHashDigits);
}

std::string playlistSnapshotFileName(std::string_view key) {
  std::string name(kFilePrefix);
  name.append(key);
  name.append(kFileSuffix);
  return name;
}

bool isPlaylistSnapshotFileOf(std::string_view fileName, std::string_view sourceId) {
  return kindOfFile(fileName, safeSnapshotId(sourceId)) != SnapshotFileKind::none;
}

bool writePlaylistSnapshotSync(const fs::path& path, const Playlist& playlist, const CacheSeal& seal,
                               const CancelToken* cancel) noexcept {
  try {
    const std::string name = path.filename().string();
    const fs::path directory = path.parent_path();
    const auto safeId = safeIdOfSnapshotName(name);
    const std::string lockKey = safeId ? sourceLockKey(directory, *safeId) : "\x01" + path.lexically_normal().string();
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->cancelled(); };

    SnapshotLocks::Hold hold(SnapshotLocks::instance(), lockKey);
    if (cancelled()) return false;
    ensureSnapshotFolder(directory);
    AtomicFileWriter file(path, AtomicFileWriter::Durability::cache);
    CacheSeal::Writer sealed(seal, [&file](std::string_view bytes) { file.write(bytes); });
    writePlaylistSnapshot(playlist, [&](std::string_view piece) {
      // Sealed in slices that stay in the processor's cache on their way
      // to the file.
      for (std::size_t at = 0; at < piece.size(); at += kSealSlice) {
        if (cancelled()) throw Cancelled();
        sealed.write(piece.substr(at, kSealSlice));
      }
    });
    sealed.finish();
    // Checked under the source's lock, right before the rename: a load that
    // was cancelled by now never replaces the snapshot, and a later write of
    // the source cannot start before this one is done.
    if (cancelled()) return false;
    file.commit();
    if (safeId) cleanUpAfterWrite(directory.empty() ? fs::path(".") : directory, *safeId, name);
    return true;
  } catch (...) {
    return false;
  }
}

bool writePlaylistSnapshotSync(const SnapshotTarget& target, const Playlist& playlist,
                               const CancelToken* cancel) noexcept {
  return target.seal != nullptr && writePlaylistSnapshotSync(target.path, playlist, *target.seal, cancel);
}

std::optional<Playlist> readPlaylistSnapshotSync(const fs::path& path, const CacheSeal& seal) noexcept {
  try {
    ChannelArena arena(0);
    const std::optional<PlainBytes> plain = readSealedInto(path, seal, arena);
    if (!plain) return std::nullopt;
    if (isBinaryPlaylistSnapshot(plain->bytes)) {
      return detail::parsePlaylistSnapshotInChunk(plain->bytes, arena, plain->offset);
    }
    // A file of an earlier version: gzip-compressed JSON.
    HeldBytes held(plain->bytes);
    return readPlaylistSnapshotGzip(held, kMaxJsonBytes);
  } catch (...) {
    return std::nullopt;
  }
}

void removePlaylistSnapshotsSync(const fs::path& directory, std::string_view sourceId) noexcept {
  try {
    const std::string safeId = safeSnapshotId(sourceId);
    SnapshotLocks::Hold hold(SnapshotLocks::instance(), sourceLockKey(directory, safeId));
    std::error_code error;
    if (!fs::is_directory(directory, error)) return;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      if (kindOfFile(it->path().filename().string(), safeId) == SnapshotFileKind::none) continue;
      fs::remove(it->path(), error);
      if (error) return;
    }
  } catch (...) {}
}

}  // namespace tavero
