#pragma once
// EpgGuide: a whole programme guide held in memory, with channel matching
// and time queries. A guide never changes after construction: merging makes
// a new guide, and programme lists are shared between guides (read-only),
// so handing a guide to another thread needs no locking.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epg/programme.h"
#include "epg/programme_list.h"
#include "util/insertion_ordered_map.h"
#include "util/json.h"

namespace tavero {

/// Thrown by EpgGuide::fromJson when the stored value is not a guide object.
class EpgFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EpgGuide {
 public:
  using ProgrammeList = tavero::ProgrammeList;
  using ChannelMap = InsertionOrderedMap<EpgChannel>;
  using ProgrammeMap = InsertionOrderedMap<ProgrammeList>;
  /// The guide's own lists, shared read-only with guides merged from it.
  using SharedProgrammeMap = InsertionOrderedMap<std::shared_ptr<const ProgrammeList>>;
  /// Receives consecutive pieces of JSON text.
  using JsonSink = std::function<void(std::string_view)>;

  /// An empty guide: no channels, no programmes.
  EpgGuide();

  /// Takes over both maps. Every programme list is sorted by start (equal
  /// starts keep their order); the id and name look-ups are built here, the
  /// first channel in map order winning a shared name or lower-cased id.
  /// Display names that normalise to the empty text are not indexed.
  EpgGuide(ChannelMap channels, ProgrammeMap programmes);

  /// Reads the stored JSON form leniently: malformed channel and programme
  /// entries are skipped. Throws EpgFormatException("La guía guardada no es
  /// un objeto.") when value is not an object, and std::range_error when a
  /// time lies further than kMaxInstantMillis from the epoch.
  static EpgGuide fromJson(const OrderedJson& value);

  /// {"c":[[id,[names...],icon|null],...],"p":{id:[[startMs,stopMs,title,
  /// description,category,icon(,1 when derived)],...],...}}; times are
  /// milliseconds since the epoch (floored); empty programme lists are left out.
  OrderedJson toJson() const;

  /// Writes exactly the text of dumpJson(toJson()) to sink in pieces, without
  /// building the JSON tree (a large guide's tree costs far more memory
  /// than its text).
  void writeJson(const JsonSink& sink) const;

  const ChannelMap& channels() const { return channels_; }
  const SharedProgrammeMap& programmes() const { return programmes_; }
  std::size_t programmeCount() const { return programmeCount_; }

  /// True when no channel has a programme (channels alone do not count).
  bool isEmpty() const { return programmeCount_ == 0; }

  /// True when some programme of any channel stops after t.
  bool hasProgrammesEndingAfter(Instant t) const;

  /// The start-ordered programmes of id (compared exactly), or an empty list.
  const ProgrammeList& programmesFor(std::string_view id) const;

  /// The first programme of id with start <= t < stop, or null. The pointer
  /// lives as long as this guide.
  const Programme* currentAt(std::string_view id, Instant t) const;

  /// The first programme of id that starts strictly after t, or null.
  const Programme* nextAfter(std::string_view id, Instant t) const;

  /// The programmes of id with start < to and stop > from, in list order.
  std::vector<const Programme*> between(std::string_view id, Instant from, Instant to) const;

  /// The guide channel id of a playlist channel: its tvg-id lower-cased (not
  /// trimmed) against the guide's lower-cased ids; failing that, the
  /// normalised tvg-name, then the normalised channel name, against the
  /// display names. A name that normalises to the empty text never matches.
  /// Ids that differ only in case are one channel: the answer is the first
  /// spelling, which holds the programmes (a later spelling that holds
  /// programmes of its own is a channel of its own).
  /// The view points into this guide.
  std::optional<std::string_view> resolveChannelId(std::string_view name, std::optional<std::string_view> tvgId,
                                                   std::optional<std::string_view> tvgName) const;

  /// The same for a playlist entry (anything with name(), tvgId() and
  /// tvgName() accessors, such as Channel).
  template <class Entry>
  std::optional<std::string_view> resolveChannelId(const Entry& entry) const {
    return resolveChannelId(entry.name(), entry.tvgId(), entry.tvgName());
  }

  /// A new guide with other's channels put over this guide's (a shared id
  /// takes other's channel and keeps its place) and the programme lists of
  /// both concatenated per id, this guide's first; nothing is de-duplicated.
  /// Ids that differ only in case share one list, under the spelling of the
  /// first channel with that id (else the spelling met first), unless one
  /// guide keeps lists of them apart: those stay apart.
  EpgGuide merge(const EpgGuide& other) const;

  /// Same channels in the same order and the same programme lists.
  friend bool operator==(const EpgGuide& a, const EpgGuide& b);

 private:
  EpgGuide(ChannelMap channels, SharedProgrammeMap programmes);
  void index();

  ChannelMap channels_;
  SharedProgrammeMap programmes_;
  // Normalised display name -> position in channels_.
  std::unordered_map<std::string, std::size_t, TransparentStringHash, std::equal_to<>> nameLookup_;
  // Lower-cased id -> position in channels_.
  std::unordered_map<std::string, std::size_t, TransparentStringHash, std::equal_to<>> idLookup_;
  std::size_t programmeCount_ = 0;
  std::optional<Instant> latestStop_;
};

namespace epg_detail {
// A playlist entry from an element of a range of entries or of pointers.
template <class T>
const T& entryOf(const T& value) {
  return value;
}
template <class T>
const T& entryOf(T* pointer) {
  return *pointer;
}
}  // namespace epg_detail

/// Lower-cases text the way guide ids are compared (Unicode lower-case
/// mapping, ASCII handled without allocation beyond out), into out.
void lowerCaseInto(std::string_view text, std::string& out);

}  // namespace tavero
