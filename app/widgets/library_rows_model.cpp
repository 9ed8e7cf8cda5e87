/*
 * Adds library roles to the home list without changing its rows. Since the proxy maps rows one to
 * one, data() uses its row number directly on list_ to find a series or a channel, then combines
 * that with the hooks and the episodes of the open series. Texts and badges come from the
 * library_panels functions and are computed anew on each read. Nothing is cached here, so after
 * progress, counts or the clock change, refresh() has to announce it before views read again.
 */
#include "widgets/library_rows_model.h"

#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "player/playback_time.h"
#include "widgets/library_panels.h"

namespace tavero {

namespace {}  // namespace

LibraryRowsModel::LibraryRowsModel(HomeListModel* list, QObject* parent) : QIdentityProxyModel(parent), list_(list) {
  setSourceModel(list);
}

void LibraryRowsModel::setEpisodes(const std::vector<Episode>& episodes) {
  episodes_.clear();
  // The key is the channel's address, so a row is recognised as an episode only if the list hands
  // out the very same Channel object. When a channel occurs twice, emplace keeps the first
  // episode's number.
  for (const Episode& e : episodes) episodes_.emplace(e.channel, e.episode);
}

void LibraryRowsModel::refresh() {
  const int n = rowCount();
  // An empty list has no last row: index(n - 1, 0) would be invalid and dataChanged needs a valid
  // range.
  if (n > 0) {
    Q_EMIT dataChanged(index(0, 0), index(n - 1, 0),
                       {TitleRole, SubtitleRole, ProgressRole, BadgeRole, BadgeTextRole, BadgeTooltipRole});
  }
}

QVariant LibraryRowsModel::data(const QModelIndex& index, int role) const {
  // TitleRole is the lowest role added here, so anything below it belongs to the source list and
  // goes through the proxy unchanged.
  if (role < TitleRole || !index.isValid()) return QIdentityProxyModel::data(index, role);
  const int row = index.row();
  const AppLocalizations l10n = currentL10n();

  if (const Series* series = list_->seriesAt(row)) {
    switch (role) {
      case TitleRole:
        return toQString(series->title());
      case SubtitleRole:
        // Without the hook the count is 0, which makes seriesSubtitle leave out the watched part.
        return toQString(seriesSubtitle(*series, hooks_.watchedCount ? hooks_.watchedCount(*series) : 0, l10n));
      case ItemKeyRole:
        return toQString(showKey(series->title()));
      case ProgressRole:
        return -1.0;
      case EpisodeNumberRole:
        return -1;
      default:
        return QString();
    }
  }

  const Channel* channel = list_->channelAt(row);
  if (channel == nullptr) return {};
  const bool detached = list_->data(list_->index(row), HomeListModel::DetachedRole).toBool();
  // No progress for live channels, nor for an item playing elsewhere.
  std::optional<WatchProgress> progress;
  // Leaving progress empty settles the later cases at once: the strip becomes -1, and the badge,
  // its text and its tooltip come out empty.
  if (!detached && channel->kind() != ContentKind::live && hooks_.progressOf) progress = hooks_.progressOf(*channel);
  const auto episode = episodes_.find(channel);
  // -1: not an episode of the open series, or one without a number.
  const int number = episode != episodes_.end() ? episode->second.value_or(-1) : -1;

  switch (role) {
    case TitleRole:
      return number >= 0 ? toQString(l10n.libraryEpisode(number)) : toQString(channel->name());
    case SubtitleRole: {
      // The order matters: another window beats the history time, which beats the episode name,
      // which beats the group.
      if (detached) return toQString(l10n.libraryInOtherWindow());
      if (const auto at = list_->watchedAtRow(row)) {
        const std::string when = hooks_.when ? hooks_.when(*at) : std::string();
        return toQString(historySubtitle(channel->kind(), when, historyProgressText(progress, l10n), l10n));
      }
      // A numbered episode has its number as title, so the channel name moves down here. Without a
      // number the name is already the title and is not shown twice.
      if (episode != episodes_.end()) return number >= 0 ? toQString(channel->name()) : QString();
      return channel->group() ? toQString(*channel->group()) : QString();
    }
    case ProgressRole: {
      const auto strip = progressStripOf(progress);
      return strip ? *strip : -1.0;
    }
    case BadgeRole:
      switch (watchedBadgeOf(progress)) {
        case WatchedBadgeKind::watched:
          return QStringLiteral("watched");
        case WatchedBadgeKind::inProgress:
          return QStringLiteral("in-progress");
        case WatchedBadgeKind::none:
          return QString();
      }
      return QString();
    case BadgeTextRole:
      // The inProgress badge is given only when progress holds a value, so reading
      // progress->position after this test is valid. The tooltip relies on the same rule.
      return watchedBadgeOf(progress) == WatchedBadgeKind::inProgress
                 ? toQString(formatPlaybackTime(progress->position))
                 : QString();
    case BadgeTooltipRole:
      switch (watchedBadgeOf(progress)) {
        case WatchedBadgeKind::watched:
          return toQString(l10n.libraryWatched());
        case WatchedBadgeKind::inProgress:
          return toQString(
              l10n.libraryProgressOf(formatPlaybackTime(progress->position), formatPlaybackTime(progress->duration)));
        case WatchedBadgeKind::none:
          return QString();
      }
      return QString();
    case EpisodeNumberRole:
      return number;
    case ItemKeyRole:
      return toQString(contentKey(*channel));
    default:
      return {};
  }
}

QHash<int, QByteArray> LibraryRowsModel::roleNames() const {
  // Starts from the inherited names, so delegates can go on using the home list's roles beside the
  // new ones.
  QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
  names.insert(TitleRole, "title");
  names.insert(SubtitleRole, "subtitle");
  names.insert(ProgressRole, "progress");
  names.insert(BadgeRole, "badge");
  names.insert(BadgeTextRole, "badgeText");
  names.insert(BadgeTooltipRole, "badgeTooltip");
  names.insert(EpisodeNumberRole, "episodeNumber");
  names.insert(ItemKeyRole, "itemKey");
  return names;
}

}  // namespace tavero
