/*
 * Holds the decision rules behind the player view and the few actions that need a real item or
 * window. The free functions work on plain values; the PlayerViewLogic methods unpack QML
 * arguments or a QVariantMap, call those functions, and pass enum results through toQml. focusInto
 * and the two native full-screen methods act on the object they receive instead. PlayerViewLogic
 * keeps no state here: the visibility to return to is stored on the window itself, so
 * enterNativeFullscreen has to run first for exitNativeFullscreen to bring back a maximized
 * window.
 */
#include "widgets/player_view_state.h"

#include <QLocale>
#include <QQuickItem>
#include <QScreen>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "app/user_messages.h"
#include "player/playback_time.h"
#include "player/stream_format.h"
#include "util/log.h"

namespace tavero {
namespace {

// Dynamic property holding a QWindow::Visibility as an int. It lives on the window, so two windows
// cannot mix up their earlier states.
constexpr const char* kRestoreProperty = "taveroVisibilityBeforeFullscreen";

}  // namespace

// Sees the key code alone: modifiers and auto-repeat play no part, so a repeated Right press maps
// to seekForward again.
PlayerKeyAction desktopKeyAction(int key) {
  switch (key) {
    case Qt::Key_Space:
    case Qt::Key_K:
      return PlayerKeyAction::togglePause;
    case Qt::Key_F:
      return PlayerKeyAction::fullscreenAction;
    case Qt::Key_Escape:
      return PlayerKeyAction::escape;
    case Qt::Key_M:
      return PlayerKeyAction::toggleMute;
    case Qt::Key_A:
      return PlayerKeyAction::nextFit;
    case Qt::Key_B:
      return PlayerKeyAction::cycleAudio;
    case Qt::Key_V:
      return PlayerKeyAction::cycleSubtitles;
    case Qt::Key_I:
      return PlayerKeyAction::toggleStats;
    case Qt::Key_Right:
      return PlayerKeyAction::seekForward;
    case Qt::Key_Left:
      return PlayerKeyAction::seekBack;
    case Qt::Key_Up:
      return PlayerKeyAction::volumeUp;
    case Qt::Key_Down:
      return PlayerKeyAction::volumeDown;
    default:
      return PlayerKeyAction::none;
  }
}

// The window test comes first, so Escape peels off one layer at a time. With all three flags true
// it leaves the desktop's full screen; the next press, with osFullscreen now false, closes the
// route. Without windowToggle, osFullscreen has no influence.
EscapeAction escapeAction(bool windowToggle, bool osFullscreen, bool fullscreen) {
  if (windowToggle && osFullscreen) return EscapeAction::leaveWindowFullscreen;
  if (fullscreen) return EscapeAction::closeRoute;
  return EscapeAction::none;
}

namespace {

bool isSelectKey(int key) { return key == Qt::Key_Select || key == Qt::Key_Enter || key == Qt::Key_Return; }

bool isMenuKey(int key) { return key == Qt::Key_Menu || key == Qt::Key_Info || key == Qt::Key_Settings; }

bool isArrow(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

// The order of the tests is the rule: keys that work wherever the focus is come first, then the
// ones that need the focus on the player, then the ones that also need full screen.
TvKeyAction tvKeyAction(int key, bool autoRepeat, const TvKeyContext& c) {
  // Has to precede the playerHasFocus test, which would return none while a control holds the
  // focus. Live streams are left out, and so is a control level with or above the seek bar, where
  // Up stays with focus navigation.
  if (c.fullscreen && key == Qt::Key_Up && !c.live && c.focusInControls && !c.seekBarFocused && c.seekBarLaidOut &&
      c.focusBelowSeekBar) {
    return TvKeyAction::focusSeekBar;
  }
  // Media keys act with or without full screen and whatever has the focus.
  switch (key) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
      return TvKeyAction::togglePause;
    case Qt::Key_AudioForward:
      return TvKeyAction::seekForward;
    case Qt::Key_AudioRewind:
      return TvKeyAction::seekBack;
    default:
      break;
  }
  // Back (Escape on a keyboard) leaves full screen from anywhere in the
  // view: a remote has no other way out.
  if (c.fullscreen && (key == Qt::Key_Back || key == Qt::Key_Escape)) return TvKeyAction::closeRoute;
  // A focused control keeps its own keys: none lets Select press it and arrows move on from it.
  if (!c.playerHasFocus) return TvKeyAction::none;
  // While the offer shows, it wins over seeking and zapping: Right gives focusOverlay here, not
  // seekForward. Menu keys pass this line and still enter the controls.
  if (c.fullscreen && c.upNextShows && (isSelectKey(key) || isArrow(key))) return TvKeyAction::focusOverlay;
  if (c.fullscreen && isMenuKey(key)) return TvKeyAction::enterControls;
  if (isSelectKey(key)) {
    // Without this, one long Select would run through several steps: the press opens full screen,
    // a repeat enters the controls and a later one toggles pause.
    if (autoRepeat) return TvKeyAction::ignoreRepeat;
    if (!c.fullscreen) return TvKeyAction::openFullscreen;
    // With the controls hidden, Select brings them up first. Pause counts as shown, so a paused
    // film resumes on the first press.
    return c.controlsShown ? TvKeyAction::togglePause : TvKeyAction::enterControls;
  }
  // Outside full screen the arrows stay unhandled, so the focus can move away from the player.
  if (!c.fullscreen) return TvKeyAction::none;
  switch (key) {
    case Qt::Key_Right:
      return TvKeyAction::seekForward;
    case Qt::Key_Left:
      return TvKeyAction::seekBack;
    case Qt::Key_Up:
    case Qt::Key_ChannelUp:
      return TvKeyAction::zapUp;
    case Qt::Key_Down:
      // Down zaps only while a live stream plays; in a film, or with live paused, it leads into
      // the controls. ChannelDown zaps in both cases.
      return c.live && c.playing ? TvKeyAction::zapDown : TvKeyAction::enterControls;
    case Qt::Key_ChannelDown:
      return TvKeyAction::zapDown;
    default:
      return TvKeyAction::none;
  }
}

// bottomUp flips the vertical order only; within a row the left one still comes first. The
// relation is not transitive: boxes with centres at y 0, 6 and 12 and left edges at 30, 20 and 10
// go third before second and second before first, yet first before third, since 12 exceeds 8.
bool readingOrderBefore(const QRectF& a, const QRectF& b, bool bottomUp) {
  const double dy = a.center().y() - b.center().y();
  if (std::abs(dy) > 8) return bottomUp ? dy > 0 : dy < 0;
  return a.left() < b.left();
}

PlayerControllerObject::Fit nextVideoFit(PlayerControllerObject::Fit fit) {
  using Fit = PlayerControllerObject::Fit;
  switch (fit) {
    case Fit::Original:
      return Fit::Wide;
    case Fit::Wide:
      return Fit::Standard;
    case Fit::Standard:
      return Fit::Zoom;
    case Fit::Zoom:
      return Fit::Stretch;
    case Fit::Stretch:
      return Fit::Original;
  }
  // Reached by a number outside the enum. The switch has no default, so the compiler can still
  // warn about an enumerator without a case.
  return Fit::Original;
}

PlayerViewLogic::Action toQml(PlayerKeyAction action) {
  using A = PlayerViewLogic::Action;
  switch (action) {
    case PlayerKeyAction::none:
      return A::None;
    case PlayerKeyAction::togglePause:
      return A::TogglePause;
    case PlayerKeyAction::fullscreenAction:
      return A::FullscreenAction;
    case PlayerKeyAction::escape:
      return A::Escape;
    case PlayerKeyAction::toggleMute:
      return A::ToggleMute;
    case PlayerKeyAction::nextFit:
      return A::NextFit;
    case PlayerKeyAction::cycleAudio:
      return A::CycleAudio;
    case PlayerKeyAction::cycleSubtitles:
      return A::CycleSubtitles;
    case PlayerKeyAction::toggleStats:
      return A::ToggleStats;
    case PlayerKeyAction::seekForward:
      return A::SeekForward;
    case PlayerKeyAction::seekBack:
      return A::SeekBack;
    case PlayerKeyAction::volumeUp:
      return A::VolumeUp;
    case PlayerKeyAction::volumeDown:
      return A::VolumeDown;
  }
  return A::None;
}

PlayerViewLogic::Escaping toQml(EscapeAction action) {
  using E = PlayerViewLogic::Escaping;
  switch (action) {
    case EscapeAction::none:
      return E::EscapeIgnored;
    case EscapeAction::leaveWindowFullscreen:
      return E::LeaveWindowFullscreen;
    case EscapeAction::closeRoute:
      return E::CloseRoute;
  }
  return E::EscapeIgnored;
}

PlayerViewLogic::TvAction toQml(TvKeyAction action) {
  using T = PlayerViewLogic::TvAction;
  switch (action) {
    case TvKeyAction::none:
      return T::TvNone;
    case TvKeyAction::focusSeekBar:
      return T::TvFocusSeekBar;
    case TvKeyAction::togglePause:
      return T::TvTogglePause;
    case TvKeyAction::seekForward:
      return T::TvSeekForward;
    case TvKeyAction::seekBack:
      return T::TvSeekBack;
    case TvKeyAction::focusOverlay:
      return T::TvFocusOverlay;
    case TvKeyAction::enterControls:
      return T::TvEnterControls;
    case TvKeyAction::ignoreRepeat:
      return T::TvIgnoreRepeat;
    case TvKeyAction::openFullscreen:
      return T::TvOpenFullscreen;
    case TvKeyAction::zapUp:
      return T::TvZapUp;
    case TvKeyAction::zapDown:
      return T::TvZapDown;
    case TvKeyAction::closeRoute:
      return T::TvCloseRoute;
  }
  return T::TvNone;
}

PlayerViewLogic::Action PlayerViewLogic::keyAction(int key) { return toQml(desktopKeyAction(key)); }

PlayerViewLogic::Escaping PlayerViewLogic::escape(bool windowToggle, bool osFullscreen, bool fullscreen) {
  return toQml(escapeAction(windowToggle, osFullscreen, fullscreen));
}

// Also the first condition of upNextShown, so an offer already fetched disappears once the view is
// detached or loses its item.
bool upNextLookupWanted(const UpNextInputs& in) { return (in.ended || in.inCredits) && !in.detached && in.hasItem; }

bool upNextShown(const UpNextInputs& in) {
  if (!upNextLookupWanted(in) || !in.hasOffer) return false;
  // During the credits only a next item is offered; suggestions alone wait
  // for the end.
  if (!in.ended && !in.offerHasNext) return false;
  // Hiding counts during the credits only: an offer hidden there shows again once ended is true.
  return in.hasOnPlay && in.onTop && (in.ended || !in.upNextHidden);
}

QColor signalColor(int bars) {
  if (bars >= 4) return QColor::fromRgba(0xFF4ADE9B);
  if (bars == 3) return QColor::fromRgba(0xFFF6C85F);
  if (bars == 2) return QColor::fromRgba(0xFFFF9F43);
  // Zero and negative counts end up here as well; counts above 5 are green.
  return QColor::fromRgba(0xFFFF6B7A);
}

// A key absent from the map reads as false, so a misspelt field name raises no error and just
// switches that condition off.
PlayerViewLogic::TvAction PlayerViewLogic::tvKey(int key, bool autoRepeat, const QVariantMap& map) {
  TvKeyContext c;
  c.fullscreen = map.value(QStringLiteral("fullscreen")).toBool();
  c.live = map.value(QStringLiteral("live")).toBool();
  c.playing = map.value(QStringLiteral("playing")).toBool();
  c.controlsShown = map.value(QStringLiteral("controlsShown")).toBool();
  c.playerHasFocus = map.value(QStringLiteral("playerHasFocus")).toBool();
  c.upNextShows = map.value(QStringLiteral("upNextShows")).toBool();
  c.focusInControls = map.value(QStringLiteral("focusInControls")).toBool();
  c.seekBarFocused = map.value(QStringLiteral("seekBarFocused")).toBool();
  c.seekBarLaidOut = map.value(QStringLiteral("seekBarLaidOut")).toBool();
  c.focusBelowSeekBar = map.value(QStringLiteral("focusBelowSeekBar")).toBool();
  return toQml(tvKeyAction(key, autoRepeat, c));
}

namespace {

// A hidden or disabled child drops its whole subtree. A focusable child is still searched, so it
// and its descendants can both be candidates. The starting item itself is never added.
void gatherFocusable(QQuickItem* item, std::vector<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    if (!child->isVisible() || !child->isEnabled()) continue;
    if (child->activeFocusOnTab()) out.push_back(child);
    gatherFocusable(child, out);
  }
}

}  // namespace

bool PlayerViewLogic::focusInto(QQuickItem* node, bool bottomUp) {
  if (node == nullptr) return false;
  std::vector<QQuickItem*> candidates;
  gatherFocusable(node, candidates);
  if (candidates.empty()) return false;
  std::vector<std::pair<QRectF, QQuickItem*>> boxes;
  boxes.reserve(candidates.size());
  for (QQuickItem* item : candidates) {
    // Scene coordinates make boxes under different parents comparable; each item's own x and y are
    // relative to its parent.
    boxes.emplace_back(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())), item);
  }
  // Only the first in reading order is wanted (the 8 px tolerance makes the
  // order unfit for a sort anyway).
  const auto first = std::min_element(boxes.begin(), boxes.end(), [bottomUp](const auto& a, const auto& b) {
    return readingOrderBefore(a.first, b.first, bottomUp);
  });
  first->second->forceActiveFocus(Qt::TabFocusReason);
  return true;
}

// Climbs the parent chain from item. A null item or a null node gives false, because the loop ends
// before null is compared.
bool PlayerViewLogic::isInside(QQuickItem* item, QQuickItem* node) {
  for (; item != nullptr; item = item->parentItem()) {
    if (item == node) return true;
  }
  return false;
}

QString PlayerViewLogic::fitName(PlayerControllerObject::Fit fit) {
  // A string_view need not end in a NUL, so its length is passed along.
  const std::string_view name = videoFitName(toCore(fit));
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString PlayerViewLogic::formatTime(qint64 ms) {
  return QString::fromStdString(formatPlaybackTime(std::chrono::milliseconds(ms)));
}

bool PlayerViewLogic::upNextLookup(bool ended, bool inCredits, bool detached, bool hasItem) {
  UpNextInputs in;
  in.ended = ended;
  in.inCredits = inCredits;
  in.detached = detached;
  in.hasItem = hasItem;
  return upNextLookupWanted(in);
}

bool PlayerViewLogic::upNextVisible(const QVariantMap& map) {
  UpNextInputs in;
  in.ended = map.value(QStringLiteral("ended")).toBool();
  in.inCredits = map.value(QStringLiteral("inCredits")).toBool();
  in.detached = map.value(QStringLiteral("detached")).toBool();
  in.hasItem = map.value(QStringLiteral("hasItem")).toBool();
  in.hasOffer = map.value(QStringLiteral("hasOffer")).toBool();
  in.offerHasNext = map.value(QStringLiteral("offerHasNext")).toBool();
  in.hasOnPlay = map.value(QStringLiteral("hasOnPlay")).toBool();
  // The one input that defaults to true, as in UpNextInputs: a map without it means the route is
  // on top.
  in.onTop = map.value(QStringLiteral("onTop"), true).toBool();
  in.upNextHidden = map.value(QStringLiteral("upNextHidden")).toBool();
  return upNextShown(in);
}

QString PlayerViewLogic::friendlyPlaybackMessage(const QString& errorText) {
  // Named so that the string outlives the string_view into it during the call. An empty text is
  // passed as nullopt, not as an empty message.
  const std::string text = errorText.toStdString();
  return QString::fromStdString(
      tavero::friendlyPlaybackMessage(errorText.isEmpty() ? std::nullopt : std::optional<std::string_view>(text)));
}

QString PlayerViewLogic::windowPixels(QWindow* window) {
  if (window == nullptr) return {};
  const qreal ratio = window->devicePixelRatio();
  // Qt gives logical sizes: 1280 wide at a ratio of 1.5 gives 1920. Fractional products are
  // rounded, so 1537 at 1.25 gives 1921.
  const auto w = std::lround(window->width() * ratio);
  const auto h = std::lround(window->height() * ratio);
  return QStringLiteral("%1\u00D7%2 px").arg(w).arg(h);
}

QString PlayerViewLogic::refreshRate(QWindow* window) {
  // No window or no screen yields "0.0 Hz"; 59.94 shows as "59.9 Hz".
  const QScreen* screen = window != nullptr ? window->screen() : nullptr;
  const double rate = screen != nullptr ? screen->refreshRate() : 0.0;
  return QString::number(rate, 'f', 1) + QStringLiteral(" Hz");
}

void PlayerViewLogic::enterNativeFullscreen(QWindow* window) {
  if (window == nullptr) {
    debugLog("No se pudo entrar en pantalla completa: sin ventana");
    return;
  }
  // A second call in full screen must not store FullScreen over the earlier state, or a maximized
  // window would come back windowed.
  if (window->visibility() != QWindow::FullScreen) {
    window->setProperty(kRestoreProperty, static_cast<int>(window->visibility()));
  }
  window->showFullScreen();
}

void PlayerViewLogic::exitNativeFullscreen(QWindow* window) {
  if (window == nullptr) {
    debugLog("No se pudo salir de pantalla completa: sin ventana");
    return;
  }
  // A window that has already left full screen keeps its present state.
  if (window->visibility() != QWindow::FullScreen) return;
  const QVariant before = window->property(kRestoreProperty);
  // Any other stored state, or none, leads to showNormal.
  if (before.isValid() && before.toInt() == static_cast<int>(QWindow::Maximized)) {
    window->showMaximized();
  } else {
    window->showNormal();
  }
}

}  // namespace tavero
