/*
 * Carries facts between a player and the item that draws it: the item reports its render context,
 * the picture scale goes to libmpv as two properties, and a signal goes out only when a value
 * changes. After detach() the player is null, so later reports and scale requests return early.
 */
#include "player/mpv_video_output.h"

#include <mpv/client.h>

#include "player/mpv_library.h"
#include "player/mpv_player.h"

namespace tavero {

MpvVideoOutput::MpvVideoOutput(std::shared_ptr<MpvPlayer> player, QObject* parent)
    : QObject(parent), player_(std::move(player)) {}

MpvVideoOutput::~MpvVideoOutput() = default;

void MpvVideoOutput::reportRenderContext(const std::shared_ptr<MpvPlayer>& player, bool exists) {
  if (!player_ || player != player_ || exists == renderReady_) return;
  renderReady_ = exists;
  Q_EMIT renderReadyChanged();
}

void MpvVideoOutput::setPictureScale(PictureScale scale) {
  if (!player_ || scale_ == scale) return;
  scale_ = scale;
  // contain: letterbox inside the box; cover: fill the box and crop; fill:
  // stretch to the box.
  const char* keepAspect = scale == PictureScale::fill ? "no" : "yes";
  const char* panScan = scale == PictureScale::cover ? "1.0" : "0.0";
  mpv_handle* handle = player_->handle();
  // Pointers to locals are enough here, because libmpv copies the value before the asynchronous
  // call returns.
  mpv().set_property_async(handle, 0, "keepaspect", MPV_FORMAT_STRING, &keepAspect);
  mpv().set_property_async(handle, 0, "panscan", MPV_FORMAT_STRING, &panScan);
}

void MpvVideoOutput::setSubtitleText(const QString& text) {
  if (text == subtitleText_) return;
  subtitleText_ = text;
  Q_EMIT subtitleTextChanged();
}

void MpvVideoOutput::detach() {
  if (!player_) return;
  // Cleared before the signals below, so slots that read player() already see null.
  player_.reset();
  if (renderReady_) {
    renderReady_ = false;
    Q_EMIT renderReadyChanged();
  }
  setSubtitleText(QString());
  Q_EMIT detached();
}

}  // namespace tavero
