/*
 * Turns a query into ascending name indexes through three layers. The names are folded into one
 * buffer with an offset table, which a filter scans; a search object keeps recent results and
 * narrows a longer query from a cached shorter one; an outer cache makes one search object per
 * list on demand. The two caches have a mutex each: the inner one is held for a whole search, the
 * outer one only while a slot is looked up.
 */
#include "models/name_search.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "models/catalog.h"
#include "models/channel.h"
#include "util/text.h"

namespace tavero {

FoldedNames::FoldedNames(std::size_t count, const std::function<std::string_view(std::size_t)>& name) {
  offsets_.reserve(count + 1);
  // The leading 0 lets name i span offsets_[i] to offsets_[i + 1] with no special case for the
  // first or last name.
  offsets_.push_back(0);
  for (std::size_t i = 0; i < count; ++i) {
    text_ += foldCaseText(name(i));
    // Checked before the cast below, which would otherwise wrap and leave the offsets unsorted.
    if (text_.size() > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("folded names exceed 4 GiB");
    }
    offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
}

FoldedNames FoldedNames::ofChannels(std::span<const Channel* const> channels) {
  return FoldedNames(channels.size(), [&](std::size_t i) { return channels[i]->name(); });
}

FoldedNames FoldedNames::ofSeries(std::span<const Series* const> series) {
  return FoldedNames(series.size(), [&](std::size_t i) { return series[i]->title(); });
}

// With names "ab" and "cab" the buffer is "abcab" and the offsets are 0, 2, 5. Query "ca" hits at
// 2, which moves index to 1, and ends at 4, within 5, so 1 is reported. Query "bc" hits at 1 in
// name 0 but ends at 3, past 2, so it is dropped and the scan resumes at 2.
std::vector<std::uint32_t> FoldedNames::filter(std::string_view folded) const {
  const std::size_t n = size();
  std::vector<std::uint32_t> result;
  if (folded.empty()) {
    result.resize(n);
    for (std::size_t i = 0; i < n; ++i) result[i] = static_cast<std::uint32_t>(i);
    return result;
  }
  // One scan of the whole buffer: each hit is mapped to its name, and the
  // scan resumes at the next name. A hit spanning two names is no hit.
  const char* base = text_.data();
  const std::size_t total = text_.size();
  const std::uint32_t* offsets = offsets_.data();
  std::size_t pos = 0;
  std::size_t index = 0;
  const std::string_view haystack(base, total);
  while (pos < total) {
    const std::size_t hit = haystack.find(folded, pos);
    if (hit == std::string_view::npos) break;
    // Advance to the name that holds the hit's start (offsets are sorted).
    while (offsets[index + 1] <= hit) ++index;
    if (hit + folded.size() <= offsets[index + 1]) {
      result.push_back(static_cast<std::uint32_t>(index));
      pos = offsets[index + 1];
      // A name is reported once however many hits it holds.
      ++index;
    } else {
      pos = hit + 1;
    }
    if (index >= n) break;
  }
  return result;
}

std::vector<std::uint32_t> FoldedNames::filter(std::string_view folded,
                                               std::span<const std::uint32_t> candidates) const {
  std::vector<std::uint32_t> result;
  for (const std::uint32_t i : candidates) {
    if (i < size() && at(i).find(folded) != std::string_view::npos) result.push_back(i);
  }
  return result;
}

// A size of 0 becomes 1, because find() evicts before it inserts and would otherwise read the back
// of an empty age list.
NameSearch::NameSearch(FoldedNames names, std::size_t cacheSize)
    : names_(std::move(names)), cacheSize_(cacheSize == 0 ? 1 : cacheSize) {}

NameSearch::Result NameSearch::find(std::string_view query) const {
  std::string folded = foldCaseText(trimText(query));
  std::lock_guard lock(mutex_);
  if (const auto it = cache_.find(folded); it != cache_.end()) {
    // Splicing moves the node without invalidating the iterator stored in the entry.
    ages_.splice(ages_.begin(), ages_, it->second.age);
    return it->second.result;
  }
  // Every name containing the query contains each of its parts, so the
  // smallest cached result of a query inside this one holds all the hits.
  const std::vector<std::uint32_t>* base = nullptr;
  for (const auto& [key, entry] : cache_) {
    if (key.size() < folded.size() && folded.find(key) != std::string::npos &&
        (!base || entry.result->size() < base->size())) {
      base = entry.result.get();
    }
  }
  ++filters_;
  Result result;
  if (base) {
    result = std::make_shared<const std::vector<std::uint32_t>>(names_.filter(folded, *base));
  } else {
    ++fullScans_;
    result = std::make_shared<const std::vector<std::uint32_t>>(names_.filter(folded));
  }
  // Evicting has to wait until the filter is done, as base may point into the entry removed here.
  // Callers still holding that result keep it alive through their shared_ptr.
  if (cache_.size() >= cacheSize_) {
    cache_.erase(ages_.back());
    ages_.pop_back();
  }
  // The age list copies the key before the next line moves it into the map.
  ages_.push_front(folded);
  cache_.emplace(std::move(folded), Entry{result, ages_.begin()});
  return result;
}

std::size_t NameSearch::filterCount() const {
  std::lock_guard lock(mutex_);
  return filters_;
}

std::size_t NameSearch::fullScanCount() const {
  std::lock_guard lock(mutex_);
  return fullScans_;
}

// Slots are held by pointer and never removed, so the returned reference stays valid for the life
// of this cache even when the map rehashes.
const NameSearch& NameSearchCache::get(ListKey key, const std::function<FoldedNames()>& fold) const {
  Slot* slot = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto& entry = lists_[key];
    if (!entry) entry = std::make_unique<Slot>();
    slot = entry.get();
  }
  // A fold that throws leaves the slot empty for the next caller to try.
  std::call_once(slot->once, [&] { slot->search.emplace(fold()); });
  return *slot->search;
}

const NameSearch& NameSearchCache::forChannels(std::span<const Channel* const> channels) const {
  return get({channels.data(), channels.size()}, [&] { return FoldedNames::ofChannels(channels); });
}

const NameSearch& NameSearchCache::forSeries(std::span<const Series* const> series) const {
  return get({series.data(), series.size()}, [&] { return FoldedNames::ofSeries(series); });
}

}  // namespace tavero
