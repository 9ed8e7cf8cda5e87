/*
 * Adapts the core controller to QML: getters convert the core's current values when they are read,
 * and one listener turns the core's change bits into NOTIFY signals. Edits run the other way: the
 * form's fields become an immutable source object, startEdit hands it to the core under a request
 * number, and the answer returns as a signal with that number. A missing scheduler or runner is
 * made before the core and destroyed after it. init() has to run once the object exists and before
 * the views bind.
 */
#include "app/app_controller_object.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

#include "app/update_controller.h"
#include "app/user_messages.h"
#include "glue/qt_scheduler.h"
#include "glue/qt_task_runner.h"
#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"
#include "sources/source_validation.h"
#include "util/log.h"

namespace tavero {
namespace {

// Epoch milliseconds carry no time zone, so the QDateTime's own zone is dropped here and the
// formatters get just the instant.
WallTime wallTimeOf(const QDateTime& t) { return WallTime(std::chrono::milliseconds(t.toMSecsSinceEpoch())); }

// The keys depend on the source type, and a source of neither type gets id and name without a type
// key. Only sourceDetails asks for the password; the source list and the selection leave that key
// out.
QVariantMap describe(const PlaylistSource& source, bool withPassword) {
  QVariantMap out;
  out.insert(QStringLiteral("id"), toQString(source.id()));
  out.insert(QStringLiteral("name"), toQString(source.name()));
  if (const auto* m3u = dynamic_cast<const M3uUrlSource*>(&source)) {
    out.insert(QStringLiteral("type"), QStringLiteral("m3u"));
    out.insert(QStringLiteral("url"), toQString(m3u->url()));
    // An absent guide address becomes an empty string instead of a missing key, so QML need not
    // test for undefined.
    out.insert(QStringLiteral("epgUrl"), m3u->epgUrl() ? toQString(*m3u->epgUrl()) : QString());
  } else if (const auto* panel = dynamic_cast<const XtreamSource*>(&source)) {
    out.insert(QStringLiteral("type"), QStringLiteral("xtream"));
    out.insert(QStringLiteral("serverUrl"), toQString(panel->serverUrl()));
    out.insert(QStringLiteral("username"), toQString(panel->username()));
    if (withPassword) out.insert(QStringLiteral("password"), toQString(panel->password()));
  }
  return out;
}

// Blank text means no address at all: "  " gives nothing, while other text is trimmed and then
// normalized.
std::optional<std::string> optionalText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return SourceValidation::normalizeUrl(trimmed.toStdString());
}

// The message the add-source form shows for a failed add or edit.
QString editFailureMessage(std::exception_ptr error) {
  const AppLocalizations l10n = currentL10n();
  try {
    // Rethrowing is the way to reach the type inside an exception_ptr. The pointer must not be
    // null, which startEdit checks before it calls.
    std::rethrow_exception(error);
  } catch (const PlaylistLoadException& e) {
    return QString::fromStdString(loadErrorMessage(l10n, e));
  } catch (const PlaylistSourceException& e) {
    if (e.failure() == PlaylistSourceFailure::invalidUrl) {
      return QString::fromStdString(urlErrorMessage(l10n, SourceError::invalidUrl));
    }
  } catch (...) {}
  // Reached by source failures other than invalidUrl and by exceptions of other types, so each
  // failure has some text to show.
  return toQString(l10n.homeLoadFailed());
}

}  // namespace

AppControllerParts defaultAppControllerParts(KeyValueStore& store, std::shared_ptr<DeviceIdentityProvider> identity,
                                             const AppControllerCacheDirs& cacheDirs, bool epgEnabled,
                                             bool homeViewChoiceEnabled,
                                             std::shared_ptr<PanelSeriesShelf> seriesShelf) {
  AppControllerParts parts;
  // Just a pointer to the store is kept, so the store must outlive whoever uses the parts. The
  // scheduler and the runner are not set here; the AppControllerObject constructor makes them when
  // they are null.
  parts.store = &store;
  parts.identity = std::move(identity);
  PlaylistLoaderOptions playlistOptions;
  playlistOptions.timeout = std::chrono::seconds(45);
  parts.playlistLoader = std::make_shared<HttpPlaylistFetcher>(HttpClient{}, playlistOptions);
  // Folder and seal are both needed: a folder without a seal is treated like no folder. The
  // fallback is an object that keeps nothing, so snapshots is set either way.
  if (cacheDirs.playlists && cacheDirs.seal) {
    parts.snapshots = std::make_shared<FilePlaylistSnapshotStore>(*cacheDirs.playlists, cacheDirs.seal);
  } else {
    parts.snapshots = std::make_shared<NoPlaylistSnapshotStore>();
  }
  HttpXtreamCategoriesLoader::Options categoryOptions;
  categoryOptions.timeout = std::chrono::seconds(60);
  categoryOptions.retryPause = std::chrono::seconds(1);
  parts.categoriesLoader = std::make_shared<HttpXtreamCategoriesLoader>(categoryOptions, std::move(seriesShelf));
  // This cache takes no seal, so the folder alone decides.
  if (cacheDirs.categories) {
    parts.categoriesCache = std::make_shared<FileXtreamCategoriesCache>(*cacheDirs.categories);
  } else {
    parts.categoriesCache = std::make_shared<NoXtreamCategoriesCache>();
  }
  HttpEpgLoader::Limits guideLimits;
  // The two time limits complement each other: 60 s of silence ends a download early, and one that
  // keeps trickling still ends after 900 s, which is 15 minutes.
  guideLimits.totalTimeout = std::chrono::seconds(900);
  guideLimits.idleTimeout = std::chrono::seconds(60);
  guideLimits.maxBytes = std::uint64_t{1} << 30;
  parts.guideLoader = std::make_shared<HttpEpgLoader>(guideLimits);
  if (cacheDirs.epg && cacheDirs.seal) {
    parts.guideCache = std::make_shared<FileEpgCache>(*cacheDirs.epg, cacheDirs.seal);
  } else {
    parts.guideCache = std::make_shared<NoEpgCache>();
  }
  parts.epgEnabled = epgEnabled;
  parts.homeViewChoiceEnabled = homeViewChoiceEnabled;
  return parts;
}

/// Opens an http or https address in the user's browser; any other scheme
/// is refused, so an address from elsewhere never starts another program
/// through a scheme handler. Whether it was opened.
bool openInBrowser(const QString& url) {
  // Strict parsing rejects malformed text that the tolerant default would repair, so the address
  // checked below is the one that was given.
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      parsed.host().isEmpty()) {
    return false;
  }
  // True means that the desktop took the request, not that a page was loaded.
  return QDesktopServices::openUrl(parsed);
}

AppControllerObject::AppControllerObject(AppControllerParts parts, QObject* parent) : QObject(parent) {
  // Whatever parts lacks must exist before the core is built, since the core gets plain pointers.
  // The members hold the ownership; when parts brings its own, they stay null and resetting them
  // in the destructor does nothing.
  if (parts.scheduler == nullptr) {
    ownScheduler_ = std::make_unique<QtScheduler>();
    parts.scheduler = ownScheduler_.get();
  }
  if (parts.runner == nullptr) {
    ownRunner_ = std::make_unique<QtTaskRunner>();
    parts.runner = ownRunner_.get();
  }
  core_ = std::make_unique<AppController>(std::move(parts));
  // Registered before init(), so the changes of the start sequence already reach the views. The
  // lambdas can hold a plain this because this object owns the core and destroys it first.
  core_->addListener([this](AppChanges changes) { onChanged(changes); });
  // The report itself is ignored: the progress getters read the current one from the core when a
  // binding is evaluated again.
  core_->addProgressListener([this](const auto&) { Q_EMIT progressChanged(); });
}

AppControllerObject::~AppControllerObject() {
  // The core goes first: it cancels its loads, so the runner's workers end
  // quickly when the runner waits for them.
  core_.reset();
  // The runner waits for its workers here, while the scheduler still exists.
  ownRunner_.reset();
  ownScheduler_.reset();
}

void AppControllerObject::init() {
  core_->init();
  // Also the NOTIFY signal of both device ID properties, which read as "" and false until now and
  // have to be read again.
  Q_EMIT initialized();
  // Asked once: whether the settings offer the ad privacy options.
  if (PlayerAdGate* gate = core_->adGate()) {
    gate->privacyOptionsRequired([this, alive = std::weak_ptr<int>(alive_)](bool required) {
      // The alive test has to stay first: once the object is gone it ends the condition before a
      // member is read through this. An unchanged answer emits nothing.
      if (alive.expired() || adPrivacyOptionsVisible_ == required) return;
      adPrivacyOptionsVisible_ = required;
      Q_EMIT adPrivacyOptionsChanged();
    });
  }
}

void AppControllerObject::showAdPrivacyOptions() {
  if (PlayerAdGate* gate = core_->adGate()) {
    // This callback touches no member, so unlike the one in init() it needs no alive_ check.
    gate->showPrivacyOptions([](std::exception_ptr error) {
      if (error) debugLog("ad privacy options failed");
    });
  }
}

// changes is a set of bits, so one call can emit several signals. Both revisions are raised before
// the first signal, so a slot that runs on an earlier signal already reads the new number. With
// playlist and phase set and catalogRevision_ at 4, it becomes 5, then phaseChanged,
// catalogChanged, loadErrorChanged and offersChanged follow in that order.
void AppControllerObject::onChanged(AppChanges changes) {
  if (has(changes, AppChange::playlist)) ++catalogRevision_;
  if (has(changes, AppChange::guide)) ++guideRevision_;
  if (has(changes, AppChange::sources)) Q_EMIT sourcesChanged();
  if (has(changes, AppChange::selected)) Q_EMIT selectedChanged();
  if (has(changes, AppChange::phase)) Q_EMIT phaseChanged();
  if (has(changes, AppChange::playlist)) Q_EMIT catalogChanged();
  // The error message depends on the phase as well as on the error, so a phase change alone must
  // refresh it too.
  if (has(changes, AppChange::loadError) || has(changes, AppChange::phase)) Q_EMIT loadErrorChanged();
  if (has(changes, AppChange::categories)) Q_EMIT categoriesChanged();
  if (has(changes, AppChange::guide)) Q_EMIT guideChanged();
  if (has(changes, AppChange::homeView)) Q_EMIT homeViewChanged();
  if (has(changes, AppChange::liteMode)) Q_EMIT liteModeSettingChanged();
  if (has(changes, AppChange::tick)) Q_EMIT nowChanged();
  // The offer getters ask the core anew on each read, so a change in one of these four facts is
  // the cue to read them again. The mask makes the signal fire once even when several bits are
  // set.
  constexpr AppChanges offerInputs =
      static_cast<AppChanges>(AppChange::sources) | static_cast<AppChanges>(AppChange::selected) |
      static_cast<AppChanges>(AppChange::phase) | static_cast<AppChanges>(AppChange::playlist);
  if ((changes & offerInputs) != 0) Q_EMIT offersChanged();
}

// --- State ----------------------------------------------------------------

QVariantList AppControllerObject::sources() const {
  // Built anew on each read: what QML holds is a copy that stays as it was until sourcesChanged
  // makes the binding read again.
  QVariantList out;
  for (const SourcePtr& source : core_->sources()) out.push_back(describe(*source, false));
  return out;
}

QString AppControllerObject::selectedId() const {
  return core_->selected() ? toQString(core_->selected()->id()) : QString();
}

AppControllerObject::Phase toQml(PlaylistPhase phase) {
  using Phase = AppControllerObject::Phase;
  switch (phase) {
    case PlaylistPhase::idle:
      return Phase::Idle;
    case PlaylistPhase::loading:
      return Phase::Loading;
    case PlaylistPhase::loaded:
      return Phase::Loaded;
    case PlaylistPhase::error:
      return Phase::Error;
  }
  // Reached just by a number outside the enum. A default branch in the switch would do the same
  // but silence the compiler's warning about a missing value.
  return Phase::Idle;
}

AppControllerObject::EpgState toQml(EpgPhase phase) {
  using EpgState = AppControllerObject::EpgState;
  switch (phase) {
    case EpgPhase::idle:
      return EpgState::EpgIdle;
    case EpgPhase::loading:
      return EpgState::EpgLoading;
    case EpgPhase::ready:
      return EpgState::EpgReady;
    case EpgPhase::unavailable:
      return EpgState::EpgUnavailable;
    case EpgPhase::error:
      return EpgState::EpgError;
  }
  return EpgState::EpgIdle;
}

AppControllerObject::HomeView toQml(HomeViewStyle style) {
  using HomeView = AppControllerObject::HomeView;
  switch (style) {
    case HomeViewStyle::enhanced:
      return HomeView::Enhanced;
    case HomeViewStyle::classic:
      return HomeView::Classic;
  }
  return HomeView::Enhanced;
}

HomeViewStyle toCore(AppControllerObject::HomeView style) {
  using HomeView = AppControllerObject::HomeView;
  switch (style) {
    case HomeView::Enhanced:
      return HomeViewStyle::enhanced;
    case HomeView::Classic:
      return HomeViewStyle::classic;
  }
  return HomeViewStyle::enhanced;
}

AppControllerObject::Phase AppControllerObject::phase() const { return toQml(core_->phase()); }

AppControllerObject::EpgState AppControllerObject::epgPhase() const { return toQml(core_->epgPhase()); }

AppControllerObject::HomeView AppControllerObject::homeView() const { return toQml(core_->homeView()); }

void AppControllerObject::setHomeView(HomeView style) { core_->setHomeView(toCore(style)); }

QVariantMap AppControllerObject::selectedSource() const {
  return core_->selected() ? describe(*core_->selected(), false) : QVariantMap();
}

QString AppControllerObject::selectedSourceName() const {
  return core_->selected() ? toQString(core_->selected()->name()) : QString();
}

QVariantMap AppControllerObject::sourceDetails(const QString& id) const {
  const std::string wanted = id.toStdString();
  for (const SourcePtr& source : core_->sources()) {
    if (source->id() == wanted) return describe(*source, true);
  }
  // An unknown id gives an empty map, whose fields read as undefined in QML.
  return {};
}

bool AppControllerObject::requestSourceDialog(const QString& sourceId) {
  const std::string wanted = sourceId.toStdString();
  const auto& saved = core_->sources();
  const bool known = std::any_of(saved.begin(), saved.end(), [&](const SourcePtr& s) { return s->id() == wanted; });
  // The empty id is exempt from the lookup because it asks for a new source instead of naming a
  // saved one.
  if (!sourceId.isEmpty() && !known) {
    debugLog("sources: no saved source to edit");
    return false;
  }
  debugLog(sourceId.isEmpty() ? std::string("sources: add-source dialog asked")
                              : "sources: edit dialog asked for " + wanted);
  // The true that follows says that the request was signalled; opening the dialog is up to whoever
  // is connected.
  Q_EMIT sourceDialogRequested(sourceId);
  return true;
}

QString AppControllerObject::loadErrorKind() const {
  // Looks at the error alone, whereas loadErrorMessage also requires the error phase. In that
  // phase without a stored load error, the kind is "" while the message is the general one.
  if (!core_->loadError()) return {};
  return toQString(playlistLoadFailureName(core_->loadError()->failure()));
}

QString AppControllerObject::loadErrorMessage() const {
  if (core_->phase() != PlaylistPhase::error) return {};
  const AppLocalizations l10n = currentL10n();
  if (!core_->loadError()) return toQString(l10n.homeLoadFailed());
  // The tavero:: prefix is needed: inside the class the plain name finds this member, which hides
  // the free function. The text methods further down do the same.
  return QString::fromStdString(tavero::loadErrorMessage(l10n, *core_->loadError()));
}

bool AppControllerObject::progressProcessing() const {
  const auto& progress = core_->loadProgress();
  return progress && progress->stage == PlaylistLoadStage::processing;
}

qint64 AppControllerObject::progressEntries() const {
  const auto& progress = core_->loadProgress();
  return progress ? progress->entries : 0;
}

qint64 AppControllerObject::progressBytes() const {
  const auto& progress = core_->loadProgress();
  return progress ? progress->bytes : 0;
}

double AppControllerObject::progressFraction() const {
  const auto& progress = core_->loadProgress();
  // Two cases share -1: no report at all, and a report whose extent is unknown. hasProgress tells
  // them apart.
  if (!progress) return -1;
  return progress->fraction().value_or(-1.0);
}

// The counts never build a catalog here: every playlist reaches the
// controller with its catalog built on a worker.
int AppControllerObject::channelCount() const {
  // Counts the playlist's channels directly, so unlike the three counts below it does not depend
  // on a catalog.
  const auto& playlist = core_->playlist();
  return playlist ? static_cast<int>(playlist->channels().size()) : 0;
}

int AppControllerObject::liveCount() const {
  const auto& playlist = core_->playlist();
  // The order of the tests matters: catalog() is reached only after hasCatalog() has said yes, and
  // a playlist without a catalog counts as 0.
  return playlist && playlist->hasCatalog() ? static_cast<int>(playlist->catalog().live().size()) : 0;
}

int AppControllerObject::movieCount() const {
  const auto& playlist = core_->playlist();
  return playlist && playlist->hasCatalog() ? static_cast<int>(playlist->catalog().movies().size()) : 0;
}

int AppControllerObject::seriesCount() const {
  const auto& playlist = core_->playlist();
  return playlist && playlist->hasCatalog() ? static_cast<int>(playlist->catalog().series().size()) : 0;
}

int AppControllerObject::guideChannelCount() const {
  const auto& guide = core_->epg();
  return guide ? static_cast<int>(guide->programmes().size()) : 0;
}

QDateTime AppControllerObject::now() const {
  // The cast drops what is finer than a millisecond, which QDateTime cannot hold: 1.2349 s becomes
  // 1234 ms.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(core_->now().time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(millis);
}

QString AppControllerObject::liteModeSetting() const {
  return toQString(liteModeSettingName(core_->liteModeSetting()));
}

void AppControllerObject::setLiteModeSetting(const QString& setting) {
  // The view passed to the parser points into this string, which must therefore live until parsing
  // is done.
  const std::string text = setting.toStdString();
  core_->setLiteModeSetting(parseLiteModeSetting(std::string_view(text)));
}

QString AppControllerObject::panelGuideOfferId() const {
  const auto source = core_->sourceOfferingPanelGuide();
  return source ? toQString(source->id()) : QString();
}

QString AppControllerObject::completeListOfferId() const {
  const auto source = core_->sourceOfferingCompleteList();
  return source ? toQString(source->id()) : QString();
}

QString AppControllerObject::deviceId() const {
  // The exception is caught here because it must not escape into the QML engine, which calls this
  // getter. The empty text stands until initialized makes the views read again.
  try {
    return QString::fromStdString(core_->deviceId().display());
  } catch (const std::logic_error&) {
    return {};
  }
}

bool AppControllerObject::deviceIdIsStable() const {
  try {
    return core_->deviceIdIsStable();
  } catch (const std::logic_error&) {
    return false;
  }
}

// --- Adding and editing -----------------------------------------------------

QString AppControllerObject::announceUpdate() {
  const QString version =
      updateToAnnounce(updates_, [this](const QString& candidate) { return updateAnnounced(candidate); });
  if (!version.isEmpty()) {
    // Marking happens before the version is returned, so this call has a lasting effect and does
    // not suit a binding. With 1.4 available, the first call returns "1.4" and the next one "".
    markUpdateAnnounced(version);
    debugLog("home: update notice " + version.toStdString());
  }
  return version;
}

// The add and edit methods all end up here. The number is drawn before the core is called, so the
// answer can carry it. Should the core answer within the call, the signal goes out before the
// caller has the returned number.
int AppControllerObject::startEdit(SourcePtr source, bool update, std::function<void(const QString&)> then) {
  const int request = ++lastRequest_;
  // A count and not a flag, since several edits can be open at once. Two overlapping edits emit
  // editingChanged twice: when the count goes from 0 to 1, and when the last answer takes it from
  // 1 to 0.
  ++editing_;
  if (editing_ == 1) Q_EMIT editingChanged();
  // The core never calls back once it is gone, and it goes with this object.
  auto done = [this, request, then = std::move(then)](std::exception_ptr error) {
    // The count drops before the result is signalled, so a slot on sourceSaved or sourceFailed
    // already sees editing as false if this was the last open request.
    if (--editing_ == 0) Q_EMIT editingChanged();
    const QString message = error ? editFailureMessage(error) : QString();
    // The message names no address, so it is safe for the log.
    if (error) debugLog("No se pudo guardar la lista: " + message.toStdString());
    if (error) debugLog("sources: the list could not be saved: " + message.toStdString());
    if (error) {
      Q_EMIT sourceFailed(request, message);
    } else {
      // Names only (never an address): what the picker now lists.
      std::string names;
      for (const SourcePtr& kept : core_->sources()) names += (names.empty() ? "" : ", ") + kept->name();
      debugLog("sources: kept " + std::to_string(core_->sources().size()) + " sources: " + names);
      Q_EMIT sourceSaved(request);
    }
    // Runs after the signal, with "" on success, since a null error leaves the message empty.
    if (then) then(message);
  };
  if (update) {
    core_->updateSource(std::move(source), done);
  } else {
    core_->addSource(std::move(source), done);
  }
  return request;
}

int AppControllerObject::submitSource(const QString& sourceJson, bool editing, const QJSValue& done) {
  std::function<void(const QString&)> then;
  // Anything but a function, such as the default undefined value, leaves then empty, and the
  // result is told through the signals alone.
  if (done.isCallable()) {
    // done is captured by value because the answer can come after this method has returned, when
    // the caller's reference is no longer valid.
    then = [done](const QString& message) mutable {
      // A JavaScript exception does not turn into a C++ one; it comes back as an error value and
      // has to be looked for.
      const QJSValue result = done.call({QJSValue(message)});
      if (result.isError()) debugLog("El formulario no pudo recibir el resultado: " + result.toString().toStdString());
    };
  }
  SourcePtr source;
  try {
    source = PlaylistSource::fromJsonText(sourceJson.toStdString());
  } catch (const std::exception&) {
    // The form builds valid sources; anything else is refused as a whole.
    source = nullptr;
  }
  if (!source) {
    // A refused source still takes a number and is answered by signal and callback like a failed
    // load, but both run before this method returns. editing_ stays as it is, because no load was
    // started.
    const int request = ++lastRequest_;
    const QString message = toQString(currentL10n().homeLoadFailed());
    Q_EMIT sourceFailed(request, message);
    if (then) then(message);
    return request;
  }
  return startEdit(std::move(source), editing, std::move(then));
}

int AppControllerObject::addM3uSource(const QString& name, const QString& url, const QString& epgUrl) {
  // A new id is drawn for each add. The update methods pass on the id they were given, and their
  // last argument asks the core to replace the source instead of adding one.
  return startEdit(
      std::make_shared<const M3uUrlSource>(PlaylistSource::newId(), name.trimmed().toStdString(),
                                           SourceValidation::normalizeUrl(url.toStdString()), optionalText(epgUrl)),
      false);
}

int AppControllerObject::addXtreamSource(const QString& name, const QString& serverUrl, const QString& username,
                                         const QString& password) {
  // The name and the username are trimmed, but the password goes through as typed, because spaces
  // at its ends can belong to it.
  return startEdit(std::make_shared<const XtreamSource>(PlaylistSource::newId(), name.trimmed().toStdString(),
                                                        SourceValidation::normalizeUrl(serverUrl.toStdString()),
                                                        username.trimmed().toStdString(), password.toStdString()),
                   false);
}

int AppControllerObject::updateM3uSource(const QString& id, const QString& name, const QString& url,
                                         const QString& epgUrl) {
  const std::string sourceId = id.toStdString();
  const std::string address = SourceValidation::normalizeUrl(url.toStdString());
  // These values stand for unanswered panel offers. They remain when the address has changed,
  // since the saved answers concerned the old one.
  bool keepBasic = false;
  std::optional<bool> panelGuide;
  for (const SourcePtr& source : core_->sources()) {
    const auto* m3u = dynamic_cast<const M3uUrlSource*>(source.get());
    // The saved address is compared with the normalized new one, so the answers survive retyping
    // as long as both normalize to the same text. The null test comes first because the cast fails
    // for sources of the other type.
    if (m3u != nullptr && m3u->id() == sourceId && m3u->url() == address) {
      keepBasic = m3u->keepBasicList();
      panelGuide = m3u->panelGuide();
    }
  }
  // Sources are immutable, so an edit builds a whole new object under the same id. A field of the
  // saved source that is not passed here would be lost.
  return startEdit(std::make_shared<const M3uUrlSource>(sourceId, name.trimmed().toStdString(), address,
                                                        optionalText(epgUrl), keepBasic, panelGuide),
                   true);
}

int AppControllerObject::updateXtreamSource(const QString& id, const QString& name, const QString& serverUrl,
                                            const QString& username, const QString& password) {
  // Nothing is carried over from the saved source, so the caller has to send each field again, an
  // unchanged password included.
  return startEdit(std::make_shared<const XtreamSource>(id.toStdString(), name.trimmed().toStdString(),
                                                        SourceValidation::normalizeUrl(serverUrl.toStdString()),
                                                        username.trimmed().toStdString(), password.toStdString()),
                   true);
}

bool AppControllerObject::openSiteLink(const QString& url) { return openInBrowser(url); }

// --- Texts ----------------------------------------------------------------

QString AppControllerObject::urlErrorMessage(const QString& text) const {
  const std::optional<SourceError> error = SourceValidation::urlError(text.toStdString());
  if (!error) return {};
  return QString::fromStdString(tavero::urlErrorMessage(*error));
}

QString AppControllerObject::friendlyPlaybackMessage(const QString& text) const {
  const std::string utf8 = text.toStdString();
  return QString::fromStdString(tavero::friendlyPlaybackMessage(std::string_view(utf8)));
}

QString AppControllerObject::formatClock(const QDateTime& t) const {
  return QString::fromStdString(tavero::formatClock(wallTimeOf(t)));
}

QString AppControllerObject::formatDayLabel(const QDateTime& t) const {
  return QString::fromStdString(tavero::formatDayLabel(wallTimeOf(t)));
}

QString AppControllerObject::formatWhen(const QDateTime& t) const {
  // now comes from the core's clock and not from the system's, so relative labels agree with the
  // now property.
  return QString::fromStdString(tavero::formatWhen(wallTimeOf(t), core_->now()));
}

QString AppControllerObject::formatCalendarDay(const QDate& date) const {
  // A calendar day has no time zone, so its parts are passed on directly without going through an
  // instant. An invalid QDate gives 0 for all three.
  return QString::fromStdString(tavero::formatCalendarDay(CivilDate{date.year(), date.month(), date.day()}));
}

}  // namespace tavero
