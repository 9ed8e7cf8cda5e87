#pragma once
// Decisions of the player view that do not need a view: what a key does,
// the next picture fit, when the up-next offer shows, the signal gauge's
// colour, and the window's move into and out of the desktop's full screen.
// PlayerView.qml asks the PlayerViewLogic singleton and only lays out.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <QQuickItem>
#include <QWindow>

#include "player/player_controller_object.h"

namespace tavero {

/// What a key press does in the player view (desktop keys).
enum class PlayerKeyAction {
  none,  ///< not handled: the key goes on to the views around
  togglePause,
  fullscreenAction,
  escape,  ///< decided by escapeAction
  toggleMute,
  nextFit,
  cycleAudio,
  cycleSubtitles,
  toggleStats,
  seekForward,
  seekBack,
  volumeUp,
  volumeDown,
};

/// The action of a Qt key code on the desktop.
[[nodiscard]] PlayerKeyAction desktopKeyAction(int key);

/// What Escape does: leave the desktop's full screen (window mode; the
/// route stays), close the full-screen route, or nothing (not handled).
enum class EscapeAction { none, leaveWindowFullscreen, closeRoute };
[[nodiscard]] EscapeAction escapeAction(bool windowToggle, bool osFullscreen, bool fullscreen);

/// What a remote-control key does in TV mode.
enum class TvKeyAction {
  none,  ///< not handled: the focused control and focus navigation take it
  focusSeekBar,
  togglePause,
  seekForward,
  seekBack,
  focusOverlay,  ///< handled only when something in the overlay took the focus
  enterControls,
  ignoreRepeat,  ///< a held Select: consumed, nothing else (no wake)
  openFullscreen,
  zapUp,       ///< onZap(-1)
  zapDown,     ///< onZap(+1)
  closeRoute,  ///< the remote's back key leaves the full-screen route
};

/// Where the view stands when a remote key arrives.
struct TvKeyContext {
  bool fullscreen = false;
  bool live = false;
  bool playing = false;
  bool controlsShown = false;   ///< the controls-visible flag or paused
  bool playerHasFocus = false;  ///< the "player" node holds the primary focus
  bool upNextShows = false;
  bool focusInControls = false;
  bool seekBarFocused = false;
  bool seekBarLaidOut = false;
  bool focusBelowSeekBar = false;  ///< the focused control's centre lies below the seek bar's
};

[[nodiscard]] TvKeyAction tvKeyAction(int key, bool autoRepeat, const TvKeyContext& context);

/// Reading order of two focus candidates by their boxes: the upper one first
/// when the vertical centres differ by more than 8 px (the lower one with
/// bottomUp), else the one further left.
[[nodiscard]] bool readingOrderBefore(const QRectF& a, const QRectF& b, bool bottomUp);

/// The fit after `fit` in the order original, wide, standard, zoom,
/// stretch, wrapping to original; a number outside the enum gives original.
[[nodiscard]] PlayerControllerObject::Fit nextVideoFit(PlayerControllerObject::Fit fit);

/// Whether the up-next overlay shows.
struct UpNextInputs {
  bool ended = false;
  bool inCredits = false;
  bool detached = false;
  bool hasItem = false;
  bool hasOffer = false;      ///< the lookup gave an offer
  bool offerHasNext = false;  ///< the offer names a next item
  bool hasOnPlay = false;
  bool onTop = true;          ///< the view's route is the top-most one
  bool upNextHidden = false;  ///< the user hid it during the credits
};
[[nodiscard]] bool upNextLookupWanted(const UpNextInputs& in);
[[nodiscard]] bool upNextShown(const UpNextInputs& in);

/// The gauge colour for a bar count: 4-5 green, 3 yellow, 2 orange, else red.
[[nodiscard]] QColor signalColor(int bars);

class PlayerViewLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  enum Action {
    None,
    TogglePause,
    FullscreenAction,
    Escape,
    ToggleMute,
    NextFit,
    CycleAudio,
    CycleSubtitles,
    ToggleStats,
    SeekForward,
    SeekBack,
    VolumeUp,
    VolumeDown,
  };
  Q_ENUM(Action)
  enum Escaping { EscapeIgnored = 0, LeaveWindowFullscreen, CloseRoute };
  Q_ENUM(Escaping)
  enum TvAction {
    TvNone,
    TvFocusSeekBar,
    TvTogglePause,
    TvSeekForward,
    TvSeekBack,
    TvFocusOverlay,
    TvEnterControls,
    TvIgnoreRepeat,
    TvOpenFullscreen,
    TvZapUp,
    TvZapDown,
    TvCloseRoute,
  };
  Q_ENUM(TvAction)

  explicit PlayerViewLogic(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE static tavero::PlayerViewLogic::Action keyAction(int key);
  Q_INVOKABLE static tavero::PlayerViewLogic::Escaping escape(bool windowToggle, bool osFullscreen, bool fullscreen);
  /// tvKeyAction with the context as a map of the TvKeyContext field names.
  Q_INVOKABLE static tavero::PlayerViewLogic::TvAction tvKey(int key, bool autoRepeat, const QVariantMap& context);
  /// Focuses the first of node's focusable, visible and enabled descendants
  /// in reading order; false when there is none.
  Q_INVOKABLE static bool focusInto(QQuickItem* node, bool bottomUp = false);
  /// Whether item is node or lies inside it.
  Q_INVOKABLE static bool isInside(QQuickItem* item, QQuickItem* node);
  Q_INVOKABLE static tavero::PlayerControllerObject::Fit nextFit(tavero::PlayerControllerObject::Fit fit) {
    return nextVideoFit(fit);
  }
  /// "original", "wide", ... for a fit value; keys of the fit's texts.
  Q_INVOKABLE static QString fitName(tavero::PlayerControllerObject::Fit fit);
  Q_INVOKABLE static QColor signalColorFor(int bars) { return signalColor(bars); }
  /// formatPlaybackTime of a time in milliseconds.
  Q_INVOKABLE static QString formatTime(qint64 ms);
  Q_INVOKABLE static bool upNextLookup(bool ended, bool inCredits, bool detached, bool hasItem);
  Q_INVOKABLE static bool upNextVisible(const QVariantMap& inputs);
  /// The localized message for a playback failure text.
  Q_INVOKABLE static QString friendlyPlaybackMessage(const QString& errorText);
  /// The window's size in device pixels, "1920×1080 px".
  Q_INVOKABLE static QString windowPixels(QWindow* window);
  /// The refresh rate of the window's screen, "60.0 Hz".
  Q_INVOKABLE static QString refreshRate(QWindow* window);
  /// Puts the window into the desktop's full screen, remembering how it
  /// was shown before; failures are logged and swallowed.
  Q_INVOKABLE static void enterNativeFullscreen(QWindow* window);
  /// Gives the window back its earlier state (windowed or maximized);
  /// harmless when the window is not in full screen.
  Q_INVOKABLE static void exitNativeFullscreen(QWindow* window);
};

// The view's values of the decisions above, case by case, so that a new
// action is a -Wswitch warning here rather than a wrong number in the view.
[[nodiscard]] PlayerViewLogic::Action toQml(PlayerKeyAction action);
[[nodiscard]] PlayerViewLogic::Escaping toQml(EscapeAction action);
[[nodiscard]] PlayerViewLogic::TvAction toQml(TvKeyAction action);

}  // namespace tavero
