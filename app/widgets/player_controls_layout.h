#pragma once
// Which extras of the player's control row fit the width it gets: the
// volume slider, the skip buttons, the signal gauge and the two menus. The
// buttons that always show (play, mute, full screen, open in window) and the
// live clock are reserved first; the menus take what is left.

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace tavero {

struct ControlsBudget {
  bool narrow = false;        ///< below 440: no volume slider
  bool tiny = false;          ///< below 280: no skip buttons
  bool signal = false;        ///< the signal gauge shows
  bool skipButtons = false;   ///< rewind and forward (films only, not tiny)
  bool volumeSlider = false;  ///< not narrow
  bool tracksMenu = false;    ///< remaining >= 56
  bool fitMenu = false;       ///< remaining >= 108
  double remaining = 0;       ///< width left for the menus
};

/// The budget for a row `width` logical pixels wide.
[[nodiscard]] ControlsBudget controlsBudget(double width, bool live, bool openInWindow);

/// The same decision for QML: set width, live and openInWindow; read the rest.
class PlayerControlsLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
  Q_PROPERTY(bool live READ live WRITE setLive NOTIFY changed)
  Q_PROPERTY(bool openInWindow READ openInWindow WRITE setOpenInWindow NOTIFY changed)
  Q_PROPERTY(bool narrow READ narrow NOTIFY changed)
  Q_PROPERTY(bool tiny READ tiny NOTIFY changed)
  Q_PROPERTY(bool signal READ signal NOTIFY changed)
  Q_PROPERTY(bool skipButtons READ skipButtons NOTIFY changed)
  Q_PROPERTY(bool volumeSlider READ volumeSlider NOTIFY changed)
  Q_PROPERTY(bool tracksMenu READ tracksMenu NOTIFY changed)
  Q_PROPERTY(bool fitMenu READ fitMenu NOTIFY changed)
  Q_PROPERTY(double remaining READ remaining NOTIFY changed)

 public:
  explicit PlayerControlsLayout(QObject* parent = nullptr) : QObject(parent) {}

  [[nodiscard]] double width() const { return width_; }
  void setWidth(double width);
  [[nodiscard]] bool live() const { return live_; }
  void setLive(bool live);
  [[nodiscard]] bool openInWindow() const { return openInWindow_; }
  void setOpenInWindow(bool on);

  [[nodiscard]] bool narrow() const { return budget().narrow; }
  [[nodiscard]] bool tiny() const { return budget().tiny; }
  [[nodiscard]] bool signal() const { return budget().signal; }
  [[nodiscard]] bool skipButtons() const { return budget().skipButtons; }
  [[nodiscard]] bool volumeSlider() const { return budget().volumeSlider; }
  [[nodiscard]] bool tracksMenu() const { return budget().tracksMenu; }
  [[nodiscard]] bool fitMenu() const { return budget().fitMenu; }
  [[nodiscard]] double remaining() const { return budget().remaining; }

 Q_SIGNALS:
  void changed();

 private:
  [[nodiscard]] ControlsBudget budget() const { return controlsBudget(width_, live_, openInWindow_); }

  double width_ = 0;
  bool live_ = false;
  bool openInWindow_ = false;
};

}  // namespace tavero
