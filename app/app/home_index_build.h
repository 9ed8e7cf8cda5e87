#pragma once
// The home's channel index and the search tables of its big lists, built off
// the GUI thread. At start-up the build for the saved list begins on the
// worker that read it, while the views are still being made; the home takes
// that build when it asks for the same list in the same language.

#include <future>
#include <memory>
#include <optional>

#include "models/channel_index.h"
#include "models/name_search.h"
#include "models/playlist.h"

namespace tavero {

/// What the home's first screen reads.
struct HomeIndex {
  std::shared_ptr<const ChannelIndex> index;
  std::shared_ptr<const NameSearchCache> search;
};

/// The labels of the index's own categories, in the current language.
[[nodiscard]] ChannelIndexLabels homeIndexLabels();

/// Builds the index with every list prepared, and the search tables of the
/// "all" lists of the tabs, so that the first keystroke costs a scan only.
/// Slow on big lists: never on the GUI thread.
[[nodiscard]] HomeIndex buildHomeIndex(const Playlist& playlist, const ChannelIndexLabels& labels);

/// The one index built ahead of the home, for the list start-up read.
class EarlyHomeIndex {
 public:
  /// Starts building the index of `playlist` with `labels` on a thread of its
  /// own and returns at once; it replaces a build not taken yet.
  static void start(const Playlist& playlist, const ChannelIndexLabels& labels);
  /// The build started for this very channel list with these labels; nothing
  /// when there is none. The first call hands the build over or drops it.
  [[nodiscard]] static std::optional<std::shared_future<HomeIndex>> take(const Playlist& playlist,
                                                                         const ChannelIndexLabels& labels);
};

}  // namespace tavero
