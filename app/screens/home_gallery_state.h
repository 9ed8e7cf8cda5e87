#pragma once
// The gallery layout's side of the home state: which page shows (a view,
// the history, the guide, a card's detail), the rail and bottom-bar
// entries, the header, and the rows of the shelves page and the history
// page as list models. The tab and the selected view are the browse
// state's; this side opens pages over them.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include "app/media_info_controller_object.h"
#include "screens/gallery_content.h"
#include "widgets/category_grid_model.h"
#include "screens/gallery_detail_state.h"
#include "widgets/gallery_models.h"

namespace tavero {

class HomeScreenState;

class HomeGalleryState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen state makes its gallery state")
  Q_PROPERTY(tavero::GalleryRowsModel* rows READ rows CONSTANT)
  Q_PROPERTY(tavero::GalleryItemsModel* featured READ featured CONSTANT)
  /// The hero carousel's pages: the first six cards of the featured row
  /// (a page's index is its card's index in the featured row).
  Q_PROPERTY(tavero::GalleryItemsModel* heroPages READ heroPages CONSTANT)
  Q_PROPERTY(QString featuredTitle READ featuredTitle NOTIFY contentChanged)
  /// The view the featured row shows, -1 without a featured row.
  Q_PROPERTY(int featuredView READ featuredView NOTIFY contentChanged)
  Q_PROPERTY(tavero::GalleryRowsModel* historyRows READ historyRows CONSTANT)
  /// The open view's category grid (empty while no view is open).
  Q_PROPERTY(tavero::CategoryGridModel* grid READ grid CONSTANT)
  /// The shelves page's text when it has nothing, by tab.
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY contentChanged)

  // The page flags as set, and in effect (a page needing the playlist shows
  // only once it is loaded; the guide only on the live tab).
  Q_PROPERTY(bool viewOpen READ viewOpen NOTIFY pagesChanged)
  Q_PROPERTY(bool historyOpen READ historyOpen NOTIFY pagesChanged)
  Q_PROPERTY(bool guideOpen READ guideOpen NOTIFY pagesChanged)
  Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY pagesChanged)
  Q_PROPERTY(bool viewPage READ viewPage NOTIFY pagesChanged)
  /// The open category's page shows the lock instead of its grid: the
  /// parental lock closed again while the page was open.
  Q_PROPERTY(bool viewLocked READ viewLocked NOTIFY pagesChanged)
  Q_PROPERTY(bool historyPage READ historyPage NOTIFY pagesChanged)
  Q_PROPERTY(bool guidePage READ guidePage NOTIFY pagesChanged)
  Q_PROPERTY(QString detailTitle READ detailTitle NOTIFY pagesChanged)
  Q_PROPERTY(bool detailSeries READ detailSeries NOTIFY pagesChanged)
  /// "detail-" and the series title, or the channel's URL.
  Q_PROPERTY(QString detailKey READ detailKey NOTIFY pagesChanged)
  /// The open detail page's state; null while none is open. A new page
  /// (another card) gets a new object.
  Q_PROPERTY(tavero::GalleryDetailState* detailPage READ detailPage NOTIFY detailPageChanged)
  /// Film and series details for the detail pages.
  Q_PROPERTY(tavero::MediaInfoControllerObject* mediaInfo READ mediaInfo WRITE setMediaInfo NOTIFY mediaInfoChanged)
  /// "guide-" and the source id: the guide page's channel panel.
  Q_PROPERTY(QString guideKey READ guideKey NOTIFY pagesChanged)

  /// The window, set by the layout: the rail from 720 px, the guide entry
  /// from a shorter side of 600 (or on TV).
  Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
  Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged)
  Q_PROPERTY(bool television READ television WRITE setTelevision NOTIFY layoutChanged)
  Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)
  /// [{key, label, icon, selected}] in rail order.
  Q_PROPERTY(QVariantList railEntries READ railEntries NOTIFY navigationChanged)
  /// [label] of the bottom bar's five destinations.
  Q_PROPERTY(QStringList barLabels READ barLabels NOTIFY navigationChanged)
  Q_PROPERTY(int barIndex READ barIndex NOTIFY navigationChanged)
  Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY navigationChanged)
  Q_PROPERTY(bool headerBackShown READ headerBackShown NOTIFY navigationChanged)
  /// Narrow and loaded: the header offers search.
  Q_PROPERTY(bool headerSearchShown READ headerSearchShown NOTIFY navigationChanged)
  /// The gallery layout is the one shown: channel up and down then walk the
  /// row or grid a card was opened from.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY layoutChanged)

 public:
  explicit HomeGalleryState(HomeScreenState& home);

  GalleryRowsModel* rows() const { return rows_; }
  GalleryItemsModel* featured() const { return featured_; }
  GalleryItemsModel* heroPages() const { return heroPages_; }
  QString featuredTitle() const { return featuredTitle_; }
  int featuredView() const { return featuredView_; }
  GalleryRowsModel* historyRows() const { return historyRows_; }
  CategoryGridModel* grid() const { return grid_; }
  QString emptyText() const;

  bool viewOpen() const { return pages_.viewOpen; }
  bool historyOpen() const { return pages_.historyOpen; }
  bool guideOpen() const { return pages_.guideOpen; }
  bool detailOpen() const { return pages_.detail; }
  bool viewPage() const { return effective().view; }
  bool viewLocked() const;
  bool historyPage() const { return effective().history; }
  bool guidePage() const { return effective().guide; }
  QString detailTitle() const;
  bool detailSeries() const { return pages_.detailSeries; }
  QString detailKey() const;
  QString guideKey() const;
  GalleryDetailState* detailPage() const { return detailPage_; }
  MediaInfoControllerObject* mediaInfo() const { return mediaInfo_; }
  void setMediaInfo(MediaInfoControllerObject* mediaInfo);
  /// The finder of cast photos the detail pages use (tests point it at a
  /// loopback stand-in of the encyclopedia).
  void usePersonPhotos(std::shared_ptr<PersonPhotos> photos) { photos_ = std::move(photos); }
  /// The card whose detail page is open.
  const std::optional<GalleryItem>& detail() const { return detail_; }

  double windowWidth() const { return windowWidth_; }
  void setWindowWidth(double width);
  double windowHeight() const { return windowHeight_; }
  void setWindowHeight(double height);
  bool television() const { return television_; }
  void setTelevision(bool television);
  bool wide() const { return galleryWide(windowWidth_); }
  bool active() const { return active_; }
  void setActive(bool active);
  QVariantList railEntries() const;
  QStringList barLabels() const;
  int barIndex() const { return galleryBarIndex(pages_, place()); }
  QString headerTitle() const;
  bool headerBackShown() const { return galleryBack(pages_, place()) != GalleryBack::leave; }
  bool headerSearchShown() const { return !wide() && place().loaded; }

  /// Channels that channel up and down walk while the gallery is active;
  /// empty when the selected view's channels apply.
  /// An open view's list is made on the first call: opening a view of
  /// 160,000 films does not walk them on the GUI thread.
  const std::vector<const Channel*>& zapList() const;

  // Navigation.
  /// Another tab: every page closes, the first view is selected.
  Q_INVOKABLE void gotoTab(int tab);
  /// Selects the view (a locked one after the PIN) and opens it as a page.
  Q_INVOKABLE void openFullView(int viewIndex);
  /// openFullView of the first view of a kind ("all", "favorites", …).
  Q_INVOKABLE void openFullKind(const QString& kind);
  Q_INVOKABLE void openHistory();
  /// The live tab's guide page.
  Q_INVOKABLE void openGuide();
  /// A card was activated; `row` holds it and its siblings. A film or
  /// series opens its detail; a live channel or an episode plays, channel
  /// up and down then walking the live cards of the row.
  Q_INVOKABLE void openItem(tavero::GalleryItemsModel* row, int index);
  Q_INVOKABLE void toggleFavoriteItem(tavero::GalleryItemsModel* row, int index);
  Q_INVOKABLE bool isFavoriteItem(tavero::GalleryItemsModel* row, int index) const;
  /// The header's back arrow.
  Q_INVOKABLE void headerBack();
  /// System back: closes one layer; false when nothing is open (back may
  /// leave the home).
  Q_INVOKABLE bool back();
  /// A bottom-bar destination was chosen (0 to 4).
  Q_INVOKABLE void chooseBar(int index);
  /// The rail entry with this key was chosen.
  Q_INVOKABLE void chooseRail(const QString& key);

  // What the home screen state hands on.
  /// The views, the library, the lock or the clock changed: the rows follow
  /// in place.
  void refresh();
  /// The PIN dialog was answered (a pending page opens only if accepted).
  void pinAnswered(bool accepted);
  /// Another source is selected: the pages and the zap list of the one
  /// left go.
  void sourceChanged();

  bool isFavorite(const GalleryItem& item) const;
  void toggleFavorite(const GalleryItem& item);

 Q_SIGNALS:
  void contentChanged();
  void pagesChanged();
  void layoutChanged();
  void navigationChanged();
  void detailPageChanged();
  void mediaInfoChanged();

 private:
  GalleryPlace place() const;
  GalleryEffectivePages effective() const { return galleryEffective(pages_, place()); }
  GalleryItemInputs inputs() const;
  void setPages(GalleryPages pages);
  void closeAll();
  void openView(int viewIndex);
  void refreshHistory();
  /// The grid of the open view (selected in the browse state), or none.
  void refreshGrid();
  /// A grid card was activated; `zap` holds the live channels it shows.
  void openGridItem(const GalleryItem& item, std::vector<const Channel*> zap);
  /// Makes or drops the detail page's state to follow detail_.
  void syncDetailPage();

  HomeScreenState& home_;
  GalleryRowsModel* rows_;
  GalleryItemsModel* featured_;
  GalleryItemsModel* heroPages_;
  GalleryRowsModel* historyRows_;
  CategoryGridModel* grid_;
  QString featuredTitle_;
  int featuredView_ = -1;
  GalleryPages pages_;
  std::optional<GalleryItem> detail_;
  GalleryDetailState* detailPage_ = nullptr;
  QPointer<MediaInfoControllerObject> mediaInfo_;
  /// One series-detail loader and one photo finder for every page: a series
  /// asked once is not asked again while the home lives.
  std::shared_ptr<SeriesDetailLoader> seriesDetails_ = std::make_shared<SeriesDetailLoader>();
  std::shared_ptr<PersonPhotos> photos_ = std::make_shared<PersonPhotos>();
  /// Keeps the detail's channels alive while it is open.
  std::shared_ptr<const ChannelIndex> heldIndex_;
  mutable std::vector<const Channel*> zapList_;
  /// Keeps the zap list's channels (or those of zapView_) alive: a detail
  /// page opened after a reload holds the new list, not this one.
  std::shared_ptr<const ChannelIndex> zapIndex_;
  /// The open view whose live channels the zap list still has to take.
  mutable std::optional<HomeView> zapView_;
  std::optional<int> pendingView_;
  double windowWidth_ = 1280;
  double windowHeight_ = 720;
  bool television_ = false;
  bool active_ = false;
};

}  // namespace tavero
