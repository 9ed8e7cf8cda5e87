/*
 * Turns playlist changes made on a phone into changes of the TV's own sources, and drives the
 * dialog that shows the connection. Starting the dialog state builds a relay session from the
 * configuration, the shared task runner and a target over the controller. The target converts
 * entries into sources, hands them to the controller and keeps a note of each success, which the
 * dialog state collects as text on an applied event. The session is given plain pointers to the
 * target and the scheduler, so it has to be torn down before either of them.
 */
#include "tv/tv_lists.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <utility>

#include "app/accounts_config.h"
#include "app/app_controller_object.h"
#include "app/app_mode.h"
#include "build_settings.h"
#include "glue/qt_scheduler.h"
#include "glue/qt_task_runner.h"
#include "glue/qt_text.h"
#include "l10n/locale_resolution.h"
#include "l10n/localization_lookup.h"
#include "net/http_client.h"
#include "sources/playlist_load.h"
#include "sources/source_validation.h"
#include "util/log.h"
#include "util/random.h"
#include "util/text.h"

namespace tavero {

// --- Configuration ----------------------------------------------------------

std::optional<TvListsConfig> TvListsConfig::of(std::string_view serverUrl, std::string_view salt) {
  const auto server = AccountsConfig::fromServerUrl(serverUrl);
  // The salt must match the expected length exactly, and a wrong one disables the feature just as
  // a bad server URL does.
  if (!server || salt.size() != kTvListsSaltLength) return std::nullopt;
  Url base;
  base.scheme = server->serverBase.scheme;
  base.host = server->serverBase.host;
  base.port = server->serverBase.port;
  return TvListsConfig{std::move(base), std::string(salt)};
}

std::optional<TvListsConfig> TvListsConfig::fromBuild() {
  // The lambda runs once per process and its result is kept even when it is empty, so later calls
  // neither check the settings again nor repeat the log line.
  static const std::optional<TvListsConfig> config = [] {
    auto built = of(TAVERO_SERVER_BASE_URL, TAVERO_TV_LISTS_SALT);
    if (!built) {
      debugLog(!AccountsConfig::fromServerUrl(TAVERO_SERVER_BASE_URL)
                   ? "TV lists are off: this build has no server URL"
                   : "TV lists are off: this build has no derivation salt");
    }
    return built;
  }();
  return config;
}

// Created on the first call, so the application object has to exist by then to become the parent.
TaskRunner& tvListsTaskRunner() {
  // Parented to the application: destroyed (after its running requests)
  // only when the application quits.
  static QtTaskRunner* runner = new QtTaskRunner(QCoreApplication::instance());
  return *runner;
}

// --- The target over the application's sources ------------------------------

namespace {

// An address that does not parse gives an empty host, so a source named after it can still end up
// with an empty name.
std::string hostOf(const std::string& url) {
  const auto parsed = Url::parse(url);
  return parsed ? parsed->host : std::string();
}

std::string trimmedCopy(const std::optional<std::string>& text) {
  return text ? std::string(trimText(*text)) : std::string();
}

// An exception_ptr cannot be inspected directly, so it is rethrown here to find its type. The
// pointer must not be null; the completion in guarded() checks that before calling.
std::exception_ptr asApplyFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlaylistLoadException&) {
    return std::make_exception_ptr(TvListsApplyException("load_failed"));
  } catch (...) {
    return error;
  }
}

}  // namespace

AppTvListsTarget::AppTvListsTarget(AppController& controller) : controller_(controller) {}

AppTvListsTarget::~AppTvListsTarget() = default;

// The concrete source type decides the kind, and only that kind's fields are filled. For any other
// type the result is empty and lists() leaves the source out, so the phone never sees it.
std::optional<TvListEntry> AppTvListsTarget::entryOf(const PlaylistSource& source, bool active) {
  TvListEntry entry;
  entry.id = source.id();
  entry.name = source.name();
  entry.active = active;
  if (const auto* m3u = dynamic_cast<const M3uUrlSource*>(&source)) {
    entry.kind = "m3u";
    entry.url = m3u->url();
    entry.epg = m3u->epgUrl();
    return entry;
  }
  if (const auto* xtream = dynamic_cast<const XtreamSource*>(&source)) {
    entry.kind = "xtream";
    entry.server = xtream->serverUrl();
    entry.username = xtream->username();
    entry.password = xtream->password();
    return entry;
  }
  return std::nullopt;
}

SourcePtr AppTvListsTarget::sourceOf(const std::string& id, const TvListEntry& entry) {
  // Every entry that is not xtream is built as an M3U source. The address is normalised first
  // because the fallback name is taken from the normalised form.
  if (entry.isXtream()) {
    const std::string server = SourceValidation::normalizeUrl(entry.server.value_or(""));
    return std::make_shared<XtreamSource>(id, entry.name.empty() ? hostOf(server) : entry.name, server,
                                          trimmedCopy(entry.username), trimmedCopy(entry.password), "ts");
  }
  const std::string url = SourceValidation::normalizeUrl(entry.url.value_or(""));
  const std::string guide = trimmedCopy(entry.epg);
  std::optional<std::string> epgUrl;
  // A blank guide address stays absent instead of being normalised into a value, so "  " and no
  // guide at all give the same source.
  if (!guide.empty()) epgUrl = SourceValidation::normalizeUrl(guide);
  return std::make_shared<M3uUrlSource>(id, entry.name.empty() ? hostOf(url) : entry.name, url, epgUrl, false,
                                        std::nullopt);
}

std::vector<TvListEntry> AppTvListsTarget::lists() const {
  std::vector<TvListEntry> out;
  const SourcePtr& selected = controller_.selected();
  for (const SourcePtr& source : controller_.sources()) {
    // Sources are matched by id, not by pointer. With nothing selected, no entry is marked active.
    if (auto entry = entryOf(*source, selected && selected->id() == source->id())) out.push_back(std::move(*entry));
  }
  return out;
}

// Reports an unknown id by throwing, not through a completion. In rename(), edit() and remove()
// this happens before the controller is touched, and done is then not called.
SourcePtr AppTvListsTarget::existing(const std::string& id) const {
  for (const SourcePtr& source : controller_.sources()) {
    if (source->id() == id) return source;
  }
  throw TvListsApplyException("not_found");
}

void AppTvListsTarget::guarded(bool replace, SourcePtr source, TvListsChangeKind kind,
                               std::function<void(std::exception_ptr)> done) {
  // The completion captures a plain this, and the load may finish after the target is destroyed.
  // alive_ dies with the target, so the expired weak pointer stops the completion before it
  // touches notes_; done is not called in that case.
  std::weak_ptr<char> alive = alive_;
  // The name is copied here because source is moved into the controller call below.
  auto finish = [this, alive, kind, name = source->name(), done = std::move(done)](std::exception_ptr error) {
    if (alive.expired()) return;
    if (error) {
      done(asApplyFailure(error));
      return;
    }
    // The note is stored before done runs, so whoever reacts to the completion already finds it
    // through takeNotes(). Failures leave no note.
    notes_.push_back({kind, name});
    done(nullptr);
  };
  if (replace) {
    controller_.updateSource(std::move(source), std::move(finish));
  } else {
    controller_.addSource(std::move(source), std::move(finish));
  }
}

void AppTvListsTarget::add(const TvListEntry& entry, Added done) {
  // The id is chosen before the load so that the completion can hand it back. A failed load
  // reports an empty id together with the error.
  const std::string id = randomHex(8);
  guarded(false, sourceOf(id, entry), TvListsChangeKind::added,
          [id, done = std::move(done)](std::exception_ptr error) { done(error ? std::string() : id, error); });
}

void AppTvListsTarget::rename(const std::string& id, const std::string& name, Done done) {
  // A rename keeps everything else the source holds (the answers to the
  // panel's offers, the panel's output): only the name changes.
  const SourcePtr source = existing(id);
  SourcePtr renamed;
  if (const auto* m3u = dynamic_cast<const M3uUrlSource*>(source.get())) {
    renamed =
        std::make_shared<M3uUrlSource>(id, name, m3u->url(), m3u->epgUrl(), m3u->keepBasicList(), m3u->panelGuide());
  } else if (const auto* xtream = dynamic_cast<const XtreamSource*>(source.get())) {
    renamed = std::make_shared<XtreamSource>(id, name, xtream->serverUrl(), xtream->username(), xtream->password(),
                                             xtream->output());
  } else {
    throw TvListsApplyException("not_found");
  }
  // The replacement carries the same id, which is what ties it to the source being updated.
  guarded(true, std::move(renamed), TvListsChangeKind::updated, std::move(done));
}

void AppTvListsTarget::edit(const std::string& id, const TvListEntry& entry, Done done) {
  const SourcePtr before = existing(id);
  // sourceOf() fills in the defaults of a fresh source: output "ts", no kept basic list and no
  // panel guide. The branches below put the old values back where they still apply; a change of
  // kind matches neither branch and keeps the defaults.
  SourcePtr edited = sourceOf(id, entry);
  // The phone sees only the name, the links and the credentials. What was
  // chosen on this TV stays: a panel's stream container while it stays a
  // panel, and the answers to a link's offers while the link is the same.
  const auto* oldPanel = dynamic_cast<const XtreamSource*>(before.get());
  const auto* newPanel = dynamic_cast<const XtreamSource*>(edited.get());
  const auto* oldList = dynamic_cast<const M3uUrlSource*>(before.get());
  const auto* newList = dynamic_cast<const M3uUrlSource*>(edited.get());
  if (oldPanel != nullptr && newPanel != nullptr) {
    edited = std::make_shared<XtreamSource>(id, newPanel->name(), newPanel->serverUrl(), newPanel->username(),
                                            newPanel->password(), oldPanel->output());
  } else if (oldList != nullptr && newList != nullptr && oldList->url() == newList->url()) {
    // The new address is already normalised when it is compared with the stored one. Changing only
    // the name or the guide therefore keeps both answers, while a different playlist address
    // resets them to false and nothing.
    edited = std::make_shared<M3uUrlSource>(id, newList->name(), newList->url(), newList->epgUrl(),
                                            oldList->keepBasicList(), oldList->panelGuide());
  }
  guarded(true, std::move(edited), TvListsChangeKind::updated, std::move(done));
}

void AppTvListsTarget::remove(const std::string& id, Done done) {
  // Copied before the removal, because the note needs the name once the source is no longer in the
  // controller. Removal has no load to wait for, so done runs before this method returns.
  const std::string name = existing(id)->name();
  controller_.removeSource(id);
  notes_.push_back({TvListsChangeKind::deleted, name});
  done(nullptr);
}

// Moves the notes out and leaves an empty list, so each change is reported once.
std::vector<TvListsChangeNote> AppTvListsTarget::takeNotes() { return std::exchange(notes_, {}); }

// --- Availability -----------------------------------------------------------

bool TvListsAvailability::available() const { return AppMode::isTelevision() && TvListsConfig::fromBuild(); }

void TvListsAvailability::openDialog(QQuickItem* from, QObject* controller) {
  QQmlEngine* engine = from != nullptr ? qmlEngine(from) : nullptr;
  QQuickWindow* window = from != nullptr ? from->window() : nullptr;
  if (engine == nullptr || window == nullptr) return;
  // Made in the engine's own context: one made in the context of the view
  // that asked would stop updating once that view is gone.
  QQmlComponent component(engine);
  component.setData("import Tavero\nTvListsDialog {}", QUrl());
  QObject* dialog = component.beginCreate(engine->rootContext());
  if (dialog == nullptr) {
    debugLog("TV lists: no dialog: " + component.errorString().toStdString());
    return;
  }
  // The parent, the ownership and the controller are set between beginCreate() and
  // completeCreate(), so the dialog's bindings and completion handlers already see the controller.
  dialog->setParent(window->contentItem());
  // Keeps the JavaScript garbage collector from deleting the dialog while it is open; the closed
  // signal below triggers its deletion instead.
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  dialog->setProperty("controller", QVariant::fromValue(controller));
  component.completeCreate();
  // The dialog's type exists only in QML, so its signal and its open method are looked up by name
  // at run time.
  connect(dialog, SIGNAL(closed()), dialog, SLOT(deleteLater()));
  QMetaObject::invokeMethod(dialog, "open");
}

// --- The dialog's logic -------------------------------------------------------

TvListsDialogState::TvListsDialogState(QObject* parent)
    : QObject(parent), scheduler_(std::make_unique<QtScheduler>()) {}

TvListsDialogState::~TvListsDialogState() { stop(); }

void TvListsDialogState::setController(AppControllerObject* controller) {
  if (controller_ == controller) return;
  // The session uses the target and the target refers to the old controller, so they are dropped
  // in that order before the controller changes. The phase is left as it was; a new session needs
  // another start().
  stop();
  target_.reset();
  controller_ = controller;
  Q_EMIT controllerChanged();
}

void TvListsDialogState::setConfig(std::optional<TvListsConfig> config) {
  config_ = std::move(config);
  // Marks even an empty configuration as deliberate, so start() does not fall back to the build's
  // settings. A session already running keeps the values it was made with.
  configSet_ = true;
}

QString TvListsDialogState::statusText() const {
  const AppLocalizations l10n = currentL10n();
  switch (phase_) {
    case Phase::Opening:
    case Phase::Waiting:
      return toQString(l10n.tvListsWaiting());
    case Phase::Connected:
      return toQString(l10n.tvListsConnected());
    case Phase::Expired:
      return toQString(l10n.tvListsExpired());
    case Phase::Unavailable:
      return toQString(l10n.tvListsUnavailable());
  }
  return {};
}

// Signals on every call, even when the phase stays the same. start() relies on this to publish the
// cleared QR address and note text along with the phase.
void TvListsDialogState::setPhase(Phase phase) {
  phase_ = phase;
  Q_EMIT phaseChanged();
  Q_EMIT textsChanged();
  if (terminal()) Q_EMIT focusNewCodeRequested();
}

void TvListsDialogState::stop() {
  if (!session_) return;
  // Destroying the session stops its timer, drops its listeners and sends
  // the relay's close request in the background.
  session_.reset();
}

void TvListsDialogState::start() {
  stop();
  qrUrl_.clear();
  noteText_.clear();
  // Read once and kept, so a new code requested later in the same dialog uses the same language.
  if (!languageCode_) languageCode_ = currentLocale().tag();
  if (!configSet_) {
    config_ = TvListsConfig::fromBuild();
    configSet_ = true;
  }
  // controller_ is a QPointer and turns null when the controller object is destroyed, which ends
  // here as Unavailable.
  if (!config_ || !controller_) {
    setPhase(Phase::Unavailable);
    return;
  }
  setPhase(Phase::Opening);
  // The target survives a request for a new code; only a change of controller replaces it.
  if (!target_) target_ = std::make_unique<AppTvListsTarget>(controller_->core());
  // Building the API client or the session can throw, for instance on a refused relay address. The
  // failure becomes a phase, so no exception reaches QML from start().
  try {
    TvListsSessionParts parts;
    parts.api = std::make_shared<const TvListsTvApi>(config_->relayBase, std::make_shared<const HttpClient>());
    parts.salt = config_->salt;
    parts.scheduler = scheduler_.get();
    parts.runner = &tvListsTaskRunner();
    parts.target = target_.get();
    parts.languageCode = languageCode_;
    parts.platform = detectAccountPlatform();
    session_ = std::make_unique<TvListsTvSession>(std::move(parts));
  } catch (const std::exception& e) {
    debugLog(std::string("TV lists: no session (") +
             (dynamic_cast<const std::invalid_argument*>(&e) ? "relay address refused" : "key generation failed") +
             ")");
    setPhase(Phase::Unavailable);
    return;
  }
  // The callbacks remember which session they were made for and compare it with the current one,
  // so a late event from a replaced session cannot change the new one's phase.
  TvListsTvSession* session = session_.get();
  session->addListener([this, session](TvListsEvent event) {
    if (session_.get() == session) onEvent(event);
  });
  // The session runs its callbacks only while it exists, and it never
  // outlives this object.
  session->start([this, session](std::exception_ptr error) {
    if (session_.get() != session) return;  // replaced meanwhile
    if (error) {
      setPhase(Phase::Unavailable);
      return;
    }
    // Set before the phase, because the QR address has no signal of its own and is announced by
    // phaseChanged.
    qrUrl_ = toQString(session->qrUrl());
    setPhase(Phase::Waiting);
  });
}

void TvListsDialogState::onEvent(TvListsEvent event) {
  switch (event) {
    case TvListsEvent::phoneConnected:
      // A phone that connects after the session has expired or failed does not bring the dialog
      // back from its final phase.
      if (!terminal()) setPhase(Phase::Connected);
      break;
    case TvListsEvent::applied: {
      const auto notes = target_ ? target_->takeNotes() : std::vector<TvListsChangeNote>{};
      // Without new notes the previous text stays on screen. Otherwise the new batch replaces it:
      // one added and one renamed list give two lines.
      if (notes.empty()) break;
      const AppLocalizations l10n = currentL10n();
      QStringList lines;
      for (const auto& note : notes) {
        switch (note.kind) {
          case TvListsChangeKind::added:
            lines << toQString(l10n.tvListsAdded(note.name));
            break;
          case TvListsChangeKind::updated:
            lines << toQString(l10n.tvListsUpdated(note.name));
            break;
          case TvListsChangeKind::deleted:
            lines << toQString(l10n.tvListsDeleted(note.name));
            break;
        }
      }
      noteText_ = lines.join(QLatin1Char('\n'));
      Q_EMIT textsChanged();
      break;
    }
    case TvListsEvent::ended:
      // The ended session object is kept until the next start() or stop(); only the phase changes
      // here.
      setPhase(Phase::Expired);
      break;
    case TvListsEvent::rejected:
      // A rejected change leaves the phase and the notes as they are.
      break;
  }
}

}  // namespace tavero
