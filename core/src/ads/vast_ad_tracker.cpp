/*
 * Turns the player's reports into tracking requests and one final outcome. Position reports drive
 * the impression and progress events, while end of file, errors, the timeout and a skip end in
 * _finish, where finished_ lets only the first of them through. fired_ remembers what was
 * reported, so repeated positions or seeks back send nothing twice.
 */
#include "ads/vast_ad_tracker.h"

#include <algorithm>
#include <utility>

namespace tavero {

using std::chrono::milliseconds;

milliseconds VastAdTracker::safetyTimeout(milliseconds vastDuration) {
  const milliseconds grace(20'000);
  return std::clamp(vastDuration, milliseconds(0), kMaxVastAdDuration) + grace;
}

VastAdTracker::VastAdTracker(VastAd ad, Ping ping, Finished onFinished)
    : ad_(std::move(ad)), ping_(std::move(ping)), onFinished_(std::move(onFinished)), duration_(ad_.duration) {}

int VastAdTracker::remainingSeconds() const {
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(duration_ - position_).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 9999));
}

int VastAdTracker::skipInSeconds() const {
  if (!ad_.skipOffset) return 0;
  // With the offset at 5 s and the position at 1.2 s, the 3.8 s left truncate to 3 and show 4;
  // from one second past the offset on, the result is 0.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(*ad_.skipOffset - position_).count();
  return static_cast<int>(std::clamp<long long>(left, -1, 9999) + 1);
}

void VastAdTracker::onPosition(milliseconds position) {
  if (finished_) return;
  if (position > milliseconds(0) && !fired_.contains("impression")) {
    fired_.insert("impression");
    for (const std::string& url : ad_.impressionUrls) ping_(url);
    _event("start");
  }
  if (duration_ > milliseconds(0)) {
    const double ratio = static_cast<double>(position.count()) / static_cast<double>(duration_.count());
    // Separate tests rather than else-if: a first report at 80% sends all three events, in order.
    if (ratio >= 0.25) _event("firstQuartile");
    if (ratio >= 0.5) _event("midpoint");
    if (ratio >= 0.75) _event("thirdQuartile");
  }
  position_ = position;
}

void VastAdTracker::onDuration(milliseconds duration) {
  if (duration > milliseconds(0)) duration_ = duration;
}

void VastAdTracker::onEndOfFile() { _finish(true, "complete"); }

void VastAdTracker::onError() { _finish(false); }

void VastAdTracker::onTimeout() { _finish(false); }

void VastAdTracker::skip() {
  if (finished_ || !canSkip()) return;
  _event("skip");
  _finish(true);
}

void VastAdTracker::_event(const std::string& name) {
  if (!fired_.insert(name).second) return;
  for (const std::string& url : ad_.urlsFor(name)) ping_(url);
}

void VastAdTracker::_finish(bool shown, const std::optional<std::string>& event) {
  if (finished_) return;
  finished_ = true;
  if (event) _event(*event);
  if (!shown) {
    for (std::string url : ad_.errorUrls) {
      // The search resumes after the three characters of "405", so a URL may hold the macro
      // several times.
      for (std::size_t at = url.find("[ERRORCODE]"); at != std::string::npos; at = url.find("[ERRORCODE]", at + 3)) {
        url.replace(at, 11, "405");
      }
      ping_(url);
    }
  }
  if (onFinished_) {
    // Moved to a local so that the callback can destroy this tracker while it runs; no member is
    // touched afterwards.
    auto finished = std::move(onFinished_);
    finished(shown);
  }
}

}  // namespace tavero
