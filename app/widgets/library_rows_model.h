#pragma once
// The rows of the library panels: the home's list (HomeListModel) seen
// through the personal library. Every row of the list passes through
// unchanged (no copy of the view) and gains what the history, film, series
// and episode rows show: a title and subtitle, the progress strip, the
// watched badge and the key the row is known by. The texts are made in
// data(), for the rows on screen only, in the current language.

#include <QtQml/qqmlregistration.h>
#include <QIdentityProxyModel>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/watch_progress.h"
#include "models/episode.h"
#include "widgets/home_list_model.h"

namespace tavero {

class LibraryRowsModel : public QIdentityProxyModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen state owns its rows")

 public:
  enum Role {
    TitleRole = HomeListModel::EpisodeCountRole + 100,
    SubtitleRole,
    ProgressRole,   // 0..1 for the strip, -1 without one
    BadgeRole,      // "", "watched" or "in-progress"
    BadgeTextRole,  // the played time of an item in progress
    BadgeTooltipRole,
    EpisodeNumberRole,  // -1 without one
    ItemKeyRole,        // contentKey, or showKey of a series' title
  };
  Q_ENUM(Role)

  /// What the rows read from the library and the clock; each may be empty.
  struct Hooks {
    std::function<std::optional<WatchProgress>(const Channel&)> progressOf;
    std::function<int(const Series&)> watchedCount;
    /// A history time as the row says it ("Today, 18:05").
    std::function<std::string(Instant)> when;
  };

  explicit LibraryRowsModel(HomeListModel* list, QObject* parent = nullptr);

  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  /// The episodes of the open series (their numbers title the rows); empty
  /// while no series is open.
  void setEpisodes(const std::vector<Episode>& episodes);
  /// Progress, watched counts or the clock changed: the library roles of
  /// every row are read again.
  void refresh();

  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  HomeListModel* list_;
  Hooks hooks_;
  std::unordered_map<const Channel*, std::optional<int>> episodes_;
};

}  // namespace tavero
