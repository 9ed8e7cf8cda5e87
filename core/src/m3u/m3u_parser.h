#pragma once
// The M3U / M3U8 playlist parser.

#include <string_view>

#include "m3u/category_refiner.h"
#include "models/playlist.h"

namespace tavero {

/// Turns the text of an M3U playlist into a Playlist, one entry per URL line,
/// in file order. Understands "#EXTM3U" (header attributes, guide URLs from
/// "url-tvg" or else "x-tvg-url"), "#EXTINF:" (duration, quoted attributes,
/// title), "#EXTGRP:" and "#EXTVLCOPT:" (http-user-agent, http-referrer);
/// ignores every other "#" line. An entry ends at its URL line; an entry
/// that gets a second "#EXTINF:" line before any URL (its address was
/// commented out) is dropped whole, its group and headers included, and the
/// new "#EXTINF:" starts a fresh entry. A later "#EXTM3U" line with
/// attributes replaces the header attributes whole; a bare one (lists joined
/// end to end) leaves them as they are. Tolerant: it never fails and never throws on
/// any text (only std::bad_alloc can escape); what it cannot read it leaves
/// out, and a text without URL lines gives no entries.
///
/// Input contract: valid UTF-8 (the loader decodes leniently first); lines
/// end in "\n", "\r\n" or "\r"; a leading U+FEFF is dropped. One pass over the
/// text; only "#EXTM3U" and "#EXTINF:" lines are scanned for attributes.
/// Stateless: one constant instance may serve every thread.
class M3uParser {
 public:
  /// With a refiner, each entry's group is replaced by a category the
  /// refiner gives, and the playlist's order is the refiner's order.
  [[nodiscard]] Playlist parse(std::string_view text, CategoryRefiner* refiner = nullptr) const;
};

}  // namespace tavero
