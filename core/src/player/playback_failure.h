#pragma once
// Sorting failure texts (Spanish engine texts, raw libmpv or server messages)
// into the classes that choose the user's error message.

#include <optional>
#include <string_view>

namespace tavero {

/// The class of a playback error, in this order:
///   none:     anything else
///   format:   an incompatible format (no Retry is offered)
///   slow:     a start that took too long, or a network problem
///   provider: a refusal or error of the provider's server
enum class PlaybackFailure { none, format, slow, provider };

[[nodiscard]] std::string_view playbackFailureName(PlaybackFailure failure) noexcept;

/// The class of a failure text, or nothing when no keyword matches. URLs are
/// removed first (stripUrls), so a status code or word inside a URL never
/// counts; the rest is compared in Unicode lower case. provider is tested
/// before slow, slow before format.
[[nodiscard]] std::optional<PlaybackFailure> classifyPlaybackFailure(std::string_view text);

/// Whether a (redacted) failure text says the provider turned the stream
/// away: "403", "401", "forbidden" or "max connections", in any letter case.
/// Live streams then wait at least 20 s before reconnecting.
[[nodiscard]] bool isProviderRejection(std::string_view text);

}  // namespace tavero
