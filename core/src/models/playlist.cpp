/*
 * Holds a playlist's data in one shared state block, so copies share the catalog whichever of them
 * asks for it first. The catalog is either handed in at construction or built on demand, and both
 * ways go through the same once flag. A moved-from playlist has no block and reads from static
 * empty objects instead.
 */
#include "models/playlist.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace tavero {

struct Playlist::State {
  std::shared_ptr<const ChannelList> channels;
  std::vector<std::string> epgUrls;
  StringMap attributes;
  std::vector<std::string> order;

  // Guards the only writes to `catalog`; the atomic flag lets hasCatalog() answer without waiting
  // for a build in progress.
  std::once_flag catalogOnce;
  std::atomic<bool> catalogReady{false};
  std::shared_ptr<const Catalog> catalog;
};

namespace {
std::shared_ptr<const ChannelList> orEmpty(std::shared_ptr<const ChannelList> channels) {
  // Replacing null here is what lets channels() dereference the pointer unchecked.
  return channels ? std::move(channels) : std::make_shared<const ChannelList>();
}
}  // namespace

Playlist::Playlist() : Playlist(ChannelList{}) {}

Playlist::Playlist(ChannelList channels, std::vector<std::string> epgUrls, StringMap attributes,
                   std::vector<std::string> order)
    : Playlist(std::make_shared<const ChannelList>(std::move(channels)), std::move(epgUrls), std::move(attributes),
               std::move(order)) {}

Playlist::Playlist(std::shared_ptr<const ChannelList> channels, std::vector<std::string> epgUrls, StringMap attributes,
                   std::vector<std::string> order)
    : state_(std::make_shared<State>()) {
  state_->channels = orEmpty(std::move(channels));
  state_->epgUrls = std::move(epgUrls);
  state_->attributes = std::move(attributes);
  state_->order = std::move(order);
}

Playlist::Playlist(std::shared_ptr<const ChannelList> channels, std::vector<std::string> epgUrls, StringMap attributes,
                   std::vector<std::string> order, std::shared_ptr<const Catalog> catalog)
    : Playlist(std::move(channels), std::move(epgUrls), std::move(attributes), std::move(order)) {
  // Compares pointers, not contents: a catalog built over an equal copy of the list is refused,
  // since its entries would point into that other copy.
  if (!catalog || catalog->sharedChannels() != state_->channels) {
    throw std::invalid_argument("Playlist: the catalog is not built over this channel list");
  }
  // Using up the flag here makes sharedCatalog() return this catalog instead of building one.
  std::call_once(state_->catalogOnce, [&] { state_->catalog = std::move(catalog); });
  state_->catalogReady.store(true, std::memory_order_release);
}

const Playlist::State& Playlist::state() const noexcept {
  if (state_) return *state_;
  // Read by moved-from playlists; lives for the whole process.
  static const State* const empty = [] {
    auto* s = new State();
    s->channels = std::make_shared<const ChannelList>();
    return s;
  }();
  return *empty;
}

const std::shared_ptr<const ChannelList>& Playlist::sharedChannels() const noexcept { return state().channels; }
const std::vector<std::string>& Playlist::epgUrls() const noexcept { return state().epgUrls; }
const StringMap& Playlist::attributes() const noexcept { return state().attributes; }
const std::vector<std::string>& Playlist::order() const noexcept { return state().order; }

const std::shared_ptr<const Catalog>& Playlist::sharedCatalog() const {
  if (!state_) {
    static const std::shared_ptr<const Catalog> empty =
        std::make_shared<const Catalog>(Catalog::fromChannels(nullptr, {}));
    return empty;
  }
  State& s = *state_;
  // If the build throws, the flag stays unused and the next call tries again.
  std::call_once(s.catalogOnce, [&s] {
    s.catalog = std::make_shared<const Catalog>(Catalog::fromChannels(s.channels, s.order));
    s.catalogReady.store(true, std::memory_order_release);
  });
  return s.catalog;
}

// The acquire pairs with the release stores above. A moved-from playlist answers false, although
// sharedCatalog() still gives it an empty catalog.
bool Playlist::hasCatalog() const noexcept { return state_ && state_->catalogReady.load(std::memory_order_acquire); }

}  // namespace tavero
