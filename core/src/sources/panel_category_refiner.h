#pragma once
// Putting playlist entries into their panel categories: each live channel
// and film into the category of its stream id, each series entry into the
// category of its series title. Two ways in: PanelCategoryRefiner while the
// M3U parser runs, and recategorized() on a playlist already parsed. Both
// give the same result for the same list and categories.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "m3u/category_refiner.h"
#include "models/playlist.h"
#include "sources/xtream_categories.h"

namespace tavero {

/// The panel category of one entry, with a memo of series titles so a
/// series of many episodes costs one look-up. One per run; not thread-safe.
class PanelCategoryLookup {
 public:
  explicit PanelCategoryLookup(XtreamCategories categories);

  /// The category of an entry (its name and URL): a live entry's from
  /// liveByStream, a film's from vodByStream, both at the URL's stream id
  /// (nothing without one); a series entry's from seriesByTitle at the first
  /// key of seriesInfoKeys(title) that hits, where the title is the one
  /// parsed from the name (parseEpisodeTitle), else the trimmed name.
  /// Nothing when the panel has no category for the entry.
  [[nodiscard]] SharedText categoryOf(std::string_view name, std::string_view url);

  const XtreamCategories& categories() const noexcept { return categories_; }
  /// Distinct series titles looked up so far (each costs one look-up).
  std::size_t memoizedTitles() const noexcept { return seriesMemo_.size(); }

 private:
  XtreamCategories categories_;
  TextKeyMap<SharedText> seriesMemo_;  // title -> category (absent: none)
};

/// The M3U parser's hook over panel categories: an entry takes its panel
/// category when that differs from its own group; the parsed playlist takes
/// the panel's category order. Fresh for each parse.
class PanelCategoryRefiner final : public CategoryRefiner {
 public:
  explicit PanelCategoryRefiner(XtreamCategories categories);

  std::optional<std::string_view> refine(std::optional<std::string_view> group, std::string_view name,
                                         std::string_view url) override;
  std::vector<std::string> order() const override;

 private:
  PanelCategoryLookup lookup_;
  SharedText last_;  // keeps the returned view alive
};

/// A refiner for one parse, or null when the categories are empty (an empty
/// value never changes a playlist).
[[nodiscard]] std::unique_ptr<CategoryRefiner> makeCategoryRefiner(const XtreamCategories& categories);

/// The playlist with its entries in their panel categories. With empty
/// categories: the same playlist (sharing everything). Otherwise a new
/// playlist with the same guide URLs and attributes and the panel's category
/// order (also when no entry changed); an entry whose category is missing or
/// equal to its group stays the very same Channel (same texts, same group),
/// a changed one is a copy made by Channel::withGroup, and when nothing
/// changed the channel list itself is shared. The catalog is built anew on
/// first use. Runs in one pass; call it off the GUI thread for big lists.
[[nodiscard]] Playlist recategorized(const Playlist& playlist, const XtreamCategories& categories);

}  // namespace tavero
