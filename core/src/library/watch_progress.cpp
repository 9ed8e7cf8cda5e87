/*
 * Turns playback observations into resume points and keeps them in a book by key.
 * WatchProgress::observe() decides whether an item counts as watched, and its result is what a
 * caller passes to ProgressBook::record(). A book shares constant data between copies: a vector
 * that fixes the order and an index from key to vector position, which must be changed together.
 * Stored times are whole milliseconds, while in memory they are microseconds.
 */
#include "library/watch_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/iso_time.h"

namespace tavero {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// The largest millisecond count that still fits in 64 bits after the conversion multiplies it by
// 1000: 9223372036854775.
constexpr std::int64_t kMaxMillis = std::numeric_limits<std::int64_t>::max() / 1000;

// A JSON integer of milliseconds as microseconds; nothing for other values
// and for counts that would not fit.
std::optional<microseconds> millisOf(const OrderedJson& value) {
  if (value.is_number_unsigned()) {
    const auto ms = value.get<std::uint64_t>();
    // Compared while still unsigned: a cast first would turn a value above the signed range
    // negative.
    if (ms > static_cast<std::uint64_t>(kMaxMillis)) return std::nullopt;
    return milliseconds(static_cast<std::int64_t>(ms));
  }
  if (!value.is_number_integer()) return std::nullopt;
  const auto ms = value.get<std::int64_t>();
  if (ms > kMaxMillis || ms < -kMaxMillis) return std::nullopt;
  return milliseconds(ms);
}

}  // namespace

// The result points into `object`, so it is valid only while that object lives and is not changed.
const OrderedJson* libraryJsonMember(const OrderedJson& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  if (it == object.end()) return nullptr;
  return &*it;
}

// The two rules meet at 37.5 minutes. A 30-minute item has 4 % = 72 s and gets 90 s; a two-hour
// film gets 288 s.
microseconds WatchProgress::creditsWindow(microseconds duration) {
  const auto ms = duration_cast<milliseconds>(duration).count();
  const auto fourPercent = milliseconds(std::llround(static_cast<double>(ms) * 0.04));
  return std::max<microseconds>(fourPercent, std::chrono::seconds(90));
}

// For a film of 7200 s the credits zone starts at 6912 s. Ending at 3000 s is a cut: the position
// stays 3000 s and the film is not completed by it. Ending at 6950 s is a finish and stores 7200
// s. Merely reaching 6950 s completes the film but stores 6950 s.
WatchProgress WatchProgress::observe(microseconds duration, bool ended, Instant at, microseconds position,
                                     const std::optional<WatchProgress>& previous) {
  // duration - position, without overflow for any position.
  const bool nearEnd =
      duration > microseconds::zero() && (position >= duration || duration - creditsWindow(duration) <= position);
  // A stream whose server closes the connection ends as a finished one does:
  // an end well before the credits at a known position is a cut, and the
  // place reached is kept.
  const bool cut = ended && position > microseconds::zero() && duration > microseconds::zero() && !nearEnd;
  // An end at position zero or with no known duration cannot be told from a finish, so it counts
  // as one.
  const bool finished = ended && !cut;
  WatchProgress next;
  // The position must be positive because an item of 90 s or less lies wholly inside its credits
  // window, and just opening it at 0 would complete it.
  next.completed = (previous && previous->completed) || finished || (nearEnd && position > microseconds::zero());
  next.position = finished ? duration : position;
  next.duration = duration;
  next.updatedAt = at;
  return next;
}

double WatchProgress::fraction() const {
  const auto total = duration_cast<milliseconds>(duration).count();
  // Tested after the cut to milliseconds, so a duration under 1 ms is also caught before the
  // division.
  if (total <= 0) return 0.0;
  const double value = static_cast<double>(duration_cast<milliseconds>(position).count()) / static_cast<double>(total);
  return std::clamp(value, 0.0, 1.0);
}

OrderedJson WatchProgress::toJson() const {
  OrderedJson json = OrderedJson::object();
  // Fractions of a millisecond are dropped: 1234567 µs is stored as 1234 and read back as 1234000
  // µs.
  json["p"] = duration_cast<milliseconds>(position).count();
  json["d"] = duration_cast<milliseconds>(duration).count();
  json["t"] = formatIsoUtc(updatedAt, IsoYearDigits::four);
  if (completed) json["c"] = true;
  return json;
}

std::optional<WatchProgress> WatchProgress::fromJson(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  const OrderedJson* p = libraryJsonMember(value, "p");
  const OrderedJson* d = libraryJsonMember(value, "d");
  const OrderedJson* t = libraryJsonMember(value, "t");
  if (p == nullptr || d == nullptr || t == nullptr || !t->is_string()) return std::nullopt;
  const auto position = millisOf(*p);
  const auto duration = millisOf(*d);
  const auto at = parseIsoDateTimeStrict(t->get_ref<const std::string&>());
  if (!position || !duration || !at) return std::nullopt;
  WatchProgress progress;
  progress.position = *position;
  progress.duration = *duration;
  progress.updatedAt = *at;
  const OrderedJson* c = libraryJsonMember(value, "c");
  // A "c" of another type, such as 1, reads as not completed and does not reject the entry.
  progress.completed = c != nullptr && c->is_boolean() && c->get<bool>();
  return progress;
}

// Needed after any change that shifts entries, since the index holds positions in the vector.
void ProgressBook::Data::reindex() {
  index.clear();
  index.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].first, i);
}

ProgressBook::ProgressBook() : data_(empty().data_) {}

const ProgressBook& ProgressBook::empty() {
  static const ProgressBook book(std::make_shared<const Data>());
  return book;
}

std::optional<WatchProgress> ProgressBook::of(std::string_view key) const {
  // The map is keyed by std::string with the default hash, so a lookup needs a real string.
  const auto it = data_->index.find(std::string(key));
  if (it == data_->index.end()) return std::nullopt;
  return data_->entries[it->second].second;
}

ProgressBook ProgressBook::record(std::string_view key, const WatchProgress& progress) const {
  // Works on a full copy, because other books may share data_. The cost of each record therefore
  // grows with the book.
  auto data = std::make_shared<Data>(*data_);
  const auto it = data->index.find(std::string(key));
  if (it != data->index.end()) {
    // Only the value changes, no position does, so the index stays right.
    data->entries[it->second].second = progress;
    return ProgressBook(std::move(data));
  }
  data->entries.emplace_back(std::string(key), progress);
  data->index.emplace(std::string(key), data->entries.size() - 1);
  if (data->entries.size() > kCap) {
    // Drop the (count - cap) entries with the oldest times, keep the order of
    // the rest. The entry just recorded stays whatever its time says (a
    // clock set back makes it the oldest).
    const std::size_t excess = data->entries.size() - kCap;
    // One shorter than the entries: the new entry sits last, and leaving out its index is what
    // protects it. The excess can exceed one, since fromJson() sets no cap: 5010 loaded entries
    // and a new one give 11 to drop.
    std::vector<std::size_t> byAge(data->entries.size() - 1);
    for (std::size_t i = 0; i < byAge.size(); ++i) byAge[i] = i;
    // Gathers the oldest `excess` indices in the first slots, in no particular order, without a
    // full sort.
    std::nth_element(byAge.begin(), byAge.begin() + static_cast<std::ptrdiff_t>(excess - 1), byAge.end(),
                     [&](std::size_t a, std::size_t b) {
                       return data->entries[a].second.updatedAt < data->entries[b].second.updatedAt;
                     });
    std::vector<bool> dropped(data->entries.size(), false);
    // Marking them lets the next loop copy the survivors in book order.
    for (std::size_t i = 0; i < excess; ++i) dropped[byAge[i]] = true;
    std::vector<Entry> kept;
    kept.reserve(kCap);
    for (std::size_t i = 0; i < data->entries.size(); ++i) {
      if (!dropped[i]) kept.push_back(std::move(data->entries[i]));
    }
    data->entries = std::move(kept);
    // The survivors moved forward, so the old positions no longer hold.
    data->reindex();
  }
  return ProgressBook(std::move(data));
}

ProgressBook ProgressBook::remove(std::string_view key) const {
  const auto it = data_->index.find(std::string(key));
  if (it == data_->index.end()) return *this;
  auto data = std::make_shared<Data>();
  data->entries.reserve(data_->entries.size() - 1);
  for (std::size_t i = 0; i < data_->entries.size(); ++i) {
    if (i != it->second) data->entries.push_back(data_->entries[i]);
  }
  data->reindex();
  return ProgressBook(std::move(data));
}

std::size_t ProgressBook::completedCount(std::span<const std::string> keys) const {
  std::size_t count = 0;
  for (const std::string& key : keys) {
    const auto it = data_->index.find(key);
    // A key the book does not hold counts as not completed.
    if (it != data_->index.end() && data_->entries[it->second].second.completed) ++count;
  }
  return count;
}

OrderedJson ProgressBook::toJson() const {
  OrderedJson array = OrderedJson::array();
  for (const auto& [key, progress] : data_->entries) {
    OrderedJson item = OrderedJson::object();
    item["k"] = key;
    // Kept in a local because items() refers to the object it walks, which must outlive the loop.
    const OrderedJson members = progress.toJson();
    for (const auto& [name, value] : members.items()) item[name] = value;
    array.push_back(std::move(item));
  }
  return array;
}

ProgressBook ProgressBook::fromJson(const OrderedJson& value) {
  if (!value.is_array()) return empty();
  auto data = std::make_shared<Data>();
  for (const OrderedJson& element : value) {
    if (!element.is_object()) continue;
    const OrderedJson* k = libraryJsonMember(element, "k");
    if (k == nullptr || !k->is_string() || k->get_ref<const std::string&>().empty()) continue;
    // Reads the same flat object: the progress members sit beside "k", which it ignores.
    const auto progress = WatchProgress::fromJson(element);
    if (!progress) continue;
    const std::string& key = k->get_ref<const std::string&>();
    const auto it = data->index.find(key);
    if (it != data->index.end()) {
      data->entries[it->second].second = *progress;
    } else {
      data->entries.emplace_back(key, *progress);
      data->index.emplace(key, data->entries.size() - 1);
    }
  }
  return ProgressBook(std::move(data));
}

}  // namespace tavero
