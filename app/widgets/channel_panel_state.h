#pragma once
// The channel panel's choices between its list and its programme guide:
// whether the guide can be shown at all, which mode shows, how many hours
// the grid spans, the guide's range and the time the grid opens at, and
// which message stands in for the grid while the guide is not ready.
//
// The user's choices (mode and hours) live as long as the panel's view key;
// a new view (another source, tab or view, or the gallery's "guide-<source>"
// page) starts again from the defaults.

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "app/app_controller_object.h"
#include "util/instant.h"

namespace tavero {

enum class GuidePhase { idle, loading, ready, unavailable, error };

/// Not in lite mode; always on a television; elsewhere when the window's
/// shorter side is at least 600.
[[nodiscard]] bool guideAvailable(bool lite, bool television, double windowWidth, double windowHeight);

/// The user's choice when there is one; else, once the guide is ready, the
/// guide for the events view and for any view unless the guide holds only
/// entries derived from channel names; else the list. Never the guide when
/// it is not available.
[[nodiscard]] bool guideModeOf(bool available, std::optional<bool> chosen, GuidePhase phase, bool eventsView,
                               bool derivedOnly);

/// The user's hours, else 8 from a 600-wide window and 4 below.
[[nodiscard]] int spanHoursOf(std::optional<int> chosen, double windowWidth);

/// What earlier and later move by: half the span, in whole hours.
[[nodiscard]] int shiftHoursOf(int spanHours);

/// t in local time with the seconds dropped and the minutes past the last
/// :00 or :30 taken off. Subtracting (rather than setting the local fields)
/// keeps it right across a daylight-saving change.
[[nodiscard]] Instant floorToLocalHalfHour(Instant t);

struct GuideRange {
  Instant start;     ///< now - 3 h, floored to the local half hour
  Instant end;       ///< start + 51.5 h
  Instant anchored;  ///< now - a quarter of the span, floored likewise
};
[[nodiscard]] GuideRange guideRangeAt(Instant now, int spanHours);

class ChannelPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavero::AppControllerObject* app READ app WRITE setApp NOTIFY changed)
  Q_PROPERTY(bool lite READ lite WRITE setLite NOTIFY changed)
  Q_PROPERTY(bool television READ television WRITE setTelevision NOTIFY changed)
  Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
  Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
  Q_PROPERTY(qreal panelWidth READ panelWidth WRITE setPanelWidth NOTIFY changed)
  Q_PROPERTY(bool eventsView READ eventsView WRITE setEventsView NOTIFY changed)
  /// The panel's identity: a new key forgets the user's choices.
  Q_PROPERTY(QString viewKey READ viewKey WRITE setViewKey NOTIFY changed)

  Q_PROPERTY(bool guideAvailable READ isGuideAvailable NOTIFY changed)
  Q_PROPERTY(bool guideMode READ guideMode NOTIFY changed)
  Q_PROPERTY(int spanHours READ spanHours NOTIFY changed)
  Q_PROPERTY(int shiftHours READ shiftHours NOTIFY changed)
  /// The guide controls share the search row (a panel 760 wide or more).
  Q_PROPERTY(bool controlsInline READ controlsInline NOTIFY changed)
  /// The guide is ready and made from channel names alone.
  Q_PROPERTY(bool derivedOnly READ derivedOnly NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  /// What stands in for the grid: "", "loading", "unavailable" or "error".
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QDateTime rangeStart READ rangeStart NOTIFY changed)
  Q_PROPERTY(QDateTime rangeEnd READ rangeEnd NOTIFY changed)
  Q_PROPERTY(QDateTime anchored READ anchored NOTIFY changed)

 public:
  explicit ChannelPanelState(QObject* parent = nullptr);

  AppControllerObject* app() const { return app_; }
  void setApp(AppControllerObject* app);
  bool lite() const { return lite_; }
  void setLite(bool lite) { set(lite_, lite); }
  bool television() const { return television_; }
  void setTelevision(bool television) { set(television_, television); }
  qreal windowWidth() const { return windowWidth_; }
  void setWindowWidth(qreal width) { set(windowWidth_, width); }
  qreal windowHeight() const { return windowHeight_; }
  void setWindowHeight(qreal height) { set(windowHeight_, height); }
  qreal panelWidth() const { return panelWidth_; }
  void setPanelWidth(qreal width) { set(panelWidth_, width); }
  bool eventsView() const { return eventsView_; }
  void setEventsView(bool eventsView) { set(eventsView_, eventsView); }
  QString viewKey() const { return viewKey_; }
  void setViewKey(const QString& key);

  bool isGuideAvailable() const;
  bool guideMode() const;
  int spanHours() const { return spanHoursOf(hours_, windowWidth_); }
  int shiftHours() const { return shiftHoursOf(spanHours()); }
  bool controlsInline() const { return panelWidth_ >= 760; }
  bool derivedOnly() const;
  bool refreshing() const;
  QString message() const;
  QDateTime rangeStart() const;
  QDateTime rangeEnd() const;
  QDateTime anchored() const;

  /// The phase and flags without an application object (tests).
  void setGuideState(GuidePhase phase, bool derived, Instant now);

  /// The mode switch: true for the guide.
  Q_INVOKABLE void chooseMode(bool guide);
  /// The hours menu: 4, 8, 12 or 24 (other values are ignored).
  Q_INVOKABLE void chooseHours(int hours);

 Q_SIGNALS:
  void changed();

 private:
  template <class T>
  void set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Q_EMIT changed();
  }
  void readApp();
  void noteShown();
  GuideRange range() const { return guideRangeAt(now_, spanHours()); }

  QPointer<AppControllerObject> app_;
  bool lite_ = false;
  bool television_ = false;
  qreal windowWidth_ = 0;
  qreal windowHeight_ = 0;
  qreal panelWidth_ = 0;
  bool eventsView_ = false;
  QString viewKey_;
  std::optional<bool> mode_;
  std::optional<int> hours_;
  GuidePhase phase_ = GuidePhase::idle;
  bool derived_ = false;
  bool refreshing_ = false;
  Instant now_{};
  QString noted_;
};

}  // namespace tavero
