#pragma once
// A deterministic generator of large m3u_plus playlists shaped like a big
// Xtream panel's get.php answer: live channels, then films, then series
// episodes, each in category blocks, with the attributes such lists carry.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavero::bench {

/// A playlist of `entries` entries: 2/15 live channels, 8/15 films and the
/// rest series episodes (40k, 160k and 100k for 300k entries, about 70 MB).
/// The same arguments always give the same bytes.
///
/// Live entries carry tvg-id (sometimes empty), tvg-name, tvg-logo and
/// group-title; some have catch-up attributes, tvg-chno, or "#EXTVLCOPT:"
/// header lines. Names and groups mix Latin, Cyrillic, Arabic, Greek, Hebrew,
/// Devanagari and Chinese text. Series episodes use the usual naming variants
/// ("S01E02", "S01 E02", "1x02", "Show.Name.S01.E02", dashes, colons, bars),
/// and a few carry no mark.
std::string generateM3uPlus(std::size_t entries, std::uint64_t seed = 1);

}  // namespace tavero::bench
