#pragma once
// The picture side of one libmpv engine: what a video item binds to.
//
// The engine creates one per open and detaches it when disposed. A video item
// given this output renders its player through libmpv's render interface;
// once the item's renderer has created the render context, the item reports
// it here (renderReady), and only then does the engine switch the player's
// video output on. The current subtitle text is published here too, since
// libmpv draws no subtitles: the view draws them as text.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "player/video_layout.h"

namespace tavero {

class MpvPlayer;

class MpvVideoOutput : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(bool renderReady READ renderReady NOTIFY renderReadyChanged)
  Q_PROPERTY(QString subtitleText READ subtitleText NOTIFY subtitleTextChanged)

 public:
  explicit MpvVideoOutput(std::shared_ptr<MpvPlayer> player, QObject* parent = nullptr);
  ~MpvVideoOutput() override;

  /// The player to render; null once detached.
  [[nodiscard]] std::shared_ptr<MpvPlayer> player() const { return player_; }
  [[nodiscard]] bool renderReady() const { return renderReady_; }
  [[nodiscard]] QString subtitleText() const { return subtitleText_; }

  /// Called by the video item on the GUI thread when a render context for
  /// player exists (true) or was freed (false). Reports for another player
  /// than the current one are ignored.
  void reportRenderContext(const std::shared_ptr<MpvPlayer>& player, bool exists);
  /// How the picture fills the item's box (keepaspect and panscan).
  void setPictureScale(PictureScale scale);
  void setSubtitleText(const QString& text);
  /// The engine lets go: items drop their reference to the player.
  void detach();

 Q_SIGNALS:
  void renderReadyChanged();
  void subtitleTextChanged();
  void detached();

 private:
  std::shared_ptr<MpvPlayer> player_;
  bool renderReady_ = false;
  QString subtitleText_;
  std::optional<PictureScale> scale_;
};

}  // namespace tavero
