#pragma once
// A pop-out process: one player window and nothing else. It builds none of
// the main application's stores or controllers; its player keeps its
// settings in memory, so nothing changed in the window outlives it. It plays
// the requested channel, reports its presence through the presence file,
// and ends cleanly on SIGTERM or SIGINT (the presence file is removed and
// the player released).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

#include "player/platform_engines.h"
#include "player/player_controller_object.h"
#include "player/pop_out.h"

class QGuiApplication;

namespace tavero {

class PopOutBeacon;

/// The page state of a pop-out window: its player and its beacon.
class PopOutSession : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("A pop-out process makes its one session")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString url READ url CONSTANT)
  Q_PROPERTY(tavero::PlayerControllerObject* player READ player CONSTANT)

 public:
  PopOutSession(PopOutRequest request, std::optional<std::filesystem::path> presenceFile,
                const PlatformEngines& engines, QObject* parent = nullptr);
  /// Stops the beacon (removing the presence file), then releases the player.
  ~PopOutSession() override;

  [[nodiscard]] QString title() const;
  [[nodiscard]] QString url() const;
  [[nodiscard]] PlayerControllerObject* player() const { return player_.get(); }

  /// Starts playing and, with a presence file, beating.
  void start();
  /// The next picture fit (original, wide, standard, zoom, stretch, ...).
  Q_INVOKABLE void cycleFit();

 private:
  PopOutRequest request_;
  std::unique_ptr<PlayerControllerObject> player_;
  PopOutBeacon* beacon_ = nullptr;
};

/// Runs a pop-out window until it closes or the process is asked to end;
/// returns the exit code.
int runPopOut(QGuiApplication& app, PopOutRequest request, std::optional<std::filesystem::path> presenceFile,
              const std::vector<std::string>& arguments);

}  // namespace tavero
