#pragma once
// The inside of the XMLTV parser, shared by its two files: xmltv_parser.cpp
// reads elements and decides what the guide keeps; xmltv_pieces.cpp spreads a
// long feed over threads. Nothing else includes it.

#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "epg/epg_guide.h"
#include "epg/programme.h"
#include "epg/staged_programmes.h"
#include "epg/xmltv_parser.h"
#include "util/bulk_allocator.h"
#include "util/insertion_ordered_map.h"
#include "util/instant.h"

namespace tavero {
namespace xmltv_reading {

// A selected element whose captured text grows beyond this is dropped: no
// real channel or programme comes near it, and a hostile feed must not make
// one element hold gigabytes.
inline constexpr std::size_t kMaxCapturedBytes = 1024 * 1024;

// Expat buffers a whole token (a start tag with its attributes, a comment)
// before reporting it. When it holds this many bytes of one unfinished
// token the feed is refused instead of letting that buffer grow without
// bound.
inline constexpr std::uint64_t kMaxUnparsedBytes = 16 * 1024 * 1024;

// Categories repeat all through a feed ("News", "Film"): the first this many
// distinct ones are stored once and shared by every programme.
inline constexpr std::size_t kMaxSharedCategories = 4096;

using StringSet = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;
template <class V>
using StringMap = std::unordered_map<std::string, V, TransparentStringHash, std::equal_to<>>;

// How much of a piece is handed to expat at a time.
inline constexpr std::size_t kParserSliceBytes = 64 * 1024;

// Bytes waiting without a place to cut: past this the rest of the feed is
// read by one parser, so that memory stays bounded whatever the document.
inline constexpr std::size_t kMaxWaitingBytes = std::size_t{32} << 20;

// The filter with its sets made ready once; every piece's parser shares it.
struct FilterSets {
  explicit FilterSets(EpgFilter f);
  EpgFilter filter;
  std::optional<StringSet> lowerIds;     // filter.channelIds, lower-cased
  std::optional<StringSet> wantedNames;  // filter.channelNames
  // Whether only the ids decide: then a programme whose channel id is not
  // one of them can never be kept, wherever it stands in the feed.
  bool idsOnly() const { return lowerIds.has_value() && !wantedNames.has_value(); }
};

// What a piece of the feed holds, in feed order, before the decisions that
// depend on what came before it: which channels are wanted, repeats, the
// limit per channel. The texts are the piece parser's.
struct PieceLog {
  struct Item {
    std::uint32_t channel = 0;  // position in channelAttributes
    Instant start{};
    Instant stop{};
    // Hash of the title (std::hash), taken by the piece's thread so that
    // the thread that merges the pieces only looks it up.
    std::uint64_t titleHash = 0;
    GuideText title;
    std::optional<GuideText> description;
    std::optional<GuideText> category;
    std::optional<GuideText> iconUrl;
  };
  struct Channel {
    std::size_t before = 0;  // items read before it
    EpgChannel channel;
  };
  // Programmes' channel attributes (trimmed), one per run of equal ones.
  std::vector<std::string> channelAttributes;
  std::vector<Item> items;
  std::vector<Channel> channels;
  // Whether the last item logged is a repeat of the one before it (same
  // attribute, times and title, no channel element between them): such a
  // repeat can never be kept, whatever came before, so it is dropped, and a
  // feed of endless repeats costs no memory here either.
  bool lastRepeats() const {
    if (items.size() < 2) return false;
    if (!channels.empty() && channels.back().before == items.size() - 1) return false;
    const Item& item = items.back();
    const Item& other = items[items.size() - 2];
    return other.channel == item.channel && other.start == item.start && other.stop == item.stop &&
           other.title.view() == item.title.view();
  }
};

std::string xmlErrorMessage(XML_Error code, unsigned long line, unsigned long column);

}  // namespace xmltv_reading

struct XmltvParser::Impl {
  using FilterSets = xmltv_reading::FilterSets;
  using PieceLog = xmltv_reading::PieceLog;
  using StringSet = xmltv_reading::StringSet;
  template <class V>
  using StringMap = xmltv_reading::StringMap<V>;

  /// With `reuse`, that expat parser (from a finished piece) is reset and
  /// used instead of a new one.
  Impl(std::shared_ptr<const FilterSets> sets, PieceLog* log, XML_Parser reuse = nullptr);
  ~Impl();

  // ---- the guide being built ----
  std::shared_ptr<const FilterSets> sets;
  const EpgFilter& filter;
  const std::optional<StringSet>& lowerIds;
  const std::optional<StringSet>& wantedNames;
  // Set for a piece's parser: what it reads is logged, not decided.
  PieceLog* log = nullptr;
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  StringMap<bool> wanted;         // lower-cased id -> wanted (latest channel element wins)
  StringMap<std::string> idForm;  // lower-cased id -> first spelling of a wanted channel

  // ---- expat and the selected element ----
  XML_Parser parser = nullptr;
  std::exception_ptr failure;
  std::string failureMessage;
  // Where expat stopped on its last error, before check() formats it.
  XML_Error errorCode = XML_ERROR_NONE;
  unsigned long errorLine = 0;
  unsigned long errorColumn = 0;
  bool finished = false;
  // True while every byte so far is an ASCII blank, after an optional
  // byte-order mark: such a body is an empty guide.
  bool onlyBlank = true;
  // Whether the root element was read and named tv, and whether a channel
  // or programme element was read, wanted or not: what tells a guide from
  // other XML.
  bool rootSeen = false;
  bool rootIsTv = false;
  bool guideElementSeen = false;
  std::uint64_t bytesFed = 0;
  std::uint64_t markBytes = 0;    // leading bytes that match the byte-order mark
  std::uint64_t bytesParsed = 0;  // bytes handed to expat

  enum class Selected { none, channel, programme };
  Selected selected = Selected::none;
  bool skipping = false;  // inside a selected element that will be dropped
  int depth = 0;          // depth of the innermost open element (root = 1)
  int selectedDepth = 0;
  int captureDepth = 0;  // depth of the child whose text is captured, 0 = none
  std::string* captureTarget = nullptr;
  std::size_t capturedBytes = 0;

  // Channel being read.
  std::string channelId;
  std::vector<std::string> displayNames;
  std::string displayNameText;
  std::optional<std::string> channelIcon;
  bool channelIconSeen = false;

  // Programme being read.
  Instant programmeStart{};
  Instant programmeStop{};
  std::string titleText, descText, categoryText;
  bool titleSeen = false, descSeen = false, categorySeen = false, programmeIconSeen = false;
  bool programmeIconFound = false;
  std::string programmeIcon;  // reused: only its text is kept
  // The texts of the kept programmes.
  GuideTextArena texts;
  // Where the texts go: `texts`, or for a piece's parser the arena of the
  // thread reading it, which serves all its pieces. Its chunks then soon
  // reach their largest size instead of starting small for every piece.
  GuideTextArena* textArena = &texts;
  StringMap<GuideText> categories;  // see kMaxSharedCategories
  // The kept programmes until finish, and how many each list gets.
  StagedProgrammes staged;
  std::vector<std::size_t> listSizes;
  // Every staged programme by (list, start, stop, title), to skip repeats:
  // open addressing, linear probing, at most half full. Staged items never
  // move until finish, so a slot can point at one.
  struct SeenSlot {
    std::uint64_t hash = 0;
    const StagedProgrammes::Item* item = nullptr;
  };
  // In bulk memory: it grows to a slot per programme (16 MB for a large
  // feed), and huge pages fill it at a fraction of the page faults.
  std::vector<SeenSlot, BulkAllocator<SeenSlot>> seen;
  std::size_t seenCount = 0;

  std::string lowerBuffer;

  // Feeds list a channel's programmes one after another, so the decision
  // for the last channel attribute seen is kept: the attribute as written
  // (trimmed), whether its programmes are wanted, and the position of its
  // list in `programmes` once one was kept. A channel element can change
  // the decision, so ending one forgets it.
  std::string lastChannel;
  bool lastChannelKnown = false;
  bool lastChannelWanted = false;
  std::size_t lastChannelList = EpgGuide::ProgrammeMap::npos;
  // Consecutive programmes usually meet: one's stop attribute is the next
  // one's start. The last time read is kept with its text.
  std::string lastTimeText;
  std::optional<Instant> lastTime;

  void createParser(XML_Parser reuse);
  void fail(std::string message);
  void noteBlank(std::string_view chunk);
  void check();
  // Hands bytes to expat, refusing a token that grows without bound.
  void parse(std::string_view chunk);
  void parseEnd();

  // ---- reading by pieces (see Parallel below) ----
  struct Parallel;
  std::unique_ptr<Parallel> parallel;
  void feedParallel(std::string_view chunk);
  void replay(PieceLog& piece, bool copyTexts);
  // Ends a parse that read the whole feed, and builds the guide.
  EpgGuide finishWhole();
  EpgGuide pack();

  void startElement(const char* name, const char** attributes);
  void endElement();
  void text(const char* s, int length);
  void skippedEntity(const char* name);

  bool wantsChannel(std::string_view id, const std::vector<std::string>& names);
  void beginChannel(const char** attributes);
  void beginProgramme(const char** attributes);
  void endChannel();
  void endProgramme();
  // The decisions for a programme of channel attribute `trimmed`, in feed
  // order: whether its channel is wanted and its list not full.
  bool admits(std::string_view trimmed);
  // Stages a programme of the current channel at programmeStart/Stop with
  // this title, unless its list is full or it repeats one; the caller sets
  // the texts.
  // `title` is a std::string_view or a GuideText, read only to tell a
  // repeat from a programme whose hash merely matches: the texts a piece
  // read stay out of the merging thread's cache.
  template <class Title>
  StagedProgrammes::Item* stage(const Title& title, std::uint64_t titleHash);
  std::optional<GuideText> category(std::string_view text);
  // Whether the programme at hand repeats a staged one of list `list`;
  // when not, `slot` is where it goes once staged.
  // titleHash is std::hash of the title.
  template <class Title>
  bool seenBefore(std::size_t list, const Title& title, std::uint64_t titleHash, std::uint64_t& hash,
                  std::size_t& slot);
  void remember(std::uint64_t hash, std::size_t slot, const StagedProgrammes::Item* item);
  // The hash a programme has in the repeat table.
  static std::uint64_t programmeHash(std::uint64_t titleHash, std::size_t list, Instant start, Instant stop);
  // The character data handler, set only inside a captured element: the
  // blanks between elements and the texts nobody keeps reach no handler.
  static void captureText(void* user, const XML_Char* s, int length);
  void beginCapture(std::string& target);
  void endCapture();
  void appendCaptured(std::string_view s);
  std::optional<Instant> readTime(std::string_view text);
};

}  // namespace tavero
