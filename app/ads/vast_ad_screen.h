#pragma once
// The full-screen ad screen: one resolved VAST ad played on a libmpv player
// of its own (separate from the main player), its tracking requests sent as
// it plays (VastAdTracker holds the rules), a skip button once the skip
// offset is reached, and the outcome when it closes: true when the ad was
// played to its end or skipped, false when it failed or took too long. It
// cannot be left by hand except by skipping, so the safety timer (at most
// 140 s) bounds how long an ad holds the application.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "ads/vast.h"
#include "ads/vast_ad_tracker.h"

namespace tavero {

class MpvPlayer;
class MpvVideoOutput;
class ScreenWakeLock;

/// What the screen's view binds to: the player, the picture and the tracker.
class VastAdSession : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by presentVastAd")
  Q_PROPERTY(QObject* output READ output NOTIFY outputChanged)
  Q_PROPERTY(bool hasSkip READ hasSkip CONSTANT)
  Q_PROPERTY(bool canSkip READ canSkip NOTIFY progressChanged)
  Q_PROPERTY(int remainingSeconds READ remainingSeconds NOTIFY progressChanged)
  Q_PROPERTY(int skipInSeconds READ skipInSeconds NOTIFY progressChanged)
  Q_PROPERTY(bool finished READ finished NOTIFY progressChanged)

 public:
  /// ping is called for each tracking URL; finished once, with the outcome.
  VastAdSession(VastAd ad, VastAdTracker::Ping ping, QObject* parent = nullptr);
  ~VastAdSession() override;

  /// Starts the safety timer and the player. The media URL is opened only
  /// when it is http(s) with a host; any other ends the ad as failed.
  void start();

  [[nodiscard]] QObject* output() const;
  [[nodiscard]] bool hasSkip() const { return tracker_.hasSkip(); }
  [[nodiscard]] bool canSkip() const { return tracker_.canSkip(); }
  [[nodiscard]] int remainingSeconds() const { return tracker_.remainingSeconds(); }
  [[nodiscard]] int skipInSeconds() const { return tracker_.skipInSeconds(); }
  [[nodiscard]] bool finished() const { return tracker_.finished(); }
  [[nodiscard]] const VastAdTracker& tracker() const { return tracker_; }

  Q_INVOKABLE void skip() { tracker_.skip(); }

 Q_SIGNALS:
  void outputChanged();
  void progressChanged();
  /// Once, with the outcome.
  void closed(bool shown);

 private:
  void _drain();
  void _release();

  VastAdTracker tracker_;
  std::shared_ptr<MpvPlayer> player_;
  std::unique_ptr<MpvVideoOutput> output_;
  ScreenWakeLock* wakeLock_ = nullptr;
  QTimer safety_;
};

/// Shows the ad on a full-screen page over the item of adNavigatorKey and
/// calls done with the outcome when the page closes; false at once without
/// a navigator.
void presentVastAd(const VastAd& ad, std::function<void(const std::string& url)> ping,
                   std::function<void(bool shown)> done);

}  // namespace tavero
