#include "app/home_index_build.h"

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "l10n/localization_lookup.h"
#include "util/log.h"

namespace tavero {

namespace {

bool sameLabels(const ChannelIndexLabels& a, const ChannelIndexLabels& b) {
  return a.allChannels == b.allChannels && a.allMovies == b.allMovies && a.allSeries == b.allSeries &&
         a.uncategorized == b.uncategorized;
}

struct PendingBuild {
  // Held, so that its address cannot name another list.
  std::shared_ptr<const ChannelList> channels;
  ChannelIndexLabels labels;
  std::shared_future<HomeIndex> result;
};

std::mutex gEarlyMutex;
std::optional<PendingBuild> gEarly;

}  // namespace

ChannelIndexLabels homeIndexLabels() {
  const AppLocalizations l10n = currentL10n();
  ChannelIndexLabels labels;
  labels.allChannels = std::string(l10n.categoryAllChannels());
  labels.allMovies = std::string(l10n.categoryAllMovies());
  labels.allSeries = std::string(l10n.categoryAllSeries());
  labels.uncategorized = std::string(l10n.categoryUncategorized());
  return labels;
}

HomeIndex buildHomeIndex(const Playlist& playlist, const ChannelIndexLabels& labels) {
  const auto started = std::chrono::steady_clock::now();
  auto index = std::make_shared<ChannelIndex>(playlist, labels);
  auto search = std::make_shared<NameSearchCache>();
  const ChannelIndex& parts = *index;
  const NameSearchCache& names = *search;
  // Each part of the index is built once, by whichever thread asks for it
  // first (one that needs a part another thread is building waits for it),
  // and each list's search is folded apart from the others. So the larger
  // parts and the searches of the three "all" lists go to threads of their
  // own while this one runs prepareAll(), which finds them built or waits
  // for them: the same index and searches, sooner.
  const auto foldFirst = [&names](const std::vector<LibraryCategory<const Channel*>>& categories) {
    if (!categories.empty() && !categories.front().items.empty()) names.forChannels(categories.front().items);
  };
  std::vector<std::future<void>> helpers;
  const auto help = [&helpers](auto part) {
    try {
      helpers.push_back(std::async(std::launch::async, part));
    } catch (const std::system_error&) {
      // No thread for it: this thread does it, and the index is whole all
      // the same.
      part();
    }
  };
  help([&] { foldFirst(parts.live()); });
  help([&] { foldFirst(parts.movies()); });
  help([&] {
    if (!parts.allSeries().empty()) names.forSeries(parts.allSeries());
  });
  help([&] { (void)parts.byKey(); });
  help([&] { (void)parts.shows(); });
  try {
    parts.prepareAll();
  } catch (...) {
    // The helpers use the index: they end before it can go.
    for (auto& helper : helpers) helper.wait();
    throw;
  }
  // A helper's failure (out of memory) is the build's.
  for (auto& helper : helpers) helper.get();
  debugLog(
      "home: index built in " +
      std::to_string(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count()) +
      " ms");
  return HomeIndex{std::move(index), std::move(search)};
}

void EarlyHomeIndex::start(const Playlist& playlist, const ChannelIndexLabels& labels) {
  std::packaged_task<HomeIndex()> task([playlist, labels] { return buildHomeIndex(playlist, labels); });
  PendingBuild pending{playlist.sharedChannels(), labels, task.get_future().share()};
  // Pending only once its thread runs: a thread that cannot start throws
  // here, and a build that never runs must not be handed over.
  std::thread builder(std::move(task));
  {
    std::lock_guard lock(gEarlyMutex);
    gEarly = std::move(pending);
  }
  // Detached: a build nobody takes only ends with the process. Its failure
  // reaches the taker through the future.
  builder.detach();
}

std::optional<std::shared_future<HomeIndex>> EarlyHomeIndex::take(const Playlist& playlist,
                                                                  const ChannelIndexLabels& labels) {
  std::optional<PendingBuild> early;
  {
    std::lock_guard lock(gEarlyMutex);
    // The first index the home asks for is the one start-up guessed, or the
    // guess is no longer of use: either way it is let go.
    early = std::exchange(gEarly, std::nullopt);
  }
  if (!early || early->channels != playlist.sharedChannels() || !sameLabels(early->labels, labels)) return std::nullopt;
  return std::move(early->result);
}

}  // namespace tavero
