/*
 * Exercises atomic file replacement and bounded reading against a real temporary folder. Each
 * write test sets up files and modes, writes through writeFileAtomic or AtomicFileWriter, then
 * checks the content, the mode and the names left in the folder. The list of names matters as much
 * as the content, because it reveals a temporary file left behind. Some tests change process-wide
 * state such as the umask, the file size limit or a signal handler, and put it back before they
 * end.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& p) {
  // Zeroed so that a failed stat yields mode 0 besides the recorded failure, not leftover bytes.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The mode is set after the file is created, because the mode a stream creates a file with depends
// on the umask.
void writePlain(const fs::path& p, const std::string& content, unsigned mode) {
  std::ofstream(p, std::ios::binary) << content;
  ::chmod(p.c_str(), mode);
}

// Reads at most 64 MiB. The marker text keeps a missing file distinct from an empty one, which
// reads as "".
std::string readAll(const fs::path& p) { return readFileIfExists(p, 1 << 26).value_or("<absent>"); }

// The umask belongs to the whole process, so the destructor restores it even when a fatal
// assertion leaves the test early.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(AtomicFile, WritesPrivateFilesAndFoldersWhateverTheUmask) {
  test::TempDir tmp;
  // A umask that would leave the owner without write access.
  ScopedUmask mask(0277);
  const fs::path file = tmp / "cache" / "snapshots" / "list.json.gz";
  writeFileAtomic(file, "first");
  EXPECT_EQ(readAll(file), "first");
  // Under this umask a file created with 0600 would end up as 0400 and a folder created with 0700
  // as 0500, so the exact modes must be set explicitly.
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(tmp / "cache"), 0700u);
  EXPECT_EQ(modeOf(tmp / "cache" / "snapshots"), 0700u);

  // Replacing keeps nothing of the old file, not even a wider mode.
  ::chmod(file.c_str(), 0644);
  writeFileAtomic(file, "second, longer");
  EXPECT_EQ(readAll(file), "second, longer");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(namesIn(file.parent_path()), std::set<std::string>{"list.json.gz"});

  // An existing folder keeps its own mode.
  const fs::path shared = tmp / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 0755);
  ensurePrivateDir(shared);
  writeFileAtomic(shared / "a", "");
  EXPECT_EQ(modeOf(shared), 0755u);
  EXPECT_EQ(readAll(shared / "a"), "");
}

TEST(AtomicFile, StreamingWriterReplacesOnlyOnCommit) {
  // A cache file skips only the flushes to the disk: the rest is the same.
  for (const auto durability : {AtomicFileWriter::Durability::durable, AtomicFileWriter::Durability::cache}) {
    SCOPED_TRACE(durability == AtomicFileWriter::Durability::durable ? "durable" : "cache");
    test::TempDir tmp;
    const fs::path file = tmp / "guide.xml.gz";
    writePlain(file, "old", 0600);
    const std::string big(300'000, 'x');
    {
      AtomicFileWriter writer(file, durability);
      writer.write("head ");
      writer.write(big);
      writer.write(" tail");
      // Readers still see the old file until the rename.
      EXPECT_EQ(readAll(file), "old");
      // The old file and one temporary beside it. Being in the same folder keeps both on one file
      // system, which rename needs.
      EXPECT_EQ(namesIn(tmp.path()).size(), 2u);
      writer.commit();
      writer.commit();  // a second commit changes nothing
      EXPECT_THROW(writer.write("late"), FileWriteError);
    }
    EXPECT_EQ(readAll(file), "head " + big + " tail");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(namesIn(tmp.path()), std::set<std::string>{"guide.xml.gz"});
  }
}

TEST(AtomicFile, InterruptedWritesLeaveTheOldFileIntact) {
  test::TempDir tmp;
  const fs::path file = tmp / "sources.json";
  const std::string old = "{\"sources\":[1,2,3]}";

  // A writer abandoned half-way (an exception, a crash of the caller's work).
  writePlain(file, old, 0600);
  {
    AtomicFileWriter writer(file);
    // No commit follows, so the end of the scope must discard the temporary file.
    writer.write(std::string(200'000, 'n'));
  }
  EXPECT_EQ(readAll(file), old);
  EXPECT_EQ(namesIn(tmp.path()), std::set<std::string>{"sources.json"});

  // The disk fills up in the middle of the data (a file size limit makes
  // write() fail with EFBIG, also for root).
  {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered, so the saved value can be restored without privileges. The 1
    // MiB write below crosses these 64 KiB part of the way through.
    small.rlim_cur = 64 * 1024;
    // The default action of SIGXFSZ ends the process; when it is ignored, write() returns an error
    // that can become an exception.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(writeFileAtomic(file, std::string(1 << 20, 'd')), FileWriteError);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
  }
  EXPECT_EQ(readAll(file), old);
  EXPECT_EQ(namesIn(tmp.path()), std::set<std::string>{"sources.json"});

  // The target is a folder: the rename fails, the temporary file goes.
  fs::create_directories(tmp / "taken" / "child");
  EXPECT_THROW(writeFileAtomic(tmp / "taken", "x"), FileWriteError);
  EXPECT_EQ(namesIn(tmp.path()), (std::set<std::string>{"sources.json", "taken"}));
  EXPECT_EQ(namesIn(tmp / "taken"), std::set<std::string>{"child"});
}

TEST(AtomicFile, ReadOnlyFolderFailsCleanly) {
  test::TempDir tmp;
  const fs::path dir = tmp / "locked";
  fs::create_directory(dir);
  const fs::path file = dir / "settings.json";
  // The outer folder is opened to 0755 below so that the unprivileged child can reach the locked
  // one. Otherwise the write could fail on the way there and prove nothing about the locked
  // folder.
  writePlain(file, "kept", 0644);
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(dir.c_str(), 0555);

  if (::geteuid() != 0) {
    EXPECT_THROW(writeFileAtomic(file, "lost"), FileWriteError);
  } else {
    // Root ignores folder permissions; try as an unprivileged user instead.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user is no longer root, the process may not change its
      // group.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
        ::_exit(3);
      }
      // The child reports through its exit code and leaves with _exit, so it neither runs the
      // remaining tests nor destroys the temporary folder the parent still uses.
      try {
        writeFileAtomic(file, "lost");
        ::_exit(1);
      } catch (const FileWriteError&) {
        ::_exit(0);
      } catch (...) {
        ::_exit(2);
      }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: write succeeded, 2: wrong exception, 3: no user switch";
  }
  EXPECT_EQ(readAll(file), "kept");
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"settings.json"});
}

TEST(AtomicFile, FoldersThroughAFileAreRefused) {
  test::TempDir tmp;
  writePlain(tmp / "plain", "x", 0600);
  EXPECT_THROW(ensurePrivateDir(tmp / "plain"), FileWriteError);
  EXPECT_THROW(ensurePrivateDir(tmp / "plain" / "sub"), FileWriteError);
  EXPECT_THROW(writeFileAtomic(tmp / "plain" / "sub" / "f", "x"), FileWriteError);
  EXPECT_THROW(AtomicFileWriter(tmp.path() / ".."), FileWriteError);
  EXPECT_EQ(readAll(tmp / "plain"), "x");
}

TEST(AtomicFile, ReadFileIfExists) {
  test::TempDir tmp;
  writePlain(tmp / "ten", "0123456789", 0600);
  writePlain(tmp / "empty", "", 0600);
  fs::create_directory(tmp / "folder");

  EXPECT_EQ(readFileIfExists(tmp / "missing", 10), std::nullopt);
  // A path that runs through a plain file counts as missing, not as a read error.
  EXPECT_EQ(readFileIfExists(tmp / "ten" / "below", 10), std::nullopt);
  EXPECT_EQ(readFileIfExists(tmp / "ten", 10), "0123456789");
  // With the largest size_t as the limit, a reader that computed limit + 1 would wrap to 0.
  EXPECT_EQ(readFileIfExists(tmp / "ten", static_cast<std::size_t>(-1)), "0123456789");
  EXPECT_EQ(readFileIfExists(tmp / "empty", 0), "");
  // The limit is inclusive: ten bytes pass with 10, while 9 throws and does not return a cut text.
  EXPECT_THROW((void)readFileIfExists(tmp / "ten", 9), FileReadError);
  EXPECT_THROW((void)readFileIfExists(tmp / "folder", 10), FileReadError);
  const std::string big(200'000, 'b');
  writeFileAtomic(tmp / "big", big);
  EXPECT_EQ(readFileIfExists(tmp / "big", big.size()), big);
}

}  // namespace
}  // namespace tavero
