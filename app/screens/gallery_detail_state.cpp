/*
 * Holds the state of one open detail page and presents it to the interface as properties and an
 * episode list model. Details come from the media info controller; readDetails stores them, may
 * trigger a background load of series details, and passes the cast to setCast, which fetches
 * photos in the background. Finished series loads go back through readDetails, so each arrival
 * refreshes the page the same way. The play button, its label and the resume times all follow
 * primary(), which depends on the selected season and the saved progress. Construction reads what
 * is there already, and start() asks for the rest.
 */
#include "screens/gallery_detail_state.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

#include "app/download_controller.h"
#include "glue/background.h"
#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "models/channel.h"
#include "sources/xtream_api.h"

namespace tavero {

namespace {

// 45 stays in minutes, 120 becomes 2 hours without a remainder, and 135 becomes 2 hours 15
// minutes.
QString runtimeText(std::int64_t minutes, const AppLocalizations& l10n) {
  if (minutes < 60) return toQString(l10n.homeRuntimeMinutes(minutes));
  const std::int64_t hours = minutes / 60;
  const std::int64_t rest = minutes % 60;
  return rest == 0 ? toQString(l10n.homeRuntimeHours(hours)) : toQString(l10n.homeRuntimeHoursMinutes(hours, rest));
}

// Divides as a double so parts of a millisecond survive: 1500 microseconds is 1.5.
double toMs(std::chrono::microseconds value) { return static_cast<double>(value.count()) / 1000.0; }

}  // namespace

// ---------------------------------------------------------------------------
namespace {

// What the download buttons take: the title's name, address, picture and
// HTTP headers (and, for a film, its group).
QVariantMap galleryDownloadItem(const Channel& channel, bool withGroup) {
  QVariantMap item{{QStringLiteral("name"), toQString(channel.name())},
                   {QStringLiteral("url"), toQString(channel.url())},
                   {QStringLiteral("logo"), toQString(channel.logo().value_or(std::string_view{}))},
                   {QStringLiteral("headers"), headerMapOf(channel)}};
  if (withGroup) item.insert(QStringLiteral("group"), toQString(channel.group().value_or(std::string_view{})));
  return item;
}

}  // namespace

// Episode rows

int GalleryEpisodesModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children, so a valid parent must report 0 rows.
  return parent.isValid() ? 0 : static_cast<int>(episodes_.size());
}

const Episode* GalleryEpisodesModel::episodeAt(int row) const {
  // Rows come from outside, through playEpisode and model indexes, and an invalid index has row
  // -1; both ends are checked before the cast to an unsigned type.
  if (row < 0 || row >= static_cast<int>(episodes_.size())) return nullptr;
  return &episodes_[static_cast<std::size_t>(row)];
}

QVariant GalleryEpisodesModel::data(const QModelIndex& index, int role) const {
  const Episode* episode = episodeAt(index.row());
  if (episode == nullptr || episode->channel == nullptr) return {};
  const Channel& channel = *episode->channel;
  const EpisodeInfo* info = detail_ ? galleryEpisodeInfo(*detail_, *episode) : nullptr;
  switch (role) {
    case NumberRole:
      return episode->episode.value_or(0);
    case FirstLineRole:
      // With an episode number the first line shows it and the channel name moves to the second,
      // unless the details have a title. Without a number the name stands here, and the second
      // line is then that title or empty, so the name is not shown twice.
      return episode->episode ? toQString(currentL10n().libraryEpisode(*episode->episode)) : toQString(channel.name());
    case SecondLineRole:
      if (info != nullptr && info->title) return toQString(*info->title);
      return episode->episode ? toQString(channel.name()) : QString();
    case ImageRole:
      return info != nullptr && info->image ? toQString(*info->image) : QString();
    case RatingRole:
      return info != nullptr && info->rating ? *info->rating : 0.0;
    case PlotRole:
      return info != nullptr && info->plot ? toQString(*info->plot) : QString();
    case UrlRole:
      return toQString(channel.url());
    case DownloadItemRole:
      return galleryDownloadItem(channel, false);
    case WatchedRole:
    case ProgressRole: {
      const std::optional<WatchProgress> progress = progressOf_ ? progressOf_(channel) : std::nullopt;
      // -1.0 means no bar, which keeps it apart from a real fraction of 0. The watched mark below
      // is looser: any saved, unfinished progress gives "in-progress", even when it is too short
      // to resume.
      if (role == ProgressRole) return galleryResumes(progress) ? progress->fraction() : -1.0;
      if (!progress) return QString();
      return progress->completed ? QStringLiteral("watched") : QStringLiteral("in-progress");
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> GalleryEpisodesModel::roleNames() const {
  return {{NumberRole, "number"},
          {FirstLineRole, "firstLine"},
          {SecondLineRole, "secondLine"},
          {ImageRole, "image"},
          {RatingRole, "rating"},
          {PlotRole, "plot"},
          {UrlRole, "url"},
          {WatchedRole, "watched"},
          {ProgressRole, "progress"},
          {DownloadItemRole, "downloadItem"}};
}

void GalleryEpisodesModel::setEpisodes(std::vector<Episode> episodes) {
  beginResetModel();
  episodes_ = std::move(episodes);
  endResetModel();
  Q_EMIT countChanged();
}

void GalleryEpisodesModel::setDetail(std::shared_ptr<const SeriesDetail> detail) {
  detail_ = std::move(detail);
  // An empty list has no first or last index to report, so the signal is left out. All roles are
  // refreshed because title, picture, rating and plot can each change with the details.
  if (!episodes_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

void GalleryEpisodesModel::refreshMarks() {
  // Only the two roles that depend on saved progress are named, so views need not read the texts
  // and pictures again.
  if (!episodes_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {WatchedRole, ProgressRole});
}

// ---------------------------------------------------------------------------
// The page

GalleryDetailState::GalleryDetailState(GalleryItem item, GalleryDetailHooks hooks, QObject* parent)
    : QObject(parent), item_(std::move(item)), hooks_(std::move(hooks)), episodes_(new GalleryEpisodesModel(this)) {
  // Must be set before readDetails below, which treats a null probe as an item without details.
  probe_ = galleryDetailProbe(item_.channel, item_.series);
  if (item_.series != nullptr) {
    season_ = galleryFirstSeason(*item_.series);
    // The progress source goes in before the episodes, because the reset makes views read the
    // rows, and setProgressOf is not followed by a refresh here.
    episodes_->setProgressOf(hooks_.progressOf);
    episodes_->setEpisodes(galleryShownEpisodes(*item_.series, season_));
  }
  if (hooks_.mediaInfo) {
    connect(hooks_.mediaInfo, &MediaInfoControllerObject::changed, this, &GalleryDetailState::readDetails);
  }
  readDetails();
}

GalleryDetailState::~GalleryDetailState() = default;

void GalleryDetailState::start() {
  // Makes repeated calls harmless: the details are asked for once per page.
  if (started_) return;
  started_ = true;
  if (probe_ != nullptr && hooks_.mediaInfo) {
    hooks_.mediaInfo->ensure(probeUrl(), seriesTitle());
    readDetails();
  }
}

void GalleryDetailState::readDetails() {
  if (probe_ != nullptr && hooks_.mediaInfo) {
    details_ = hooks_.mediaInfo->lookup(probeUrl(), seriesTitle());
  } else {
    // Gives the page a definite status when there is no channel to ask about or no controller,
    // instead of leaving an empty map.
    details_ = {{QStringLiteral("status"), QStringLiteral("unsupported")}};
  }
  // Comes after details_ is filled, since the series id is read from it. The cast below prefers
  // the details' own text and uses the series details only when that is empty.
  requestSeries();
  std::string cast;
  if (const QString fromDetails = text(QStringLiteral("cast")); !fromDetails.isEmpty()) {
    cast = fromDetails.toStdString();
  } else if (seriesDetail_ && seriesDetail_->cast) {
    cast = *seriesDetail_->cast;
  }
  setCast(galleryCastNames(cast));
  Q_EMIT changed();
}

void GalleryDetailState::requestSeries() {
  const std::string id = text(QStringLiteral("seriesId")).toStdString();
  // readDetails runs again after each load, so without the comparison with requested_ a finished
  // load would start the next one endlessly.
  if (item_.series == nullptr || probe_ == nullptr || id.empty() || requested_ == id) return;
  // Recorded before the checks below and kept after a failure, so the same id is tried only once;
  // a different id starts a new load.
  requested_ = id;
  const std::optional<XtreamApi> api = XtreamApi::fromStreamUrl(probe_->url());
  if (!api || !hooks_.seriesDetails) return;
  // The work captures copies of the loader, the account access and the id instead of this, so it
  // does not touch the page's members while running. Only the completion handler writes to the
  // page.
  runInBackground(
      this,
      [loader = hooks_.seriesDetails, api = *api, id = *requested_, cancel = cancel_.share()] {
        return loader->load(api, id, cancel.get());
      },
      [this](std::shared_ptr<const SeriesDetail> detail) {
        // A failed load leaves the rows with their numbers and names.
        if (!detail) return;
        seriesDetail_ = std::move(detail);
        episodes_->setDetail(seriesDetail_);
        // Run again because the series details may supply a cast that the first pass lacked.
        readDetails();
      },
      [](std::exception_ptr) {});
}

void GalleryDetailState::setCast(std::vector<std::string> names) {
  // readDetails calls this on every change. Without the early return each call would drop the
  // photos already loaded and request them all again.
  if (names == castNames_) return;
  castNames_ = std::move(names);
  // Photos run parallel to the names, one slot each and empty until loaded. The signal goes out
  // before any request, so names and initials can show at once.
  castPhotos_.assign(castNames_.size(), QString());
  Q_EMIT castChanged();
  if (!hooks_.photos) return;
  // One job per name, so photos may arrive in any order. Each completion carries both its index
  // and its name, which lets it detect that the list was replaced.
  for (std::size_t i = 0; i < castNames_.size(); ++i) {
    runInBackground(
        this,
        [photos = hooks_.photos, name = castNames_[i], cancel = cancel_.share()] {
          return photos->photoOf(name, cancel.get());
        },
        [this, i, name = castNames_[i]](std::optional<std::string> photo) {
          // The cast may have changed meanwhile; only its own name takes it.
          if (!photo || i >= castNames_.size() || castNames_[i] != name) return;
          castPhotos_[i] = toQString(*photo);
          Q_EMIT castChanged();
        },
        [](std::exception_ptr) {});
  }
}

// Takes the first character of at most two words: "anna maria bell" gives "AM", a single word
// gives one letter, and a blank name gives an empty text.
QString GalleryDetailState::initials(const QString& name) {
  const QStringList words = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  QString out;
  for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i) {
    const QString& word = words[i];
    // The first character, a surrogate pair kept whole.
    const qsizetype length = word.size() > 1 && word.at(0).isHighSurrogate() ? 2 : 1;
    out += word.left(length).toUpper();
  }
  return out;
}

QString GalleryDetailState::title() const { return toQString(item_.title); }

QVariantMap GalleryDetailState::downloadItem() const {
  if (series() || item_.channel == nullptr) return {};
  return galleryDownloadItem(*item_.channel, true);
}

QString GalleryDetailState::kindLabel() const {
  const AppLocalizations l10n = currentL10n();
  return toQString(series() ? l10n.homeKindSeries() : l10n.homeKindMovie());
}

QString GalleryDetailState::probeUrl() const { return probe_ ? toQString(probe_->url()) : QString(); }

QString GalleryDetailState::seriesTitle() const { return item_.series ? toQString(item_.series->title()) : QString(); }

QString GalleryDetailState::text(const QString& key) const {
  // Tests the stored type rather than converting, so a number or a list under the key reads as
  // empty instead of being turned into text.
  const QVariant value = details_.value(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString GalleryDetailState::image() const {
  if (const QString picture = text(QStringLiteral("image")); !picture.isEmpty()) return picture;
  return toQString(item_.image);
}

double GalleryDetailState::rating() const {
  bool ok = false;
  const double rating = details_.value(QStringLiteral("rating")).toDouble(&ok);
  // A missing, unreadable or zero rating in the details falls back to the card's, and 0.0 then
  // means there is none.
  if (ok && rating > 0) return rating;
  return item_.rating.value_or(0.0);
}

QString GalleryDetailState::factLine() const {
  const AppLocalizations l10n = currentL10n();
  QStringList parts;
  bool ok = false;
  // A missing value converts with ok false, so it adds no part. Each conversion overwrites ok, and
  // so each condition has to test it straight after its own call.
  if (const qlonglong year = details_.value(QStringLiteral("year")).toLongLong(&ok); ok) {
    parts.append(QString::number(year));
  }
  if (const qlonglong minutes = details_.value(QStringLiteral("runtimeMinutes")).toLongLong(&ok); ok && minutes > 0) {
    parts.append(runtimeText(minutes, l10n));
  }
  if (const QString country = text(QStringLiteral("country")); !country.isEmpty()) parts.append(country);
  return parts.join(QStringLiteral(" · "));
}

QString GalleryDetailState::countLine() const {
  if (item_.series == nullptr) return {};
  const AppLocalizations l10n = currentL10n();
  QStringList parts;
  const std::size_t seasons = item_.series->seasons().size();
  // Series without season numbers show only the episode count, not a count of 0 seasons.
  if (seasons > 0) parts.append(toQString(l10n.librarySeasonCount(static_cast<std::int64_t>(seasons))));
  parts.append(toQString(l10n.libraryEpisodeCount(static_cast<std::int64_t>(item_.series->episodes().size()))));
  return parts.join(QStringLiteral(" · "));
}

QString GalleryDetailState::watchedText() const {
  if (item_.watchedEpisodes <= 0) return {};
  return toQString(currentL10n().libraryWatchedCount(item_.watchedEpisodes));
}

QStringList GalleryDetailState::genres() const { return details_.value(QStringLiteral("genres")).toStringList(); }

QString GalleryDetailState::plot() const { return text(QStringLiteral("plot")); }

QString GalleryDetailState::director() const { return text(QStringLiteral("director")); }

// Worked out anew on each call, so label, resume times and play follow the current season and
// progress. The cost is a walk over the episodes with a progress lookup each.
const Channel* GalleryDetailState::primary() const {
  return galleryDetailPrimary(item_.channel, item_.series, season_, hooks_.progressOf);
}

bool GalleryDetailState::resumable() const {
  const Channel* channel = primary();
  return channel != nullptr && hooks_.progressOf && galleryResumes(hooks_.progressOf(*channel));
}

QString GalleryDetailState::playLabel() const {
  const AppLocalizations l10n = currentL10n();
  return toQString(resumable() ? l10n.upNextContinue() : l10n.playerPlay());
}

double GalleryDetailState::resumePositionMs() const {
  const Channel* channel = primary();
  if (channel == nullptr || !hooks_.progressOf) return 0;
  const auto progress = hooks_.progressOf(*channel);
  // Returns the saved position even when it does not count as resumable, for example for a
  // completed first episode. Callers have to consult resumable() before using it as a starting
  // point.
  return progress ? toMs(progress->position) : 0;
}

double GalleryDetailState::resumeDurationMs() const {
  const Channel* channel = primary();
  if (channel == nullptr || !hooks_.progressOf) return 0;
  const auto progress = hooks_.progressOf(*channel);
  return progress ? toMs(progress->duration) : 0;
}

bool GalleryDetailState::favorite() const { return hooks_.isFavorite && hooks_.isFavorite(); }

QString GalleryDetailState::favoriteAddTooltip() const {
  const AppLocalizations l10n = currentL10n();
  return toQString(series() ? l10n.favoritesAddSeries() : l10n.favoritesAdd());
}

QString GalleryDetailState::favoriteRemoveTooltip() const {
  const AppLocalizations l10n = currentL10n();
  return toQString(series() ? l10n.favoritesRemoveSeries() : l10n.favoritesRemove());
}

QVariantList GalleryDetailState::cast() const {
  QVariantList out;
  for (std::size_t i = 0; i < castNames_.size(); ++i) {
    const QString name = toQString(castNames_[i]);
    out.push_back(QVariantMap{{QStringLiteral("name"), name},
                              {QStringLiteral("initials"), initials(name)},
                              {QStringLiteral("photo"), castPhotos_[i]}});
  }
  return out;
}

QVariantList GalleryDetailState::seasonChips() const {
  QVariantList out;
  if (item_.series == nullptr) return out;
  const std::vector<int> seasons = item_.series->seasons();
  // One season leaves nothing to choose. episodesHeading uses the opposite test, so a series gets
  // either chips or a heading, never both.
  if (seasons.size() < 2) return out;
  const AppLocalizations l10n = currentL10n();
  for (int season : seasons) {
    out.push_back(QVariantMap{{QStringLiteral("season"), season},
                              {QStringLiteral("label"), toQString(l10n.librarySeason(season))},
                              {QStringLiteral("selected"), season_ == season}});
  }
  return out;
}

QString GalleryDetailState::episodesHeading() const {
  if (item_.series == nullptr || item_.series->seasons().size() >= 2) return {};
  return toQString(currentL10n().libraryEpisodeCount(static_cast<std::int64_t>(item_.series->episodes().size())));
}

void GalleryDetailState::play() {
  if (const Channel* channel = primary(); channel != nullptr && hooks_.play) hooks_.play(*channel);
}

void GalleryDetailState::playEpisode(int row) {
  const Episode* episode = episodes_->episodeAt(row);
  if (episode != nullptr && episode->channel != nullptr && hooks_.play) hooks_.play(*episode->channel);
}

void GalleryDetailState::toggleFavorite() {
  if (hooks_.toggleFavorite) hooks_.toggleFavorite();
  // Sent even without a hook, so a button that changed its look on the press reads the real state
  // again.
  Q_EMIT favoriteChanged();
}

void GalleryDetailState::chooseSeason(int season) {
  if (item_.series == nullptr || season_ == season) return;
  const std::vector<int> seasons = item_.series->seasons();
  // Refuses a season the series does not have, which would otherwise leave the page with a
  // selection no chip shows.
  if (std::find(seasons.begin(), seasons.end(), season) == seasons.end()) return;
  season_ = season;
  // The rows are replaced before the signals, so anything that reacts to them finds the season and
  // its episodes in agreement.
  episodes_->setEpisodes(galleryShownEpisodes(*item_.series, season_));
  Q_EMIT seasonChanged();
  // The season also decides which episode primary() picks, so the play label and resume times have
  // to be read again.
  Q_EMIT changed();
}

void GalleryDetailState::progressChanged() {
  // Progress feeds both the row marks and primary(), so the rows are refreshed as well as the
  // page's own properties.
  episodes_->refreshMarks();
  Q_EMIT changed();
  // The favourites may have changed with it (the player's star).
  Q_EMIT favoriteChanged();
}

}  // namespace tavero
