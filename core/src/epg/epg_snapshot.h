#pragma once
// EpgSnapshot: a downloaded guide as it is kept on disk between runs, with
// when it was fetched and which guide URLs it came from. Only SHA-256 digests
// of the URLs are kept: panel guide URLs carry the user's credentials.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "epg/epg_guide.h"
#include "util/instant.h"
#include "util/json.h"

namespace tavero {

class EpgSnapshot {
 public:
  /// The digests of urls are computed here, in order.
  EpgSnapshot(std::shared_ptr<const EpgGuide> guide, Instant fetchedAt, const std::vector<std::string>& urls);

  /// A snapshot with digests that were computed before (as stored).
  static EpgSnapshot fromDigests(std::shared_ptr<const EpgGuide> guide, Instant fetchedAt,
                                 std::vector<std::string> urlDigests);

  const EpgGuide& guide() const { return *guide_; }
  const std::shared_ptr<const EpgGuide>& sharedGuide() const { return guide_; }
  Instant fetchedAt() const { return fetchedAt_; }
  /// SHA-256 of each URL's UTF-8 bytes as 64 lower-case hexadecimal digits.
  const std::vector<std::string>& urlDigests() const { return urlDigests_; }

  /// now - fetchedAt (negative when fetchedAt lies after now).
  std::chrono::microseconds age(Instant now) const { return now - fetchedAt_; }

  /// True when some programme of the guide stops after t.
  bool isUsableAt(Instant t) const { return guide_->hasProgrammesEndingAfter(t); }

  /// True when the digests of urls form the same set as the stored ones
  /// (order and repetitions do not count; URLs compare exactly, case included).
  bool matches(const std::vector<std::string>& urls) const;

  /// {"v":2,"t":"<fetchedAt as ISO 8601 UTC>","u":[digests...],"g":<guide>}.
  OrderedJson toJson() const;

  /// Writes exactly the text of dumpJson(toJson()) in pieces, without
  /// building the JSON tree of the guide.
  void writeJson(const EpgGuide::JsonSink& sink) const;

  /// Reads the stored form: nothing unless value is an object with "v" equal
  /// to 2, a readable ISO 8601 time "t" (no zone designator = local time), an
  /// array "u" (its non-text elements dropped) and a guide object "g". A time
  /// in the guide that no instant can hold throws std::range_error.
  static std::optional<EpgSnapshot> tryParse(const OrderedJson& value);

 private:
  EpgSnapshot() = default;

  std::shared_ptr<const EpgGuide> guide_;
  Instant fetchedAt_{};
  std::vector<std::string> urlDigests_;
};

}  // namespace tavero
