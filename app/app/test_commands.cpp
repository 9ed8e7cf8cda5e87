/*
 * Feeds text lines from a file to the application controller. A timer calls poll, which takes the
 * bytes added past done_, cuts them into whole lines and hands each non-blank one to
 * runTestCommand; that compares the trimmed text with fixed commands and calls the matching
 * controller method. The controller is looked up through the windows at each read, so reading can
 * start before a window exists.
 */
#include "app/test_commands.h"

#include <QFile>
#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

#include "app/app_controller_object.h"
#include "util/log.h"

namespace tavero {
namespace {

constexpr char kVariable[] = "TAVERO_TEST_COMMANDS";

// The controller the main window was given (its "controller" property).
AppControllerObject* findController() {
  // A window without the property yields a null pointer here and the search moves on to the next
  // one.
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* controller = qobject_cast<AppControllerObject*>(window->property("controller").value<QObject*>());
    if (controller != nullptr) return controller;
  }
  return nullptr;
}

}  // namespace

bool runTestCommand(AppControllerObject& controller, const QString& line) {
  const QString command = line.trimmed();
  bool known = true;
  if (command == QStringLiteral("add-source")) {
    controller.requestSourceDialog(QString());
  } else if (command == QStringLiteral("edit-source selected")) {
    controller.requestSourceDialog(controller.selectedId());
  } else if (command == QStringLiteral("remove-source selected")) {
    controller.removeSource(controller.selectedId());
  } else if (command == QStringLiteral("home-view enhanced")) {
    controller.setHomeView(AppControllerObject::HomeView::Enhanced);
  } else if (command == QStringLiteral("home-view classic")) {
    controller.setHomeView(AppControllerObject::HomeView::Classic);
  } else {
    known = false;
  }
  debugLog((known ? "test: command " : "test: command ignored: ") + command.toStdString());
  return known;
}

TestCommands::TestCommands(QString path, int periodMs, QObject* parent) : QObject(parent), path_(std::move(path)) {
  timer_.setInterval(periodMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
  timer_.start();
}

void TestCommands::poll() {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly) || file.size() <= done_) return;
  AppControllerObject* controller = findController();
  // done_ has not moved yet, so the waiting lines are still unread at the next tick.
  if (controller == nullptr) return;  // the window is not up yet: read later
  file.seek(done_);
  const QByteArray added = file.readAll();
  // Only whole lines; a line being written is read next time.
  qsizetype start = 0;
  for (qsizetype end = added.indexOf('\n'); end >= 0; end = added.indexOf('\n', start)) {
    const QByteArray line = added.mid(start, end - start);
    start = end + 1;
    if (!line.trimmed().isEmpty()) runTestCommand(*controller, QString::fromUtf8(line));
  }
  // Counts bytes up to the last newline: with "add-source" plus newline plus "edit" added, start
  // ends at 11 and "edit" is read again once its line is complete.
  done_ += start;
}

void startTestCommandsIfAsked(QGuiApplication& app) {
  const QString path = qEnvironmentVariable(kVariable);
  if (path.isEmpty()) return;
  // The application object is the parent and deletes the reader.
  new TestCommands(path, 100, &app);
}

}  // namespace tavero
