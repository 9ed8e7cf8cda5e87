/*
 * Finds a photo for a person's name by asking the encyclopedia for its page summary and taking the
 * thumbnail address from the answer. photoOf looks the lowercased name up in the shared memo; when
 * no result is held, fetch builds the address with pageTitle, sends the request and passes a 200
 * body to photoInAnswer. fetch pairs its result with a flag that tells the memo whether to keep
 * it, so a plain "no photo" is kept while a cancelled request can be asked again.
 */
#include "sources/person_photos.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "sources/panel_request.h"
#include "util/ascii.h"
#include "util/hex.h"
#include "util/json.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

namespace {

// Entries must be lower case, because describesPerformer looks for them in lowercased text.
constexpr std::string_view kPersonWords[] = {"actor",     "actress",  "actriz",      "singer", "comedian",
                                             "presenter", "model",    "personality", "voice",  "performer",
                                             "filmmaker", "director", "musician",    "rapper", "dancer"};

bool describesPerformer(std::string_view description) {
  const std::string lower = toLowerText(description);
  return std::any_of(std::begin(kPersonWords), std::end(kPersonWords),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

}  // namespace

PersonPhotos::PersonPhotos() : PersonPhotos(Options{}) {}

PersonPhotos::PersonPhotos(Options options) : options_(std::move(options)) {}

// Works byte by byte, so a UTF-8 letter becomes several escapes: " Penélope Cruz " is trimmed and
// gives "Pen%C3%A9lope_Cruz". A slash becomes "%2F" and cannot split the path.
std::string PersonPhotos::pageTitle(std::string_view name) {
  std::string title;
  for (const char c : trimText(name)) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = isAsciiAlnum(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (c == ' ') {
      title += '_';
    } else if (keep) {
      title += c;
    } else {
      title += '%';
      appendHexByte(title, byte, HexCase::upper);
    }
  }
  return title;
}

std::optional<std::string> PersonPhotos::photoInAnswer(std::string_view body) {
  if (!isValidUtf8(body) || jsonNestsTooDeep(body)) return std::nullopt;
  // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
  // ends at the next check.
  const nlohmann::json answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_object()) return std::nullopt;
  const auto type = answer.find("type");
  // A "type" that is not a string compares unequal here, so it needs no check of its own.
  if (type == answer.end() || *type != "standard") return std::nullopt;
  const auto description = answer.find("description");
  if (description == answer.end() || !description->is_string() ||
      !describesPerformer(description->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  const auto thumbnail = answer.find("thumbnail");
  if (thumbnail == answer.end() || !thumbnail->is_object()) return std::nullopt;
  const auto source = thumbnail->find("source");
  if (source == thumbnail->end() || !source->is_string()) return std::nullopt;
  const std::string& url = source->get_ref<const std::string&>();
  if (url.rfind("https://", 0) != 0) return std::nullopt;
  return url;
}

std::optional<std::string> PersonPhotos::photoOf(std::string_view name, const CancelToken* cancel) {
  const std::string key = toLowerText(name);
  std::pair<std::optional<std::string>, bool> result;
  // Only a cancelled request is not remembered: when it was another
  // caller's, whose request this call shared, ask again (a few times: each
  // asks again itself, unless yet another caller started first).
  for (int attempt = 0; attempt < kSharedAttempts; ++attempt) {
    result = memo_.get(
        key, [&] { return fetch(name, cancel); },
        [](const std::pair<std::optional<std::string>, bool>& fetched) { return fetched.second; });
    // A false flag while this call's own token is not cancelled means another caller's
    // cancellation ended the shared request; only then is another attempt made.
    if (result.second || (cancel != nullptr && cancel->cancelled())) break;
  }
  return std::move(result.first);
}

std::pair<std::optional<std::string>, bool> PersonPhotos::fetch(std::string_view name,
                                                                const CancelToken* cancel) const {
  try {
    HttpRequest request = panelRequest(options_.encyclopediaBaseUrl + "/api/rest_v1/page/summary/" + pageTitle(name),
                                       options_.timeout, options_.maxBytes, "Tavero/0.1 (" + options_.siteUrl + ")");
    request.headers.emplace_back("Accept", "application/json");
    const HttpResponse response = client_.send(request, cancel);
    if (response.status != 200) return {std::nullopt, true};
    return {photoInAnswer(response.body), true};
  } catch (const HttpError& error) {
    // A timeout gives nothing with true and so stays the answer for this name; cancellation gives
    // false.
    return {std::nullopt, error.kind() != HttpErrorKind::cancelled};
  } catch (const std::exception&) {
    return {std::nullopt, true};
  }
}

}  // namespace tavero
