#pragma once
// Replaces the running AppImage (the file the AppImage runtime names in
// APPIMAGE) with a downloaded, already verified new image, and starts the new
// image once this process has ended. Every file beside the image is created
// exclusively and never through a link, and the bytes that end up at the
// image's path are hashed on their way in and compared with the signed hash
// before the final rename; until that rename the running image is untouched.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavero {

/// A failed installation; what() is the reason for the log.
class InstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LinuxAppImageInstaller {
 public:
  /// Starts the image at a path once this process has gone.
  using Relaunch = std::function<void(const std::filesystem::path& image)>;
  /// The value of an environment variable, or nothing.
  using Environment = std::function<std::optional<std::string>(const char* name)>;
  /// The file-system steps that may fail, replaceable in tests. Each returns
  /// 0 or sets errno and returns -1, like the system calls they stand for.
  struct FileOps {
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(const char* from, const char* to)> rename;
  };

  explicit LinuxAppImageInstaller(
      Relaunch relaunch = [](const std::filesystem::path& image) { relaunchDetached(image); },
      Environment environment = processEnvironment, FileOps ops = {});

  /// APPIMAGE when set and not empty.
  [[nodiscard]] std::optional<std::filesystem::path> runningAppImage() const;

  /// The running image is known, exists, and a file can be created beside it
  /// (a one-byte "<image>.probe", created exclusively and removed at once).
  [[nodiscard]] bool canReplace() const;

  /// Replaces the running image with `file`, whose SHA-256 must be
  /// expectedSha256 (64 lower-case hex digits), then calls the relaunch with
  /// the image's path. Throws InstallError ("la app no se ejecuta desde un
  /// AppImage", "no existe el AppImage en uso: <path>", "lo descargado no es
  /// un ejecutable de Linux", "chmod falló: <reason>", ...) with the running
  /// image unchanged and no "<image>.new" left. The downloaded file is
  /// removed after a successful replacement.
  void install(const std::filesystem::path& file, std::string_view expectedSha256) const;

  /// Starts a shell that waits one second, then until the process `waitFor`
  /// has ended (at most 30 s more: the single-window lock of the old process
  /// would turn the new one away), and then replaces itself with the image:
  /// `sh -c '…; exec "$0"' <image> <pid>`, the path only ever as $0. The
  /// shell runs in a new session, detached from this process (not its
  /// child), with its standard streams on /dev/null and without the old
  /// image's APPDIR, APPIMAGE, ARGV0, OWD, LD_LIBRARY_PATH and QT_*
  /// variables. Throws InstallError when it cannot be started.
  static void relaunchDetached(const std::filesystem::path& image, pid_t waitFor);
  /// The same, waiting for this process.
  static void relaunchDetached(const std::filesystem::path& image) { relaunchDetached(image, ::getpid()); }

  /// getenv.
  static std::optional<std::string> processEnvironment(const char* name);

 private:
  Relaunch relaunch_;
  Environment environment_;
  FileOps ops_;
};

}  // namespace tavero
