#pragma once
// The list of the home's selected view: channels, films, episodes or series,
// read straight from the view's spans into the playlist's index (no copy per
// view, so a category of 300,000 entries costs nothing to show). The search
// narrows it through the index's NameSearchCache: the result is a vector of
// row numbers into the view, shared with the cache. Guide lines (on now, up
// next) are computed in data() for the rows on screen only.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "epg/epg_guide.h"
#include "models/name_search.h"
#include "screens/home_views.h"

namespace tavero {

/// An http or https URL, else "" (images from outside never come from files
/// or other schemes).
[[nodiscard]] QString webImageUrl(std::optional<std::string_view> url);

class HomeListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen state owns its list")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  /// Rows are series (the series tab) rather than playable entries.
  Q_PROPERTY(bool showsSeries READ showsSeries NOTIFY countChanged)
  /// The view carries items before the search (an empty result of a search
  /// shows "no matches", an empty view its own text).
  Q_PROPERTY(int unfilteredCount READ unfilteredCount NOTIFY countChanged)

 public:
  enum Role {
    NameRole = Qt::UserRole + 1,
    GroupRole,
    LogoRole,
    UrlRole,
    KindRole,
    CurrentRole,
    DetachedRole,
    FavoriteRole,
    NowTitleRole,
    NowTimeRole,
    NextTitleRole,
    NowProgressRole,
    EpisodeCountRole,
    /// The line under the name: libraryInOtherWindow in another window; a
    /// series' episode count; the event status of a channel whose schedule
    /// comes from channel names; homeChannelNumber; the programme on now;
    /// else "".
    SubtitleRole,
    /// The subtitle is an event that is live now (shown highlighted).
    SubtitleLiveRole,
    /// The key of the row's favourite ("fav-" + it names its star).
    ContentKeyRole,
    /// The entry's HTTP headers (name to value) for the download button.
    HeadersRole,
  };
  Q_ENUM(Role)

  /// Answers for the rows on screen; each may be empty.
  struct Hooks {
    std::function<bool(const Channel&)> isFavorite;
    std::function<bool(const Series&)> isFavoriteShow;
    std::function<bool(const Channel&)> isDetached;
    std::function<QString(Instant)> formatClock;
  };

  explicit HomeListModel(QObject* parent = nullptr);

  /// Shows a view of index (which the model keeps alive); the search is
  /// cleared when keepQuery is false.
  void setView(std::shared_ptr<const ChannelIndex> index, std::shared_ptr<const NameSearchCache> search, HomeView view,
               bool keepQuery);
  void clear();
  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }
  /// The guide and the time for the guide lines; rows refresh their guide
  /// roles only.
  void setGuide(std::shared_ptr<const EpgGuide> guide, Instant now);
  /// The URL of the item playing in the home; rows refresh their current
  /// role only.
  void setCurrentUrl(const std::string& url);
  /// Favourite stars and pop-out marks may have changed.
  void refreshMarks();

  [[nodiscard]] QString query() const { return query_; }
  void setQuery(const QString& query);
  [[nodiscard]] bool showsSeries() const { return view_.holdsShows(); }
  [[nodiscard]] int unfilteredCount() const;
  [[nodiscard]] const HomeView& view() const { return view_; }

  /// The entry of a row (nullptr for series rows and rows out of range).
  [[nodiscard]] const Channel* channelAt(int row) const;
  [[nodiscard]] const Series* seriesAt(int row) const;
  /// When a history view's row was watched (nothing in other views).
  [[nodiscard]] std::optional<Instant> watchedAtRow(int row) const;
  /// The row of the entry with this URL, or -1.
  Q_INVOKABLE int rowOfUrl(const QString& url) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void countChanged();
  void queryChanged();

 private:
  std::size_t itemAt(int row) const;
  void applyQuery();
  void refreshRoles(const QList<int>& roles);
  QString channelSubtitle(const Channel& c, bool* live) const;

  std::shared_ptr<const ChannelIndex> index_;
  std::shared_ptr<const NameSearchCache> search_;
  HomeView view_;
  QString query_;
  /// Rows of the search, or null: every item of the view.
  NameSearch::Result rows_;
  Hooks hooks_;
  std::shared_ptr<const EpgGuide> guide_;
  Instant now_{};
  std::string currentUrl_;
};

}  // namespace tavero
