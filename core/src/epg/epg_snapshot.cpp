/*
 * Ties a guide to the time it was fetched and the hashes of its source URLs, and carries the three
 * to and from JSON. Both ways of building a snapshot leave guide_ non-null, which toJson and
 * writeJson rely on when they dereference it. tryParse reads back what those two write and goes
 * through fromDigests, so stored digests are not hashed a second time.
 */
#include "epg/epg_snapshot.h"

#include <set>
#include <stdexcept>
#include <utility>

#include "util/digest.h"
#include "util/iso_time.h"

namespace tavero {

EpgSnapshot::EpgSnapshot(std::shared_ptr<const EpgGuide> guide, Instant fetchedAt, const std::vector<std::string>& urls)
    : guide_(std::move(guide)), fetchedAt_(fetchedAt) {
  // A null guide becomes an empty one, so guide() can always dereference.
  if (!guide_) guide_ = std::make_shared<const EpgGuide>();
  urlDigests_.reserve(urls.size());
  for (const std::string& url : urls) urlDigests_.push_back(sha256Hex(url));
}

EpgSnapshot EpgSnapshot::fromDigests(std::shared_ptr<const EpgGuide> guide, Instant fetchedAt,
                                     std::vector<std::string> urlDigests) {
  EpgSnapshot s;
  s.guide_ = guide ? std::move(guide) : std::make_shared<const EpgGuide>();
  s.fetchedAt_ = fetchedAt;
  s.urlDigests_ = std::move(urlDigests);
  return s;
}

bool EpgSnapshot::matches(const std::vector<std::string>& urls) const {
  std::set<std::string> given;
  // The URLs themselves are not kept, so the given ones must be hashed exactly as the constructor
  // does it.
  for (const std::string& url : urls) given.insert(sha256Hex(url));
  const std::set<std::string> stored(urlDigests_.begin(), urlDigests_.end());
  return given == stored;
}

OrderedJson EpgSnapshot::toJson() const {
  OrderedJson result = OrderedJson::object();
  result["v"] = 2;
  result["t"] = formatIsoUtc(fetchedAt_);
  result["u"] = urlDigests_;
  result["g"] = guide_->toJson();
  return result;
}

// Keys and their order must stay in step with toJson, since both promise the same text.
void EpgSnapshot::writeJson(const EpgGuide::JsonSink& sink) const {
  OrderedJson head = OrderedJson::object();
  head["v"] = 2;
  head["t"] = formatIsoUtc(fetchedAt_);
  head["u"] = urlDigests_;
  std::string text = dumpJson(head);
  text.pop_back();  // the closing brace comes after the guide
  text += ",\"g\":";
  sink(text);
  guide_->writeJson(sink);
  sink("}");
}

std::optional<EpgSnapshot> EpgSnapshot::tryParse(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto v = value.find("v");
  if (v == value.end() || !v->is_number() || *v != 2) return std::nullopt;

  // The time is read as text whatever its JSON type, as it was written.
  const auto t = value.find("t");
  // A missing "t" turns into "null", which the parser refuses; a bare number 20240131 reads as
  // local midnight of that day.
  const std::string timeText = t == value.end() ? "null" : t->is_string() ? t->get<std::string>() : dumpJson(*t);
  const std::optional<Instant> fetchedAt = parseIsoDateTime(timeText);
  if (!fetchedAt) return std::nullopt;

  const auto u = value.find("u");
  if (u == value.end() || !u->is_array()) return std::nullopt;
  std::vector<std::string> digests;
  for (const auto& d : *u) {
    if (d.is_string()) digests.push_back(d.get<std::string>());
  }

  const auto g = value.find("g");
  if (g == value.end()) return std::nullopt;
  std::shared_ptr<const EpgGuide> guide;
  try {
    guide = std::make_shared<const EpgGuide>(EpgGuide::fromJson(*g));
  } catch (const EpgFormatException&) {
    // Only a format error means "no snapshot"; other exceptions reach the caller.
    return std::nullopt;
  }
  return fromDigests(std::move(guide), *fetchedAt, std::move(digests));
}

}  // namespace tavero
