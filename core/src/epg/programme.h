#pragma once
// Programme and EpgChannel: the records of the programme guide. Plain
// immutable values; the guide (epg_guide.h) owns and indexes them.

#include <optional>
#include <string>
#include <vector>

#include "epg/epg_time.h"

namespace tavero {

/// One broadcast of a guide channel.
struct Programme {
  Instant start;  ///< first instant of the broadcast
  Instant stop;   ///< first instant after the broadcast
  std::string title;  ///< never empty
  std::optional<std::string> description;
  /// For entries derived from channel names: the channel's playlist group.
  std::optional<std::string> category;
  /// Picture URL exactly as the feed gives it.
  std::optional<std::string> iconUrl;
  /// True for entries derived from a channel name, false for feed entries.
  bool derived = false;

  bool operator==(const Programme&) const = default;
};

/// One guide channel as a feed declares it.
struct EpgChannel {
  std::string id;  ///< exactly as written in the feed (case kept)
  std::vector<std::string> displayNames;  ///< in feed order; may be empty
  std::optional<std::string> iconUrl;     ///< logo URL as the feed gives it

  bool operator==(const EpgChannel&) const = default;
};

}  // namespace tavero
