// Feeds arbitrary bytes to every reader of saved sources, panel links and
// panel values. Any crash, sanitizer report or escaping exception other than
// the component's own is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/panel_values.h"
#include "sources/playlist_source.h"
#include "sources/xtream_api.h"

using namespace tavero;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Two nested handlers: the outer one ends the saved-source check at the first refusal, while the
  // inner one lets a source that refuses its guide or playlist address still reach the M3U calls
  // below.
  try {
    const auto source = PlaylistSource::fromJsonText(text);
    (void)source->toJsonText();
    try {
      (void)source->guideUris(Playlist({}, {std::string(text)}));
      (void)source->playlistUri();
    } catch (const PlaylistSourceException&) {}
    // The downcast is unchecked, so it relies on the type test made just before it.
    if (source->type() == SourceType::m3u) {
      const auto& m3u = static_cast<const M3uUrlSource&>(*source);
      (void)m3u.offersCompleteList();
      (void)m3u.offersPanelGuide();
      (void)m3u.withCompleteList().toJsonText();
    }
  } catch (const PlaylistSourceException&) {}

  if (const auto api = XtreamApi::fromStreamUrl(text)) (void)api->seriesInfoUri(text).toString();
  (void)xtreamStreamId(text);
  (void)SourceValidation::urlError(text);
  // The three calls below take the accepted form of the address, not the raw text, so they run
  // only when usableUri returns one.
  if (const auto url = SourceValidation::usableUri(text)) {
    (void)SourceValidation::panelGuideUri(*url);
    (void)SourceValidation::extendedM3uUri(*url);
    if (const auto api = XtreamApi::fromPlaylistUri(*url)) (void)api->hostKey();
  }

  if (const auto json = parseJson(text)) {
    // Every reader gets every field, whatever kind of value it holds. For {"v":"7"}, the integer
    // and real readers meet a string under "v", and all four meet two absent fields.
    for (const char* key : {"rating", "v", "stream_id"}) {
      const PanelValue value = panelField(*json, key);
      (void)readPanelText(value);
      (void)readPanelId(value);
      (void)readPanelInteger(value);
      (void)readPanelReal(value);
    }
    (void)readPanelRating(*json);
  }
  // Hands over the bytes without JSON parsing, so the number readers also meet text that no JSON
  // string could carry.
  const PanelValue raw = text;
  (void)readPanelInteger(raw);
  (void)readPanelReal(raw);
  return 0;
}
