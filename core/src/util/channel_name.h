#pragma once
// The form in which channel names are matched across sources: the guide's
// display names, the playlist's names and the panel's category titles.

#include <string>
#include <string_view>

namespace tavero {

/// The matching form of a channel name: lower case, the common Latin accents
/// folded ("á" to "a", "ñ" to "n", "ç" to "c"), every run of characters other
/// than a-z and 0-9 removed (other letters act as separators), and trailing
/// quality words ("hd", "sd", "fhd", "uhd", "4k", "hevc", "h265") dropped
/// while another word remains. "BBC One HD" gives "bbcone", "Télé-Québec"
/// "telequebec", "4K HD" "4k", "Россия 1" "1", and "---" the empty text.
std::string normalizeChannelName(std::string_view name);

}  // namespace tavero
