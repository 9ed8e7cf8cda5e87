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
#include <unordered_map>

#include "models/playlist_snapshot.h"
#include "net/http_client.h"
#include "sources/playlist_source.h"
#include "util/ascii.h"
#include "util/atomic_file.h"
#include "util/bulk_allocator.h"
#include "util/digest.h"
#include "util/gunzip_whole.h"
#include "util/gzip.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFilePrefix = "playlist_";
constexpr std::string_view kFileSuffix = ".json.gz";
constexpr std::size_t kHashDigits = 12;

// Largest snapshot file and largest JSON text read back.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxJsonBytes = std::size_t{2} << 30;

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

// The bytes of a snapshot file, read straight into one block of bulk
// memory: no copy through a smaller buffer, and a large file costs a few
// huge-page faults instead of thousands of small ones.
class SnapshotFile final : public SnapshotBytesSource {
 public:
  SnapshotFile(fs::path path, const CacheSeal& seal) : path_(std::move(path)), seal_(seal) {}
  ~SnapshotFile() override { release(); }
  SnapshotFile(const SnapshotFile&) = delete;
  SnapshotFile& operator=(const SnapshotFile&) = delete;

  // Nothing when the file is missing; throws FileReadError when it cannot be
  // read, is not a regular file or is too large.
  std::optional<std::string_view> load() override {
    release();
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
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
    capacity_ = static_cast<std::size_t>(st.st_size) + 1;
    data_ = static_cast<char*>(allocateBulk(capacity_));
    std::size_t size = 0;
    while (size < capacity_) {
      const ssize_t n = ::read(fd, data_ + size, capacity_ - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileReadError("cannot read snapshot file");
      if (n == 0) break;
      size += static_cast<std::size_t>(n);
    }
    if (size == capacity_) throw FileReadError("snapshot file changed while read");
    // Opened in place: the gzip bytes take the ciphertext's memory. A file
    // that is not sealed with this key (written before snapshots were
    // sealed, or under a key that is gone) or was altered is no snapshot.
    const std::optional<std::string_view> plain = seal_.openInPlace(data_, size);
    if (!plain) throw FileReadError("snapshot file not sealed with the store key");
    return plain;
  }

  void release() noexcept override {
    if (data_) freeBulk(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
  }

 private:
  fs::path path_;
  const CacheSeal& seal_;
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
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
    AtomicFileWriter file(path);
    CacheSeal::Writer sealed(seal, [&file](std::string_view bytes) { file.write(bytes); });
    GzipWriter gzip([&sealed](std::string_view bytes) { sealed.write(bytes); }, kPlaylistSnapshotGzipLevel);
    writePlaylistJson(playlist, [&](std::string_view piece) {
      if (cancelled()) throw Cancelled();
      gzip.write(piece);
    });
    gzip.finish();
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
    SnapshotFile file(path, seal);
    return readPlaylistSnapshotGzip(file, kMaxJsonBytes);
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
