#pragma once
// Photos of cast members from the English-language encyclopedia's page
// summaries: a person whose page is a standard article describing an actor,
// singer, presenter and the like, with an https thumbnail, gets that
// thumbnail. Each name is asked for once for the life of the finder (also
// when nothing was found). Blocking (callers run it off the GUI thread);
// thread-safe.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "sources/shared_result_memo.h"

namespace tavero {

/// The encyclopedia's English-language site.
inline constexpr std::string_view kDefaultEncyclopediaBaseUrl = "https://en.wikipedia.org";

class PersonPhotos {
 public:
  struct Options {
    /// Scheme and host of the encyclopedia (tests point it at a loopback
    /// server).
    std::string encyclopediaBaseUrl{kDefaultEncyclopediaBaseUrl};
    /// The product's site, named in the user agent "Tavero/0.1 (<site>)".
    std::string siteUrl = "https://tavero.tv";
    std::chrono::milliseconds timeout{10'000};
    std::size_t maxBytes = std::size_t{4} << 20;
  };

  PersonPhotos();
  explicit PersonPhotos(Options options);

  /// An https photo of the person, or nothing. Names that differ only in
  /// letter case share one request and its result. GET <base>/api/rest_v1/
  /// page/summary/<title>, where the title is the trimmed name with spaces
  /// as "_", encoded as a URI component; headers "User-Agent" and "Accept:
  /// application/json". Nothing for a status other than 200, a body that is
  /// not strict UTF-8 JSON, an answer whose "type" is not "standard" or
  /// whose "description" names none of actor, actress, actriz, singer,
  /// comedian, presenter, model, personality, voice, performer, filmmaker,
  /// director, musician, rapper, dancer (a plain substring search, any
  /// letter case), a thumbnail "source" that does not start with
  /// "https://", and any failure. A cancelled request is not remembered; a
  /// call that shared another caller's request which that caller cancelled
  /// asks again itself.
  std::optional<std::string> photoOf(std::string_view name, const CancelToken* cancel = nullptr);

  /// The photo of a 200 answer's body (see photoOf for the rules), or
  /// nothing. Never throws.
  [[nodiscard]] static std::optional<std::string> photoInAnswer(std::string_view body);

  /// The encyclopedia page title of a name (see photoOf).
  [[nodiscard]] static std::string pageTitle(std::string_view name);

 private:
  // The result, and whether it may be remembered.
  std::pair<std::optional<std::string>, bool> fetch(std::string_view name, const CancelToken* cancel) const;

  Options options_;
  HttpClient client_;
  SharedResultMemo<std::pair<std::optional<std::string>, bool>> memo_;
};

}  // namespace tavero
