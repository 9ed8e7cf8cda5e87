#pragma once
// What the home plays: the current item and its guide lines, the embedded
// player, the pop-out windows, the full-screen route of the layout without
// a player pane, and what the player views ask the home for (the up-next
// offer, the favourite star of any item, playing an item they picked). The
// rules themselves are the session's (HomeSession); this side is their Qt
// face.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

#include "models/channel.h"
#include "player/player_controller_object.h"
#include "player/pop_out_launcher.h"
#include "screens/home_values.h"
#include "util/listeners.h"

namespace tavero {

class HomeScreenState;

class HomePlaybackState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The home screen state makes its playback state")
  /// Made on first read and kept for the state's life.
  Q_PROPERTY(tavero::PlayerControllerObject* player READ player CONSTANT)
  Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY currentChanged)
  /// Empty without a current item.
  Q_PROPERTY(tavero::HomeItem current READ current NOTIFY currentChanged)
  Q_PROPERTY(bool currentDetached READ currentDetached NOTIFY currentChanged)
  Q_PROPERTY(bool currentFavorite READ currentFavorite NOTIFY marksChanged)
  /// The guide for the current live channel.
  Q_PROPERTY(tavero::HomeGuideLines currentGuide READ currentGuide NOTIFY guideLinesChanged)
  /// The layout has an embedded player pane (true unless lite mode). Without
  /// one, every selection plays in the full-screen player route.
  Q_PROPERTY(bool hasPreview READ hasPreview WRITE setHasPreview NOTIFY hasPreviewChanged)
  /// The full-screen player route opened from the home is up.
  Q_PROPERTY(bool fullscreenOpen READ fullscreenOpen NOTIFY fullscreenOpenChanged)

 public:
  explicit HomePlaybackState(HomeScreenState& home);
  ~HomePlaybackState() override;

  /// The embedded player; made for this platform on first use unless one
  /// was handed in with usePlayer.
  PlayerControllerObject* player();
  /// Hands in the player (tests, or a caller with its own engines). Only
  /// before the first use.
  void usePlayer(std::unique_ptr<PlayerControllerObject> player);
  /// Hands in a pop-out launcher (not owned; the root view keeps it beyond
  /// this home); without one the state makes its own on first use. Only
  /// before the first use.
  void usePopOut(PopOutLauncher* launcher);

  bool hasCurrent() const;
  HomeItem current() const;
  bool currentDetached() const;
  bool currentFavorite() const;
  HomeGuideLines currentGuide() const;
  bool hasPreview() const;
  void setHasPreview(bool hasPreview);
  bool fullscreenOpen() const;

  /// Plays an entry, as a selection (see HomeSession).
  void select(const Channel& channel);
  Q_INVOKABLE void toggleCurrentFavorite();
  /// Moves the current item to a pop-out window.
  Q_INVOKABLE void openInWindow();
  /// Channel up or down through the selected view's live channels.
  Q_INVOKABLE void zap(int step);
  /// Hands the player's position to the library (the library decides when
  /// to write unless forced).
  Q_INVOKABLE void recordProgress(bool force = false);
  /// The up-next offer of a player's item (a homeItem or {name, url}) in the
  /// form the up-next overlay reads, or null (live, unknown series, no
  /// index).
  Q_INVOKABLE QVariant upNextFor(const QVariant& item) const;
  /// The favourite star of a player's item: {sourceId, key, series,
  /// addLabel, removeLabel}, or null without an item or a source. An
  /// episode's star stands for its whole series.
  Q_INVOKABLE QVariant favoriteFor(const QVariant& item) const;
  Q_INVOKABLE bool isFavoriteKey(const QString& sourceId, const QString& key) const;
  Q_INVOKABLE void toggleFavoriteKey(const QString& sourceId, const QString& key);
  /// Plays an item the player hands back (a homeItem or {name, url}), as a
  /// selection.
  Q_INVOKABLE void playItem(const QVariant& item);
  /// The full-screen route went (however it went): saves the progress with
  /// force, stops the player and forgets the current item.
  Q_INVOKABLE void fullscreenClosed();

  /// The source the playing item was started from ("" when none).
  const std::string& playingSourceId() const;

 Q_SIGNALS:
  void currentChanged();
  void marksChanged();
  void guideLinesChanged();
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
  PopOutLauncher* popOut();
  /// The handed-in launcher was a QObject and has been destroyed.
  bool popOutGone() const;
  void onDetachedChanged();
  Channel itemOf(const QVariant& item) const;

  HomeScreenState& home_;
  std::unique_ptr<PlayerControllerObject> player_;
  PopOutLauncher* popOut_ = nullptr;
  std::unique_ptr<QObject> ownPopOut_;
  // Goes null when a handed-in launcher goes first (at the end of the run).
  QPointer<QObject> popOutAlive_;
  bool popOutTracked_ = false;
  ListenerId popOutListener_ = 0;
};

}  // namespace tavero
