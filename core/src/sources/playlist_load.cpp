/*
 * Supplies what a playlist load reports with: a download fraction, an entry count taken from the
 * raw bytes, a limit on how often reports go out, failure texts and the verdict on a login answer.
 * ExtinfCounter and ProgressThrottle carry state from call to call, so each load needs its own
 * pair. The counter must get its chunks in stream order.
 */
#include "sources/playlist_load.h"

#include <algorithm>
#include <cstring>

namespace tavero {

std::optional<double> PlaylistLoadProgress::fraction() const noexcept {
  if (stage != PlaylistLoadStage::downloading || !totalBytes || *totalBytes <= 0) return std::nullopt;
  // 50 bytes of 200 give 0.25; more bytes than announced still give 1.0.
  return std::clamp(static_cast<double>(bytes) / static_cast<double>(*totalBytes), 0.0, 1.0);
}

// position_ carries a partial match into the next call: a chunk ending in "#EXT" leaves it at 4,
// and a following "INF" completes the match.
void ExtinfCounter::add(std::string_view chunk) noexcept {
  static constexpr std::string_view kPattern = "#EXTINF";
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  while (p < end) {
    if (position_ == 0) {
      // Nothing matched yet: jump to the next '#'.
      const void* hash = std::memchr(p, '#', static_cast<std::size_t>(end - p));
      if (hash == nullptr) return;
      p = static_cast<const char*>(hash) + 1;
      position_ = 1;
      continue;
    }
    const char c = *p++;
    if (c == kPattern[static_cast<std::size_t>(position_)]) {
      if (++position_ == static_cast<int>(kPattern.size())) {
        ++count_;
        position_ = 0;
      }
    } else {
      // '#' occurs only at the start of the pattern, so a failed match can resume at 1 or 0 and
      // nowhere else; "##EXTINF" still counts once.
      position_ = c == '#' ? 1 : 0;
    }
  }
}

bool ProgressThrottle::admit(Clock::time_point now, bool force) noexcept {
  // A refused report leaves last_ alone, so frequent calls cannot postpone the next one; a forced
  // report restarts the interval.
  if (!force && last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

std::string_view playlistLoadFailureName(PlaylistLoadFailure failure) noexcept {
  switch (failure) {
    case PlaylistLoadFailure::network:
      return "network";
    case PlaylistLoadFailure::timeout:
      return "timeout";
    case PlaylistLoadFailure::httpStatus:
      return "httpStatus";
    case PlaylistLoadFailure::empty:
      return "empty";
    case PlaylistLoadFailure::unauthorized:
      return "unauthorized";
  }
  return "network";
}

namespace {
std::string textForm(PlaylistLoadFailure failure, std::optional<int> status) {
  std::string text = "PlaylistLoadException(PlaylistLoadFailure.";
  text += playlistLoadFailureName(failure);
  text += ", status: ";
  text += status ? std::to_string(*status) : "null";
  text += ")";
  return text;
}
}  // namespace

PlaylistLoadException::PlaylistLoadException(PlaylistLoadFailure failure, std::optional<int> status)
    : std::runtime_error(textForm(failure, status)), failure_(failure), status_(status) {}

bool xtreamLoginRejected(const OrderedJson& value) noexcept {
  if (!value.is_object()) return false;
  const auto info = value.find("user_info");
  if (info == value.end() || !info->is_object()) return false;
  const auto auth = info->find("auth");
  if (auth == info->end()) return false;
  if (auth->is_boolean()) return !auth->get<bool>();
  if (auth->is_number_integer() || auth->is_number_unsigned()) return auth->get<std::int64_t>() == 0;
  if (auth->is_number_float()) return auth->get<double>() == 0.0;
  // The text must match exactly: "00" or " 0" is no rejection.
  if (auth->is_string()) return auth->get_ref<const std::string&>() == "0";
  return false;
}

}  // namespace tavero
