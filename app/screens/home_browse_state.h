#pragma once
// What the home lets the user browse: the tab, the views of the tab (the
// sidebar), the list of the selected view, the open series and the
// continue-watching row. Selecting an item is the session's (HomeSession);
// this side only hands it the row the user acted on.
//
// The index of a new playlist is built off the GUI thread (with the lists the
// home reads first); until it is ready the home shows the loading state.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "library/continue_watching.h"
#include "models/channel_index.h"
#include "models/name_search.h"
#include "screens/home_views.h"
#include "widgets/continue_row_model.h"
#include "widgets/home_list_model.h"
#include "widgets/home_sidebar_model.h"
#include "widgets/library_rows_model.h"

namespace tavero {

class HomeScreenState;

class HomeBrowseState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen state makes its browse state")
  /// The sidebar column (wide windows) and the drawer's sidebar (narrow
  /// ones): the same views, each with its own filter, keyed "sidebar-" and
  /// "drawer-" with the tab's name.
  Q_PROPERTY(tavero::HomeSidebarModel* sidebar READ sidebar CONSTANT)
  Q_PROPERTY(tavero::HomeSidebarModel* drawerSidebar READ drawerSidebar CONSTANT)
  Q_PROPERTY(tavero::HomeListModel* list READ list CONSTANT)
  /// 0 live, 1 films, 2 series.
  Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY viewChanged)
  Q_PROPERTY(QString tabName READ tabName NOTIFY viewChanged)
  Q_PROPERTY(int viewIndex READ viewIndex NOTIFY viewChanged)
  Q_PROPERTY(QString viewId READ viewId NOTIFY viewChanged)
  Q_PROPERTY(QString viewKind READ viewKind NOTIFY viewChanged)
  Q_PROPERTY(QString viewLabel READ viewLabel NOTIFY viewChanged)
  Q_PROPERTY(bool viewLocked READ viewLocked NOTIFY viewChanged)
  /// "<source>-<tab>-<view>": the list starts afresh when it changes.
  Q_PROPERTY(QString listKey READ listKey NOTIFY viewChanged)
  /// The series whose episodes the list shows, or "".
  Q_PROPERTY(QString openShow READ openShow NOTIFY viewChanged)
  // The library panels: the list's rows with their library roles, the
  // continue-watching cards, and the open series' seasons.
  Q_PROPERTY(tavero::LibraryRowsModel* rows READ rows CONSTANT)
  Q_PROPERTY(tavero::ContinueRowModel* continueRow READ continueRow CONSTANT)
  /// The list area is at least 460 px high (set by the layout).
  Q_PROPERTY(bool listTall READ listTall WRITE setListTall NOTIFY continueChanged)
  /// The continue row has cards and no search is typed.
  Q_PROPERTY(bool continueShown READ continueShown NOTIFY continueChanged)
  /// The open series' seasons, ascending (empty without seasons).
  Q_PROPERTY(QVariantList seasons READ seasons NOTIFY viewChanged)
  /// The season the open series lists, -1 for none.
  Q_PROPERTY(int season READ season NOTIFY viewChanged)
  Q_PROPERTY(QString openShowLogo READ openShowLogo NOTIFY viewChanged)
  /// Changes with the series opened and with the library (which rebuilds
  /// the view).
  Q_PROPERTY(bool openShowFavorite READ openShowFavorite NOTIFY viewChanged)
  /// The panel that shows the selected view.
  Q_PROPERTY(ListPanel listPanel READ listPanel NOTIFY viewChanged)
  /// The playlist is loaded and its index is ready.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

 public:
  enum class ListPanel {
    /// A locked category: the PIN opens it.
    Locked,
    /// The view's own empty text.
    Empty,
    History,
    Series,
    Movies,
    Channels,
  };
  Q_ENUM(ListPanel)
  /// "locked", "empty", "history", "series", "movies" or "channels" (the
  /// log's words).
  static std::string_view panelName(ListPanel panel);

  explicit HomeBrowseState(HomeScreenState& home);

  HomeSidebarModel* sidebar() const { return sidebar_; }
  HomeSidebarModel* drawerSidebar() const { return drawerSidebar_; }
  HomeListModel* list() const { return list_; }
  int tab() const { return static_cast<int>(tab_); }
  void setTab(int tab);
  QString tabName() const;
  int viewIndex() const { return viewIndex_; }
  QString viewId() const;
  QString viewKind() const;
  QString viewLabel() const;
  bool viewLocked() const;
  QString listKey() const;
  QString openShow() const { return openShow_; }
  bool ready() const;

  LibraryRowsModel* rows() const { return rows_; }
  ContinueRowModel* continueRow() const { return continueRow_; }
  bool listTall() const { return listTall_; }
  void setListTall(bool tall);
  bool continueShown() const;
  QVariantList seasons() const;
  int season() const { return season_.value_or(-1); }
  QString openShowLogo() const;
  bool openShowFavorite() const;
  ListPanel listPanel() const;

  /// Selects a view of the current tab (a locked one after the PIN).
  Q_INVOKABLE void chooseView(int viewIndex);
  /// Back to the tab's first view, with no view chosen by the user.
  void selectFirstView();
  /// Plays the list row's item, or opens a series row's episodes.
  Q_INVOKABLE void activateRow(int row);
  /// Back from a series' episodes to the view.
  Q_INVOKABLE void closeShow();
  /// Plays the item of a continue-watching card.
  Q_INVOKABLE void activateContinue(int card);
  /// Removes a history row's item from the source's history.
  Q_INVOKABLE void removeHistoryRow(int row);
  /// Lists another season of the open series.
  Q_INVOKABLE void chooseSeason(int season);
  Q_INVOKABLE void toggleOpenShowFavorite();
  Q_INVOKABLE void toggleFavoriteRow(int row);
  /// Empties the selected source's history (after the user confirmed).
  Q_INVOKABLE void clearHistory();

  /// The continue-watching cards of a view: empty unless tall, an index and
  /// a source are there and the view is the unlocked "all" view of the
  /// films or series tab; else those of the source's history of the tab's
  /// kind (adult ones left out while the lock hides them).
  std::vector<ContinueItem> continueFor(const HomeView& view, bool tall) const;
  /// How many episodes of a series the source's progress has completed.
  int watchedCount(const Series& series) const;

  /// The index now in use.
  std::shared_ptr<const ChannelIndex> index() const { return index_; }
  /// The folded names of the index's lists, for the searches of its views.
  std::shared_ptr<const NameSearchCache> search() const { return search_; }
  /// The rebuilt views of the current tab.
  const std::vector<HomeView>& views() const { return views_; }
  /// The live channels of the selected view (what channel up and down walk).
  std::span<const Channel* const> selectedChannels() const;

  // What the home screen state hands on.
  /// The playlist of the selected source may be another one now.
  void catalogChanged();
  /// Another source is selected: the lists go until its index is ready.
  void sourceChanged();
  /// The interface language changed: the index is made again with the new
  /// labels; the selected view (found again by its id) and what plays stay.
  void languageChanged();
  /// The guide or the clock moved.
  void guideChanged();
  /// The library or the lock changed what the views hold.
  void rebuildKeepingQuery() { rebuild(true); }
  void libraryChanged();
  /// The current item or the pop-out windows changed: the marks follow.
  void currentChanged();
  void detachedChanged();
  /// The PIN opened the lock for a category chosen before.
  void openAfterPin(const std::string& viewId);

 Q_SIGNALS:
  void viewChanged();
  void readyChanged();
  void marksChanged();
  void continueChanged();

 private:
  /// languageOnly: the same playlist in another language (the selection
  /// and what plays stay).
  void startIndex(bool languageOnly = false);
  void rebuild(bool keepQuery);
  void refreshEvents();
  /// The continue row of the selected view, and its marks.
  void refreshContinue();
  /// Notes in the log which panel shows the view, when that changed.
  void notePanel();
  void refreshContinueMarks();
  std::string sourceId() const;
  const HomeView* selectedView() const;
  /// Both sidebars: their keys for the tab, then these entries.
  void setSidebarEntries(const std::vector<HomeSidebarModel::Entry>& entries, int selected);
  void select(const Channel& channel);
  bool locked() const;

  HomeScreenState& home_;
  HomeSidebarModel* sidebar_;
  HomeSidebarModel* drawerSidebar_;
  HomeListModel* list_;
  LibraryRowsModel* rows_;
  ContinueRowModel* continueRow_;
  bool listTall_ = false;
  /// The season the open series lists.
  std::optional<int> season_;
  std::optional<ListPanel> loggedPanel_;

  HomeTab tab_ = HomeTab::live;
  int viewIndex_ = 0;
  std::optional<std::string> viewId_;
  QString openShow_;
  std::shared_ptr<const ChannelIndex> index_;
  std::shared_ptr<const NameSearchCache> search_;
  /// The channel list the index was (or is being) built for.
  const void* indexPlaylist_ = nullptr;
  int indexGeneration_ = 0;
  std::vector<HomeView> views_;
  /// The events of the guide and index they were found in.
  std::shared_ptr<const std::vector<const Channel*>> events_;
  std::shared_ptr<const EpgGuide> eventsGuide_;
  std::shared_ptr<const ChannelIndex> eventsIndex_;
};

}  // namespace tavero
