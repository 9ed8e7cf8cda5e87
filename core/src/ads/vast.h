#pragma once
// VAST ad documents: following wrappers to one playable inline ad.
//
// resolveVast reads only what the ad screen uses: impression, error and
// tracking URLs of every hop (wrappers first), the linear creative's
// duration and skip offset, and one media file. Every defect of a document
// gives no ad rather than an error. Names are matched as written (qualified,
// case-sensitive): the reader does no namespace processing.
//
// Documents come from ad servers, so they are treated as hostile: a document
// that declares entities is refused, one larger than kMaxVastDocumentBytes is
// refused, the media URL and every wrapper target must be http or https with
// a host (impression, error and tracking URLs are kept as written, and
// checked the same way by whoever requests them), and an ad that claims to
// last longer than kMaxVastAdDuration is no ad (an ad cannot be left by
// hand, so its length bounds how long it holds the application).

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

/// The largest document read at any hop.
inline constexpr std::size_t kMaxVastDocumentBytes = std::size_t{1} << 20;
/// Documents read at most: the first and four wrapper targets.
inline constexpr int kMaxVastDocuments = 5;
/// The longest ad accepted.
inline constexpr std::chrono::milliseconds kMaxVastAdDuration{120'000};

struct VastAd {
  std::string mediaUrl;
  /// Zero when the document gives none.
  std::chrono::milliseconds duration{0};
  /// None: the ad cannot be skipped. Never above a non-zero duration.
  std::optional<std::chrono::milliseconds> skipOffset;
  /// In document order, all hops, wrappers first.
  std::vector<std::string> impressionUrls;
  std::vector<std::string> errorUrls;
  /// Event name as written to its URLs.
  std::map<std::string, std::vector<std::string>> trackingUrls;

  /// The tracking URLs of an event; empty for one never given.
  [[nodiscard]] const std::vector<std::string>& urlsFor(std::string_view event) const;

  bool operator==(const VastAd&) const = default;
};

/// Gets the text behind an http(s) URL, or none; done is called exactly once,
/// on the event loop (it may be called before fetch returns).
using VastFetch = std::function<void(const std::string& url, std::function<void(std::optional<std::string>)> done)>;

/// Resolves the first document xml, fetching wrapper targets one after
/// another, and calls done exactly once with the ad or none.
void resolveVast(std::string xml, VastFetch fetch, std::function<void(std::optional<VastAd>)> done);

/// "H:MM:SS" or "H:MM:SS.fff" (hours of any length, the fraction read to
/// milliseconds); none for any other text.
[[nodiscard]] std::optional<std::chrono::milliseconds> vastClock(std::string_view text);

/// A skip offset: "N%" of the duration (none when the duration is zero or N
/// is not a finite number of at least zero) or a clock text. The result is
/// kept within a non-zero duration.
[[nodiscard]] std::optional<std::chrono::milliseconds> vastSkipOffset(std::optional<std::string_view> text,
                                                                      std::chrono::milliseconds duration);

/// An absolute URL whose scheme is http or https (any case) and which has a
/// host. Scheme-relative ("//host/x") and every other scheme are refused.
[[nodiscard]] bool isVastHttpUrl(std::string_view url);

}  // namespace tavero
