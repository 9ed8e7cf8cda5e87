#pragma once
// What the home's information pane and channel rows say about a live
// channel and its guide: the programme on now with its time line and
// picture, the next one, the muted line that stands in when the guide has
// nothing, and the status of an event whose schedule was taken from the
// channel's name. Pure functions of the guide, the time and the message
// table, so the rules are tested without a window.
//
// Clock times and days are local time (the process's TZ at the call).

#include <QString>

#include <optional>
#include <string>

#include "epg/epg_guide.h"
#include "l10n/app_localizations.h"
#include "models/channel.h"
#include "screens/home_values.h"
#include "shell/app_controller.h"
#include "util/instant.h"

namespace tavero {

/// The first of the two addresses that is not blank, trimmed; "" when
/// neither is.
[[nodiscard]] QString firstUrl(const QString& first, const QString& second);

/// The time line of a programme: guideTimeRangeInCategory with its start,
/// stop and category when it has a category, else guideTimeRange. The
/// category comes from outside and is isolated, so one written in another
/// direction does not reorder the times.
[[nodiscard]] std::string programmeTimeLine(const AppLocalizations& l10n, const Programme& programme);

/// The muted line under the programme heading when nothing is on now, by
/// the guide's phase: loading guideLoading; ready guideChannelNoSchedule
/// when the guide holds only programmes derived from channel names
/// (derivedOnly), else guideNoChannelInfo; otherwise guideListHasNoGuide.
[[nodiscard]] std::string liveGuideMessage(const AppLocalizations& l10n, EpgPhase phase, bool derivedOnly);

/// The pane's lines for a live channel at `now` (guide may be null).
[[nodiscard]] HomeGuideLines liveInfoLines(const AppLocalizations& l10n, const EpgGuide* guide, EpgPhase phase,
                                           bool derivedOnly, const Channel& channel, Instant now);

/// The status line of a channel whose guide entries were derived from
/// channel names. `live` colours it.
struct EventStatus {
  bool live = false;
  std::string text;

  bool operator==(const EventStatus&) const = default;
};

/// Nothing without a guide, a guide id or derived programmes. Otherwise, of
/// the channel's derived programmes in start order: the first running at
/// now (start <= now < stop) gives guideEventLiveUntil of its stop; else
/// the first starting after now gives guideEventStartsToday or
/// guideEventStartsTomorrow of its start by local calendar date, or
/// guideEventStartsOn of its day label and start for any later day; else
/// guideEventEnded of the last one's stop.
[[nodiscard]] std::optional<EventStatus> eventStatus(const AppLocalizations& l10n, const EpgGuide* guide,
                                                     const Channel& channel, Instant now);

}  // namespace tavero
