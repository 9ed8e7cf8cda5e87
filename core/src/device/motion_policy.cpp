/*
 * Decides whether the backdrop may animate and revises that when frames come too slowly.
 * FrameTimingWatcher passes timestamps to its FrameRateGuard; a slow verdict reaches
 * MotionPolicy::reportSlow, which tells the listeners and stores the version code. The next
 * initialize reads that value back, and decideMotion compares it with the running version.
 */
#include "device/motion_policy.h"

#include <mutex>
#include <utility>

#include "store/store_keys.h"
#include "util/text.h"

namespace tavero {
namespace {

std::mutex& slotMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<MotionPolicy>& slot() {
  static std::shared_ptr<MotionPolicy> policy;
  return policy;
}

}  // namespace

std::string_view motionReasonName(MotionReason reason) {
  switch (reason) {
    case MotionReason::animate:
      return "animate";
    case MotionReason::lite:
      return "lite";
    case MotionReason::reduceMotion:
      return "reduceMotion";
    case MotionReason::learnedSlow:
      return "learnedSlow";
  }
  return "animate";
}

std::string composeVersionCode(std::string_view version, std::string_view buildNumber) {
  version = trimText(version);
  buildNumber = trimText(buildNumber);
  if (version.empty()) return {};
  std::string code(version);
  if (!buildNumber.empty()) {
    code += '+';
    code += buildNumber;
  }
  return code;
}

MotionReason decideMotion(const MotionInputs& inputs) {
  if (inputs.disableAnimations) return MotionReason::reduceMotion;
  if (inputs.lite) return MotionReason::lite;
  // A value left by another version does not match, so an update gives the animation another try.
  if (inputs.stored && *inputs.stored == inputs.versionCode) return MotionReason::learnedSlow;
  return MotionReason::animate;
}

std::shared_ptr<MotionPolicy> MotionPolicy::initialize(const InputsBuilder& buildInputs, KeyValueStore& store,
                                                       std::string versionCode) {
  const std::optional<std::string> stored = store.getString(storekeys::welcomeMotionStill);
  // The builder runs before the lock is taken, so it may call current(). Its versionCode has to
  // equal the parameter: decideMotion compares the former, reportSlow stores the latter.
  const MotionInputs inputs = buildInputs(stored);
  auto policy = std::make_shared<MotionPolicy>(decideMotion(inputs), store, std::move(versionCode));
  std::lock_guard lock(slotMutex());
  slot() = policy;
  return policy;
}

std::shared_ptr<MotionPolicy> MotionPolicy::current() {
  std::lock_guard lock(slotMutex());
  // Returns a copy, so a policy replaced in the slot lives on while a caller holds it.
  return slot();
}

MotionPolicy::MotionPolicy(MotionReason reason, KeyValueStore& store, std::string versionCode)
    : reason_(reason), store_(store), versionCode_(std::move(versionCode)) {}

int MotionPolicy::addListener(Listener listener) {
  // Ids start at 1 and are not reused after a removal; the map therefore notifies listeners in the
  // order they were added.
  const int id = ++nextListenerId_;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void MotionPolicy::removeListener(int id) { listeners_.erase(id); }

void MotionPolicy::reportSlow() {
  if (slowReported_) return;
  // Set before the listeners run: allowsMotion() is already false for them, and a nested
  // reportSlow() returns at once.
  slowReported_ = true;
  // A listener may remove itself (or others) while being notified.
  std::vector<Listener> toNotify;
  toNotify.reserve(listeners_.size());
  // A listener removed during this round is still called once, from its copy.
  for (const auto& entry : listeners_) toNotify.push_back(entry.second);
  for (const auto& listener : toNotify) listener();
  store_.setString(storekeys::welcomeMotionStill, versionCode_);
}

std::optional<bool> FrameRateGuard::addFrame(std::chrono::microseconds timestamp) {
  if (verdict_) return verdict_;
  if (!first_) first_ = timestamp;
  ++frames_;
  const std::chrono::microseconds elapsed = timestamp - *first_;
  // With the defaults, 49 frames in exactly 2 s compare 48,000,000 with 48,000,000 and are not
  // slow; 48 frames give 47,000,000 and are. With a positive window, a timestamp before the first
  // one also returns here, ahead of the unsigned conversion of elapsed.
  if (elapsed < window_) return std::nullopt;
  // Frame intervals per second below the minimum, in integers:
  // (frames - 1) / (elapsed / 1e6) < minimumFps.
  verdict_ = (frames_ - 1) * 1'000'000ULL <
             static_cast<unsigned long long>(minimumFps_) * static_cast<unsigned long long>(elapsed.count());
  return verdict_;
}

FrameTimingWatcher::FrameTimingWatcher(std::shared_ptr<MotionPolicy> policy, FrameRateGuard guard,
                                       Registration registration)
    : policy_(std::move(policy)), guard_(guard), registration_(std::move(registration)) {}

void FrameTimingWatcher::start() {
  if (registered_) return;
  registered_ = true;
  if (registration_) registration_(true);
}

void FrameTimingWatcher::stop() {
  if (!registered_) return;
  registered_ = false;
  if (registration_) registration_(false);
}

void FrameTimingWatcher::onFrameTimings(const std::vector<std::chrono::microseconds>& rasterFinished) {
  for (const auto timestamp : rasterFinished) {
    const std::optional<bool> verdict = guard_.addFrame(timestamp);
    if (!verdict) continue;
    // Delivery is turned off before any listener hears of a slow run. The rest of the batch is
    // dropped, and without a policy a slow verdict only ends the watching.
    stop();
    if (*verdict && policy_) policy_->reportSlow();
    return;
  }
}

}  // namespace tavero
