#pragma once
// The home screen's state and operations: the tab, the selected view, the
// item being played, the channel index of the loaded playlist, and the rules
// every list of the home ends in (select an item, choose a view, save watch
// progress, favourites, pop-out). The QML layout only binds to it.
//
// Selection: an item playing in a pop-out window is left alone; an adult
// item or category while the parental lock is on asks for the PIN first
// (pinRequested, answered by pinFinished); the progress of the item being
// replaced is saved with force before the next one starts; a film or episode
// resumes from its saved point; the library records every selection as
// watched. Progress goes to the library every 10 s while something plays,
// always under the source the item was started from (a source switch saves
// it there before the player stops).
//
// The index of a new playlist is built off the GUI thread (with the lists the
// home reads first); until it is ready the home shows the loading state.

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_controller_object.h"
#include "app/library_controller_object.h"
#include "app/parental_controller.h"
#include "library/continue_watching.h"
#include "player/player_controller_object.h"
#include "player/pop_out_launcher.h"
#include "screens/home_views.h"
#include "widgets/continue_row_model.h"
#include "widgets/home_list_model.h"
#include "widgets/home_sidebar_model.h"
#include "widgets/library_rows_model.h"

namespace tavero {

class HomeScreenState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(tavero::AppControllerObject* app READ app WRITE setApp NOTIFY appChanged)
  Q_PROPERTY(tavero::LibraryControllerObject* library READ library WRITE setLibrary NOTIFY libraryChanged)
  Q_PROPERTY(tavero::ParentalController* parental READ parental WRITE setParental NOTIFY parentalChanged)
  /// Made on first read and kept for the state's life.
  Q_PROPERTY(tavero::PlayerControllerObject* player READ player CONSTANT)
  Q_PROPERTY(tavero::HomeSidebarModel* sidebar READ sidebar CONSTANT)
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
  Q_PROPERTY(bool openShowFavorite READ openShowFavorite NOTIFY marksChanged)
  /// The panel that shows the selected view: "locked", "empty" (the view's
  /// own empty text), "history", "series", "movies" or "channels".
  Q_PROPERTY(QString listPanel READ listPanel NOTIFY viewChanged)
  /// The playlist is loaded and its index is ready.
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
  Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY currentChanged)
  /// name, url, group, logo, kind ("live", "movie", "series"), seriesTitle.
  Q_PROPERTY(QVariantMap current READ current NOTIFY currentChanged)
  Q_PROPERTY(bool currentDetached READ currentDetached NOTIFY currentChanged)
  Q_PROPERTY(bool currentFavorite READ currentFavorite NOTIFY marksChanged)
  /// The guide for the current live channel: nowTitle, nowTime, nowDescription,
  /// nextTitle, nextTime, progress (-1 unknown), logo.
  Q_PROPERTY(QVariantMap currentGuide READ currentGuide NOTIFY guideLinesChanged)
  /// The layout has an embedded player pane (true unless lite mode). Without
  /// one, every selection plays in the full-screen player route.
  Q_PROPERTY(bool hasPreview READ hasPreview WRITE setHasPreview NOTIFY hasPreviewChanged)
  /// The full-screen player route opened from the home is up.
  Q_PROPERTY(bool fullscreenOpen READ fullscreenOpen NOTIFY fullscreenOpenChanged)

 public:
  explicit HomeScreenState(QObject* parent = nullptr);
  ~HomeScreenState() override;

  /// Makes sure the engine can load network pictures.
  void classBegin() override;
  void componentComplete() override {}

  AppControllerObject* app() const { return app_; }
  void setApp(AppControllerObject* app);
  LibraryControllerObject* library() const { return library_; }
  void setLibrary(LibraryControllerObject* library);
  ParentalController* parental() const { return parental_; }
  void setParental(ParentalController* parental);
  /// The embedded player; made for this platform on first use unless one
  /// was handed in with usePlayer.
  PlayerControllerObject* player();
  /// Hands in the player (tests, or a caller with its own engines). Only
  /// before the first use.
  void usePlayer(std::unique_ptr<PlayerControllerObject> player);
  /// Hands in a pop-out launcher (not owned); without one the state makes
  /// its own on first use.
  void usePopOut(PopOutLauncher* launcher);

  HomeSidebarModel* sidebar() const { return sidebar_; }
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
  bool hasCurrent() const { return current_.has_value(); }
  QVariantMap current() const;
  bool currentDetached() const;
  bool currentFavorite() const;
  QVariantMap currentGuide() const;

  LibraryRowsModel* rows() const { return rows_; }
  ContinueRowModel* continueRow() const { return continueRow_; }
  bool listTall() const { return listTall_; }
  void setListTall(bool tall);
  bool continueShown() const;
  QVariantList seasons() const;
  int season() const { return season_.value_or(-1); }
  QString openShowLogo() const;
  bool openShowFavorite() const;
  QString listPanel() const;
  /// Plays the item of a continue-watching card.
  Q_INVOKABLE void activateContinue(int card);
  /// Removes a history row's item from the source's history.
  Q_INVOKABLE void removeHistoryRow(int row);
  /// Lists another season of the open series.
  Q_INVOKABLE void chooseSeason(int season);
  Q_INVOKABLE void toggleOpenShowFavorite();
  /// The continue-watching cards of a view: empty unless tall, an index and
  /// a source are there and the view is the unlocked "all" view of the
  /// films or series tab; else those of the source's history of the tab's
  /// kind (adult ones left out while the lock hides them).
  std::vector<ContinueItem> continueFor(const HomeView& view, bool tall) const;
  /// How many episodes of a series the source's progress has completed.
  int watchedCount(const Series& series) const;

  /// Selects a view of the current tab (a locked one after the PIN).
  Q_INVOKABLE void chooseView(int viewIndex);
  /// Plays the list row's item, or opens a series row's episodes.
  Q_INVOKABLE void activateRow(int row);
  /// Back from a series' episodes to the view.
  Q_INVOKABLE void closeShow();
  /// Plays an entry (see the class comment).
  void select(const Channel& channel);
  /// The answer of the PIN dialog that pinRequested opened.
  Q_INVOKABLE void pinFinished(bool accepted);
  Q_INVOKABLE void toggleFavoriteRow(int row);
  Q_INVOKABLE void toggleCurrentFavorite();
  /// Moves the current item to a pop-out window.
  Q_INVOKABLE void openInWindow();
  /// Channel up or down through the selected view's live channels.
  Q_INVOKABLE void zap(int step);
  /// Hands the player's position to the library (the library decides when
  /// to write unless forced).
  Q_INVOKABLE void recordProgress(bool force = false);
  /// The interface language changed: the index is made again with the new
  /// labels; the selected view (found again by its id) and what plays stay.
  Q_INVOKABLE void languageChanged();
  /// Empties the selected source's history (after the user confirmed).
  Q_INVOKABLE void clearHistory();
  /// Before the screen goes: saves with force and flushes the library.
  Q_INVOKABLE void leave();

  bool hasPreview() const { return hasPreview_; }
  void setHasPreview(bool hasPreview);
  bool fullscreenOpen() const { return fullscreenOpen_; }
  /// The up-next offer of a player's item ({name, url}) in the form the
  /// up-next overlay reads, or null (live, unknown series, no index).
  Q_INVOKABLE QVariant upNextFor(const QVariantMap& item) const;
  /// The favourite star of a player's item: {sourceId, key, series,
  /// addLabel, removeLabel}, or null without an item or a source. An
  /// episode's star stands for its whole series.
  Q_INVOKABLE QVariant favoriteFor(const QVariantMap& item) const;
  Q_INVOKABLE bool isFavoriteKey(const QString& sourceId, const QString& key) const;
  Q_INVOKABLE void toggleFavoriteKey(const QString& sourceId, const QString& key);
  /// Plays an item the player hands back ({name, url}), as a selection.
  Q_INVOKABLE void playItem(const QVariantMap& item);
  /// The full-screen route went (however it went): saves the progress with
  /// force, stops the player and forgets the current item.
  Q_INVOKABLE void fullscreenClosed();

  /// The index now in use (tests).
  std::shared_ptr<const ChannelIndex> index() const { return index_; }
  /// The source the playing item was started from ("" when none).
  const std::string& playingSourceId() const { return playingSourceId_; }
  /// The rebuilt views of the current tab (tests).
  const std::vector<HomeView>& views() const { return views_; }

 Q_SIGNALS:
  void appChanged();
  void libraryChanged();
  void parentalChanged();
  void viewChanged();
  void readyChanged();
  void currentChanged();
  void marksChanged();
  void guideLinesChanged();
  void continueChanged();
  /// Show the PIN dialog with this message; answer with pinFinished.
  void pinRequested(const QString& message);
  /// A pop-out window could not be started.
  void openWindowFailed(const QString& message);
  void hasPreviewChanged();
  void fullscreenOpenChanged();
  /// Push the full-screen player route for the current item; answer with
  /// fullscreenClosed once it has gone.
  void fullscreenRequested();
  /// Remove every full-screen player route (the home layout changed).
  void closeFullscreenRequested();

 private:
  void onCatalogChanged();
  void onSourceChanged();
  /// languageOnly: the same playlist in another language (the selection
  /// and what plays stay).
  void startIndex(bool languageOnly = false);
  void rebuild(bool keepQuery);
  void refreshGuide();
  void refreshEvents();
  void refreshMarks();
  void onPlayerChanged();
  void onDetachedChanged();
  void stopForSourceChange();
  /// The continue row of the selected view, and its marks.
  void refreshContinue();
  /// Notes in the log which panel shows the view, when that changed.
  void notePanel();
  void refreshContinueMarks();
  std::string sourceId() const;
  std::optional<WatchProgress> progressOf(const Channel& channel) const;
  void play(const Channel& channel);
  void setCurrent(std::optional<Channel> channel);
  PopOutLauncher* popOut();
  std::set<std::string> detachedUrls() const;
  const HomeView* selectedView() const;
  /// Without a pane, shows the full-screen route unless it is up already.
  void openLiteFullscreen();
  /// The stored home layout changed: what plays is saved and stopped.
  void onHomeViewChanged();

  // Not owned; each is forgotten when it is destroyed.
  AppControllerObject* app_ = nullptr;
  LibraryControllerObject* library_ = nullptr;
  ParentalController* parental_ = nullptr;
  std::unique_ptr<PlayerControllerObject> player_;
  PopOutLauncher* popOut_ = nullptr;
  std::unique_ptr<QObject> ownPopOut_;
  ListenerId popOutListener_ = 0;
  HomeSidebarModel* sidebar_;
  HomeListModel* list_;
  LibraryRowsModel* rows_;
  ContinueRowModel* continueRow_;
  bool listTall_ = false;
  /// The season the open series lists.
  std::optional<int> season_;
  QString loggedPanel_;

  HomeTab tab_ = HomeTab::live;
  int viewIndex_ = 0;
  std::optional<std::string> viewId_;
  QString openShow_;
  std::shared_ptr<const ChannelIndex> index_;
  std::shared_ptr<const NameSearchCache> search_;
  /// The channel list the index was (or is being) built for.
  const void* indexPlaylist_ = nullptr;
  std::string indexSourceId_;
  int indexGeneration_ = 0;
  std::vector<HomeView> views_;
  /// The events of the guide and index they were found in.
  std::shared_ptr<const std::vector<const Channel*>> events_;
  std::shared_ptr<const EpgGuide> eventsGuide_;
  std::shared_ptr<const ChannelIndex> eventsIndex_;
  std::optional<Channel> current_;
  std::string playingSourceId_;
  std::string lastSourceId_;
  std::set<std::string> detached_;
  bool ended_ = false;
  QTimer progressTimer_;
  /// What the PIN dialog stands before: an item or a view.
  std::optional<Channel> pendingItem_;
  std::optional<int> pendingView_;
  bool hasPreview_ = true;
  bool fullscreenOpen_ = false;
  /// The home layout last seen (-1: none yet).
  int homeView_ = -1;
};

}  // namespace tavero
