/*
 * Replaces files in one step and reads them back with a size limit. AtomicFileWriter creates a
 * temporary file beside the target, gathers writes in a buffer, and on commit flushes, closes and
 * renames it over the target; without a commit the destructor removes it. Until the rename the
 * target keeps its old content, so a failure on the way leaves it untouched. Temporaries left
 * behind by an interrupted process are recognised by their name pattern and age in
 * removeStaleTemporaries. The constructor and temporaryFileStem must therefore agree on that
 * pattern.
 */
#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include "util/random.h"

namespace tavero {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Keeps "." + name + suffix within NAME_MAX for long target names.
constexpr std::size_t kMaxTempStem = kTemporaryStemLimit;
constexpr std::size_t kTempRandomBytes = 6;
constexpr std::size_t kTempRandomDigits = 2 * kTempRandomBytes;
constexpr std::string_view kTempSuffix = ".tmp";

// Lower-case digits do not count, so names are recognised later only if randomHex writes upper
// case.
bool isUpperHex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string errorText(int error) { return std::generic_category().message(error); }

std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  // A copy would close the same descriptor twice.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes everything, retrying short writes and interruptions. Returns 0 or
// the errno of the failure.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    // No progress without an error would otherwise loop forever, so it is reported as an I/O
    // error.
    if (n == 0) {
      return EIO;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Makes a completed rename durable. Some file systems refuse fsync on a
// folder; the rename has happened by then, so this stays best effort.
void syncDir(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// Walks up to the nearest existing folder, then creates the missing ones from the top down. For
// a/b/c with only a present, missing holds a/b/c and a/b, and a/b is made first. Folders that
// already exist keep their mode.
void ensurePrivateDir(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  std::filesystem::path p = dir;
  // A relative path ends here when its parent becomes empty; an absolute one ends at the root,
  // which is its own parent.
  while (!p.empty()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        throw FileWriteError("not a folder: " + quoted(p));
      }
      break;
    }
    if (errno != ENOENT) {
      throw FileWriteError("cannot inspect folder " + quoted(p) + ": " + errorText(errno));
    }
    missing.push_back(p);
    std::filesystem::path parent = p.parent_path();
    if (parent == p) {
      break;
    }
    p = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      // The umask may have taken bits away; the owner needs all three.
      if (::chmod(it->c_str(), 0700) != 0) {
        throw FileWriteError("cannot set mode of folder " + quoted(*it) + ": " + errorText(errno));
      }
      continue;
    }
    // Saved at once, because the stat below may overwrite errno.
    const int error = errno;
    struct stat st {};
    // Someone else created it in the meantime: fine when it is a folder.
    if (error == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      continue;
    }
    throw FileWriteError("cannot create folder " + quoted(*it) + ": " + errorText(error));
  }
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path file, Durability durability)
    : file_(std::move(file)), durability_(durability) {
  const std::string name = file_.filename().string();
  // A path ending in a slash has an empty file name and is refused here, before any folder is
  // created.
  if (name.empty() || name == "." || name == "..") {
    throw FileWriteError("no file name in " + quoted(file_));
  }
  const std::filesystem::path parent = file_.parent_path();
  if (!parent.empty()) {
    ensurePrivateDir(parent);
  }
  // The temporary lies in the target's own folder because rename works only within one file
  // system. Cutting the stem shortens the temporary name alone; the target keeps its full name.
  const std::string stem = "." + name.substr(0, std::min(name.size(), kMaxTempStem));
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string suffix;
    try {
      suffix = randomHex(kTempRandomBytes);
    } catch (const std::exception& e) {
      throw FileWriteError(std::string("cannot name a temporary file: ") + e.what());
    }
    temp_ = parent / (stem + "." + suffix + std::string(kTempSuffix));
    // O_EXCL ensures that an existing file is never reused: a taken name gives EEXIST and another
    // random suffix is tried, up to 16 times. Other errors would not change with the name, so they
    // throw at once.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      break;
    }
    if (errno != EEXIST) {
      const int error = errno;
      temp_.clear();
      throw FileWriteError("cannot create a temporary file for " + quoted(file_) + ": " + errorText(error));
    }
  }
  if (fd_ < 0) {
    temp_.clear();
    throw FileWriteError("cannot find a free temporary name for " + quoted(file_));
  }
  // The umask may have narrowed the mode further; private files are exactly 0600.
  if (::fchmod(fd_, 0600) != 0) {
    // The destructor does not run for an object whose constructor throws, so the clean-up has to
    // come from fail() itself.
    fail("cannot set mode of", errno);
  }
  buffer_.reserve(kBufferSize);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!committed_) {
    discard();
  }
}

// Resetting both members makes a second call harmless, as when fail() has already cleaned up
// before the destructor runs.
void AtomicFileWriter::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

// Always throws, and callers rely on that by having no return after it. The error number comes as
// an argument because close and unlink in discard() may change errno.
void AtomicFileWriter::fail(const std::string& what, int error) {
  failed_ = true;
  const std::string message = what + " " + quoted(file_) + ": " + errorText(error);
  discard();
  throw FileWriteError(message);
}

void AtomicFileWriter::flushBuffer() {
  if (buffer_.empty()) {
    return;
  }
  const int error = writeAll(fd_, buffer_);
  buffer_.clear();
  if (error != 0) {
    fail("cannot write", error);
  }
}

void AtomicFileWriter::write(std::string_view data) {
  if (failed_ || committed_) {
    throw FileWriteError((failed_ ? "write after a failure: " : "write after commit: ") + quoted(file_));
  }
  // With 60,000 bytes buffered, 10,000 more would pass the 65,536 limit: the 60,000 are written
  // out and the 10,000 start a new buffer. A block of 65,536 or more skips the buffer, after the
  // flush so that the byte order holds.
  if (buffer_.size() + data.size() <= kBufferSize) {
    buffer_.append(data);
    return;
  }
  flushBuffer();
  if (data.size() >= kBufferSize) {
    const int error = writeAll(fd_, data);
    if (error != 0) {
      fail("cannot write", error);
    }
  } else {
    buffer_.append(data);
  }
}

// A second call after success does nothing. After a failure it throws, since the temporary file is
// already gone.
void AtomicFileWriter::commit() {
  if (committed_) {
    return;
  }
  if (failed_) {
    throw FileWriteError("commit after a failure: " + quoted(file_));
  }
  flushBuffer();
  // Synced before the rename: otherwise a power cut could leave the new name pointing at content
  // that never reached the disk.
  if (durability_ == Durability::durable && ::fsync(fd_) != 0) {
    fail("cannot flush", errno);
  }
  const int fd = fd_;
  // Given up before closing, because Linux releases the descriptor even when close reports an
  // error; discard() must not close a number that may by then belong to another file.
  fd_ = -1;
  if (::close(fd) != 0) {
    fail("cannot close", errno);
  }
  // Other processes see either the old file or the complete new one. If the target is a symbolic
  // link, the link itself is replaced.
  if (::rename(temp_.c_str(), file_.c_str()) != 0) {
    fail("cannot replace", errno);
  }
  committed_ = true;
  temp_.clear();
  // Cache files skip both syncs: the replacement is still one step, but it may not survive a power
  // cut.
  if (durability_ == Durability::cache) return;
  const std::filesystem::path parent = file_.parent_path();
  syncDir(parent.empty() ? std::filesystem::path(".") : parent);
}

// If write or commit throws, the writer's destruction leaves no temporary file behind.
void writeFileAtomic(const std::filesystem::path& file, std::string_view data) {
  AtomicFileWriter writer(file);
  writer.write(data);
  writer.commit();
}

std::optional<std::string_view> temporaryFileStem(std::string_view name) noexcept {
  // "." + stem + "." + random digits + ".tmp"
  const std::size_t tail = 1 + kTempRandomDigits + kTempSuffix.size();
  // The length test comes first because the subtractions below would wrap on a shorter name. tail
  // is 1 + 12 + 4 = 17, so the shortest match has 19 characters: ".a.0123456789AB.tmp" has its
  // digits at index 3 and gives the stem "a".
  if (name.size() <= 1 + tail || name.front() != '.' || name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) {
    return std::nullopt;
  }
  const std::string_view random = name.substr(name.size() - tail + 1, kTempRandomDigits);
  if (!std::all_of(random.begin(), random.end(), isUpperHex)) return std::nullopt;
  if (name[name.size() - tail] != '.') return std::nullopt;
  const std::string_view stem = name.substr(1, name.size() - tail - 1);
  if (stem.size() > kMaxTempStem) return std::nullopt;
  return stem;
}

bool isTemporaryFileOf(std::string_view name, std::string_view targetName) noexcept {
  // Names at or over the limit are left out because a cut stem is ambiguous: two long names with
  // the same beginning share it, and one target's clean-up could remove the other's file.
  if (targetName.empty() || targetName.size() >= kMaxTempStem) return false;
  const std::optional<std::string_view> stem = temporaryFileStem(name);
  return stem && *stem == targetName;
}

bool isStaleTemporary(const std::filesystem::path& path, std::filesystem::file_time_type now, std::error_code& error) {
  const auto written = std::filesystem::last_write_time(path, error);
  if (error) return false;
  // A file dated in the future gives a negative age and is kept.
  return now - written >= kStaleTemporaryAge;
}

std::size_t removeStaleTemporaries(const std::filesystem::path& file) noexcept {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  try {
    const std::string targetName = file.filename().string();
    if (targetName.empty() || targetName.size() >= kMaxTempStem) return 0;
    const fs::path parent = file.parent_path();
    const fs::path folder = parent.empty() ? fs::path(".") : parent;
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    // A folder that cannot be opened or read further ends the loop through error; fileError is
    // separate, so trouble with one file only skips that file.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (!isTemporaryFileOf(it->path().filename().string(), targetName)) continue;
      std::error_code fileError;
      // Our temporary files are regular files; anything else with such a
      // name is not ours to remove.
      if (it->symlink_status(fileError).type() != fs::file_type::regular || fileError) continue;
      if (!isStaleTemporary(it->path(), now, fileError) || fileError) continue;
      // remove returns false when the file has already gone, so the count holds only what this
      // call deleted.
      if (fs::remove(it->path(), fileError) && !fileError) ++removed;
    }
  } catch (...) {
    // Clean-up is best effort: what could not be removed stays.
  }
  return removed;
}

std::optional<std::string> readFileIfExists(const std::filesystem::path& file, std::size_t maxBytes) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either. An
    // existing empty file gives an empty string, not nullopt.
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::nullopt;
    }
    throw FileReadError("cannot open " + quoted(file) + ": " + errorText(errno));
  }
  struct stat st {};
  // Asks the open descriptor and not the path, so the checks apply to the very file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    throw FileReadError("cannot inspect " + quoted(file) + ": " + errorText(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    throw FileReadError("not a regular file: " + quoted(file));
  }
  // Checked before reserving, so the reported size cannot request more memory than maxBytes.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    throw FileReadError("file larger than " + std::to_string(maxBytes) + " bytes: " + quoted(file));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<char> chunk(kBufferSize);
  for (;;) {
    // Asks for one byte past the limit, so a file that grew is noticed.
    const std::size_t remaining = maxBytes - out.size();
    // With maxBytes 10 the first read asks for 11. After 10 bytes the next asks for 1: end of file
    // accepts the content, one more byte throws. out never exceeds maxBytes at this point, so
    // remaining cannot wrap, and remaining + 1 is formed only when it is below the chunk size.
    const std::size_t want = remaining >= chunk.size() ? chunk.size() : remaining + 1;
    const ssize_t n = ::read(fd.get(), chunk.data(), want);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw FileReadError("cannot read " + quoted(file) + ": " + errorText(errno));
    }
    if (n == 0) {
      break;
    }
    out.append(chunk.data(), static_cast<std::size_t>(n));
    if (out.size() > maxBytes) {
      throw FileReadError("file larger than " + std::to_string(maxBytes) + " bytes: " + quoted(file));
    }
  }
  return out;
}

}  // namespace tavero
