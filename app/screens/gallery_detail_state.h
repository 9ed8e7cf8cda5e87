#pragma once
// One open detail page of the gallery: a film or a series, its details from
// the panel (MediaInfoController), the episode details of a series
// (SeriesDetailLoader, asked at most once per page and series id) and its
// cast photos (PersonPhotos). The page's QML binds to it; the home's gallery
// state makes one per page and drops it when the page closes, which drops
// every answer still on its way.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/media_info_controller_object.h"
#include "screens/gallery_content.h"
#include "screens/gallery_detail.h"
#include "sources/person_photos.h"
#include "sources/series_detail.h"
#include "util/cancel_token.h"

namespace tavero {

/// The episode rows of a detail page. Rows are read on demand, so a list
/// view makes only the rows it shows.
class GalleryEpisodesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the detail page's state")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  enum Role {
    NumberRole = Qt::UserRole + 1,  ///< the episode number, 0 when unknown
    FirstLineRole,
    SecondLineRole,
    ImageRole,
    RatingRole,  ///< 0 when none
    PlotRole,
    UrlRole,
    WatchedRole,       ///< "", "watched" or "in-progress"
    ProgressRole,      ///< the bar's fraction, -1 for no bar
    DownloadItemRole,  ///< what the download button takes: name, url, logo
  };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void setEpisodes(std::vector<Episode> episodes);
  void setDetail(std::shared_ptr<const SeriesDetail> detail);
  void setProgressOf(GalleryProgressOf progressOf) { progressOf_ = std::move(progressOf); }
  /// Progress changed: every row's marks are read again.
  void refreshMarks();
  [[nodiscard]] const Episode* episodeAt(int row) const;

 Q_SIGNALS:
  void countChanged();

 private:
  std::vector<Episode> episodes_;
  std::shared_ptr<const SeriesDetail> detail_;
  GalleryProgressOf progressOf_;
};

/// What a page needs from the home beside its item.
struct GalleryDetailHooks {
  QPointer<MediaInfoControllerObject> mediaInfo;
  std::shared_ptr<SeriesDetailLoader> seriesDetails;
  std::shared_ptr<PersonPhotos> photos;
  GalleryProgressOf progressOf;
  std::function<void(const Channel&)> play;
  std::function<bool()> isFavorite;
  std::function<void()> toggleFavorite;
  /// Keeps the item's channels and series alive while the page lives.
  std::shared_ptr<const void> keepAlive;
};

class GalleryDetailState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The gallery state makes one per detail page")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool series READ series CONSTANT)
  Q_PROPERTY(QString kindLabel READ kindLabel CONSTANT)
  Q_PROPERTY(QString image READ image NOTIFY changed)
  /// 0 when there is none.
  Q_PROPERTY(double rating READ rating NOTIFY changed)
  /// Year, runtime and country, " · " between.
  Q_PROPERTY(QString factLine READ factLine NOTIFY changed)
  /// Seasons and episodes of a series.
  Q_PROPERTY(QString countLine READ countLine CONSTANT)
  Q_PROPERTY(QString watchedText READ watchedText CONSTANT)
  Q_PROPERTY(QStringList genres READ genres NOTIFY changed)
  Q_PROPERTY(QString plot READ plot NOTIFY changed)
  Q_PROPERTY(QString director READ director NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool hasPrimary READ hasPrimary NOTIFY changed)
  Q_PROPERTY(bool resumable READ resumable NOTIFY changed)
  Q_PROPERTY(QString playLabel READ playLabel NOTIFY changed)
  Q_PROPERTY(double resumePositionMs READ resumePositionMs NOTIFY changed)
  Q_PROPERTY(double resumeDurationMs READ resumeDurationMs NOTIFY changed)
  Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)
  /// A film's download item (name, url, logo, group); empty for a series.
  Q_PROPERTY(QVariantMap downloadItem READ downloadItem CONSTANT)
  Q_PROPERTY(QString favoriteAddTooltip READ favoriteAddTooltip CONSTANT)
  Q_PROPERTY(QString favoriteRemoveTooltip READ favoriteRemoveTooltip CONSTANT)
  /// [{name, initials, photo}]: photo "" until one is found.
  Q_PROPERTY(QVariantList cast READ cast NOTIFY castChanged)
  /// [{season, label, selected}] when the series has two seasons or more.
  Q_PROPERTY(QVariantList seasonChips READ seasonChips NOTIFY seasonChanged)
  /// The heading over the episodes with at most one season.
  Q_PROPERTY(QString episodesHeading READ episodesHeading CONSTANT)
  Q_PROPERTY(tavero::GalleryEpisodesModel* episodes READ episodes CONSTANT)
  /// A series detail arrived for this page.
  Q_PROPERTY(bool seriesDetailLoaded READ seriesDetailLoaded NOTIFY changed)

 public:
  GalleryDetailState(GalleryItem item, GalleryDetailHooks hooks, QObject* parent = nullptr);
  /// Cancels what is still loading: its answers are dropped.
  ~GalleryDetailState() override;

  QString title() const;
  bool series() const { return item_.series != nullptr; }
  QVariantMap downloadItem() const;
  QString kindLabel() const;
  QString image() const;
  double rating() const;
  QString factLine() const;
  QString countLine() const;
  QString watchedText() const;
  QStringList genres() const;
  QString plot() const;
  QString director() const;
  bool loading() const { return details_.value(QStringLiteral("status")).toString() == QLatin1String("loading"); }
  bool hasPrimary() const { return primary() != nullptr; }
  bool resumable() const;
  QString playLabel() const;
  double resumePositionMs() const;
  double resumeDurationMs() const;
  bool favorite() const;
  QString favoriteAddTooltip() const;
  QString favoriteRemoveTooltip() const;
  QVariantList cast() const;
  QVariantList seasonChips() const;
  QString episodesHeading() const;
  GalleryEpisodesModel* episodes() const { return episodes_; }
  bool seriesDetailLoaded() const { return seriesDetail_ != nullptr; }

  /// The selected season, none without season numbers.
  std::optional<int> selectedSeason() const { return season_; }
  /// The channel the play button starts.
  const Channel* primary() const;
  /// The series id asked for, if any.
  const std::optional<std::string>& requestedSeries() const { return requested_; }
  /// The cast names shown, in order.
  const std::vector<std::string>& castNames() const { return castNames_; }

  /// After the page's first frame: asks for the details.
  Q_INVOKABLE void start();
  Q_INVOKABLE void play();
  Q_INVOKABLE void playEpisode(int row);
  Q_INVOKABLE void toggleFavorite();
  Q_INVOKABLE void chooseSeason(int season);
  /// The library changed: the saved progress (a played episode, a finished
  /// film) or the favourites.
  void progressChanged();

  /// The initials of a name: its first two words' first characters,
  /// upper-cased.
  static QString initials(const QString& name);

 Q_SIGNALS:
  void changed();
  void castChanged();
  void seasonChanged();
  void favoriteChanged();

 private:
  void readDetails();
  QString probeUrl() const;
  QString seriesTitle() const;
  /// A text of the details; empty when missing.
  QString text(const QString& key) const;
  void requestSeries();
  void setCast(std::vector<std::string> names);

  GalleryItem item_;
  GalleryDetailHooks hooks_;
  const Channel* probe_ = nullptr;
  std::optional<int> season_;
  /// MediaInfoController::lookup of the probe ({"status": …} and the
  /// details that are present).
  QVariantMap details_;
  std::optional<std::string> requested_;
  std::shared_ptr<const SeriesDetail> seriesDetail_;
  std::vector<std::string> castNames_;
  std::vector<QString> castPhotos_;
  GalleryEpisodesModel* episodes_;
  LifetimeCancel cancel_;
  bool started_ = false;
};

}  // namespace tavero
