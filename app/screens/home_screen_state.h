#pragma once
// The home screen's state: what the user browses (browse) and what plays
// (playback), over one HomeSession that holds the rules of selection and
// playback. This object only wires the application's controllers to the
// two and the session; the QML layout binds to the two.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <memory>
#include <set>

#include "app/app_controller_object.h"
#include "app/library_controller_object.h"
#include "app/parental_controller.h"
#include "glue/qt_scheduler.h"
#include "screens/home_browse_state.h"
#include "screens/home_gallery_state.h"
#include "screens/home_playback_state.h"
#include "shell/home_session.h"

namespace tavero {

class HomeScreenState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(tavero::AppControllerObject* app READ app WRITE setApp NOTIFY appChanged)
  Q_PROPERTY(tavero::LibraryControllerObject* library READ library WRITE setLibrary NOTIFY libraryChanged)
  Q_PROPERTY(tavero::ParentalController* parental READ parental WRITE setParental NOTIFY parentalChanged)
  Q_PROPERTY(tavero::HomeBrowseState* browse READ browse CONSTANT)
  Q_PROPERTY(tavero::HomePlaybackState* playback READ playback CONSTANT)
  /// The gallery layout's pages and rows.
  Q_PROPERTY(tavero::HomeGalleryState* gallery READ gallery CONSTANT)
  /// The pop-out launcher of the root view, which outlives every home screen
  /// so that windows opened from an earlier home stay known. Set it before
  /// the first window opens; without one the home makes its own.
  Q_PROPERTY(tavero::ProcessPopOutLauncher* popOut READ popOut WRITE setPopOut NOTIFY popOutChanged)

 public:
  explicit HomeScreenState(QObject* parent = nullptr);
  /// Saves and flushes the progress (leave) before anything goes.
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
  ProcessPopOutLauncher* popOut() const { return popOut_; }
  void setPopOut(ProcessPopOutLauncher* launcher);
  HomeBrowseState* browse() const { return browse_; }
  HomePlaybackState* playback() const { return playback_; }
  HomeGalleryState* gallery() const { return gallery_; }
  HomeSession& session() { return *session_; }
  const HomeSession& session() const { return *session_; }

  /// The answer of the PIN dialog that pinRequested opened.
  Q_INVOKABLE void pinFinished(bool accepted);
  /// The interface language changed (see HomeBrowseState::languageChanged).
  Q_INVOKABLE void languageChanged();
  /// Before the screen goes: saves with force and flushes the library.
  Q_INVOKABLE void leave();

  /// The panel offers of both layouts, tried after each rebuild: the
  /// complete list of the first M3U source that offers it, else the guide
  /// of the selected source's panel. Each source id is offered at most once
  /// while this home lives (an unanswered dialog is not offered again).
  Q_INVOKABLE void askOffersIfNeeded();
  /// The lock button of the top bar and the gallery header: while locked
  /// it asks for the PIN (lockPinRequested); otherwise it locks at once.
  Q_INVOKABLE void toggleParentalLock();

 Q_SIGNALS:
  void appChanged();
  void libraryChanged();
  void parentalChanged();
  void popOutChanged();
  /// Show the PIN dialog with this message; answer with pinFinished.
  void pinRequested(const QString& message);
  /// Offer the panel's complete list for this source (its name given).
  void completeListOffered(const QString& sourceId, const QString& sourceName);
  /// Offer the panel's guide for this source.
  void panelGuideOffered(const QString& sourceId, const QString& sourceName);
  /// Ask for the PIN to open the lock; a right PIN opens it by itself.
  void lockPinRequested(const QString& message);

 private:
  void onSourceChanged();
  void onGuideChanged();
  std::string selectedSourceId() const;
  QString sourceName(const QString& id) const;

  // Not owned; each is forgotten when it is destroyed.
  AppControllerObject* app_ = nullptr;
  LibraryControllerObject* library_ = nullptr;
  ParentalController* parental_ = nullptr;
  ProcessPopOutLauncher* popOut_ = nullptr;
  QtScheduler scheduler_;
  std::unique_ptr<HomeSession> session_;
  // Children; the destructor takes them down in order (see there).
  HomeBrowseState* browse_ = nullptr;
  HomePlaybackState* playback_ = nullptr;
  HomeGalleryState* gallery_ = nullptr;
  // Source ids already offered on this home.
  std::set<QString> completeListAsked_;
  std::set<QString> panelGuideAsked_;
};

}  // namespace tavero
