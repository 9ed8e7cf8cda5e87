/*
 * Starts pop-out windows as child processes and follows each under its own number. open() writes
 * the request, spawns the child and enters it twice: in windows_, which follows the presence
 * record, and in processes_, which follows the process itself. An exit is noticed through a
 * process descriptor and _reap(), or by waitpid in pollNow() where there is no descriptor, and
 * both lead to _closed(). _publish() then derives the open channels from windows_. No lock guards
 * these maps, so calls belong on the object's own thread.
 */
#include "player/pop_out_launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "util/atomic_file.h"
#include "util/clock.h"

extern char** environ;

namespace tavero {
namespace {

namespace fs = std::filesystem;

fs::path makePrivateFolder(const fs::path& base, std::string_view prefix) {
  // mkdtemp replaces the six X characters in this buffer, so the same string holds the real folder
  // name when it is returned.
  std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes the folder 0700 with a random name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("No se pudo crear la carpeta de la ventana: " + std::string(std::strerror(errno)));
  }
  return pattern;
}

void removeQuietly(const fs::path& path, bool recursive) {
  std::error_code ignored;
  if (recursive) {
    fs::remove_all(path, ignored);
  } else {
    fs::remove(path, ignored);
  }
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  // The descriptor becomes readable when the process ends, which lets a socket notifier report the
  // exit. A kernel without the call gives -1, and pollNow() then looks for the exit instead.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ProcessPopOutLauncher::ProcessPopOutLauncher(QObject* parent) : ProcessPopOutLauncher(Options(), parent) {}

ProcessPopOutLauncher::ProcessPopOutLauncher(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

ProcessPopOutLauncher::~ProcessPopOutLauncher() { dispose(); }

fs::path ProcessPopOutLauncher::_baseFolder() const {
  if (!options_.baseFolder.empty()) return options_.baseFolder;
  // A relative path is passed over, and so is one that is not an existing directory; both fall
  // through to the temporary folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    std::error_code error;
    if (fs::is_directory(runtime, error)) return runtime;
  }
  return QDir::tempPath().toStdString();
}

void ProcessPopOutLauncher::open(const Channel& channel, Duration startAt, Done done) {
  if (disposed_) {
    done(std::make_exception_ptr(std::runtime_error("launcher disposed")));
    return;
  }
  fs::path requestFolder;
  try {
    const fs::path base = _baseFolder();
    // 1-2. The request, in a private folder of its own.
    requestFolder = makePrivateFolder(base, kPopOutRequestFolderPrefix);
    std::optional<std::string> locale =
        options_.locale ? options_.locale() : std::optional<std::string>(QLocale().bcp47Name().toStdString());
    // An empty language counts as none, so the request carries either a real value or nothing.
    if (locale && locale->empty()) locale.reset();
    const PopOutRequest request{channel, startAt, locale};
    const fs::path requestFile = requestFolder / kPopOutRequestFileName;
    writeFileAtomic(requestFile, dumpJson(request.toJson()));

    // 3-4. The window's number and presence file.
    const std::uint64_t n = counter_++;
    // The first open() makes this folder and later windows share it; the number in the file name
    // keeps them apart, as in window_0.json and window_1.json.
    if (presenceFolder_.empty()) presenceFolder_ = makePrivateFolder(base, "taverotv_presence_");
    const fs::path presenceFile = presenceFolder_ / ("window_" + std::to_string(n) + ".json");

    // 5. The child: an argument vector, its own session, our standard streams.
    const std::string executable =
        options_.executable.empty() ? QCoreApplication::applicationFilePath().toStdString() : options_.executable;
    std::vector<std::string> argv = {executable};
    for (std::string& argument : popOutArguments(requestFile, presenceFile, channel.name(), n)) {
      argv.push_back(std::move(argument));
    }
    std::vector<char*> cargs;
    // These pointers lead into the strings of argv, so argv must not grow or change from here
    // until the spawn returns. The closing null marks the end of the vector.
    for (std::string& argument : argv) cargs.push_back(argument.data());
    cargs.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // The path is used as given, without a search through PATH. The null file actions leave the
    // standard streams inherited, and environ hands on this process's environment.
    const int spawned = ::posix_spawn(&pid, executable.c_str(), nullptr, &attributes, cargs.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the message is built from the result and not
    // from errno.
    if (spawned != 0) {
      throw std::runtime_error("No se pudo abrir la ventana: " + std::string(std::strerror(spawned)));
    }
    lastPid_ = pid;

    // 6. A request the child never reads does not stay.
    QTimer::singleShot(options_.requestLifetime, this, [requestFolder] { removeQuietly(requestFolder, true); });

    // 7-9. Track the window and its process.
    windows_.add({n, std::string(channel.url()), presenceFile, appNow(), false});
    Process process;
    process.pid = pid;
    process.pidFd = openPidFd(pid);
    if (process.pidFd >= 0) {
      process.notifier = new QSocketNotifier(process.pidFd, QSocketNotifier::Read, this);
      // The closure keeps the number and not a pointer to the map entry, because the entry may be
      // erased before a queued activation arrives; _reap() then finds nothing and returns.
      connect(process.notifier, &QSocketNotifier::activated, this, [this, n] { _reap(n); });
    }
    processes_[n] = process;
    _publish();
    _startPolling();
  } catch (...) {
    if (!requestFolder.empty()) removeQuietly(requestFolder, true);
    done(std::current_exception());
    return;
  }
  // This call stands outside the try block, so an exception thrown by the callback cannot make the
  // catch branch call it a second time.
  done(nullptr);
}

void ProcessPopOutLauncher::_startPolling() {
  if (pollTimer_ != nullptr || disposed_) return;
  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(options_.pollPeriod);
  connect(pollTimer_, &QTimer::timeout, this, &ProcessPopOutLauncher::pollNow);
  pollTimer_->start();
}

void ProcessPopOutLauncher::pollNow() {
  // Without a process descriptor the exit status is looked for here.
  std::vector<std::uint64_t> ended;
  // Ended numbers are collected first and closed afterwards: _closed() erases from processes_,
  // which would invalidate the iterator of this loop.
  for (auto& [id, process] : processes_) {
    if (process.pidFd >= 0) continue;
    int status = 0;
    if (::waitpid(process.pid, &status, WNOHANG) == process.pid) ended.push_back(id);
  }
  for (const std::uint64_t id : ended) _closed(id, std::nullopt);

  for (PopOutWindows::Window& window :
       windows_.poll(appNow(), std::chrono::steady_clock::now(), &PopOutPresence::read)) {
    removeQuietly(window.presenceFile, false);
  }
  if (!disposed_) _publish();
  if (windows_.empty() && pollTimer_ != nullptr) {
    // pollNow() may be running inside this timer's own timeout signal, so deletion waits for the
    // event loop. Clearing the pointer lets the next open() start a new timer.
    pollTimer_->deleteLater();
    pollTimer_ = nullptr;
  }
}

void ProcessPopOutLauncher::_reap(std::uint64_t id) {
  const auto it = processes_.find(id);
  if (it == processes_.end()) return;
  int status = 0;
  const pid_t result = ::waitpid(it->second.pid, &status, WNOHANG);
  if (result == 0) return;  // not ended yet
  // If waitpid fails there is no status to pass on, but the window is still closed; _closed() then
  // reports -1.
  _closed(id, result == it->second.pid ? std::optional<int>(status) : std::nullopt);
}

// Ends the watch on a process without touching the process. The notifier is disabled before the
// descriptor is closed, because the system may give the same number to another file while Qt is
// still watching it. Its deletion is deferred since _reap() gets here from the notifier's own
// signal.
void ProcessPopOutLauncher::_forget(Process& process) {
  if (process.notifier != nullptr) {
    process.notifier->setEnabled(false);
    process.notifier->deleteLater();
    process.notifier = nullptr;
  }
  if (process.pidFd >= 0) ::close(process.pidFd);
  process.pidFd = -1;
}

// Handles the process and the window separately, as either may already be gone: a window dropped
// by a presence check can still have a process that ends later. The pid is copied and the entry
// erased before the signal, so a slot that calls back in finds consistent maps.
void ProcessPopOutLauncher::_closed(std::uint64_t id, std::optional<int> status) {
  if (const auto it = processes_.find(id); it != processes_.end()) {
    const pid_t pid = it->second.pid;
    _forget(it->second);
    processes_.erase(it);
    Q_EMIT processEnded(pid, status.value_or(-1));
  }
  if (const auto window = windows_.close(id)) {
    removeQuietly(window->presenceFile, false);
    if (!disposed_) _publish();
  }
  if (windows_.empty() && pollTimer_ != nullptr) {
    pollTimer_->deleteLater();
    pollTimer_ = nullptr;
  }
}

void ProcessPopOutLauncher::_publish() {
  // The value is a set of URLs, so two windows on one channel count once. Closing the first of
  // them leaves the set unchanged and sends no signal; closing the second removes the URL.
  if (openChannels_.set(windows_.urls())) Q_EMIT openChannelsChanged();
}

void ProcessPopOutLauncher::dispose() {
  if (disposed_) return;
  // Set before the teardown, so later open() calls fail through their callback and polling cannot
  // start again. The destructor comes here too, and a second call returns at once.
  disposed_ = true;
  if (pollTimer_ != nullptr) {
    pollTimer_->stop();
    pollTimer_->deleteLater();
    pollTimer_ = nullptr;
  }
  // The children keep running; only our watch on them ends.
  for (auto& [id, process] : processes_) _forget(process);
  processes_.clear();
  openChannels_.clearListeners();
}

QStringList ProcessPopOutLauncher::openChannelList() const {
  QStringList list;
  for (const std::string& url : openChannels_.value()) list.append(QString::fromStdString(url));
  return list;
}

bool ProcessPopOutLauncher::isOpen(const QString& url) const {
  return openChannels_.value().count(url.toStdString()) > 0;
}

}  // namespace tavero
