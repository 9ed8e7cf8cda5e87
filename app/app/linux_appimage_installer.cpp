/*
 * Installs a downloaded image by copying it to a ".new" file beside the running one, hashing the
 * bytes on the way, and renaming the copy over the image once the hash matches; the relaunch
 * callback then gets the path. canReplace() finds out beforehand, with a probe file, whether the
 * directory allows this. relaunchDetached() forks twice and leaves behind a shell that waits for
 * the old process and then becomes the image.
 */
#include "app/linux_appimage_installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/digest.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace tavero {

namespace {

std::string reason(int error) { return std::strerror(error); }

// Owns one descriptor and closes it at the end of the scope, also when an exception passes.
// reset() leaves -1 behind, so closing early and then destroying does not close a number that may
// by then belong to another file.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool looksLikeElf(const std::filesystem::path& file) {
  Fd in;
  in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return false;
  unsigned char magic[4] = {};
  std::size_t got = 0;
  // A read may deliver fewer bytes than asked for, so it is repeated until four are in or the file
  // ends. A three-byte file stops with got == 3 and is refused.
  while (got < sizeof magic) {
    const ssize_t n = ::read(in.fd, magic + got, sizeof magic - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// Removes whatever sits at path (a stale file or a planted link, never what
// a link points to). Missing is fine.
bool unlinkStale(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// Compares the part before '='. "QT_SCALE_FACTOR=2" is dropped by its prefix, while "OWDX=1"
// stays, since the other names must match whole.
bool isDroppedVariable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return name == "APPDIR" || name == "APPIMAGE" || name == "ARGV0" || name == "OWD" || name == "LD_LIBRARY_PATH" ||
         name.starts_with("QT_");
}

}  // namespace

LinuxAppImageInstaller::LinuxAppImageInstaller(Relaunch relaunch, Environment environment, FileOps ops)
    : relaunch_(std::move(relaunch)), environment_(std::move(environment)), ops_(std::move(ops)) {
  // Empty functions fall back to the system calls, so a caller may replace a single step and the
  // code below can call all three without a check.
  if (!ops_.write) ops_.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
  if (!ops_.fchmod) ops_.fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); };
  if (!ops_.rename) ops_.rename = [](const char* from, const char* to) { return ::rename(from, to); };
}

std::optional<std::string> LinuxAppImageInstaller::processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> LinuxAppImageInstaller::runningAppImage() const {
  auto value = environment_ ? environment_("APPIMAGE") : std::nullopt;
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}

bool LinuxAppImageInstaller::canReplace() const {
  const auto image = runningAppImage();
  if (!image) return false;
  struct stat info {};
  // stat() follows links, so a link to a regular file passes and a directory does not.
  if (::stat(image->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::filesystem::path probe = image->string() + ".probe";
  if (!unlinkStale(probe)) return false;
  Fd out;
  // O_EXCL makes the open fail if something appears at the path after the unlink, instead of
  // writing to it.
  out.fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) return false;
  const char zero = 0;
  const bool written = ::write(out.fd, &zero, 1) == 1;
  out.reset();
  // Removed even when the write failed, so that no probe stays behind; success needs both steps.
  const bool removed = ::unlink(probe.c_str()) == 0;
  return written && removed;
}

void LinuxAppImageInstaller::install(const std::filesystem::path& file, std::string_view expectedSha256) const {
  const auto image = runningAppImage();
  if (!image) throw InstallError("la app no se ejecuta desde un AppImage");
  std::error_code ignored;
  if (!std::filesystem::exists(*image, ignored)) throw InstallError("no existe el AppImage en uso: " + image->string());
  if (!looksLikeElf(file)) throw InstallError("lo descargado no es un ejecutable de Linux");

  // Beside the image, hence on the same file system in the usual case: rename() cannot cross file
  // systems, and within one it swaps the name in a single step.
  const std::filesystem::path next = image->string() + ".new";
  Fd in;
  in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) throw InstallError("no se puede leer lo descargado: " + reason(errno));
  if (!unlinkStale(next)) throw InstallError("no se puede quitar " + next.string() + ": " + reason(errno));
  Fd out;
  // Mode 0600 keeps the copy private and not executable until its hash has been compared.
  out.fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) throw InstallError("no se puede crear " + next.string() + ": " + reason(errno));
  try {
    // The bytes that will stand at the image's path are hashed as they are
    // written there; a file changed after the download's check is refused.
    Sha256Stream hash;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw InstallError("no se puede leer lo descargado: " + reason(errno));
      if (n == 0) break;
      std::size_t done = 0;
      // A write may take only part of the buffer: with n = 262144 and 100000 bytes taken, the next
      // call starts at offset 100000 with 162144 left.
      while (done < static_cast<std::size_t>(n)) {
        const ssize_t w = ops_.write(out.fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
        if (w < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO is reported in its place; going on would risk
        // looping without progress.
        if (w <= 0) throw InstallError("no se puede escribir " + next.string() + ": " + reason(w < 0 ? errno : EIO));
        done += static_cast<std::size_t>(w);
      }
      hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (hash.hex() != expectedSha256) throw InstallError("lo copiado no coincide con el instalador verificado");
    if (ops_.fchmod(out.fd, 0755) != 0)
      throw InstallError("chmod falló: " + reason(errno) + " (" + next.string() + ")");
    // Flushed before the rename, so that a crash soon after cannot leave the image's name on a
    // file whose data never reached the disk.
    if (::fsync(out.fd) != 0) throw InstallError("no se puede escribir " + next.string() + ": " + reason(errno));
    // Linux refuses to execute a file that is open for writing, so the descriptor is closed before
    // the relaunch can come.
    out.reset();
    if (ops_.rename(next.c_str(), image->c_str()) != 0) {
      throw InstallError("no se puede reemplazar " + image->string() + ": " + reason(errno));
    }
  } catch (...) {
    // Any exception here, an allocation failure included, comes before a successful rename: only
    // the copy is removed and the running image stays.
    out.reset();
    ::unlink(next.c_str());
    throw;
  }
  in.reset();
  ::unlink(file.c_str());
  // Runs after the replacement and outside the try block: an exception from it reaches the caller
  // with the new image already in place.
  if (relaunch_) relaunch_(*image);
}

void LinuxAppImageInstaller::relaunchDetached(const std::filesystem::path& image, pid_t waitFor) {
  // Everything the children need is made before fork: after it, a child of
  // this threaded process may only make async-signal-safe calls.
  std::vector<std::string> keptEnvironment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!isDroppedVariable(*entry)) keptEnvironment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of keptEnvironment, which must not grow or change from
  // here on.
  for (auto& entry : keptEnvironment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh";
  std::string name = "sh";
  std::string flag = "-c";
  // kill -0 sends no signal, it only asks whether the process exists. At most 150 rounds of 0.2 s
  // make the 30 s, after which the image is started regardless.
  std::string script =
      "sleep 1; i=0; while [ $i -lt 150 ] && kill -0 \"$1\" 2>/dev/null; do sleep 0.2; i=$((i+1)); done; "
      "exec \"$0\"";
  std::string path = image.string();
  std::string pid = std::to_string(waitFor);
  // After -c and the script, sh takes the next argument as $0 and the one after it as $1. Since
  // the path is never part of the script text, spaces or quotes in it are not parsed.
  char* argv[] = {name.data(), flag.data(), script.data(), path.data(), pid.data(), nullptr};

  const pid_t child = ::fork();
  if (child < 0) throw InstallError("no se puede lanzar la nueva versión: " + reason(errno));
  if (child == 0) {
    // The first child leaves this session and forks the shell, then ends at
    // once: the shell is nobody's child here, so ending this process leaves
    // it running.
    ::setsid();
    const pid_t shellPid = ::fork();
    // The exit code tells the parent whether the second fork worked. _exit() skips the exit
    // handlers and stream buffers copied from the parent.
    if (shellPid != 0) ::_exit(shellPid < 0 ? 1 : 0);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
      // If a standard stream was closed, open() may have returned 0, 1 or 2 itself, and closing
      // that would undo the redirection.
      if (devNull > 2) ::close(devNull);
    }
    ::execve(shell.c_str(), argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  // Collects the first child, which ends at once, so no zombie remains. Status 0 says that the
  // shell's process was forked, not that the image has started.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw InstallError("no se puede lanzar la nueva versión");
}

}  // namespace tavero
