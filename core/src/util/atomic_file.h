#pragma once
// Private files written atomically: the data goes to a uniquely named
// temporary file in the same folder, is flushed to disk and then renamed over
// the target, so readers see either the old file or the complete new one,
// never a mix, also after a crash. Files are 0600 and new folders 0700.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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
  explicit AtomicFileWriter(std::filesystem::path file);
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
  std::string buffer_;
};

/// The whole content of file, or nothing when it does not exist. Throws
/// FileReadError when it is larger than maxBytes, is no regular file, or
/// cannot be read.
[[nodiscard]] std::optional<std::string> readFileIfExists(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace tavero
