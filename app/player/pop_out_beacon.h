#pragma once
// PopOutBeacon: the heartbeat of a pop-out window. It writes the window's
// presence record at once and then every 2 s, whatever happens to the main
// process (a deleted file is written again); stop() removes the file.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <string>

namespace tavero {

class PopOutBeacon : public QObject {
  Q_OBJECT

 public:
  PopOutBeacon(std::filesystem::path file, std::string url,
               std::chrono::milliseconds interval = std::chrono::milliseconds(2000), QObject* parent = nullptr);
  ~PopOutBeacon() override;

  /// Writes one record now and starts the timer (a second start does not
  /// start a second timer).
  void start();
  /// Stops the timer and deletes the presence file.
  void stop();

 private:
  void beat();

  std::filesystem::path file_;
  std::string url_;
  QTimer timer_;
};

}  // namespace tavero
