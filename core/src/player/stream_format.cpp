/*
 * Decides from the text of a URL whether it may be played and what format it has, and turns
 * picture fits into names and back. The scheme check reads the raw text, while the format check
 * goes through urlPath and so sees neither query nor fragment.
 */
#include "player/stream_format.h"

#include <string>

#include "player/url_parts.h"
#include "util/ascii.h"

namespace tavero {
namespace {

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix, and substr would then throw.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool isNetworkStreamUrl(std::string_view url) noexcept {
  const std::size_t end = url.find("://");
  if (end == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, end);
  for (std::string_view allowed : {"http", "https", "rtmp", "rtmps", "rtsp", "udp", "rtp", "mms"}) {
    if (asciiEqualsLower(scheme, allowed)) return true;
  }
  return false;
}

StreamFormat detectStreamFormat(std::string_view url) {
  std::string path = urlPath(url);
  for (char& c : path) {
    c = asciiLower(c);
  }
  for (std::string_view ext : {".m3u8", ".m3u"}) {
    if (endsWith(path, ext)) return StreamFormat::hls;
  }
  // The dot is part of the ending, so ".m2ts" does not end with ".ts" and needs its own entry.
  for (std::string_view ext : {".ts", ".mts", ".m2ts"}) {
    if (endsWith(path, ext)) return StreamFormat::mpegTs;
  }
  for (std::string_view ext : {".mp4", ".m4v", ".mkv", ".mov", ".avi", ".webm", ".mp3", ".aac"}) {
    if (endsWith(path, ext)) return StreamFormat::progressive;
  }
  return StreamFormat::unknown;
}

std::string_view streamFormatName(StreamFormat format) noexcept {
  switch (format) {
    case StreamFormat::hls:
      return "hls";
    case StreamFormat::mpegTs:
      return "mpegTs";
    case StreamFormat::progressive:
      return "progressive";
    case StreamFormat::unknown:
      break;
  }
  return "unknown";
}

std::string_view videoFitName(VideoFit fit) noexcept {
  switch (fit) {
    case VideoFit::original:
      return "original";
    case VideoFit::wide:
      return "wide";
    case VideoFit::standard:
      return "standard";
    case VideoFit::zoom:
      return "zoom";
    case VideoFit::stretch:
      return "stretch";
  }
  return "original";
}

VideoFit parseVideoFit(std::optional<std::string_view> text) noexcept {
  if (!text) return VideoFit::original;
  // Matching goes through videoFitName, so a new fit needs both its case there and its place in
  // kAllVideoFits to survive being stored and read back.
  for (VideoFit fit : kAllVideoFits) {
    if (videoFitName(fit) == *text) return fit;
  }
  return VideoFit::original;
}

}  // namespace tavero
