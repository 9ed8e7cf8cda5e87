/*
 * Decides whether a channel panel shows its list or its programme guide, and which stretch of time
 * the guide covers. The free functions hold the rules; the class keeps the inputs and applies the
 * rules afresh on each read, so no derived value can go stale. Inputs arrive through the property
 * setters and, from the application object, through readApp and setGuideState. A single changed
 * signal announces them all, so fields must be written before it is emitted.
 */
#include "widgets/channel_panel_state.h"

#include <time.h>

#include <algorithm>

#include "app/app_controller_object.h"
#include "glue/qt_time.h"
#include "util/log.h"

namespace tavero {

bool guideAvailable(bool lite, bool television, double windowWidth, double windowHeight) {
  // Lite mode is tested first, so it also rules out the guide on a television.
  if (lite) return false;
  if (television) return true;
  return std::min(windowWidth, windowHeight) >= 600;
}

bool guideModeOf(bool available, std::optional<bool> chosen, GuidePhase phase, bool eventsView, bool derivedOnly) {
  // Availability comes before the user's choice, which stays stored: a guide chosen in a large
  // window returns when a shrunken window grows again.
  if (!available) return false;
  if (chosen) return *chosen;
  if (phase == GuidePhase::ready) return eventsView || !derivedOnly;
  return false;
}

int spanHoursOf(std::optional<int> chosen, double windowWidth) {
  if (chosen) return *chosen;
  return windowWidth >= 600 ? 8 : 4;
}

int shiftHoursOf(int spanHours) { return spanHours / 2; }

Instant floorToLocalHalfHour(Instant t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  const time_t raw = static_cast<time_t>(seconds.time_since_epoch().count());
  struct tm fields {};
  if (localtime_r(&raw, &fields) == nullptr) return std::chrono::floor<std::chrono::minutes>(t);
  // At 14:47:20 local time this takes off 47 % 30 = 17 minutes and 20 seconds, giving 14:30:00.
  return seconds - std::chrono::minutes(fields.tm_min % 30) - std::chrono::seconds(fields.tm_sec);
}

GuideRange guideRangeAt(Instant now, int spanHours) {
  using namespace std::chrono;
  GuideRange range;
  // With now at 14:47 the range starts at 11:30 and, without a clock change, ends at 15:00 two
  // days later.
  range.start = floorToLocalHalfHour(now - hours(3));
  range.end = range.start + seconds(185'400);
  // The quarter is taken in minutes because whole hours would round a span of 1 down to nothing. A
  // span of 8 at 14:47 goes back 120 minutes to 12:47, then down to 12:30.
  range.anchored = floorToLocalHalfHour(now - minutes(std::max(1, spanHours) * 60) / 4);
  return range;
}

ChannelPanelState::ChannelPanelState(QObject* parent) : QObject(parent) {
  connect(this, &ChannelPanelState::changed, this, &ChannelPanelState::noteShown);
}

void ChannelPanelState::noteShown() {
  // The log says which of list, guide grid and guide message shows, once
  // per change (GUI tests wait for these lines).
  const QString shown = !guideMode() ? QStringLiteral("list")
                        : message().isEmpty() ? QStringLiteral("guide")
                                              : QStringLiteral("guide message ") + message();
  // noted_ starts empty and shown never is, so the first change is always logged.
  if (shown == noted_) return;
  noted_ = shown;
  debugLog("home: channel panel shows the " + shown.toStdString());
}

void ChannelPanelState::setApp(AppControllerObject* app) {
  if (app == app_) return;
  // Without this the former object's signals would go on calling readApp.
  if (app_) disconnect(app_, nullptr, this, nullptr);
  app_ = app;
  if (app_) {
    connect(app_, &AppControllerObject::guideChanged, this, &ChannelPanelState::readApp);
    connect(app_, &AppControllerObject::nowChanged, this, &ChannelPanelState::readApp);
  }
  readApp();
}

void ChannelPanelState::readApp() {
  AppControllerObject* app = app_.data();
  if (app == nullptr) return;
  GuidePhase phase = GuidePhase::idle;
  switch (app->epgPhase()) {
    case AppControllerObject::EpgState::EpgIdle:
      phase = GuidePhase::idle;
      break;
    case AppControllerObject::EpgState::EpgLoading:
      phase = GuidePhase::loading;
      break;
    case AppControllerObject::EpgState::EpgReady:
      phase = GuidePhase::ready;
      break;
    case AppControllerObject::EpgState::EpgUnavailable:
      phase = GuidePhase::unavailable;
      break;
    case AppControllerObject::EpgState::EpgError:
      phase = GuidePhase::error;
      break;
  }
  const AppController& core = app->core();
  // Set before setGuideState, whose signal makes bindings read refreshing again; set afterwards,
  // they would see the old value.
  refreshing_ = core.epgRefreshing();
  setGuideState(phase, core.epgDerived(), instantOf(app->now()));
}

void ChannelPanelState::setGuideState(GuidePhase phase, bool derived, Instant now) {
  phase_ = phase;
  derived_ = derived;
  now_ = now;
  // Emitted even when nothing differs; noteShown filters out the repeats for the log.
  Q_EMIT changed();
}

void ChannelPanelState::setViewKey(const QString& key) {
  if (key == viewKey_) return;
  viewKey_ = key;
  // Both choices are dropped before the signal, so no reader sees the new key with the old view's
  // mode or hours.
  mode_.reset();
  hours_.reset();
  Q_EMIT changed();
}

bool ChannelPanelState::isGuideAvailable() const {
  return guideAvailable(lite_, television_, windowWidth_, windowHeight_);
}

bool ChannelPanelState::guideMode() const {
  return guideModeOf(isGuideAvailable(), mode_, phase_, eventsView_, derived_);
}

// The derived flag counts only once the guide is ready. guideMode can pass it on raw because
// guideModeOf checks the phase itself.
bool ChannelPanelState::derivedOnly() const { return phase_ == GuidePhase::ready && derived_; }

bool ChannelPanelState::refreshing() const { return refreshing_; }

QString ChannelPanelState::message() const {
  switch (phase_) {
    case GuidePhase::idle:
    case GuidePhase::loading:
      return QStringLiteral("loading");
    case GuidePhase::ready:
      return {};
    case GuidePhase::unavailable:
      return QStringLiteral("unavailable");
    case GuidePhase::error:
      return QStringLiteral("error");
  }
  return {};
}

QDateTime ChannelPanelState::rangeStart() const { return dateTimeOf(range().start); }
QDateTime ChannelPanelState::rangeEnd() const { return dateTimeOf(range().end); }
QDateTime ChannelPanelState::anchored() const { return dateTimeOf(range().anchored); }

void ChannelPanelState::chooseMode(bool guide) {
  // An unset mode_ equals neither value, so picking the mode already shown by default still stores
  // it. Choosing the list while the guide loads thus keeps the list when the guide becomes ready.
  if (mode_ == guide) return;
  mode_ = guide;
  Q_EMIT changed();
}

void ChannelPanelState::chooseHours(int hours) {
  if (hours != 4 && hours != 8 && hours != 12 && hours != 24) return;
  // As with the mode, picking the default span fixes it: 8 chosen in a wide window stays 8 when
  // the window narrows.
  if (hours_ == hours) return;
  hours_ = hours;
  Q_EMIT changed();
}

}  // namespace tavero
