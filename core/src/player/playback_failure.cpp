/*
 * Turns free error text into a failure class by searching lower-cased text for keywords. The first
 * keyword group with a match decides, so the order of the groups is part of the result. The
 * separate rejection test uses a shorter list and does not strip URLs itself, so its caller has to
 * pass text without them.
 */
#include "player/playback_failure.h"

#include <initializer_list>
#include <string>

#include "util/redact.h"
#include "util/text.h"

namespace tavero {
namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string_view playbackFailureName(PlaybackFailure failure) noexcept {
  switch (failure) {
    case PlaybackFailure::none:
      return "none";
    case PlaybackFailure::format:
      return "format";
    case PlaybackFailure::slow:
      return "slow";
    case PlaybackFailure::provider:
      return "provider";
  }
  return "none";
}

std::optional<PlaybackFailure> classifyPlaybackFailure(std::string_view text) {
  const std::string lower = toLowerText(stripUrls(text));
  // This group has to come first: "max connections reached" also contains "connection" and would
  // otherwise count as slow.
  if (containsAny(lower,
                  {"403", "401", "416", "404", "500", "502", "503", "forbidden", "unauthorized", "max connections",
                   "range not satisfiable", "not found", "bad gateway", "service unavailable"})) {
    return PlaybackFailure::provider;
  }
  if (containsAny(lower, {"a tiempo", "timed out", "timeout", "sin datos", "tardó", "refused", "connection", "resolve",
                          "network", "unreachable", "offline"})) {
    return PlaybackFailure::slow;
  }
  // Reached only without a network keyword, so "timeout while parsing" stays slow. The stem
  // "recogn" matches both "not recognized" and "unrecognised".
  if (containsAny(lower, {"recogn", "unrecognized", "unsupported", "not supported", "no compatible", "no soportado",
                          "códec", "codec", "container", "parsing", "demux", "invalid data", "cannot open", "-11828",
                          "malformed", "formato"})) {
    return PlaybackFailure::format;
  }
  return std::nullopt;
}

bool isProviderRejection(std::string_view text) {
  const std::string lower = toLowerText(text);
  return containsAny(lower, {"403", "401", "forbidden", "max connections"});
}

}  // namespace tavero
