/*
 * These tests run the installer on real files in temporary folders and check what is left on disk
 * afterwards. Its constructor takes the relaunch action, the environment lookup and optional file
 * operations, so a test can record a relaunch without starting a process, choose what APPIMAGE
 * holds, or make one system call fail. The install tests share one pattern: build a fresh scene,
 * install with a digest, then compare the image bytes, the leftover names and the recorded
 * relaunches. The last test alone starts real processes and learns what happened from a marker
 * file.
 */
#include "app/linux_appimage_installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/engine_site.h"
#include "support/temp_dir.h"
#include "util/digest.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string readFile(const fs::path& path) { return test::readWholeFile(path); }

// The stream closes on return, so the bytes are in the file before a caller changes its mode,
// hashes it or reads it back.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The probe is read from disk once, on first use, and each scene then copies the same cached
// bytes.
const std::string& probeBytes() {
  static const std::string bytes = readFile(TAVERO_RELAUNCH_PROBE);
  return bytes;
}

// A running "image" (a copy of the probe) and a downloaded new one (the
// probe with a marker appended: still ELF, other bytes) in a temp folder.
struct Scene {
  // Must stay the first member: the paths below are built from it during initialisation, and it is
  // destroyed after them.
  TempDir dir;
  fs::path image = dir / "App.AppImage";
  fs::path download = dir / "download" / "Tavero.TV-2.0.0.AppImage";
  std::string oldBytes = probeBytes();
  std::string newBytes = probeBytes() + "new build";
  // Paths passed to the relaunch callback, in call order; an empty list means no relaunch was
  // asked for.
  std::vector<fs::path> relaunched;

  Scene() {
    writeFile(image, oldBytes);
    // Mode 0700 on purpose: it differs from the mode expected after a successful install, so a
    // mode merely left as it was would show.
    fs::permissions(image, fs::perms::owner_all);
    // An output stream does not create missing folders, so this has to come before the download is
    // written.
    fs::create_directories(download.parent_path());
    writeFile(download, newBytes);
  }
  // Both callbacks capture this scene by pointer, so the installer must not outlive it and the
  // scene must not be moved.
  LinuxAppImageInstaller installer(LinuxAppImageInstaller::FileOps ops = {}) {
    return LinuxAppImageInstaller([this](const fs::path& path) { relaunched.push_back(path); },
                                  [this](const char* name) -> std::optional<std::string> {
                                    if (std::string_view(name) == "APPIMAGE") return image.string();
                                    return std::nullopt;
                                  },
                                  std::move(ops));
  }
  // Looks only at the top level of the folder and sees links by name even when their target is
  // gone. A forgotten "App.AppImage.new" would be returned here, while anything inside "download"
  // would not.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "App.AppImage" && name != "download" && name != "victim") names.push_back(name);
    }
    return names;
  }
};

// For checks that must never relaunch: a call to the first callback fails the test. The map is
// captured by value, so the lookup stays valid after the argument is gone.
LinuxAppImageInstaller withEnvironment(std::map<std::string, std::string> env) {
  return LinuxAppImageInstaller([](const fs::path&) { FAIL() << "no relaunch expected"; },
                                [env](const char* name) -> std::optional<std::string> {
                                  const auto it = env.find(name);
                                  if (it == env.end()) return std::nullopt;
                                  // A variable set to "" comes back as an empty string, not as
                                  // nullopt, which keeps the unset and the empty APPIMAGE cases
                                  // distinct.
                                  return it->second;
                                });
}

TEST(LinuxAppImageInstallerTest, CanReplaceOnlyARealImageInAWritableFolder) {
  TempDir dir;
  writeFile(dir / "App.AppImage", "x");
  writeFile(dir / "plain-file", "x");
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    bool canReplace;
  };
  const Row rows[] = {
      {"no APPIMAGE", {}, false},
      {"empty APPIMAGE", {{"APPIMAGE", ""}}, false},
      {"missing image", {{"APPIMAGE", (dir / "Missing.AppImage").string()}}, false},
      {"path below a file", {{"APPIMAGE", (dir / "plain-file" / "App.AppImage").string()}}, false},
      {"image is a folder", {{"APPIMAGE", dir.path().string()}}, false},
      // A folder nobody may write in, root included.
      {"read-only file system", {{"APPIMAGE", "/proc/version"}}, false},
      {"writable folder", {{"APPIMAGE", (dir / "App.AppImage").string()}}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(withEnvironment(row.env).canReplace(), row.canReplace);
  }
  EXPECT_FALSE(fs::exists(dir / "App.AppImage.probe"));

  // A planted probe link is removed, not followed.
  writeFile(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "App.AppImage.probe");
  EXPECT_TRUE(withEnvironment({{"APPIMAGE", (dir / "App.AppImage").string()}}).canReplace());
  EXPECT_EQ(readFile(dir / "victim"), "keep");
  // symlink_status examines the link itself. A plain exists would follow it and so depend on the
  // victim still being there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "App.AppImage.probe")));
}

TEST(LinuxAppImageInstallerTest, PermissionDeniedFolderCannotBeReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder; the read-only file system case covers it";
  TempDir dir;
  fs::create_directories(dir / "ro");
  writeFile(dir / "ro" / "App.AppImage", "x");
  // Read and execute without write (0500): the image can still be found, but no new entry can be
  // created beside it.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(withEnvironment({{"APPIMAGE", (dir / "ro" / "App.AppImage").string()}}).canReplace());
  EXPECT_FALSE(fs::exists(dir / "ro" / "App.AppImage.probe"));
  // Write permission is given back so that the folder's contents can be deleted. The checks above
  // do not stop the test on failure, so this line is still reached.
  fs::permissions(dir / "ro", fs::perms::owner_all);
}

TEST(LinuxAppImageInstallerTest, RefusesWithoutImageOrElfAndChangesNothing) {
  struct Row {
    const char* name;
    std::string download;  // bytes of the downloaded file
    bool imageKnown;
    bool imageExists;
    std::string message;  // what() starts with this
  };
  // An ELF file starts with four bytes, 7f 45 4c 46, so three bytes cannot hold the whole
  // signature. The literal is split because a hex escape takes every hex digit that follows:
  // "\x7fEL" would read the E as part of the number.
  const Row rows[] = {
      {"not from an image", probeBytes(), false, true, "la app no se ejecuta desde un AppImage"},
      {"image missing", probeBytes(), true, false, "no existe el AppImage en uso: "},
      {"three bytes",
       "\x7f"
       "EL",
       true, true, "lo descargado no es un ejecutable de Linux"},
      {"a shell script", "#!/bin/sh\necho hi\n", true, true, "lo descargado no es un ejecutable de Linux"},
      {"empty", "", true, true, "lo descargado no es un ejecutable de Linux"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene;
    writeFile(scene.download, row.download);
    if (!row.imageExists) fs::remove(scene.image);
    LinuxAppImageInstaller installer([&](const fs::path& path) { scene.relaunched.push_back(path); },
                                     [&](const char* name) -> std::optional<std::string> {
                                       if (row.imageKnown && std::string_view(name) == "APPIMAGE")
                                         return scene.image.string();
                                       return std::nullopt;
                                     });
    try {
      // The digest is that of the very bytes on disk, so a refusal cannot be blamed on a hash
      // mismatch.
      installer.install(scene.download, sha256Hex(row.download));
      ADD_FAILURE() << "installed";
    } catch (const InstallError& e) {
      // Only the start is compared, since some messages go on with details such as a path.
      EXPECT_TRUE(std::string(e.what()).starts_with(row.message)) << e.what();
    }
    if (row.imageExists) {
      EXPECT_EQ(readFile(scene.image), scene.oldBytes);
    }
    EXPECT_TRUE(fs::exists(scene.download));
    EXPECT_TRUE(scene.leftovers().empty());
    EXPECT_TRUE(scene.relaunched.empty());
  }
}

// A failure while preparing "<image>.new" keeps the running image and leaves
// no ".new" behind.
TEST(LinuxAppImageInstallerTest, CopyModeHashAndRenameFailuresKeepTheOldImage) {
  // The generic parameter list lets one stub stand in for write, fchmod and rename alike. It
  // follows the system call convention: set errno, return -1.
  auto failing = [](int error) {
    return [error](auto...) {
      errno = error;
      return -1;
    };
  };
  struct Row {
    const char* name;
    LinuxAppImageInstaller::FileOps ops;
    bool wrongHash;
    std::string message;
  };
  const Row rows[] = {
      {"copy", {.write = failing(ENOSPC), .fchmod = {}, .rename = {}}, false, "no se puede escribir "},
      {"mode", {.write = {}, .fchmod = failing(EPERM), .rename = {}}, false, "chmod falló: "},
      {"rename", {.write = {}, .fchmod = {}, .rename = failing(EXDEV)}, false, "no se puede reemplazar "},
      {"bytes changed since the check", {}, true, "lo copiado no coincide"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene;
    // The digest of "other" cannot match the copied file, which imitates a download altered after
    // it was checked.
    const std::string sha = row.wrongHash ? sha256Hex("other") : sha256Hex(scene.newBytes);
    try {
      scene.installer(row.ops).install(scene.download, sha);
      ADD_FAILURE() << "installed";
    } catch (const InstallError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(row.message)) << e.what();
    }
    EXPECT_EQ(readFile(scene.image), scene.oldBytes);
    EXPECT_TRUE(scene.leftovers().empty());
    EXPECT_TRUE(scene.relaunched.empty());
  }
}

TEST(LinuxAppImageInstallerTest, SuccessLeavesOnlyTheNewBytesExecutableAndRelaunchesOnce) {
  Scene scene;
  // A stale ".new" link planted beside the image: removed, never written
  // through.
  writeFile(scene.dir / "victim", "keep");
  fs::create_symlink(scene.dir / "victim", scene.image.string() + ".new");
  scene.installer().install(scene.download, sha256Hex(scene.newBytes));
  EXPECT_EQ(readFile(scene.image), scene.newBytes);
  // Expects exactly 0755: 0700 for the owner, 0050 for the group and 0005 for others. The mask
  // also covers the set-id and sticky bits, so these must be clear.
  EXPECT_EQ(fs::status(scene.image).permissions() & fs::perms::all, fs::perms::owner_all | fs::perms::group_read |
                                                                        fs::perms::group_exec | fs::perms::others_read |
                                                                        fs::perms::others_exec);
  EXPECT_EQ(readFile(scene.dir / "victim"), "keep");
  EXPECT_FALSE(fs::exists(scene.download));
  EXPECT_TRUE(scene.leftovers().empty());
  // Fatal on a mismatch, because the next line indexes the first element.
  ASSERT_EQ(scene.relaunched.size(), 1u);
  EXPECT_EQ(scene.relaunched[0], scene.image);
}

// The real relaunch: a detached shell starts the image from its path once
// the process it waits for has ended; the image runs in a process that is
// not this test's child, without the old image's variables.
TEST(LinuxAppImageInstallerTest, DetachedRelaunchStartsTheImageOutsideThisProcess) {
  TempDir dir;
  const fs::path image = dir / "App With Space.AppImage";
  writeFile(image, probeBytes());
  fs::permissions(image, fs::perms::owner_all);
  const fs::path marker = dir / "marker";
  ::setenv("TAVERO_PROBE_MARKER", marker.c_str(), 1);
  ::setenv("APPDIR", "/tmp/.mount_old", 1);
  ::setenv("QT_PLUGIN_PATH", "/tmp/.mount_old/plugins", 1);
  // The "old process": a child that ends after 2 s.
  const pid_t old = ::fork();
  ASSERT_GE(old, 0);
  // The child leaves through _exit, so it runs none of the test program's exit handlers and never
  // returns into the test framework.
  if (old == 0) {
    ::sleep(2);
    ::_exit(0);
  }
  const auto started = std::chrono::steady_clock::now();
  // The variables set above are removed right after this call, so it has to run while they are
  // still in place for the check on APPDIR to mean anything.
  LinuxAppImageInstaller::relaunchDetached(image, old);
  ::unsetenv("APPDIR");
  ::unsetenv("QT_PLUGIN_PATH");
  ::unsetenv("TAVERO_PROBE_MARKER");

  // The old process is reaped as soon as it ends (as init would reap it).
  int status = 0;
  // An ended child keeps its pid until its parent collects it, so without this wait the pid would
  // still look alive to the waiting shell.
  ASSERT_EQ(::waitpid(old, &status, 0), old);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The file can exist before its line is complete; the newline shows that the whole line has
  // arrived.
  auto written = [&] { return fs::exists(marker) && readFile(marker).find('\n') != std::string::npos; };
  while (!written() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));  // not before the old one ended
  ASSERT_TRUE(written()) << "no marker within 5 s";
  // With a line such as "/t/App With Space.AppImage 42 1 -", splitting at spaces would break the
  // path. Cutting off the known path length leaves " 42 1 -", which reads as pid 42, parent 1 and
  // "-".
  const std::string line = readFile(marker);
  // "<argv0> <pid> <ppid> <APPDIR>": argv0 may hold spaces, so read from the end.
  std::istringstream fields(line.substr(image.string().size()));
  long pid = 0;
  long parent = 0;
  std::string appDir;
  fields >> pid >> parent >> appDir;
  EXPECT_EQ(line.substr(0, image.string().size()), image.string());  // $0, spaces and all
  EXPECT_NE(parent, static_cast<long>(::getpid()));
  EXPECT_NE(pid, static_cast<long>(::getpid()));
  // A failed number read leaves 0, which would pass the inequality above, so this catches a
  // malformed line.
  EXPECT_GT(pid, 0);
  EXPECT_EQ(appDir, "-") << line;  // no APPDIR
}

}  // namespace
}  // namespace tavero
