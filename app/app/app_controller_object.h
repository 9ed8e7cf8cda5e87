#pragma once
// The application controller as the views see it: a QObject over the core
// AppController (sources, selection, playlist loading, guide loading), with
// one NOTIFY signal per group of facts, so that the 60 s tick re-evaluates
// only the bindings that show times and a progress report only those that
// show progress.
//
// The playlist and the guide are never converted for QML: views that list
// them (C++ models) read playlist() and epg() when catalogChanged or
// guideChanged fires; QML itself sees counts and revisions.

#include <QtQml/qqmlregistration.h>
#include <QDate>
#include <QDateTime>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <memory>
#include <optional>

#include "shell/app_controller.h"
#include "sources/panel_series_shelf.h"

namespace tavero {

class QtScheduler;
class QtTaskRunner;
class UpdateController;

/// The cache folders of the controller, each nothing when it cannot be
/// used (its cache then keeps nothing), and the seal of the caches that hold
/// credentials (playlist and guide snapshots): without it those keep nothing.
struct AppControllerCacheDirs {
  std::optional<std::filesystem::path> playlists;
  std::optional<std::filesystem::path> epg;
  std::optional<std::filesystem::path> categories;
  std::shared_ptr<const CacheSeal> seal;
};

/// The parts start-up uses: the HTTP playlist loader (45 s to a response
/// head and between body pieces), the guide loader (900 s in total, 60 s of
/// silence, 1 GiB), the panel categories loader (60 s per try, 1 s between
/// its two tries), and the file caches in the given folders. The categories
/// loader leaves each panel's series list on `seriesShelf` when one is given.
[[nodiscard]] AppControllerParts defaultAppControllerParts(KeyValueStore& store,
                                                           std::shared_ptr<DeviceIdentityProvider> identity,
                                                           const AppControllerCacheDirs& cacheDirs, bool epgEnabled,
                                                           bool homeViewChoiceEnabled,
                                                           std::shared_ptr<PanelSeriesShelf> seriesShelf = nullptr);

/// Opens an http or https address in the user's browser; other schemes are
/// refused. Whether it was opened.
bool openInBrowser(const QString& url);

class AppControllerObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppController)
  QML_UNCREATABLE("The application controller is made at start-up")

  Q_PROPERTY(QVariantList sources READ sources NOTIFY sourcesChanged)
  Q_PROPERTY(bool hasSources READ hasSources NOTIFY sourcesChanged)
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedChanged)
  Q_PROPERTY(QVariantMap selectedSource READ selectedSource NOTIFY selectedChanged)
  Q_PROPERTY(QString selectedSourceName READ selectedSourceName NOTIFY selectedChanged)
  Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(QString loadErrorKind READ loadErrorKind NOTIFY loadErrorChanged)
  Q_PROPERTY(QString loadErrorMessage READ loadErrorMessage NOTIFY loadErrorChanged)
  Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY progressChanged)
  Q_PROPERTY(bool progressProcessing READ progressProcessing NOTIFY progressChanged)
  Q_PROPERTY(qint64 progressEntries READ progressEntries NOTIFY progressChanged)
  Q_PROPERTY(qint64 progressBytes READ progressBytes NOTIFY progressChanged)
  Q_PROPERTY(double progressFraction READ progressFraction NOTIFY progressChanged)
  Q_PROPERTY(int catalogRevision READ catalogRevision NOTIFY catalogChanged)
  Q_PROPERTY(int channelCount READ channelCount NOTIFY catalogChanged)
  Q_PROPERTY(int liveCount READ liveCount NOTIFY catalogChanged)
  Q_PROPERTY(int movieCount READ movieCount NOTIFY catalogChanged)
  Q_PROPERTY(int seriesCount READ seriesCount NOTIFY catalogChanged)
  Q_PROPERTY(bool hasCategories READ hasCategories NOTIFY categoriesChanged)
  Q_PROPERTY(int guideRevision READ guideRevision NOTIFY guideChanged)
  Q_PROPERTY(EpgState epgPhase READ epgPhase NOTIFY guideChanged)
  Q_PROPERTY(bool epgDerived READ epgDerived NOTIFY guideChanged)
  Q_PROPERTY(bool epgRefreshing READ epgRefreshing NOTIFY guideChanged)
  Q_PROPERTY(int guideChannelCount READ guideChannelCount NOTIFY guideChanged)
  Q_PROPERTY(bool epgEnabled READ epgEnabled CONSTANT)
  Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)
  Q_PROPERTY(HomeView homeView READ homeView NOTIFY homeViewChanged)
  Q_PROPERTY(bool needsHomeViewChoice READ needsHomeViewChoice NOTIFY homeViewChanged)
  Q_PROPERTY(bool homeViewChoiceEnabled READ homeViewChoiceEnabled CONSTANT)
  Q_PROPERTY(QString liteModeSetting READ liteModeSetting NOTIFY liteModeSettingChanged)
  Q_PROPERTY(QString panelGuideOfferId READ panelGuideOfferId NOTIFY offersChanged)
  Q_PROPERTY(QString completeListOfferId READ completeListOfferId NOTIFY offersChanged)
  Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
  Q_PROPERTY(QString deviceId READ deviceId NOTIFY initialized)
  Q_PROPERTY(bool deviceIdIsStable READ deviceIdIsStable NOTIFY initialized)
  /// The settings show the "ad-privacy-options" button: only with an ad
  /// gate whose service asked for it (never without a gate, as in this
  /// build, and never with the VAST service).
  Q_PROPERTY(bool adPrivacyOptionsVisible READ adPrivacyOptionsVisible NOTIFY adPrivacyOptionsChanged)
  /// The update controller start-up built (null in a run without one); fixed
  /// before the views load.
  Q_PROPERTY(tavero::UpdateController* updates READ updates CONSTANT)
  Q_MOC_INCLUDE("app/update_controller.h")

 public:
  enum class Phase { Idle, Loading, Loaded, Error };
  Q_ENUM(Phase)
  enum class EpgState { EpgIdle, EpgLoading, EpgReady, EpgUnavailable, EpgError };
  Q_ENUM(EpgState)
  enum class HomeView { Enhanced, Classic };
  Q_ENUM(HomeView)

  /// scheduler and runner may be given in parts (they must outlive the
  /// object); when null, the object makes its own on this thread.
  explicit AppControllerObject(AppControllerParts parts, QObject* parent = nullptr);
  ~AppControllerObject() override;

  /// The start sequence (identity, saved sources, tick, first load). Call
  /// once, before the views bind.
  void init();

  /// The core controller, for C++ views and models.
  [[nodiscard]] AppController& core() { return *core_; }
  [[nodiscard]] const AppController& core() const { return *core_; }
  /// The shown playlist (shared, never copied), or nothing.
  [[nodiscard]] const std::optional<Playlist>& playlist() const { return core_->playlist(); }
  [[nodiscard]] const std::shared_ptr<const EpgGuide>& epg() const { return core_->epg(); }
  [[nodiscard]] const std::optional<XtreamCategories>& categories() const { return core_->categories(); }

  [[nodiscard]] QVariantList sources() const;
  [[nodiscard]] bool hasSources() const { return core_->hasSources(); }
  [[nodiscard]] QString selectedId() const;
  [[nodiscard]] QVariantMap selectedSource() const;
  /// The selected source's name, "" without a selection.
  [[nodiscard]] QString selectedSourceName() const;
  [[nodiscard]] Phase phase() const;
  /// The PlaylistLoadFailure name of the shown error, or "".
  [[nodiscard]] QString loadErrorKind() const;
  /// The message of the shown error in phase error (the general one when
  /// the failure was not a load failure), else "".
  [[nodiscard]] QString loadErrorMessage() const;
  [[nodiscard]] bool hasProgress() const { return core_->loadProgress().has_value(); }
  [[nodiscard]] bool progressProcessing() const;
  [[nodiscard]] qint64 progressEntries() const;
  [[nodiscard]] qint64 progressBytes() const;
  /// 0..1 while the extent is known, else -1.
  [[nodiscard]] double progressFraction() const;
  [[nodiscard]] int catalogRevision() const { return catalogRevision_; }
  [[nodiscard]] int channelCount() const;
  [[nodiscard]] int liveCount() const;
  [[nodiscard]] int movieCount() const;
  [[nodiscard]] int seriesCount() const;
  [[nodiscard]] bool hasCategories() const { return core_->categories().has_value(); }
  [[nodiscard]] int guideRevision() const { return guideRevision_; }
  [[nodiscard]] EpgState epgPhase() const;
  [[nodiscard]] bool epgDerived() const { return core_->epgDerived(); }
  [[nodiscard]] bool epgRefreshing() const { return core_->epgRefreshing(); }
  [[nodiscard]] int guideChannelCount() const;
  [[nodiscard]] bool epgEnabled() const { return core_->epgEnabled(); }
  [[nodiscard]] QDateTime now() const;
  [[nodiscard]] HomeView homeView() const;
  [[nodiscard]] bool needsHomeViewChoice() const { return core_->needsHomeViewChoice(); }
  [[nodiscard]] bool homeViewChoiceEnabled() const { return core_->homeViewChoiceEnabled(); }
  [[nodiscard]] QString liteModeSetting() const;
  [[nodiscard]] QString panelGuideOfferId() const;
  [[nodiscard]] QString completeListOfferId() const;
  [[nodiscard]] bool editing() const { return editing_ > 0; }
  /// "" before init.
  [[nodiscard]] QString deviceId() const;
  [[nodiscard]] bool deviceIdIsStable() const;

  /// Adding and editing: the address is normalised, then the source is
  /// loaded; the returned number comes back with sourceSaved or sourceFailed
  /// (whose message is ready to show).
  Q_INVOKABLE int addM3uSource(const QString& name, const QString& url, const QString& epgUrl = {});
  Q_INVOKABLE int addXtreamSource(const QString& name, const QString& serverUrl, const QString& username,
                                  const QString& password);
  /// An edited M3U source keeps its answers to the panel offers while its
  /// address stays the same.
  Q_INVOKABLE int updateM3uSource(const QString& id, const QString& name, const QString& url,
                                  const QString& epgUrl = {});
  Q_INVOKABLE int updateXtreamSource(const QString& id, const QString& name, const QString& serverUrl,
                                     const QString& username, const QString& password);
  /// The add-source form's way in: sourceJson is the saved JSON form of the
  /// source the form built (PlaylistSource toJson), editing tells whether it
  /// replaces the saved source with its id. done (a JS function, optional)
  /// is called once with "" when the source was kept, or with the message
  /// to show. Also answered through sourceSaved/sourceFailed; the number is
  /// the request.
  Q_INVOKABLE int submitSource(const QString& sourceJson, bool editing, const QJSValue& done = QJSValue());
  /// Every field of a saved source, the password included (the edit form).
  Q_INVOKABLE QVariantMap sourceDetails(const QString& id) const;
  /// The way in to the add-source dialog for every screen (the settings'
  /// playlists section among them): an empty id asks for a new source, a
  /// saved source's id asks to edit that source. The root view answers
  /// sourceDialogRequested. False (nothing asked) for an unknown id.
  Q_INVOKABLE bool requestSourceDialog(const QString& sourceId = {});
  /// Calls off every add and edit still loading: each answers with its
  /// failure and changes nothing (the add-source dialog closed meanwhile).
  Q_INVOKABLE void cancelEdits() { core_->cancelEdits(); }
  Q_INVOKABLE void removeSource(const QString& id) { core_->removeSource(id.toStdString()); }
  Q_INVOKABLE void selectSource(const QString& id) { core_->selectSource(id.toStdString()); }
  Q_INVOKABLE void reload() { core_->reload(); }
  Q_INVOKABLE void reloadEpg() { core_->reloadEpg(); }
  Q_INVOKABLE void acceptPanelGuide(const QString& id) { core_->acceptPanelGuide(id.toStdString()); }
  Q_INVOKABLE void declinePanelGuide(const QString& id) { core_->declinePanelGuide(id.toStdString()); }
  Q_INVOKABLE void acceptCompleteList(const QString& id) { core_->acceptCompleteList(id.toStdString()); }
  Q_INVOKABLE void keepBasicList(const QString& id) { core_->keepBasicList(id.toStdString()); }
  Q_INVOKABLE void setHomeView(tavero::AppControllerObject::HomeView style);
  /// "auto", "on" or "off"; takes effect at the next start.
  Q_INVOKABLE void setLiteModeSetting(const QString& setting);
  Q_INVOKABLE bool updateAnnounced(const QString& version) const {
    return core_->updateAnnounced(version.toStdString());
  }
  Q_INVOKABLE void markUpdateAnnounced(const QString& version) { core_->markUpdateAnnounced(version.toStdString()); }
  /// The version the home's update notice announces now, or "" for none:
  /// the newer version while updates are available, once per version (kept
  /// across restarts under "update_announced"); marked announced here.
  Q_INVOKABLE QString announceUpdate();
  UpdateController* updates() const { return updates_; }
  /// updates must outlive this object.
  void setUpdates(UpdateController* updates) { updates_ = updates; }
  /// Opens an http or https address in the user's browser; other schemes
  /// are refused. Whether it was opened.
  Q_INVOKABLE bool openSiteLink(const QString& url);

  // Texts for the views (the current interface language).
  /// The message for a typed address, or "" when it can be used.
  Q_INVOKABLE QString urlErrorMessage(const QString& text) const;
  Q_INVOKABLE QString friendlyPlaybackMessage(const QString& text) const;
  Q_INVOKABLE QString formatClock(const QDateTime& t) const;
  Q_INVOKABLE QString formatDayLabel(const QDateTime& t) const;
  /// Relative to the application clock's now.
  [[nodiscard]] bool adPrivacyOptionsVisible() const { return adPrivacyOptionsVisible_; }
  /// The "ad-privacy-options" button: asks the ad gate to show its privacy
  /// options; nothing without a gate.
  Q_INVOKABLE void showAdPrivacyOptions();
  Q_INVOKABLE QString formatWhen(const QDateTime& t) const;
  Q_INVOKABLE QString formatCalendarDay(const QDate& date) const;

 Q_SIGNALS:
  void initialized();
  void adPrivacyOptionsChanged();
  void sourcesChanged();
  void selectedChanged();
  void phaseChanged();
  void loadErrorChanged();
  void progressChanged();
  void catalogChanged();
  void categoriesChanged();
  void guideChanged();
  void nowChanged();
  void homeViewChanged();
  void liteModeSettingChanged();
  void offersChanged();
  void editingChanged();
  /// Open the add-source dialog: "" to add, else to edit that source.
  void sourceDialogRequested(const QString& sourceId);
  void sourceSaved(int request);
  void sourceFailed(int request, const QString& message);

 private:
  void onChanged(AppChanges changes);
  /// then (optional) hears the result as submitSource's callback does.
  int startEdit(SourcePtr source, bool update, std::function<void(const QString& error)> then = {});

  std::unique_ptr<QtScheduler> ownScheduler_;
  std::unique_ptr<QtTaskRunner> ownRunner_;
  std::unique_ptr<AppController> core_;
  int catalogRevision_ = 0;
  int guideRevision_ = 0;
  int editing_ = 0;
  int lastRequest_ = 0;
  bool adPrivacyOptionsVisible_ = false;
  UpdateController* updates_ = nullptr;
  // Late answers of the ad gate do nothing once the object is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The views' values of the core's phases and home styles and back. Each is
// a switch over every value, so a value added to a core enum is a -Wswitch
// warning here instead of a wrong value in the views.
[[nodiscard]] AppControllerObject::Phase toQml(PlaylistPhase phase);
[[nodiscard]] AppControllerObject::EpgState toQml(EpgPhase phase);
[[nodiscard]] AppControllerObject::HomeView toQml(HomeViewStyle style);
/// A style from the views; a number outside the enum (QML passes plain
/// numbers) counts as enhanced.
[[nodiscard]] HomeViewStyle toCore(AppControllerObject::HomeView style);

}  // namespace tavero
