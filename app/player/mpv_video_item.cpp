/*
 * Draws a player's picture inside the Qt Quick scene and carries the renderer's news back to the
 * item. setOutput keeps the output's player and asks for an update; synchronize then copies that
 * player to the renderer, and render swaps the render context when the player has changed before
 * it draws. In the other direction, repaint requests, context reports and frame counts pass
 * through the Relay, which posts them to the item's thread. The fit never reaches the renderer:
 * applyScale hands it to the output as a picture scale.
 */
#include "player/mpv_video_item.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QMetaObject>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <atomic>

#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/player_controller_object.h"
#include "player/video_layout.h"
#include "util/log.h"

namespace tavero {
namespace {

// libmpv looks up its OpenGL functions through this while the render context is being created, so
// the scene's GL context must be current then.
void* getProcAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context != nullptr ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// Called from libmpv's threads, where calling back into libmpv is not allowed; it only queues a
// repaint.
void onMpvUpdate(void* relay) { static_cast<MpvVideoItem::Relay*>(relay)->requestUpdate(); }

PictureScale scaleOf(VideoFit fit) {
  // The scale a fit uses in an area of real size.
  return VideoLayout::of(fit, VideoSize{16, 9}).scale;
}

// Runs on the render thread. Owns the render context of one player at a
// time and a share of that player.
class MpvRenderer final : public QQuickFramebufferObject::Renderer {
 public:
  MpvRenderer() = default;
  ~MpvRenderer() override { freeContext(); }

  QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    return new QOpenGLFramebufferObject(size, format);
  }

  // The GUI thread is blocked here, so the item can be read without a lock. Copying shares of the
  // relay and the player means render never has to touch the item.
  void synchronize(QQuickFramebufferObject* item) override {
    auto* video = static_cast<MpvVideoItem*>(item);
    relay_ = video->relay();
    wanted_ = video->currentPlayer();
    // The GL context is current while the scene graph synchronises: a
    // context that is no longer wanted goes now.
    if (wanted_ != player_ && QOpenGLContext::currentContext() != nullptr) freeContext();
  }

  void render() override {
    // Repeats the check from synchronize, which skips the release when no GL context is current.
    if (wanted_ != player_) freeContext();
    if (wanted_ && !context_) createContext();
    QOpenGLFramebufferObject* target = framebufferObject();
    // With no player, or after a failed creation, the target is cleared to opaque black; otherwise
    // it would show undefined contents.
    if (context_ == nullptr) {
      QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
      gl->glClearColor(0, 0, 0, 1);
      gl->glClear(GL_COLOR_BUFFER_BIT);
      return;
    }
    mpv_opengl_fbo fbo{static_cast<int>(target->handle()), target->width(), target->height(), 0};
    int flipY = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo}, {MPV_RENDER_PARAM_FLIP_Y, &flipY}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv().render_context_render(context_, params);
    // libmpv leaves its own OpenGL state behind, which would disturb what the scene graph draws
    // next.
    QQuickOpenGLUtils::resetOpenGLState();
    if (relay_) relay_->frameRendered();
  }

 private:
  void createContext() {
    mpv_opengl_init_params glInit{&getProcAddress, nullptr};
    int advancedControl = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advancedControl},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (const int result = mpv().render_context_create(&context_, wanted_->handle(), params); result < 0) {
      debugLog(std::string("mpv: no se pudo crear el contexto de dibujo: ") + mpv().error_string(result));
      context_ = nullptr;
      // Forgetting the player stops further attempts until the next synchronize copies it from the
      // item again.
      wanted_.reset();
      return;
    }
    player_ = wanted_;
    // libmpv keeps a raw pointer to this relay, so a separate share must last as long as the
    // context, even if synchronize replaces relay_.
    relayForContext_ = relay_;
    mpv().render_context_set_update_callback(context_, &onMpvUpdate, relayForContext_.get());
    if (relay_) relay_->renderContext(player_, true);
  }

  void freeContext() {
    if (context_ != nullptr) {
      // After this returns libmpv calls no update callback any more, and the
      // player may be destroyed.
      mpv().render_context_free(context_);
      context_ = nullptr;
      if (relayForContext_) relayForContext_->renderContext(player_, false);
    }
    relayForContext_.reset();
    // This may be the last share and so start the player's destruction, which is why it comes
    // after the context is freed.
    player_.reset();
  }

  mpv_render_context* context_ = nullptr;
  std::shared_ptr<MpvPlayer> player_;
  std::shared_ptr<MpvPlayer> wanted_;
  std::shared_ptr<MpvVideoItem::Relay> relay_;
  std::shared_ptr<MpvVideoItem::Relay> relayForContext_;
};

}  // namespace

// The item's destructor clears the pointer under the same mutex, so a call is never posted to an
// item that is already gone. Qt drops calls still queued when the item is destroyed.
void MpvVideoItem::Relay::requestUpdate() {
  std::lock_guard lock(mutex);
  if (item != nullptr) QMetaObject::invokeMethod(item, &QQuickItem::update, Qt::QueuedConnection);
}

void MpvVideoItem::Relay::renderContext(const std::shared_ptr<MpvPlayer>& player, bool exists) {
  std::lock_guard lock(mutex);
  if (item == nullptr) return;
  MpvVideoItem* target = item;
  // A queued report must not prolong the player's life; if the player is gone when the report
  // arrives, it is dropped.
  std::weak_ptr<MpvPlayer> weak = player;
  QMetaObject::invokeMethod(
      target,
      [target, weak, exists] {
        if (auto strong = weak.lock()) target->onRenderContext(strong, exists);
      },
      Qt::QueuedConnection);
}

void MpvVideoItem::Relay::frameRendered() {
  std::lock_guard lock(mutex);
  if (item == nullptr) return;
  MpvVideoItem* target = item;
  QMetaObject::invokeMethod(
      target,
      [target] {
        // Runs on the item's thread, so the counter needs no lock.
        ++target->framesRendered_;
        Q_EMIT target->framesRenderedChanged();
      },
      Qt::QueuedConnection);
}

MpvVideoItem::MpvVideoItem(QQuickItem* parent) : QQuickFramebufferObject(parent), relay_(std::make_shared<Relay>()) {
  relay_->item = this;
  // libmpv renders without a flip (FLIP_Y 0), which is already the
  // orientation Qt Quick shows a framebuffer object in (checked against a
  // frame extracted by ffmpeg).
}

MpvVideoItem::~MpvVideoItem() {
  // Waits for a relay call in progress on another thread; later ones find null and do nothing.
  std::lock_guard lock(relay_->mutex);
  relay_->item = nullptr;
}

QQuickFramebufferObject::Renderer* MpvVideoItem::createRenderer() const { return new MpvRenderer(); }

void MpvVideoItem::setOutput(MpvVideoOutput* output) {
  if (output_ == output) return;
  if (output_) QObject::disconnect(detachedConnection_);
  output_ = output;
  player_ = output != nullptr ? output->player() : nullptr;
  if (output != nullptr) {
    // Drops the item's share when the output detaches. The update leads to a synchronize that sees
    // no player, and the renderer then frees its context and its own share.
    detachedConnection_ = connect(output, &MpvVideoOutput::detached, this, [this] {
      player_.reset();
      update();
    });
    // A new output has not been told this item's fit yet.
    applyScale();
  }
  update();
  Q_EMIT outputChanged();
}

void MpvVideoItem::setFit(PlayerControllerObject::Fit fit) {
  if (fit == fit_) return;
  fit_ = fit;
  applyScale();
  Q_EMIT fitChanged();
}

void MpvVideoItem::applyScale() {
  // Without an output the fit just stays in fit_ until setOutput applies it.
  if (!output_) return;
  output_->setPictureScale(scaleOf(toCore(fit_)));
}

QSizeF MpvVideoItem::pictureBox(PlayerControllerObject::Fit fit, qreal width, qreal height) const {
  const VideoLayout layout = VideoLayout::of(toCore(fit), VideoSize{width, height});
  return {layout.size.width, layout.size.height};
}

// The report is queued, so the output may have changed since; the player goes along to show which
// one it concerns.
void MpvVideoItem::onRenderContext(const std::shared_ptr<MpvPlayer>& player, bool exists) {
  if (output_) output_->reportRenderContext(player, exists);
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickFramebufferObject::itemChange(change, value);
  // The window member is meaningful only for a scene change, and it is null when the item leaves
  // its window.
  if (change != ItemSceneChange || value.window == nullptr) return;
  static std::atomic<bool> warned{false};
  const QSGRendererInterface* renderer = value.window->rendererInterface();
  // The exchange comes last, so the flag is used up only by a scene that really lacks OpenGL.
  if (renderer != nullptr && renderer->graphicsApi() != QSGRendererInterface::OpenGL && !warned.exchange(true)) {
    debugLog("mpv: la escena no usa OpenGL; el vídeo no se verá");
  }
}

}  // namespace tavero
