#pragma once
// A parsed playlist: its entries in file order, the guide URLs and attributes
// of its header, the category order, and its catalog, built on first use.

#include <memory>
#include <string>
#include <vector>

#include "models/catalog.h"
#include "models/channel.h"

namespace tavero {

/// An immutable value with shared state: copies are cheap and share the
/// channel list and the catalog. Every member, catalog() included, may be
/// called from several threads at once. A moved-from Playlist is empty.
class Playlist {
 public:
  /// No entries.
  Playlist();
  Playlist(ChannelList channels, std::vector<std::string> epgUrls = {}, StringMap attributes = {},
           std::vector<std::string> order = {});
  /// Shares an existing channel list (a recategorised copy that changed no
  /// entry keeps its source's list).
  Playlist(std::shared_ptr<const ChannelList> channels, std::vector<std::string> epgUrls, StringMap attributes,
           std::vector<std::string> order);
  /// A playlist read back with its stored catalog, which must be built over
  /// this very channel list (throws std::invalid_argument otherwise).
  Playlist(std::shared_ptr<const ChannelList> channels, std::vector<std::string> epgUrls, StringMap attributes,
           std::vector<std::string> order, std::shared_ptr<const Catalog> catalog);

  /// The entries, in file order.
  const ChannelList& channels() const noexcept { return *sharedChannels(); }
  const std::shared_ptr<const ChannelList>& sharedChannels() const noexcept;
  /// Guide URLs declared by the header.
  const std::vector<std::string>& epgUrls() const noexcept;
  /// Header attributes; keys in lower case.
  const StringMap& attributes() const noexcept;
  /// Category order (the panel's category names), or empty.
  const std::vector<std::string>& order() const noexcept;

  /// The catalog: Catalog::fromChannels(channels, order), built once on the
  /// first call (concurrent first calls wait for the one build) and kept.
  const Catalog& catalog() const { return *sharedCatalog(); }
  const std::shared_ptr<const Catalog>& sharedCatalog() const;
  /// Whether the catalog is built already.
  bool hasCatalog() const noexcept;

 private:
  struct State;
  const State& state() const noexcept;

  std::shared_ptr<State> state_;
};

}  // namespace tavero
