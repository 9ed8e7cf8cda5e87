/*
 * Runs a chain of checks on the trimmed URL in which the first match decides: scheme, audio
 * ending, stream format, content kind.
 */
#include "downloads/download_support.h"

#include "player/stream_format.h"
#include "player/url_parts.h"
#include "util/text.h"
#include "util/url.h"

namespace tavero {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

DownloadSupport downloadSupportOf(const Channel& channel) {
  const std::string_view url = trimText(channel.url());
  const std::optional<Url> parsed = Url::parse(url);
  if (!parsed || !parsed->isHttp()) return {DownloadBlock::live};
  const std::string path = toLowerText(urlPath(url));
  // Tested before the stream format, so an audio ending blocks the entry whatever
  // detectStreamFormat would answer.
  if (endsWith(path, ".mp3") || endsWith(path, ".aac")) return {DownloadBlock::audioOnly};
  switch (detectStreamFormat(url)) {
    case StreamFormat::hls:
      return {DownloadBlock::hls};
    case StreamFormat::mpegTs:
      return {DownloadBlock::transportStream};
    case StreamFormat::progressive:
      return {};
    case StreamFormat::unknown:
      break;
  }
  // Reached only for an unknown format: a progressive one was allowed above without asking for the
  // content kind.
  if (contentKindOfUrl(url) == ContentKind::live) return {DownloadBlock::live};
  return {};
}

}  // namespace tavero
