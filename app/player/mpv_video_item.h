#pragma once
// MpvVideoItem: the Qt Quick item that shows a libmpv engine's picture,
// rendered by libmpv into the item's OpenGL framebuffer.
//
// The item binds to the MpvVideoOutput it is given (a player's videoOutput)
// and draws it with the fit it is given (the player's fit). Its renderer (on the render thread)
// creates the libmpv render context for the output's player and reports it
// back; the engine only then switches the player's video output on. The
// renderer shares ownership of the player, so the render context is always
// freed (on the render thread, with the GL context current) before the
// player can be destroyed, whichever of item, renderer and engine goes first.
//
// Needs the OpenGL scene graph: under the software or another RHI backend no
// render context is made and the item stays black (logged once).

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QSizeF>

#include <memory>
#include <mutex>

#include "player/mpv_video_output.h"
#include "player/player_controller_object.h"

namespace tavero {

class MpvPlayer;

class MpvVideoItem : public QQuickFramebufferObject {
  Q_OBJECT
  QML_ELEMENT
  /// The picture to draw; null draws black.
  Q_PROPERTY(tavero::MpvVideoOutput* output READ output WRITE setOutput NOTIFY outputChanged)
  /// How the picture fills the item's box.
  Q_PROPERTY(tavero::PlayerControllerObject::Fit fit READ fit WRITE setFit NOTIFY fitChanged)
  Q_PROPERTY(int framesRendered READ framesRendered NOTIFY framesRenderedChanged)

 public:
  explicit MpvVideoItem(QQuickItem* parent = nullptr);
  ~MpvVideoItem() override;

  Renderer* createRenderer() const override;

  [[nodiscard]] MpvVideoOutput* output() const { return output_.data(); }
  void setOutput(MpvVideoOutput* output);
  [[nodiscard]] PlayerControllerObject::Fit fit() const { return fit_; }
  void setFit(PlayerControllerObject::Fit fit);
  /// Frames drawn with a picture from libmpv (for checks and statistics).
  [[nodiscard]] int framesRendered() const { return framesRendered_; }

  /// The box the picture takes in an area for a fit (a number outside the
  /// enum counts as original).
  Q_INVOKABLE QSizeF pictureBox(tavero::PlayerControllerObject::Fit fit, qreal width, qreal height) const;

  /// The player the renderer should draw; read by the renderer while the
  /// GUI thread is blocked.
  [[nodiscard]] std::shared_ptr<MpvPlayer> currentPlayer() const { return player_; }

  /// Lets libmpv's threads ask for a repaint and the renderer report back,
  /// without touching a destroyed item.
  struct Relay {
    std::mutex mutex;
    MpvVideoItem* item = nullptr;
    void requestUpdate();
    void renderContext(const std::shared_ptr<MpvPlayer>& player, bool exists);
    void frameRendered();
  };
  [[nodiscard]] std::shared_ptr<Relay> relay() const { return relay_; }

 Q_SIGNALS:
  void outputChanged();
  void fitChanged();
  void framesRenderedChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void onRenderContext(const std::shared_ptr<MpvPlayer>& player, bool exists);
  void applyScale();

  QPointer<MpvVideoOutput> output_;
  std::shared_ptr<MpvPlayer> player_;
  PlayerControllerObject::Fit fit_ = PlayerControllerObject::Fit::Original;
  int framesRendered_ = 0;
  std::shared_ptr<Relay> relay_;
  QMetaObject::Connection detachedConnection_;
};

}  // namespace tavero
