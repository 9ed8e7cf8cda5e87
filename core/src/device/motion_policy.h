#pragma once
// Whether the animated backdrop of the full-page account screens may run.
// Decided once at start from the platform's "disable animations" flag, lite
// mode and what an earlier run learned; while the animation runs its frame
// rate is watched, and a device that cannot draw it at 24 frames per second
// stops it and keeps it still on later starts of the same version.
//
// Everything here runs on the GUI thread (frame timings arrive there too),
// except the process-wide slot, which is guarded.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/key_value_store.h"

namespace tavero {

enum class MotionReason {
  /// The animation may run.
  animate,
  /// Lite mode is on.
  lite,
  /// The platform asks applications to disable animations.
  reduceMotion,
  /// An earlier run of this version found the device too slow.
  learnedSlow,
};

/// "animate", "lite", "reduceMotion" or "learnedSlow".
std::string_view motionReasonName(MotionReason reason);

struct MotionInputs {
  /// The platform's accessibility features ask for no animations.
  bool disableAnimations = false;
  bool lite = false;
  /// The value kept under "welcome_motion_still", if any.
  std::optional<std::string> stored;
  /// The running version code ("" when unknown).
  std::string versionCode;
};

/// The version code a slow run is remembered under: the version, "+" and the
/// build number, or the version alone when the build number is empty; the
/// empty text when no version is known. Blanks around either are ignored.
std::string composeVersionCode(std::string_view version, std::string_view buildNumber);

/// First match wins: disableAnimations → reduceMotion; lite → lite; stored
/// equal to versionCode → learnedSlow; otherwise animate.
MotionReason decideMotion(const MotionInputs& inputs);

class MotionPolicy {
 public:
  /// Builds the inputs from the stored "welcome_motion_still" value; start-up
  /// fills in the platform flag, the lite flag and the version code.
  using InputsBuilder = std::function<MotionInputs(const std::optional<std::string>& stored)>;
  using Listener = std::function<void()>;

  /// Reads "welcome_motion_still", builds the inputs, decides, and puts the new
  /// policy in the process-wide slot (replacing any earlier one).
  static std::shared_ptr<MotionPolicy> initialize(const InputsBuilder& buildInputs, KeyValueStore& store,
                                                  std::string versionCode);
  /// The policy in the process-wide slot; null before initialize (and always
  /// in a pop-out player process).
  static std::shared_ptr<MotionPolicy> current();

  MotionPolicy(MotionReason reason, KeyValueStore& store, std::string versionCode);

  MotionReason reason() const { return reason_; }
  const std::string& versionCode() const { return versionCode_; }
  bool slowReported() const { return slowReported_; }
  /// What a view checks: the reason is animate and no slow run was reported.
  bool allowsMotion() const { return reason_ == MotionReason::animate && !slowReported_; }

  /// Listeners learn of a slow report. Returns an id for removeListener.
  int addListener(Listener listener);
  void removeListener(int id);

  /// First call only: sets slowReported, notifies the listeners (so the
  /// animation stops at once), then keeps versionCode under
  /// "welcome_motion_still". The write is not retried; a failure reaches the
  /// store's error state. Later calls do nothing.
  void reportSlow();

 private:
  const MotionReason reason_;
  KeyValueStore& store_;
  const std::string versionCode_;
  bool slowReported_ = false;
  int nextListenerId_ = 0;
  std::map<int, Listener> listeners_;
};

/// The frame-rate verdict of the first window of frames: slow when fewer than
/// minimumFps frame intervals per second were drawn.
class FrameRateGuard {
 public:
  explicit FrameRateGuard(unsigned minimumFps = 24,
                          std::chrono::microseconds window = std::chrono::microseconds(2'000'000))
      : minimumFps_(minimumFps), window_(window) {}

  /// Adds a frame drawn at timestamp (a monotonic clock). Nothing until the
  /// window has passed since the first frame; then true (slow) or false, fixed
  /// for good: later calls return it unchanged.
  std::optional<bool> addFrame(std::chrono::microseconds timestamp);
  std::optional<bool> verdict() const { return verdict_; }

 private:
  unsigned minimumFps_;
  std::chrono::microseconds window_;
  std::optional<std::chrono::microseconds> first_;
  unsigned long long frames_ = 0;
  std::optional<bool> verdict_;
};

/// Feeds the platform's frame timings into a guard while the animation runs,
/// stops at the verdict and reports a slow one to the policy.
class FrameTimingWatcher {
 public:
  /// Turns the delivery of frame timings to onFrameTimings on (true) or off.
  using Registration = std::function<void(bool on)>;

  FrameTimingWatcher(std::shared_ptr<MotionPolicy> policy, FrameRateGuard guard, Registration registration);

  /// Each does nothing when already in that state.
  void start();
  void stop();
  bool registered() const { return registered_; }

  /// One batch of frames: the moments each finished rasterising, in order.
  void onFrameTimings(const std::vector<std::chrono::microseconds>& rasterFinished);

 private:
  std::shared_ptr<MotionPolicy> policy_;
  FrameRateGuard guard_;
  Registration registration_;
  bool registered_ = false;
};

}  // namespace tavero
