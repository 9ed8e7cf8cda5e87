/*
 * Holds a history as a shared pointer to a constant vector, so copies are cheap and each change
 * builds a new vector that earlier copies never see. record() relies on the order it is given and
 * puts the new key in front without comparing times, while fromJson() sorts by time itself.
 */
#include "library/watch_history.h"

#include "library/watch_progress.h"

#include <algorithm>
#include <unordered_set>

#include "util/iso_time.h"

namespace tavero {

WatchHistory::WatchHistory() : entries_(empty().entries_) {}

const WatchHistory& WatchHistory::empty() {
  // Uses the pointer constructor, because the default constructor calls empty() and would re-enter
  // this static's initialization.
  static const WatchHistory history(std::make_shared<const std::vector<HistoryEntry>>());
  return history;
}

WatchHistory WatchHistory::record(std::string_view key, Instant at) const {
  auto entries = std::make_shared<std::vector<HistoryEntry>>();
  entries->reserve(std::min(entries_->size() + 1, kCap));
  entries->push_back({std::string(key), at});
  for (const HistoryEntry& entry : *entries_) {
    // With 100 entries and a new key, the 99 foremost old ones stay and the last falls off. If the
    // key was already among them, all 99 others stay.
    if (entries->size() >= kCap) break;
    if (entry.key != key) entries->push_back(entry);
  }
  return WatchHistory(std::move(entries));
}

WatchHistory WatchHistory::remove(std::string_view key) const {
  auto entries = std::make_shared<std::vector<HistoryEntry>>();
  entries->reserve(entries_->size());
  for (const HistoryEntry& entry : *entries_) {
    if (entry.key != key) entries->push_back(entry);
  }
  return WatchHistory(std::move(entries));
}

OrderedJson WatchHistory::toJson() const {
  OrderedJson array = OrderedJson::array();
  for (const HistoryEntry& entry : *entries_) {
    OrderedJson item = OrderedJson::object();
    item["k"] = entry.key;
    item["t"] = formatIsoUtc(entry.watchedAt, IsoYearDigits::four);
    array.push_back(std::move(item));
  }
  return array;
}

WatchHistory WatchHistory::fromJson(const OrderedJson& value) {
  if (!value.is_array()) return empty();
  auto entries = std::make_shared<std::vector<HistoryEntry>>();
  std::unordered_set<std::string> seen;
  for (const OrderedJson& element : value) {
    if (!element.is_object()) continue;
    const OrderedJson* k = libraryJsonMember(element, "k");
    const OrderedJson* t = libraryJsonMember(element, "t");
    if (k == nullptr || !k->is_string() || k->get_ref<const std::string&>().empty()) continue;
    if (t == nullptr) continue;
    const std::string text = t->is_string() ? t->get<std::string>() : dumpJson(*t);
    const auto at = parseIsoDateTimeStrict(text);
    if (!at) continue;
    // Checked only after the time was read, so an element with an unreadable time does not block a
    // later good one of the same key.
    if (!seen.insert(k->get<std::string>()).second) continue;
    entries->push_back({k->get<std::string>(), *at});
  }
  // Sorting before the cut keeps the newest kCap entries, and being stable it leaves equal times
  // in stored order.
  std::stable_sort(entries->begin(), entries->end(),
                   [](const HistoryEntry& a, const HistoryEntry& b) { return a.watchedAt > b.watchedAt; });
  if (entries->size() > kCap) entries->resize(kCap);
  return WatchHistory(std::move(entries));
}

}  // namespace tavero
