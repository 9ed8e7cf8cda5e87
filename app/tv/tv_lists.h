#pragma once

// TV lists on the TV: typing a playlist with the phone instead of the remote.
//
// AppTvListsTarget applies a phone's changes to the application's sources
// through AppController (on the event loop; the relay session never calls it
// from a worker). TvListsDialogState is the logic of the dialog that shows
// the QR code: one relay session at a time, its phase, the notes of the
// latest applied changes and the status text. TvListsAvailability tells the
// views whether the phone button is offered: only in TV mode, and only when
// this build has both the server URL and the derivation salt.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_controller_object.h"
#include "shell/app_controller.h"
#include "tv_lists/tv_lists_client.h"
#include "tv_lists/tv_lists_models.h"
#include "util/url.h"

namespace tavero {

class QtScheduler;
class TaskRunner;

/// Where the relay is and the salt both ends derive keys with.
struct TvListsConfig {
  /// The server URL's scheme, host and explicit port; no path.
  Url relayBase;
  std::string salt;

  /// Nothing when the server URL is empty or not absolute with a host, or
  /// the salt is not 21 characters.
  [[nodiscard]] static std::optional<TvListsConfig> of(std::string_view serverUrl, std::string_view salt);
  /// The configuration of this build's settings. The first call without one
  /// writes one log line saying why the feature is off.
  [[nodiscard]] static std::optional<TvListsConfig> fromBuild();
};

/// The sources of an AppController as TV lists. Must not outlive the
/// controller; completions that arrive after it is gone are dropped.
class AppTvListsTarget final : public TvListsTarget {
 public:
  explicit AppTvListsTarget(AppController& controller);
  ~AppTvListsTarget() override;

  [[nodiscard]] std::vector<TvListEntry> lists() const override;
  [[nodiscard]] int maxLists() const override { return 0; }
  void add(const TvListEntry& entry, Added done) override;
  void rename(const std::string& id, const std::string& name, Done done) override;
  void edit(const std::string& id, const TvListEntry& entry, Done done) override;
  void remove(const std::string& id, Done done) override;

  /// The entry of a source; nothing for a kind TV lists do not know.
  [[nodiscard]] static std::optional<TvListEntry> entryOf(const PlaylistSource& source, bool active = false);
  /// A fresh source with the given id made from an entry: addresses
  /// normalised, named after the address's host when the name is empty, a
  /// panel's output "ts", an M3U source without the offers' answers.
  [[nodiscard]] static SourcePtr sourceOf(const std::string& id, const TvListEntry& entry);

  /// The successful changes since the last call, in order; the list is
  /// emptied.
  [[nodiscard]] std::vector<TvListsChangeNote> takeNotes();

 private:
  [[nodiscard]] SourcePtr existing(const std::string& id) const;
  /// Runs a controller load (add or update); a playlist that cannot be
  /// loaded becomes "load_failed", other failures pass through.
  void guarded(bool replace, SourcePtr source, TvListsChangeKind kind, std::function<void(std::exception_ptr)> done);

  AppController& controller_;
  std::vector<TvListsChangeNote> notes_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

/// Whether the phone button is offered (TV mode and a configured build).
class TvListsAvailability : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool available READ available CONSTANT)

 public:
  explicit TvListsAvailability(QObject* parent = nullptr) : QObject(parent) {}
  [[nodiscard]] bool available() const;

  /// Opens the TV-lists dialog for the controller over the window of `from`.
  /// The dialog belongs to the window, not to the view that asked for it: the
  /// welcome screen that offers the phone button gives way to the home as
  /// soon as the phone's first list is saved, and the session goes on. It is
  /// destroyed when it closes.
  Q_INVOKABLE void openDialog(QQuickItem* from, QObject* controller);
};

/// The dialog's logic. Set controller, then call start() when the dialog is
/// first shown; the new-code button calls start() again; closing calls
/// stop(), which closes the relay session in the background.
class TvListsDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(tavero::AppControllerObject* controller READ controller WRITE setController NOTIFY controllerChanged)
  Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
  Q_PROPERTY(bool terminal READ terminal NOTIFY phaseChanged)
  Q_PROPERTY(QString qrUrl READ qrUrl NOTIFY phaseChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY textsChanged)
  Q_PROPERTY(QString noteText READ noteText NOTIFY textsChanged)

 public:
  enum class Phase { Opening, Waiting, Connected, Expired, Unavailable };
  Q_ENUM(Phase)

  explicit TvListsDialogState(QObject* parent = nullptr);
  ~TvListsDialogState() override;

  [[nodiscard]] AppControllerObject* controller() const { return controller_; }
  void setController(AppControllerObject* controller);
  [[nodiscard]] Phase phase() const { return phase_; }
  [[nodiscard]] bool terminal() const { return phase_ == Phase::Expired || phase_ == Phase::Unavailable; }
  [[nodiscard]] QString qrUrl() const { return qrUrl_; }
  [[nodiscard]] QString statusText() const;
  [[nodiscard]] QString noteText() const { return noteText_; }

  /// Stops the current session and opens a new one with new keys.
  Q_INVOKABLE void start();
  /// Stops the current session (the relay's close request runs in the
  /// background).
  Q_INVOKABLE void stop();

  /// Replaces the build's configuration (tests point it at a loopback relay).
  void setConfig(std::optional<TvListsConfig> config);
  /// The current session, for tests.
  [[nodiscard]] TvListsTvSession* session() const { return session_.get(); }

 Q_SIGNALS:
  void controllerChanged();
  void phaseChanged();
  void textsChanged();
  /// The new-code button should take the focus (after the next frame).
  void focusNewCodeRequested();

 private:
  void setPhase(Phase phase);
  void onEvent(TvListsEvent event);

  QPointer<AppControllerObject> controller_;
  std::optional<TvListsConfig> config_;
  bool configSet_ = false;
  std::unique_ptr<AppTvListsTarget> target_;
  std::unique_ptr<QtScheduler> scheduler_;
  std::unique_ptr<TvListsTvSession> session_;
  std::optional<std::string> languageCode_;
  Phase phase_ = Phase::Opening;
  QString qrUrl_;
  QString noteText_;
};

/// The task runner of relay calls, shared by every dialog for the life of
/// the application: a dialog that closes never waits for a request.
[[nodiscard]] TaskRunner& tvListsTaskRunner();

}  // namespace tavero
