/*
 * Finds the panel category of playlist entries and applies it, either entry by entry or to a
 * finished playlist. Both ways rest on PanelCategoryLookup::categoryOf, which goes by stream id
 * for live channels and films and by title for series. An empty category means "leave the entry
 * alone" to both callers. The lookup remembers series titles as it goes, so each run makes its
 * own.
 */
#include "sources/panel_category_refiner.h"

#include <utility>

#include "models/episode.h"
#include "util/text.h"

namespace tavero {

PanelCategoryLookup::PanelCategoryLookup(XtreamCategories categories) : categories_(std::move(categories)) {}

SharedText PanelCategoryLookup::categoryOf(std::string_view name, std::string_view url) {
  const ContentKind kind = contentKindOfUrl(url);
  if (kind != ContentKind::series) {
    const auto stream = panelStreamOfUrl(url);
    if (!stream) return {};
    const auto& map = kind == ContentKind::live ? categories_.liveByStream() : categories_.vodByStream();
    const auto it = map.find(stream->streamId);
    return it == map.end() ? SharedText() : it->second;
  }
  std::string_view title = trimText(name);
  // All episodes of a series share the parsed title and so one memo entry; a name that matches no
  // episode pattern keeps the trimmed name as its title.
  if (const auto parsed = matchEpisodeTitle(name)) title = parsed->title;
  if (const auto it = seriesMemo_.find(title); it != seriesMemo_.end()) return it->second;
  SharedText category;
  const auto& byTitle = categories_.seriesByTitle();
  if (!byTitle.empty()) {
    // Keys are tried in the order given and the first hit wins, so that order decides between
    // several matching categories.
    for (const std::string& key : seriesInfoKeys(title)) {
      if (const auto it = byTitle.find(key); it != byTitle.end()) {
        category = it->second;
        break;
      }
    }
  }
  // An empty result is stored too, so a title without a category is not searched again for each of
  // its episodes.
  seriesMemo_.emplace(std::string(title), category);
  return category;
}

PanelCategoryRefiner::PanelCategoryRefiner(XtreamCategories categories) : lookup_(std::move(categories)) {}

std::optional<std::string_view> PanelCategoryRefiner::refine(std::optional<std::string_view> group,
                                                             std::string_view name, std::string_view url) {
  SharedText category = lookup_.categoryOf(name, url);
  if (!category || (group && *group == category.view())) return std::nullopt;
  // The returned view points into last_, so it holds only until the next refine() that returns a
  // category.
  last_ = std::move(category);
  return last_.view();
}

std::vector<std::string> PanelCategoryRefiner::order() const { return lookup_.categories().order(); }

std::unique_ptr<CategoryRefiner> makeCategoryRefiner(const XtreamCategories& categories) {
  if (categories.isEmpty()) return nullptr;
  return std::make_unique<PanelCategoryRefiner>(categories);
}

Playlist recategorized(const Playlist& playlist, const XtreamCategories& categories) {
  if (categories.isEmpty()) return playlist;
  PanelCategoryLookup lookup(categories);
  const std::shared_ptr<const ChannelList>& source = playlist.sharedChannels();
  const ChannelList& channels = *source;
  std::shared_ptr<ChannelList> changed;
  std::size_t copied = 0;  // entries of `channels` already in `changed`
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const Channel& channel = channels[i];
    SharedText category = lookup.categoryOf(channel.name(), channel.url());
    if (!category || category == channel.sharedGroup()) continue;
    if (!changed) {
      changed = std::make_shared<ChannelList>();
      changed->reserve(channels.size());
    }
    // Copies the unchanged run since the last change, then the changed entry. With changes at 2
    // and 4 of five entries: 0-1 are copied, 2 is replaced, 3 is copied, 4 is replaced, and the
    // tail copy below adds nothing.
    changed->insert(changed->end(), channels.begin() + static_cast<std::ptrdiff_t>(copied),
                    channels.begin() + static_cast<std::ptrdiff_t>(i));
    changed->push_back(channel.withGroup(std::move(category)));
    copied = i + 1;
  }
  // Without a change the source list itself is shared, and only the category order is new.
  std::shared_ptr<const ChannelList> list = source;
  if (changed) {
    changed->insert(changed->end(), channels.begin() + static_cast<std::ptrdiff_t>(copied), channels.end());
    list = std::move(changed);
  }
  return Playlist(std::move(list), playlist.epgUrls(), playlist.attributes(), categories.order());
}

}  // namespace tavero
