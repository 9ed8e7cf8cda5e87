#include "screens/home_screen_state.h"

#include <QQmlEngine>

#include "app/net_image_provider.h"
#include "glue/qt_text.h"
#include "l10n/localization_lookup.h"

namespace tavero {

HomeScreenState::HomeScreenState(QObject* parent) : QObject(parent) {
  session_ =
      std::make_unique<HomeSession>(scheduler_, [this]() -> PlayerController& { return playback_->player()->core(); });
  browse_ = new HomeBrowseState(*this);
  playback_ = new HomePlaybackState(*this);
  gallery_ = new HomeGalleryState(*this);
  // The gallery's rows follow the views in place (tab, library, lock).
  connect(browse_, &HomeBrowseState::viewChanged, gallery_, &HomeGalleryState::refresh);
  connect(browse_, &HomeBrowseState::readyChanged, gallery_, &HomeGalleryState::refresh);

  HomeSessionEvents events;
  events.currentChanged = [this] {
    browse_->currentChanged();
    Q_EMIT playback_->currentChanged();
    Q_EMIT playback_->marksChanged();
    Q_EMIT playback_->guideLinesChanged();
  };
  events.detachedChanged = [this] {
    browse_->detachedChanged();
    Q_EMIT playback_->currentChanged();
  };
  events.pinRequested = [this](const HomePinRequest& request) {
    const AppLocalizations l10n = currentL10n();
    Q_EMIT pinRequested(request.viewLabel ? toQString(l10n.parentalPinForCategory(*request.viewLabel))
                                          : toQString(l10n.parentalPinForThisContent()));
  };
  events.fullscreenOpenChanged = [this] { Q_EMIT playback_->fullscreenOpenChanged(); };
  events.fullscreenRequested = [this] { Q_EMIT playback_->fullscreenRequested(); };
  events.closeFullscreenRequested = [this] { Q_EMIT playback_->closeFullscreenRequested(); };
  session_->setEvents(std::move(events));
  // The guide lines name the series of an episode, which the index knows.
  connect(browse_, &HomeBrowseState::readyChanged, playback_, &HomePlaybackState::guideLinesChanged);
}

HomeScreenState::~HomeScreenState() {
  leave();
  // The gallery reads the browse state.
  delete gallery_;
  gallery_ = nullptr;
  // The browse state reads the session; the session listens to the player,
  // which the playback state owns. So: browse, session, then playback.
  delete browse_;
  browse_ = nullptr;
  session_->setEvents({});
  session_.reset();
  delete playback_;
  playback_ = nullptr;
}

void HomeScreenState::setPopOut(ProcessPopOutLauncher* launcher) {
  if (launcher == popOut_ || popOut_ != nullptr) return;
  popOut_ = launcher;
  playback_->usePopOut(launcher);
  Q_EMIT popOutChanged();
}

void HomeScreenState::classBegin() { NetImageProvider::installOn(qmlEngine(this)); }

std::string HomeScreenState::selectedSourceId() const {
  return app_ ? app_->selectedId().toStdString() : std::string();
}

void HomeScreenState::setApp(AppControllerObject* app) {
  if (app == app_) return;
  if (app_) disconnect(app_, nullptr, this, nullptr);
  app_ = app;
  if (app_) {
    connect(app_, &QObject::destroyed, this, [this] { app_ = nullptr; });
    connect(app_, &AppControllerObject::catalogChanged, this, [this] { browse_->catalogChanged(); });
    connect(app_, &AppControllerObject::selectedChanged, this, &HomeScreenState::onSourceChanged);
    connect(app_, &AppControllerObject::phaseChanged, this, [this] { Q_EMIT browse_->readyChanged(); });
    connect(app_, &AppControllerObject::guideChanged, this, &HomeScreenState::onGuideChanged);
    connect(app_, &AppControllerObject::nowChanged, this, &HomeScreenState::onGuideChanged);
    // An unlock window that ended while the machine slept locks at the next
    // tick, not when the relock timer catches up.
    connect(app_, &AppControllerObject::nowChanged, this, [this] {
      if (parental_) parental_->refresh();
    });
    connect(app_, &AppControllerObject::homeViewChanged, this,
            [this] { session_->homeLayoutChanged(static_cast<int>(app_->homeView())); });
    session_->setHomeLayout(static_cast<int>(app_->homeView()));
    session_->setSource(selectedSourceId());
    browse_->catalogChanged();
  }
  Q_EMIT appChanged();
}

void HomeScreenState::setLibrary(LibraryControllerObject* library) {
  if (library == library_) return;
  if (library_) disconnect(library_, nullptr, this, nullptr);
  library_ = library;
  session_->setLibrary(library_ ? &library_->core() : nullptr);
  if (library_) {
    connect(library_, &QObject::destroyed, this, [this] {
      library_ = nullptr;
      session_->setLibrary(nullptr);
    });
    connect(library_, &LibraryControllerObject::changed, this, [this] {
      browse_->libraryChanged();
      Q_EMIT playback_->marksChanged();
    });
  }
  browse_->rebuildKeepingQuery();
  Q_EMIT libraryChanged();
}

void HomeScreenState::setParental(ParentalController* parental) {
  if (parental == parental_) return;
  if (parental_) disconnect(parental_, nullptr, this, nullptr);
  parental_ = parental;
  session_->setParental(parental_ ? &parental_->core() : nullptr);
  if (parental_) {
    connect(parental_, &QObject::destroyed, this, [this] {
      parental_ = nullptr;
      session_->setParental(nullptr);
    });
    connect(parental_, &ParentalController::lockedChanged, this, [this] { browse_->rebuildKeepingQuery(); });
    connect(parental_, &ParentalController::enabledChanged, this, [this] { browse_->rebuildKeepingQuery(); });
  }
  browse_->rebuildKeepingQuery();
  Q_EMIT parentalChanged();
}

void HomeScreenState::onSourceChanged() {
  std::string id = selectedSourceId();
  if (id == session_->sourceId()) return;
  // Another source: what plays belongs to the one left. The session saves
  // its progress under that source before the player stops, and the lists
  // go until the new source's index is ready.
  session_->setSource(std::move(id));
  browse_->sourceChanged();
  gallery_->sourceChanged();
}

void HomeScreenState::onGuideChanged() {
  browse_->guideChanged();
  gallery_->refresh();
  Q_EMIT playback_->guideLinesChanged();
}

void HomeScreenState::pinFinished(bool accepted) {
  gallery_->pinAnswered(accepted);
  if (const std::optional<std::string> view = session_->pinFinished(accepted)) browse_->openAfterPin(*view);
}

void HomeScreenState::languageChanged() { browse_->languageChanged(); }

void HomeScreenState::leave() { session_->leave(); }

QString HomeScreenState::sourceName(const QString& id) const {
  if (app_ == nullptr) return {};
  for (const QVariant& entry : app_->sources()) {
    const QVariantMap source = entry.toMap();
    if (source.value(QStringLiteral("id")).toString() == id) return source.value(QStringLiteral("name")).toString();
  }
  return {};
}

void HomeScreenState::askOffersIfNeeded() {
  if (app_ == nullptr) return;
  // The controller offers the panel guide only while no complete list is
  // offered, so the two never compete.
  if (const QString id = app_->completeListOfferId(); !id.isEmpty()) {
    if (completeListAsked_.insert(id).second) Q_EMIT completeListOffered(id, sourceName(id));
    return;
  }
  if (const QString id = app_->panelGuideOfferId(); !id.isEmpty()) {
    if (panelGuideAsked_.insert(id).second) Q_EMIT panelGuideOffered(id, sourceName(id));
  }
}

void HomeScreenState::toggleParentalLock() {
  if (parental_ == nullptr) return;
  if (parental_->locked()) {
    Q_EMIT lockPinRequested(toQString(currentL10n().parentalPinForAdultContent()));
  } else {
    // Without a PIN this does nothing.
    parental_->lock();
  }
}

}  // namespace tavero
