/*
 * Picks the file manager command for the given system name and hands it to a launcher, by default
 * a child process with bounded waits. Anything the launcher throws ends here as false, so callers
 * need no error handling.
 */
#include "app/reveal_in_folder.h"

#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace tavero {

void launchAndWait(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, arguments);
  // The three waits add up to at most about 10 + 30 + 1 = 41 s of blocking.
  if (!process.waitForStarted(10'000)) throw std::runtime_error("the file manager could not be started");
  // A file manager that stays open (some xdg-open handlers do) is left to
  // run once this wait ends.
  if (!process.waitForFinished(30'000)) process.kill();
  process.waitForFinished(1'000);
}

QString runningOsName() {
#if defined(Q_OS_LINUX)
  return QStringLiteral("linux");
#elif defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#else
  return QStringLiteral("other");
#endif
}

bool revealInFolder(const QString& path, const QString& os, const RevealLauncher& launch) {
  try {
    if (os == QLatin1String("linux")) {
      // Only the folder is passed, so the file is not selected: /videos/film.mkv opens /videos.
      launch(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
    } else if (os == QLatin1String("windows")) {
      launch(QStringLiteral("explorer.exe"), {QStringLiteral("/select,"), path});
    } else if (os == QLatin1String("macos")) {
      launch(QStringLiteral("open"), {QStringLiteral("-R"), path});
    } else {
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tavero
