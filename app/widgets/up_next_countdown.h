#pragma once
// The up-next card's countdown: while the offer has a next item, the item
// has ended, autoplay is on and playback is not paused, it counts the whole
// seconds down once a second and then asks to play the next item, once.
// "Continue" plays at once (also only once); "Cancel" stops the count for
// good. Leaving the counting state stops the timer and keeps the seconds
// left, so a later count goes on from there.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QTimer>

namespace tavero {

class UpNextCountdown : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasNext READ hasNext WRITE setHasNext NOTIFY changed)
  Q_PROPERTY(bool ended READ ended WRITE setEnded NOTIFY changed)
  Q_PROPERTY(bool autoplay READ autoplay WRITE setAutoplay NOTIFY changed)
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY changed)
  /// Length of the count in whole seconds; 30.
  Q_PROPERTY(int totalSeconds READ totalSeconds WRITE setTotalSeconds NOTIFY changed)
  /// Period of one step; 1000 ms (tests shorten it).
  Q_PROPERTY(int tickMs READ tickMs WRITE setTickMs NOTIFY changed)
  Q_PROPERTY(int remaining READ remaining NOTIFY changed)
  Q_PROPERTY(bool counting READ counting NOTIFY changed)
  Q_PROPERTY(bool started READ started NOTIFY changed)
  Q_PROPERTY(bool cancelled READ cancelled NOTIFY changed)
  /// remaining / total, 0 when the total is not positive.
  Q_PROPERTY(double progress READ progress NOTIFY changed)

 public:
  explicit UpNextCountdown(QObject* parent = nullptr);

  [[nodiscard]] bool hasNext() const { return hasNext_; }
  void setHasNext(bool on) { set(hasNext_, on); }
  [[nodiscard]] bool ended() const { return ended_; }
  void setEnded(bool on) { set(ended_, on); }
  [[nodiscard]] bool autoplay() const { return autoplay_; }
  void setAutoplay(bool on) { set(autoplay_, on); }
  [[nodiscard]] bool paused() const { return paused_; }
  void setPaused(bool on) { set(paused_, on); }
  [[nodiscard]] int totalSeconds() const { return total_; }
  void setTotalSeconds(int seconds);
  [[nodiscard]] int tickMs() const { return timer_.interval(); }
  void setTickMs(int ms);
  [[nodiscard]] int remaining() const { return remaining_ < 0 ? total_ : remaining_; }
  [[nodiscard]] bool counting() const;
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] bool cancelled() const { return cancelled_; }
  [[nodiscard]] double progress() const;

  /// "Continue": plays the next item now, unless it was already started.
  Q_INVOKABLE void playNow();
  /// "Cancel": stops the count for good and reports it.
  Q_INVOKABLE void cancel();

 Q_SIGNALS:
  void changed();
  /// Play the next item (emitted at most once).
  void playRequested();
  /// The count was cancelled by the user.
  void cancelRequested();

 private:
  void set(bool& field, bool value);
  void follow();
  void tick();

  bool hasNext_ = false;
  bool ended_ = false;
  bool autoplay_ = false;
  bool paused_ = false;
  int total_ = 30;
  int remaining_ = -1;  // -1: not used yet (the total)
  bool started_ = false;
  bool cancelled_ = false;
  QTimer timer_;
};

}  // namespace tavero
