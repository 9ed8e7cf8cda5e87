/*
 * Turns a channel, its guide and a moment in time into the texts and picture addresses a view
 * shows. Both liveInfoLines and eventStatus depend on resolving the channel to a guide id; without
 * one the first returns just the logo and message, the second nothing. Wording comes from the
 * message table and clock times go through one helper, so they read alike. Nothing is kept between
 * calls.
 */
#include "widgets/channel_info_lines.h"

#include <algorithm>

#include "app/user_messages.h"
#include "glue/qt_text.h"
#include "glue/text_direction.h"
#include "l10n/date_format.h"
#include "widgets/home_list_model.h"

namespace tavero {

namespace {

std::string clockOf(Instant t) { return formatClockText(t); }

}  // namespace

QString firstUrl(const QString& first, const QString& second) {
  const QString a = first.trimmed();
  if (!a.isEmpty()) return a;
  return second.trimmed();
}

std::string programmeTimeLine(const AppLocalizations& l10n, const Programme& programme) {
  const std::string start = clockOf(programme.start);
  const std::string stop = clockOf(programme.stop);
  if (programme.category && !programme.category->empty()) {
    const std::string category = isolateText(toQString(programme.category->view())).toStdString();
    return l10n.guideTimeRangeInCategory(start, stop, category);
  }
  return l10n.guideTimeRange(start, stop);
}

std::string liveGuideMessage(const AppLocalizations& l10n, EpgPhase phase, bool derivedOnly) {
  // There is no default case, so a phase added later ends at the no-guide text below.
  switch (phase) {
    case EpgPhase::loading:
      return std::string(l10n.guideLoading());
    case EpgPhase::ready:
      return std::string(derivedOnly ? l10n.guideChannelNoSchedule() : l10n.guideNoChannelInfo());
    case EpgPhase::idle:
    case EpgPhase::unavailable:
    case EpgPhase::error:
      break;
  }
  return std::string(l10n.guideListHasNoGuide());
}

HomeGuideLines liveInfoLines(const AppLocalizations& l10n, const EpgGuide* guide, EpgPhase phase, bool derivedOnly,
                             const Channel& channel, Instant now) {
  HomeGuideLines lines;
  QString logo = webImageUrl(channel.logo());
  // An id exists only when guide is not null, so the code after the early return uses guide
  // without testing it again.
  const auto id = guide != nullptr ? guide->resolveChannelId(channel) : std::nullopt;
  if (id && logo.isEmpty()) {
    if (const EpgChannel* record = guide->channels().find(*id)) logo = webImageUrl(record->iconUrl);
  }
  lines.logo = logo;
  // Filled in even when a programme is on; hasNow tells whether one was found.
  lines.message = toQString(liveGuideMessage(l10n, phase, derivedOnly));
  if (!id) return lines;
  if (const Programme* p = guide->currentAt(*id, now)) {
    lines.hasNow = true;
    lines.nowTitle = toQString(p->title.view());
    lines.nowTime = toQString(programmeTimeLine(l10n, *p));
    lines.nowDescription = p->description ? toQString(p->description->view()).trimmed() : QString();
    lines.nowNote = p->derived ? toQString(l10n.homeEstimatedScheduleNote()) : QString();
    // The programme's own picture covers the box; the logo in its place
    // fits inside it.
    const QString icon = p->iconUrl ? webImageUrl(p->iconUrl->view()) : QString();
    lines.nowImage = firstUrl(icon, logo);
    lines.nowImageCovers = !icon.isEmpty();
    const auto length = (p->stop - p->start).count();
    // A programme whose stop is not after its start keeps the default progress, which also avoids
    // a division by zero. From 20:00 to 21:00, a now of 20:15 gives 15 / 60 = 0.25.
    if (length > 0) {
      lines.progress =
          std::clamp(static_cast<double>((now - p->start).count()) / static_cast<double>(length), 0.0, 1.0);
    }
  }
  // Looked up apart from the current programme, so a gap in the schedule still shows what comes
  // next.
  if (const Programme* n = guide->nextAfter(*id, now)) {
    lines.hasNext = true;
    lines.nextTitle = toQString(n->title.view());
    lines.nextTime = toQString(clockOf(n->start));
    lines.nextHeading = toQString(l10n.homeNextHeading(clockOf(n->start)));
  }
  return lines;
}

std::optional<EventStatus> eventStatus(const AppLocalizations& l10n, const EpgGuide* guide, const Channel& channel,
                                       Instant now) {
  if (guide == nullptr) return std::nullopt;
  const auto id = guide->resolveChannelId(channel);
  if (!id) return std::nullopt;
  const Programme* last = nullptr;
  const Programme* upcoming = nullptr;
  for (const Programme& p : guide->programmesFor(*id)) {
    if (!p.derived) continue;
    // The stop is exclusive: an event from 20:00 to 22:00 is live at 20:00 and over at 22:00.
    if (p.start <= now && now < p.stop) return EventStatus{true, l10n.guideEventLiveUntil(clockOf(p.stop))};
    if (upcoming == nullptr && p.start > now) upcoming = &p;
    // This may point at a future entry, but it is read only when upcoming is null, and by then
    // every derived entry has stopped.
    last = &p;
  }
  if (upcoming != nullptr) {
    const CivilDate day = localDateTimeOf(upcoming->start).date;
    const CivilDate today = localDateTimeOf(now).date;
    const std::string clock = clockOf(upcoming->start);
    // Calendar dates, not 24-hour spans: tomorrow is the next local date.
    const std::int64_t days = calendarDaysBetween(today, day);
    if (days == 0) return EventStatus{false, l10n.guideEventStartsToday(clock)};
    // With now at 23:30 and a start at 00:15, days is 1 and the text says tomorrow, though only 45
    // minutes remain.
    if (days == 1) return EventStatus{false, l10n.guideEventStartsTomorrow(clock)};
    return EventStatus{false, l10n.guideEventStartsOn(formatDayLabel(l10n, upcoming->start), clock)};
  }
  if (last == nullptr) return std::nullopt;
  return EventStatus{false, l10n.guideEventEnded(clockOf(last->stop))};
}

}  // namespace tavero
