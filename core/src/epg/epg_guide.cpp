/*
 * Holds a guide as an ordered channel map plus shared programme lists sorted by start, and answers
 * which guide channel a playlist entry means and what that channel shows at a given time. Both
 * constructors that take data end in index(), which derives the look-ups, the programme count and
 * the latest stop from the finished maps. Guides come from ready maps, from stored JSON or from
 * merging two others. The JSON reader and the two writers share one layout in which a member's
 * position gives its meaning, so a change to one of them has to be made in all three.
 */
#include "epg/epg_guide.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "util/ascii.h"
#include "util/channel_name.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace tavero {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A single static list, so that programmesFor can return a reference even for an id without
// programmes.
const EpgGuide::ProgrammeList& emptyList() {
  static const EpgGuide::ProgrammeList kEmpty;
  return kEmpty;
}

bool byStart(const Programme& a, const Programme& b) { return a.start < b.start; }

// floor rounds towards the past before the epoch too, where a plain cast would round towards zero:
// -1500 microseconds give -2, not -1.
std::int64_t toMillis(Instant t) { return std::chrono::floor<milliseconds>(t).time_since_epoch().count(); }

Instant instantFromJsonMillis(const OrderedJson& value) {
  std::int64_t ms = 0;
  // Tested while still unsigned: a number above the signed range, such as 2^63, would turn
  // negative in the cast.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kMaxInstantMillis)) {
      throw std::range_error("La hora guardada está fuera de rango.");
    }
    ms = static_cast<std::int64_t>(u);
  } else {
    ms = value.get<std::int64_t>();
  }
  // Checked before the multiplication by 1000. The exception ends the reading of the whole guide,
  // unlike the malformed entries that fromJson skips.
  if (ms > kMaxInstantMillis || ms < -kMaxInstantMillis) {
    throw std::range_error("La hora guardada está fuera de rango.");
  }
  return Instant(microseconds(ms * 1000));
}

// An array that is too short, a null and a value of another type all read as absent, so trailing
// members may be missing.
std::optional<std::string> optionalText(const OrderedJson& array, std::size_t i) {
  if (array.size() > i && array[i].is_string()) return array[i].get<std::string>();
  return std::nullopt;
}

OrderedJson optionalJson(const std::optional<std::string>& s) { return s ? OrderedJson(*s) : OrderedJson(nullptr); }

OrderedJson optionalJson(const std::optional<GuideText>& s) { return s ? OrderedJson(s->str()) : OrderedJson(nullptr); }

}  // namespace

// text must not be a view into out, which is cleared before text is read. Passing the same out
// again lets ASCII ids reuse its storage.
void lowerCaseInto(std::string_view text, std::string& out) {
  out.clear();
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    out = toLowerText(text);
    return;
  }
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out[i] = asciiLower(c);
  }
}

EpgGuide::EpgGuide() = default;

EpgGuide::EpgGuide(ChannelMap channels, ProgrammeMap programmes) : channels_(std::move(channels)) {
  programmes_.reserve(programmes.size());
  programmes.forEachValue([this](const std::string& id, ProgrammeList& list) {
    // Feeds nearly always list programmes in order already.
    if (!std::is_sorted(list.begin(), list.end(), byStart)) std::stable_sort(list.begin(), list.end(), byStart);
    // Lists grown one programme at a time carry up to half their size in
    // spare room; a guide is kept for hours, so give it back.
    if (list.capacity() - list.size() > list.size() / 8) list.shrink_to_fit();
    // From here on the list is const behind a shared pointer, which lets merge pass it to another
    // guide without copying it.
    programmes_.put(id, std::make_shared<const ProgrammeList>(std::move(list)));
  });
  index();
}

// The lists must be non-null and already sorted, as nothing here checks them. merge meets this by
// reusing the lists of finished guides and sorting the ones it joins.
EpgGuide::EpgGuide(ChannelMap channels, SharedProgrammeMap programmes)
    : channels_(std::move(channels)), programmes_(std::move(programmes)) {
  index();
}

// Meant to run once, at the end of construction: it adds to the look-ups and latestStop_ without
// clearing them first.
void EpgGuide::index() {
  programmeCount_ = 0;
  for (const auto& [id, list] : programmes_) {
    programmeCount_ += list->size();
    for (const Programme& p : *list) {
      // The lists are ordered by start, not by stop, so a long early programme can end last and
      // each one has to be looked at.
      if (!latestStop_ || p.stop > *latestStop_) latestStop_ = p.stop;
    }
  }
  std::string key;
  for (std::size_t position = 0; position < channels_.size(); ++position) {
    // Ids match whatever their case, and the first spelling holds the
    // programmes (the reader files every spelling's under it): the names of
    // a later spelling lead there too.
    lowerCaseInto(channels_.at(position).first, key);
    // try_emplace keeps an entry that is already there. With "TVE" at position 0 and "tve" at 1,
    // both give holder 0, so the names of "tve" lead to "TVE"; if "tve" has a list of its own, the
    // next step sends its names to position 1, while the id look-up keeps 0.
    std::size_t holder = idLookup_.try_emplace(key, position).first->second;
    // A spelling that holds programmes of its own is a channel of its own:
    // entries derived from channel names carry stream addresses, in which
    // letter case counts.
    if (holder != position && programmes_.find(channels_.at(position).first) != nullptr) holder = position;
    const EpgChannel& channel = channels_.at(position).second;
    for (const std::string& displayName : channel.displayNames) {
      key = normalizeChannelName(displayName);
      // An empty key would tie every non-Latin or punctuation-only name to
      // one arbitrary channel; such names only match by id.
      if (!key.empty()) nameLookup_.try_emplace(key, holder);
    }
  }
}

// An empty guide has no latest stop and gives false.
bool EpgGuide::hasProgrammesEndingAfter(Instant t) const { return latestStop_ && *latestStop_ > t; }

const EpgGuide::ProgrammeList& EpgGuide::programmesFor(std::string_view id) const {
  const auto* list = programmes_.find(id);
  return list ? **list : emptyList();
}

// Where programmes overlap, the one listed first wins: with 20:00-22:00 and 21:00-23:00, 21:30
// gives the first and 22:00 the second, since the stop is exclusive. A gap gives null.
const Programme* EpgGuide::currentAt(std::string_view id, Instant t) const {
  const ProgrammeList& list = programmesFor(id);
  for (const Programme& p : list) {
    if (p.start > t) break;  // sorted by start: nothing later can contain t
    if (p.stop > t) return &p;
  }
  return nullptr;
}

const Programme* EpgGuide::nextAfter(std::string_view id, Instant t) const {
  const ProgrammeList& list = programmesFor(id);
  // This binary search depends on the start order. With starts at 20:00 and 21:00, t = 20:00 gives
  // the 21:00 programme.
  const auto it =
      std::upper_bound(list.begin(), list.end(), t, [](Instant value, const Programme& p) { return value < p.start; });
  return it == list.end() ? nullptr : &*it;
}

std::vector<const Programme*> EpgGuide::between(std::string_view id, Instant from, Instant to) const {
  std::vector<const Programme*> result;
  for (const Programme& p : programmesFor(id)) {
    if (p.start >= to) break;
    // Stops are in no particular order, so an ended programme is passed over rather than ending
    // the loop. For a window from 20:00, 19:00-20:00 is left out and 19:30-20:30 kept.
    if (p.stop > from) result.push_back(&p);
  }
  return result;
}

// The keys are folded with the same functions as in index(): lowerCaseInto for ids,
// normalizeChannelName for names. Changing one side alone would make look-ups miss.
std::optional<std::string_view> EpgGuide::resolveChannelId(std::string_view name, std::optional<std::string_view> tvgId,
                                                           std::optional<std::string_view> tvgName) const {
  std::string key;
  // An id the guide does not know is not final: the search goes on with the names.
  if (tvgId) {
    lowerCaseInto(*tvgId, key);
    if (const auto it = idLookup_.find(key); it != idLookup_.end()) {
      return std::string_view(channels_.at(it->second).first);
    }
  }
  const auto byName = [&](std::string_view n) -> std::optional<std::string_view> {
    key = normalizeChannelName(n);
    if (key.empty()) return std::nullopt;
    if (const auto it = nameLookup_.find(key); it != nameLookup_.end()) {
      return std::string_view(channels_.at(it->second).first);
    }
    return std::nullopt;
  };
  if (tvgName) {
    if (auto hit = byName(*tvgName)) return hit;
  }
  return byName(name);
}

EpgGuide EpgGuide::merge(const EpgGuide& other) const {
  ChannelMap channels = channels_;
  for (const auto& [id, channel] : other.channels_) channels.put(id, channel);

  // Lists found in only one guide are shared as they are (already sorted);
  // lists of ids present in both are concatenated and sorted again.
  // Ids are compared without case, as the reader does within one feed: a
  // list joins the one of the id's first spelling.
  SharedProgrammeMap programmes;
  programmes.reserve(programmes_.size() + other.programmes_.size());
  std::unordered_map<std::string, std::string> spellings;
  std::string key;
  // Gives the spelling stored for the id's lower-cased form, storing id itself when there is none.
  // The reference stays valid as spellings grows, because unordered_map does not move its
  // elements.
  const auto firstSpelling = [&](const std::string& id) -> const std::string& {
    lowerCaseInto(id, key);
    return spellings.try_emplace(key, id).first->second;
  };
  // The look-up leads every spelling to the first channel that has one
  // (index()), so that channel's id holds the list, whichever guide brought
  // the programmes.
  for (const auto& [id, channel] : channels) firstSpelling(id);
  // Lists that one guide keeps apart under spellings of one id (entries
  // derived from channel names, whose ids carry case-sensitive stream
  // addresses) stay apart.
  std::unordered_map<std::string, std::size_t> listsPerKey;
  const auto countLists = [&](const SharedProgrammeMap& lists) {
    listsPerKey.clear();
    for (const auto& [id, list] : lists) {
      lowerCaseInto(id, key);
      ++listsPerKey[key];
    }
  };
  // listsPerKey must hold the counts of the guide that list comes from, so countLists runs before
  // each round of adding.
  const auto add = [&](const std::string& id, const std::shared_ptr<const ProgrammeList>& list) {
    lowerCaseInto(id, key);
    // If one guide has lists for both "ev:A" and "ev:a", the count is 2 and each keeps its own id.
    // A lone "ev:A" counts 1 and goes under "ev:a" when a channel of that spelling came first.
    const std::string& holder = listsPerKey[key] > 1 ? id : firstSpelling(id);
    auto* existing = programmes.find(holder);
    if (existing == nullptr) {
      programmes.put(holder, list);
      return;
    }
    // The existing list may still belong to another guide, so a new one is built and only the
    // pointer in this map is replaced.
    ProgrammeList joined;
    joined.reserve((*existing)->size() + list->size());
    joined.insert(joined.end(), (*existing)->begin(), (*existing)->end());
    joined.insert(joined.end(), list->begin(), list->end());
    // The sort is stable, so among equal starts the programmes added earlier, those of this guide,
    // stay in front.
    std::stable_sort(joined.begin(), joined.end(), byStart);
    *existing = std::make_shared<const ProgrammeList>(std::move(joined));
  };
  countLists(programmes_);
  for (const auto& [id, list] : programmes_) add(id, list);
  countLists(other.programmes_);
  for (const auto& [id, list] : other.programmes_) add(id, list);
  return EpgGuide(std::move(channels), std::move(programmes));
}

// Walks both maps in step, so the order of ids counts. The sizes are compared first because the
// loop tests only ia for the end. Lists are compared by content, not by pointer, and the look-ups
// are left out because they follow from the maps.
bool operator==(const EpgGuide& a, const EpgGuide& b) {
  if (!(a.channels_ == b.channels_) || a.programmes_.size() != b.programmes_.size()) return false;
  auto ia = a.programmes_.begin();
  auto ib = b.programmes_.begin();
  for (; ia != a.programmes_.end(); ++ia, ++ib) {
    if (ia->first != ib->first || *ia->second != *ib->second) return false;
  }
  return true;
}

// A missing "c" or "p", or one of the wrong type, leaves that map empty instead of failing.
EpgGuide EpgGuide::fromJson(const OrderedJson& value) {
  if (!value.is_object()) throw EpgFormatException("La guía guardada no es un objeto.");

  ChannelMap channels;
  if (const auto c = value.find("c"); c != value.end() && c->is_array()) {
    for (const auto& entry : *c) {
      if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string()) continue;
      EpgChannel channel;
      channel.id = entry[0].get<std::string>();
      // A second member that is not an array leaves the channel without names, but it can still be
      // matched by id.
      if (entry[1].is_array()) {
        for (const auto& n : entry[1]) {
          if (n.is_string()) channel.displayNames.push_back(n.get<std::string>());
        }
      }
      channel.iconUrl = optionalText(entry, 2);
      // Copied first, because channel is moved in the same call and would take its id along.
      std::string id = channel.id;
      channels.put(std::move(id), std::move(channel));
    }
  }

  ProgrammeMap programmes;
  if (const auto p = value.find("p"); p != value.end() && p->is_object()) {
    for (const auto& [id, entries] : p->items()) {
      if (!entries.is_array()) continue;
      ProgrammeList list;
      for (const auto& e : entries) {
        // Times must be whole numbers: an entry with 1000.5 as its start is skipped, not rounded.
        if (!e.is_array() || e.size() < 3 || !e[0].is_number_integer() || !e[1].is_number_integer() ||
            !e[2].is_string()) {
          continue;
        }
        Programme programme;
        programme.start = instantFromJsonMillis(e[0]);
        programme.stop = instantFromJsonMillis(e[1]);
        programme.title = e[2].get<std::string>();
        programme.description = optionalText(e, 3);
        programme.category = optionalText(e, 4);
        programme.iconUrl = optionalText(e, 5);
        // Only a seventh member equal to 1 marks a derived programme; true, 0 or a missing member
        // reads as not derived.
        programme.derived = e.size() >= 7 && e[6].is_number() && e[6].get<double>() == 1.0;
        list.push_back(std::move(programme));
      }
      if (!list.empty()) programmes.put(id, std::move(list));
    }
  }
  // This constructor sorts the lists, so the stored programmes may come in any order.
  return EpgGuide(std::move(channels), std::move(programmes));
}

OrderedJson EpgGuide::toJson() const {
  OrderedJson result = OrderedJson::object();
  OrderedJson c = OrderedJson::array();
  for (const auto& [id, channel] : channels_) {
    c.push_back(OrderedJson::array({id, channel.displayNames, optionalJson(channel.iconUrl)}));
  }
  OrderedJson p = OrderedJson::object();
  for (const auto& [id, list] : programmes_) {
    if (list->empty()) continue;
    OrderedJson entries = OrderedJson::array();
    for (const Programme& programme : *list) {
      OrderedJson e = OrderedJson::array({toMillis(programme.start), toMillis(programme.stop), programme.title.str(),
                                          optionalJson(programme.description), optionalJson(programme.category),
                                          optionalJson(programme.iconUrl)});
      // Written only when set, so ordinary programmes have six members.
      if (programme.derived) e.push_back(1);
      entries.push_back(std::move(e));
    }
    p[id] = std::move(entries);
  }
  // The object keeps insertion order, so "c" has to go in before "p" to give the same text as
  // writeJson.
  result["c"] = std::move(c);
  result["p"] = std::move(p);
  return result;
}

// Writes the separators by hand in step with toJson. A channel "a" named "A" without an icon, with
// one derived programme "T" from 0 to 1000 ms, gives
// {"c":[["a",["A"],null]],"p":{"a":[[0,1000,"T",null,null,null,1]]}}.
void EpgGuide::writeJson(const JsonSink& sink) const {
  JsonChunkWriter out(sink, 64 * 1024);  // pieces of about 64 KiB
  out.raw("{\"c\":[");
  bool first = true;
  for (const auto& [id, channel] : channels_) {
    out.raw(first ? "[" : ",[");
    first = false;
    out.string(id);
    out.raw(",[");
    for (std::size_t i = 0; i < channel.displayNames.size(); ++i) {
      if (i > 0) out.raw(",");
      out.string(channel.displayNames[i]);
    }
    out.raw("],");
    out.nullableString(channel.iconUrl);
    out.raw("]");
  }
  out.raw("],\"p\":{");
  first = true;
  for (const auto& [id, list] : programmes_) {
    // Skipped before first is looked at; otherwise an empty list in front would leave a stray
    // comma before the first one written.
    if (list->empty()) continue;
    if (!first) out.raw(",");
    first = false;
    out.string(id);
    out.raw(":[");
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Programme& programme = (*list)[i];
      out.raw(i > 0 ? ",[" : "[");
      out.integer(toMillis(programme.start));
      out.raw(",");
      out.integer(toMillis(programme.stop));
      out.raw(",");
      out.string(programme.title);
      out.raw(",");
      out.nullableString(programme.description);
      out.raw(",");
      out.nullableString(programme.category);
      out.raw(",");
      out.nullableString(programme.iconUrl);
      out.raw(programme.derived ? ",1]" : "]");
    }
    out.raw("]");
  }
  out.raw("}}");
  out.finish();
}

}  // namespace tavero
