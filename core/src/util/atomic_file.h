#pragma once
// Private files written atomically: the data goes to a uniquely named
// temporary file in the same folder, is flushed to disk and then renamed over
// the target, so readers see either the old file or the complete new one,
// never a mix, also after a crash. Files are 0600 and new folders 0700.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tavero {

class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Creates dir and every missing parent with mode 0700. Folders that exist
/// already keep their mode. Throws FileWriteError when a component exists and
/// is no folder, or a folder cannot be created.
void ensurePrivateDir(const std::filesystem::path& dir);

/// Replaces file with data atomically (see above); the parent folder is
/// created first (0700) when missing. The new file has mode 0600. On any
/// failure the temporary file is removed, the old file stays as it was, and
/// FileWriteError is thrown.
void writeFileAtomic(const std::filesystem::path& file, std::string_view data);

/// The streaming form of writeFileAtomic. The temporary file is created by
/// the constructor; commit() flushes it and renames it over the target. An
/// object destroyed without a successful commit() removes its temporary file
/// and leaves the target untouched. Every failure throws FileWriteError; after
/// one, only destruction is left.
class AtomicFileWriter {
 public:
  /// durable: the data is flushed to the disk before the rename, and the
  /// rename after it. cache: neither, for files whose loss or damage after
  /// a crash their reader detects and treats as a missing file (the rename
  /// still replaces the target as a whole for other readers).
  enum class Durability { durable, cache };

  explicit AtomicFileWriter(std::filesystem::path file, Durability durability = Durability::durable);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(std::string_view data);
  void commit();

  const std::filesystem::path& path() const noexcept { return file_; }

 private:
  void flushBuffer();
  [[noreturn]] void fail(const std::string& what, int error);
  void discard() noexcept;

  std::filesystem::path file_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
  bool failed_ = false;
  Durability durability_;
  std::string buffer_;
};

/// The temporary files of AtomicFileWriter are named "." + the target's name
/// (its first kTemporaryStemLimit characters) + "." + 12 upper-case hex
/// digits + ".tmp", next to the target. A write that dies (a crash, kill -9)
/// leaves its temporary file behind; the owner of a target removes those with
/// removeStaleTemporaries when it opens the target.
inline constexpr std::size_t kTemporaryStemLimit = 128;

/// A temporary file this old belongs to a write that died. Younger ones may
/// belong to a write still running, also in another process of the player,
/// and must be left alone.
inline constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::minutes(1);

/// The stem of a temporary file name of AtomicFileWriter: the target's name,
/// or its first kTemporaryStemLimit characters when it is longer (a stem of
/// exactly that length may therefore be cut). Nothing when name is no such
/// temporary file name.
[[nodiscard]] std::optional<std::string_view> temporaryFileStem(std::string_view name) noexcept;

/// Whether name is the name of a temporary file of AtomicFileWriter for a
/// target named targetName. Always false for target names of
/// kTemporaryStemLimit characters or more: their stems are cut, so their
/// temporary files cannot be told from those of other targets.
[[nodiscard]] bool isTemporaryFileOf(std::string_view name, std::string_view targetName) noexcept;

/// Whether the file at path was last modified at least kStaleTemporaryAge
/// before now (a time in the future counts as fresh). error is set when the
/// time cannot be read.
[[nodiscard]] bool isStaleTemporary(const std::filesystem::path& path, std::filesystem::file_time_type now,
                                    std::error_code& error);

/// Removes the regular files of file's folder that are temporary files of
/// AtomicFileWriter for file (see isTemporaryFileOf) and are stale (see
/// isStaleTemporary). Nothing else in the folder is touched, also not file
/// itself. Never throws: a folder that is missing or cannot be read, and a
/// file that cannot be inspected or removed, are left as they are. Returns
/// the number of files removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& file) noexcept;

/// The whole content of file, or nothing when it does not exist. Throws
/// FileReadError when it is larger than maxBytes, is no regular file, or
/// cannot be read.
[[nodiscard]] std::optional<std::string> readFileIfExists(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace tavero
