/*
 * Presents one view of the home as list rows, translating each row number into a position in the
 * view's channels or shows. setView and setQuery rebuild the row filter inside a model reset,
 * because rows_ holds positions that mean something only for the current view_. Lookups go from
 * rowCount through itemAt to the item, and data() works out each role's value on request. The
 * guide, the playing URL and the marks never change which rows exist, so their setters only
 * announce the roles they affect.
 */
#include "widgets/home_list_model.h"

#include "widgets/channel_info_lines.h"

#include <algorithm>

#include <QUrl>

#include "app/download_controller.h"
#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "models/content_keys.h"
#include "util/log.h"
#include "util/text.h"

namespace tavero {

namespace {

QString kindName(ContentKind kind) { return toQString(contentKindName(kind)); }

}  // namespace

// The text is trimmed before parsing, and a host is required, so a relative path or a bare file
// name gives "". The result is fully encoded: a space in the path comes back as %20.
QString webImageUrl(std::optional<std::string_view> url) {
  if (!url) return {};
  const QUrl parsed(toQString(trimText(*url)));
  if (!parsed.isValid() || parsed.host().isEmpty()) return {};
  const QString scheme = parsed.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  return parsed.toString(QUrl::FullyEncoded);
}

HomeListModel::HomeListModel(QObject* parent) : QAbstractListModel(parent) {}

void HomeListModel::setView(std::shared_ptr<const ChannelIndex> index, std::shared_ptr<const NameSearchCache> search,
                            HomeView view, bool keepQuery) {
  // The members are replaced together inside the reset: view_ points into what index_ keeps alive,
  // and rows_ numbers the items of view_. applyQuery has to run after all of them are in place.
  beginResetModel();
  index_ = std::move(index);
  search_ = std::move(search);
  view_ = std::move(view);
  // Worked out before query_ is cleared, since afterwards it would always be false. The signal is
  // sent only if there was text to clear.
  const bool queryChangedNow = !keepQuery && !query_.isEmpty();
  if (!keepQuery) query_.clear();
  applyQuery();
  endResetModel();
  if (queryChangedNow) Q_EMIT queryChanged();
  Q_EMIT countChanged();
}

// The emptied query makes applyQuery return early, so the null cache is never asked.
void HomeListModel::clear() { setView(nullptr, nullptr, HomeView{}, false); }

void HomeListModel::setQuery(const QString& query) {
  // Writing the same text back, as a bound text field may do, must not reset the list and lose its
  // scroll position.
  if (query == query_) return;
  beginResetModel();
  query_ = query;
  applyQuery();
  endResetModel();
  // A count only: the query itself is the user's own text.
  debugLog("home: list search: " + std::to_string(rowCount()) + " of " + std::to_string(unfilteredCount()));
  Q_EMIT queryChanged();
  Q_EMIT countChanged();
}

// Must run inside a model reset, as it changes the row count. A blank query leaves rows_ null,
// meaning the whole view; a query without matches leaves an empty vector, meaning no rows.
void HomeListModel::applyQuery() {
  rows_.reset();
  // Only the matching uses the trimmed text. query_ keeps the spaces as typed, so the search field
  // is not altered under the user's hands.
  const std::string text = query_.trimmed().toStdString();
  if (text.empty()) return;
  // The index's own lists are searched through the shared cache (folded
  // once per list); the small lists a view owns (favourites, history) are
  // folded on the spot, since their addresses change with every rebuild.
  const bool owned = view_.ownsItsItems();
  if (view_.holdsShows()) {
    // The cache is given the text as typed, while the branch without it folds the query itself
    // before filtering.
    if (search_ && !owned && !view_.shows.empty()) {
      rows_ = search_->find(view_.shows, text);
    } else {
      rows_ = std::make_shared<const std::vector<std::uint32_t>>(
          FoldedNames::ofSeries(view_.shows).filter(foldCaseText(text)));
    }
  } else {
    if (search_ && !owned && !view_.channels.empty()) {
      rows_ = search_->find(view_.channels, text);
    } else {
      rows_ = std::make_shared<const std::vector<std::uint32_t>>(
          FoldedNames::ofChannels(view_.channels).filter(foldCaseText(text)));
    }
  }
}

int HomeListModel::unfilteredCount() const {
  return static_cast<int>(view_.holdsShows() ? view_.shows.size() : view_.channels.size());
}

int HomeListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is itself a row, and the rows of a flat list have no children.
  if (parent.isValid()) return 0;
  if (rows_) return static_cast<int>(rows_->size());
  return unfilteredCount();
}

// With rows_ holding 4 and 9, row 1 is item 9; without a search, row 1 is item 1. The row is not
// checked here, so callers compare it with rowCount first.
std::size_t HomeListModel::itemAt(int row) const { return rows_ ? (*rows_)[static_cast<std::size_t>(row)] : row; }

const Channel* HomeListModel::channelAt(int row) const {
  if (row < 0 || row >= rowCount() || view_.holdsShows()) return nullptr;
  return view_.channels[itemAt(row)];
}

const Series* HomeListModel::seriesAt(int row) const {
  if (row < 0 || row >= rowCount() || !view_.holdsShows()) return nullptr;
  return view_.shows[itemAt(row)];
}

// watchedAt runs parallel to the view's channels, so it is read by item, not by row. With a search
// that left items 4 and 9, row 1 reads the time of item 9. A view that carries no times fails the
// size check and gives nothing.
std::optional<Instant> HomeListModel::watchedAtRow(int row) const {
  if (row < 0 || row >= rowCount() || view_.holdsShows()) return std::nullopt;
  const std::size_t item = itemAt(row);
  if (item >= view_.watchedAt.size()) return std::nullopt;
  return view_.watchedAt[item];
}

// Scans the rows now shown, so an entry hidden by the search gives -1, as does any URL in a view
// of shows. Of several entries with the same URL the first row wins.
int HomeListModel::rowOfUrl(const QString& url) const {
  const std::string wanted = url.toStdString();
  const int n = rowCount();
  for (int row = 0; row < n; ++row) {
    const Channel* c = channelAt(row);
    if (c != nullptr && c->url() == wanted) return row;
  }
  return -1;
}

QVariant HomeListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  // Series rows are answered completely in this block. In a view of channels seriesAt gives
  // nullptr and control passes to the channel roles below.
  if (const Series* s = seriesAt(index.row())) {
    switch (role) {
      case NameRole:
        return toQString(s->title());
      case GroupRole:
        return s->groups().empty() ? QString() : toQString(s->groups().front());
      case LogoRole:
        return webImageUrl(s->logo());
      case KindRole:
        return kindName(ContentKind::series);
      case EpisodeCountRole:
        return static_cast<int>(s->episodes().size());
      case SubtitleRole:
        return toQString(currentL10n().upNextSeriesEpisodes(static_cast<std::int64_t>(s->episodes().size())));
      case SubtitleLiveRole:
        return false;
      case ContentKeyRole:
        return toQString(showKey(s->title()));
      case FavoriteRole:
        return hooks_.isFavoriteShow ? hooks_.isFavoriteShow(*s) : false;
      case UrlRole:
        // A series has no URL of its own, so its first episode's stands in; the empty check
        // protects front().
        return s->episodes().empty() ? QString() : toQString(s->episodes().front().channel->url());
      case CurrentRole:
      case DetachedRole:
        return false;
      default:
        return {};
    }
  }
  const Channel* c = channelAt(index.row());
  if (c == nullptr) return {};
  switch (role) {
    case NameRole:
      return toQString(c->name());
    case GroupRole:
      return c->group() ? toQString(*c->group()) : QString();
    case LogoRole:
      return webImageUrl(c->logo());
    case UrlRole:
      return toQString(c->url());
    case KindRole:
      return kindName(c->kind());
    case CurrentRole:
      // An empty currentUrl_ means nothing is playing. Without this check an entry with an empty
      // URL would be marked as current.
      return !currentUrl_.empty() && c->url() == currentUrl_;
    case DetachedRole:
      return hooks_.isDetached ? hooks_.isDetached(*c) : false;
    case FavoriteRole:
      return hooks_.isFavorite ? hooks_.isFavorite(*c) : false;
    case EpisodeCountRole:
      return 0;
    case ContentKeyRole:
      return toQString(contentKey(*c));
    case HeadersRole:
      return headerMapOf(*c);
    case SubtitleRole:
      return channelSubtitle(*c, nullptr);
    // Runs the same function as SubtitleRole and keeps only the flag, so text and highlight follow
    // the same choice.
    case SubtitleLiveRole: {
      bool live = false;
      (void)channelSubtitle(*c, &live);
      return live;
    }
    default:
      break;
  }
  // Guide lines: live channels only, looked up for the rows on screen.
  if (role != NowTitleRole && role != NowTimeRole && role != NextTitleRole && role != NowProgressRole) return {};
  // A progress of -1 means there is none to show, which keeps it apart from 0.0, a programme that
  // has just begun. The text roles give "" instead.
  if (!guide_ || c->kind() != ContentKind::live) return role == NowProgressRole ? QVariant(-1.0) : QVariant(QString());
  const auto id = guide_->resolveChannelId(*c);
  if (!id) return role == NowProgressRole ? QVariant(-1.0) : QVariant(QString());
  if (role == NextTitleRole) {
    const Programme* next = guide_->nextAfter(*id, now_);
    if (next == nullptr) return QString();
    const QString clock = hooks_.formatClock ? hooks_.formatClock(next->start) : QString();
    // Without a formatClock hook, or when it returns "", the title stands alone with no leading
    // gap.
    return clock.isEmpty() ? toQString(next->title) : clock + QStringLiteral("  ") + toQString(next->title);
  }
  const Programme* current = guide_->currentAt(*id, now_);
  if (current == nullptr) return role == NowProgressRole ? QVariant(-1.0) : QVariant(QString());
  if (role == NowTitleRole) return toQString(current->title);
  if (role == NowTimeRole) return toQString(programmeTimeLine(currentL10n(), *current));
  const auto length = (current->stop - current->start).count();
  // A programme that ends at or before its start would divide by zero or give a negative share.
  // Otherwise one from 20:00 to 21:00 gives 0.25 at 20:15, and the clamp holds times outside the
  // programme at 0 or 1.
  if (length <= 0) return -1.0;
  return std::clamp(static_cast<double>((now_ - current->start).count()) / static_cast<double>(length), 0.0, 1.0);
}

// The first source that has a line wins. live may be null when only the text is wanted; it is set
// to false up front so that each return leaves it defined.
QString HomeListModel::channelSubtitle(const Channel& c, bool* live) const {
  if (live != nullptr) *live = false;
  const AppLocalizations l10n = currentL10n();
  if (hooks_.isDetached && hooks_.isDetached(c)) return toQString(l10n.libraryInOtherWindow());
  if (c.kind() == ContentKind::live) {
    if (const auto status = eventStatus(l10n, guide_.get(), c, now_)) {
      if (live != nullptr) *live = status->live;
      return toQString(status->text);
    }
  }
  // A channel with a number returns here, so the programme on now is shown only for live channels
  // without one.
  if (const auto number = c.number()) return toQString(l10n.homeChannelNumber(*number));
  if (guide_ && c.kind() == ContentKind::live) {
    if (const auto id = guide_->resolveChannelId(c)) {
      if (const Programme* p = guide_->currentAt(*id, now_)) return toQString(p->title.view());
    }
  }
  return {};
}

// The time is stored with the guide so that all rows are worked out for the same instant. The
// subtitle roles are refreshed too, since event status and the programme on now depend on both.
void HomeListModel::setGuide(std::shared_ptr<const EpgGuide> guide, Instant now) {
  guide_ = std::move(guide);
  now_ = now;
  refreshRoles({NowTitleRole, NowTimeRole, NextTitleRole, NowProgressRole, SubtitleRole, SubtitleLiveRole});
}

void HomeListModel::setCurrentUrl(const std::string& url) {
  if (url == currentUrl_) return;
  currentUrl_ = url;
  // Covers all rows, as neither the row that stops being current nor the new one is looked up.
  refreshRoles({CurrentRole});
}

// The subtitle belongs here because a detached channel's line is replaced by the other-window
// text.
void HomeListModel::refreshMarks() { refreshRoles({FavoriteRole, DetachedRole, SubtitleRole, SubtitleLiveRole}); }

void HomeListModel::refreshRoles(const QList<int>& roles) {
  const int n = rowCount();
  // In an empty list index(0) is invalid, and dataChanged needs a valid range.
  if (n > 0) Q_EMIT dataChanged(index(0), index(n - 1), roles);
}

QHash<int, QByteArray> HomeListModel::roleNames() const {
  // These names are what QML delegates bind to, so renaming one breaks its bindings without a C++
  // error.
  return {{NameRole, "name"},
          {GroupRole, "group"},
          {LogoRole, "logo"},
          {UrlRole, "url"},
          {KindRole, "kind"},
          {CurrentRole, "isCurrent"},
          {DetachedRole, "detached"},
          {FavoriteRole, "favorite"},
          {NowTitleRole, "nowTitle"},
          {NowTimeRole, "nowTime"},
          {NextTitleRole, "nextTitle"},
          {NowProgressRole, "nowProgress"},
          {EpisodeCountRole, "episodeCount"},
          {SubtitleRole, "subtitle"},
          {SubtitleLiveRole, "subtitleLive"},
          {ContentKeyRole, "contentKey"},
          {HeadersRole, "headers"}};
}

}  // namespace tavero
