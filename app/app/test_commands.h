#pragma once

// Test-only: a way for GUI tests to reach the application controller's
// entry points that no control of the window offers yet (the settings
// screen's "edit" and "remove" of a saved source), through the very calls
// such a control makes.
//
// Only when the environment variable TAVERO_TEST_COMMANDS names a file (GUI
// tests set it; a user's start never does) the application reads that file
// every 100 ms and runs each line added since the last read, once:
//   add-source               requestSourceDialog("")
//   edit-source selected     requestSourceDialog(<selected source's id>)
//   remove-source selected   removeSource(<selected source's id>)
// Each command run is logged as "test: command " followed by the line; an
// unknown line is logged as ignored.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QGuiApplication;

namespace tavero {

class AppControllerObject;

/// Runs one command line against the controller; whether it was known.
bool runTestCommand(AppControllerObject& controller, const QString& line);

class TestCommands : public QObject {
 public:
  TestCommands(QString path, int periodMs, QObject* parent = nullptr);
  /// Reads the file and runs the lines added since the last read.
  void poll();

 private:
  QString path_;
  qint64 done_ = 0;
  QTimer timer_;
};

/// Starts reading the commands when TAVERO_TEST_COMMANDS is set; otherwise
/// does nothing.
void startTestCommandsIfAsked(QGuiApplication& app);

}  // namespace tavero
