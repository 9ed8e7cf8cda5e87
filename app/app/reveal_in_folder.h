#pragma once
// Opens the folder of a finished download in the desktop's file manager.

#include <QString>
#include <QStringList>

#include <functional>

namespace tavero {

/// Runs a program with its arguments and waits for it to exit; its exit code
/// and output are ignored. Throws when the program cannot be started.
using RevealLauncher = std::function<void(const QString& program, const QStringList& arguments)>;

/// The launcher of the application: a child process, waited for.
void launchAndWait(const QString& program, const QStringList& arguments);

/// The name of the running system: "linux", "windows", "macos" or "other".
[[nodiscard]] QString runningOsName();

/// Shows the file at `path`: "xdg-open" with the file's folder on "linux",
/// "explorer.exe /select,<path>" on "windows", "open -R <path>" on "macos".
/// Blocking (it waits for the launcher): call it off the GUI thread. True
/// once the launcher has returned; false for any other system and when the
/// launcher threw.
bool revealInFolder(const QString& path, const QString& os = runningOsName(),
                    const RevealLauncher& launch = launchAndWait);

}  // namespace tavero
