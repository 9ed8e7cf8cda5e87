#pragma once
// File names of downloads: a safe name for an entry's display name, a free
// variant of a taken name, and the extension a delivered stream gets.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {

/// What a download's name must leave room for on a Linux file system, whose
/// names hold at most 255 bytes: " (NNNN)" from uniqueFileName, the longest
/// extension a download may get (".webm") and the conversion's work suffix.
inline constexpr std::string_view kConversionWorkSuffix = ".convirtiendo";
inline constexpr std::size_t kMaxFileNameBytes = 255;

/// A safe file name for an entry's display name; `extension` (with its dot)
/// is appended as given. Addresses in the name ("http://...", which may
/// carry credentials) are left out. An episode ("Show S1E2") becomes "Show - S01E02".
/// Characters that some file systems refuse (< > : " / \ | ? * and the
/// controls U+0000..U+001F) become spaces, white space runs become one
/// space, leading dots (and spaces among them) and trailing dots and spaces
/// go, so the name never makes a hidden file. The base is cut at a character
/// boundary to at most 120 UTF-16 units and so that base + " (NNNN)" +
/// extension (at least 5 bytes counted) + ".convirtiendo" fits 255 bytes of
/// UTF-8. An empty base becomes "video"; a Windows device name (CON, NUL,
/// COM1...) gets "_".
[[nodiscard]] std::string downloadFileName(std::string_view name, std::string_view extension);

/// The first of name, "stem (2)ext", "stem (3)ext", ... that `taken` rejects.
/// The extension starts at the last dot unless that dot starts the name.
[[nodiscard]] std::string uniqueFileName(std::string_view name, const std::function<bool(std::string_view)>& taken);

/// The extension (with its dot) for a stream URL and the delivered content
/// type: a known video ending of the URL's path first, then the media type,
/// else ".mp4".
[[nodiscard]] std::string downloadExtensionFor(std::string_view url, std::optional<std::string_view> contentType);

/// Whether a response's content type shows the body is no video: text/*,
/// any *mpegurl* (HLS playlists), JSON, XML or XHTML. A missing or empty type
/// is accepted, as is every audio type and application/octet-stream.
[[nodiscard]] bool isNotVideoContentType(std::optional<std::string_view> contentType);

/// The media type of a Content-Type value: before the first ";", trimmed and
/// lower-cased (ASCII).
[[nodiscard]] std::string mediaTypeOf(std::string_view contentType);

}  // namespace tavero
