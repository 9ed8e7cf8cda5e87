/*
 * Makes the text keys of entries and series; the panel form joins kind name, colon and stream id,
 * as in "movie:42".
 */
#include "models/content_keys.h"

#include "models/channel.h"
#include "util/text.h"

namespace tavero {

std::string contentKey(const Channel& channel) { return contentKeyOfUrl(channel.url()); }

std::string contentKeyOfUrl(std::string_view url) {
  const auto stream = panelStreamOfUrl(url);
  if (!stream) return std::string(trimText(url));
  std::string key(contentKindName(stream->kind));
  key += ':';
  key += stream->streamId;
  return key;
}

// Trimming first keeps white space at the ends from surviving as a single space.
std::string normalizeSeriesTitle(std::string_view title) { return collapseWhitespace(toLowerText(trimText(title))); }

std::string showKey(std::string_view title) { return "show:" + normalizeSeriesTitle(title); }

}  // namespace tavero
