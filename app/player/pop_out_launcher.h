#pragma once
// Pop-out player windows as processes of their own.
//
// ProcessPopOutLauncher starts further instances of the application's
// executable with a request file and a presence file, and keeps the set of
// channel URLs playing in those windows (openChannels): a window counts as
// open while its process runs and its presence record is fresh. The
// children are detached: they run in a session of their own and keep
// playing when the main window closes or the launcher is disposed.
//
// Request and presence files hold the stream URL, which may carry the
// user's panel credentials: they live in private folders (0700, made by
// mkdtemp under $XDG_RUNTIME_DIR, else the temporary folder) as 0600 files.
// Arguments go to the child as an argument vector, never through a shell.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "models/channel.h"
#include "player/pop_out.h"
#include "util/listeners.h"

class QSocketNotifier;
class QTimer;

namespace tavero {

class PopOutLauncher {
 public:
  using Done = std::function<void(std::exception_ptr error)>;
  virtual ~PopOutLauncher() = default;
  /// Starts a window playing channel from startAt; done runs once the
  /// process runs and is tracked, or with the failure (the request could
  /// not be written, the process could not be started).
  virtual void open(const Channel& channel, Duration startAt, Done done) = 0;
  /// The channel URLs playing in tracked windows.
  [[nodiscard]] virtual Observable<std::set<std::string>>& openChannels() = 0;
  virtual void dispose() = 0;
};

struct PopOutLauncherOptions {
  /// The executable to start; empty: this process's own.
  std::string executable;
  /// Where the private request and presence folders are made; empty:
  /// $XDG_RUNTIME_DIR when usable, else the temporary folder.
  std::filesystem::path baseFolder;
  /// The interface language handed to the window; empty: Qt's default
  /// locale.
  std::function<std::optional<std::string>()> locale;
  std::chrono::milliseconds pollPeriod{2000};
  /// A request folder the child has not read by then is deleted.
  std::chrono::milliseconds requestLifetime{30'000};
};

class ProcessPopOutLauncher : public QObject, public PopOutLauncher {
  Q_OBJECT
  // The root view makes one for the whole run and hands it to each home.
  QML_NAMED_ELEMENT(PopOutLauncher)
  Q_PROPERTY(QStringList openChannels READ openChannelList NOTIFY openChannelsChanged)

 public:
  using Options = PopOutLauncherOptions;

  explicit ProcessPopOutLauncher(QObject* parent = nullptr);
  explicit ProcessPopOutLauncher(Options options, QObject* parent = nullptr);
  ~ProcessPopOutLauncher() override;

  void open(const Channel& channel, Duration startAt, Done done) override;
  [[nodiscard]] Observable<std::set<std::string>>& openChannels() override { return openChannels_; }
  void dispose() override;

  /// One presence check of every tracked window.
  void pollNow();

  [[nodiscard]] QStringList openChannelList() const;
  Q_INVOKABLE bool isOpen(const QString& url) const;

  /// The process id of the window opened last (0 before any), for tests.
  [[nodiscard]] pid_t lastProcessId() const { return lastPid_; }
  [[nodiscard]] const std::filesystem::path& presenceFolder() const { return presenceFolder_; }

 Q_SIGNALS:
  void openChannelsChanged();
  /// A window's process ended, with its wait status.
  void processEnded(qint64 pid, int status);

 private:
  struct Process {
    pid_t pid = 0;
    int pidFd = -1;
    QSocketNotifier* notifier = nullptr;
  };

  std::filesystem::path _baseFolder() const;
  void _publish();
  void _startPolling();
  void _closed(std::uint64_t id, std::optional<int> status);
  void _reap(std::uint64_t id);
  void _forget(Process& process);

  Options options_;
  std::uint64_t counter_ = 0;
  PopOutWindows windows_;
  std::map<std::uint64_t, Process> processes_;
  Observable<std::set<std::string>> openChannels_;
  QTimer* pollTimer_ = nullptr;
  bool disposed_ = false;
  std::filesystem::path presenceFolder_;
  pid_t lastPid_ = 0;
};

}  // namespace tavero
