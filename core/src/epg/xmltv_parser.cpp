#include "epg/xmltv_parser.h"

#include <expat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "epg/programme_list.h"
#include "epg/staged_programmes.h"
#include "epg/xmltv_split.h"
#include "util/text.h"

namespace tavero {

namespace {

// A selected element whose captured text grows beyond this is dropped: no
// real channel or programme comes near it, and a hostile feed must not make
// one element hold gigabytes.
constexpr std::size_t kMaxCapturedBytes = 1024 * 1024;

// Expat buffers a whole token (a start tag with its attributes, a comment)
// before reporting it. When it holds this many bytes of one unfinished
// token the feed is refused instead of letting that buffer grow without
// bound.
constexpr std::uint64_t kMaxUnparsedBytes = 16 * 1024 * 1024;

// Categories repeat all through a feed ("News", "Film"): the first this many
// distinct ones are stored once and shared by every programme.
constexpr std::size_t kMaxSharedCategories = 4096;

using StringSet = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;
template <class V>
using StringMap = std::unordered_map<std::string, V, TransparentStringHash, std::equal_to<>>;

// How much of a piece is handed to expat at a time.
constexpr std::size_t kParserSliceBytes = 64 * 1024;

// Bytes waiting without a place to cut: past this the rest of the feed is
// read by one parser, so that memory stays bounded whatever the document.
constexpr std::size_t kMaxWaitingBytes = std::size_t{32} << 20;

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

FilterSets::FilterSets(EpgFilter f) : filter(std::move(f)) {
  std::string lower;
  if (filter.channelIds) {
    lowerIds.emplace();
    for (const std::string& id : *filter.channelIds) {
      lowerCaseInto(id, lower);
      lowerIds->insert(lower);
    }
  }
  if (filter.channelNames) {
    wantedNames.emplace(filter.channelNames->begin(), filter.channelNames->end());
  }
}

// What a piece of the feed holds, in feed order, before the decisions that
// depend on what came before it: which channels are wanted, repeats, the
// limit per channel. The texts are the piece parser's.
struct PieceLog {
  struct Item {
    std::uint32_t channel = 0;  // position in channelAttributes
    Instant start{};
    Instant stop{};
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

}  // namespace

struct XmltvParser::Impl {
  Impl(std::shared_ptr<const FilterSets> sets, PieceLog* log);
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
  std::vector<SeenSlot> seen;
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

  void createParser();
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
  StagedProgrammes::Item* stage(std::string_view title);
  std::optional<GuideText> category(std::string_view text);
  // Whether the programme at hand repeats a staged one of list `list`;
  // when not, `slot` is where it goes once staged.
  bool seenBefore(std::size_t list, std::string_view title, std::uint64_t& hash, std::size_t& slot);
  void remember(std::uint64_t hash, std::size_t slot, const StagedProgrammes::Item* item);
  // The character data handler, set only inside a captured element: the
  // blanks between elements and the texts nobody keeps reach no handler.
  static void captureText(void* user, const XML_Char* s, int length);
  void beginCapture(std::string& target);
  void endCapture();
  void appendCaptured(std::string_view s);
  std::optional<Instant> readTime(std::string_view text);
};

namespace {

// Whether the name expat gives is exactly `expected`. Inlined: element and
// attribute names are compared once or more per element of the feed.
inline bool nameIs(const char* name, std::string_view expected) {
  for (const char c : expected) {
    if (*name++ != c) return false;  // also stops at the name's end
  }
  return *name == '\0';
}

const char* attribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; *a != nullptr; a += 2) {
    if (nameIs(a[0], name)) return a[1];
  }
  return nullptr;
}

std::optional<std::string> trimmedOrNull(const std::string& s) {
  const std::string_view t = trimText(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Expat is C: an exception must never unwind through it. Each handler runs
// its body here; a failure stops the parser and is rethrown after XML_Parse.
template <class Self, class Fn>
void guarded(Self* self, Fn&& body) {
  if (self->failure) return;
  try {
    body();
  } catch (...) {
    self->failure = std::current_exception();
    XML_StopParser(self->parser, XML_FALSE);
  }
}

}  // namespace

XmltvParser::Impl::Impl(std::shared_ptr<const FilterSets> s, PieceLog* l)
    : sets(std::move(s)), filter(sets->filter), lowerIds(sets->lowerIds), wantedNames(sets->wantedNames), log(l) {
  createParser();
}

void XmltvParser::Impl::createParser() {
  // Naming the encoding makes expat read UTF-8 whatever the declaration says.
  parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) throw std::bad_alloc();
  XML_SetUserData(parser, this);
  XML_SetElementHandler(
      parser,
      [](void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<Impl*>(user);
        guarded(self, [&] { self->startElement(name, attributes); });
      },
      [](void* user, const XML_Char*) {
        auto* self = static_cast<Impl*>(user);
        guarded(self, [&] { self->endElement(); });
      });
  // Text is captured only inside selected children (see beginCapture).
  // Feeds use HTML entities such as "&nbsp;" that XML does not define. With
  // an (empty) external DTD assumed, expat reports them as skipped instead of
  // failing the whole guide. The external subset, and every external entity,
  // is parsed as empty text: nothing is ever fetched or read from disk.
  XML_UseForeignDTD(parser, XML_TRUE);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
  XML_SetExternalEntityRefHandler(
      parser, [](XML_Parser p, const XML_Char* context, const XML_Char*, const XML_Char*, const XML_Char*) {
        XML_Parser external = XML_ExternalEntityParserCreate(p, context, nullptr);
        if (external == nullptr) return static_cast<int>(XML_STATUS_ERROR);
        const XML_Status status = XML_Parse(external, "", 0, XML_TRUE);
        XML_ParserFree(external);
        return static_cast<int>(status);
      });
  XML_SetSkippedEntityHandler(parser, [](void* user, const XML_Char* name, int isParameterEntity) {
    auto* self = static_cast<Impl*>(user);
    if (isParameterEntity) return;
    guarded(self, [&] { self->skippedEntity(name); });
  });
}

void XmltvParser::Impl::fail(std::string message) {
  failureMessage = std::move(message);
  throw XmltvParseException(failureMessage);
}

namespace {

std::string xmlErrorMessage(XML_Error code, unsigned long line, unsigned long column) {
  return std::string("XMLTV no válido: ") + XML_ErrorString(code) + " (línea " + std::to_string(line) + ", columna " +
         std::to_string(column) + ")";
}

}  // namespace

// Turns the parser's state after XML_Parse into an exception, if any.
void XmltvParser::Impl::check() {
  if (failure) {
    const std::exception_ptr e = failure;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      failureMessage = ex.what();
    } catch (...) {
      failureMessage = "error desconocido";
    }
    std::rethrow_exception(e);
  }
  errorCode = XML_GetErrorCode(parser);
  errorLine = XML_GetCurrentLineNumber(parser);
  errorColumn = XML_GetCurrentColumnNumber(parser);
  fail(xmlErrorMessage(errorCode, errorLine, errorColumn));
}

void XmltvParser::Impl::noteBlank(std::string_view chunk) {
  static constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
  for (const char ch : chunk) {
    const auto c = static_cast<unsigned char>(ch);
    if (bytesFed < 3 && bytesFed == markBytes) {
      if (c == kByteOrderMark[bytesFed]) {
        ++markBytes;
        ++bytesFed;
        continue;
      }
      if (markBytes > 0) {  // a cut-off byte-order mark
        onlyBlank = false;
        return;
      }
    }
    ++bytesFed;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      onlyBlank = false;
      return;
    }
  }
}

void XmltvParser::Impl::captureText(void* user, const XML_Char* s, int length) {
  auto* self = static_cast<Impl*>(user);
  guarded(self, [&] { self->text(s, length); });
}

void XmltvParser::Impl::beginCapture(std::string& target) {
  target.clear();
  captureTarget = &target;
  captureDepth = depth;
  XML_SetCharacterDataHandler(parser, captureText);
}

void XmltvParser::Impl::endCapture() {
  if (captureTarget != nullptr) XML_SetCharacterDataHandler(parser, nullptr);
  captureTarget = nullptr;
  captureDepth = 0;
}

void XmltvParser::Impl::appendCaptured(std::string_view s) {
  capturedBytes += s.size();
  if (capturedBytes > kMaxCapturedBytes) {
    // Drop the element rather than keep a cut-off text.
    skipping = true;
    endCapture();
    return;
  }
  captureTarget->append(s);
}

std::optional<Instant> XmltvParser::Impl::readTime(std::string_view text) {
  if (lastTimeText != text) {
    lastTime = parseXmltvTime(text);
    lastTimeText.assign(text);
  }
  return lastTime;
}

void XmltvParser::Impl::startElement(const char* name, const char** attributes) {
  ++depth;
  if (selected == Selected::none) {
    if (nameIs(name, "programme")) {
      beginProgramme(attributes);
    } else if (nameIs(name, "channel")) {
      beginChannel(attributes);
    }
    return;
  }
  if (skipping || depth != selectedDepth + 1) return;  // only direct children matter

  if (selected == Selected::channel) {
    if (nameIs(name, "display-name")) {
      beginCapture(displayNameText);
    } else if (!channelIconSeen && nameIs(name, "icon")) {
      channelIconSeen = true;
      if (const char* src = attribute(attributes, "src")) channelIcon = src;
    }
    return;
  }
  if (!titleSeen && nameIs(name, "title")) {
    titleSeen = true;
    beginCapture(titleText);
  } else if (!descSeen && nameIs(name, "desc")) {
    descSeen = true;
    beginCapture(descText);
  } else if (!categorySeen && nameIs(name, "category")) {
    categorySeen = true;
    beginCapture(categoryText);
  } else if (!programmeIconSeen && nameIs(name, "icon")) {
    programmeIconSeen = true;
    if (const char* src = attribute(attributes, "src")) {
      programmeIcon.assign(src);
      programmeIconFound = true;
    }
  }
}

void XmltvParser::Impl::endElement() {
  if (selected != Selected::none) {
    if (depth == selectedDepth) {
      if (!skipping) {
        if (selected == Selected::channel) {
          endChannel();
        } else {
          endProgramme();
        }
      }
      selected = Selected::none;
      skipping = false;
      endCapture();
    } else if (depth == captureDepth) {
      if (selected == Selected::channel && !skipping) {
        if (auto name = trimmedOrNull(displayNameText)) displayNames.push_back(std::move(*name));
      }
      endCapture();
    }
  }
  --depth;
}

void XmltvParser::Impl::text(const char* s, int length) {
  if (captureTarget != nullptr) appendCaptured(std::string_view(s, static_cast<std::size_t>(length)));
}

void XmltvParser::Impl::skippedEntity(const char* name) {
  if (captureTarget == nullptr) return;
  appendCaptured("&");
  if (captureTarget != nullptr) appendCaptured(name);
  if (captureTarget != nullptr) appendCaptured(";");
}

void XmltvParser::Impl::beginChannel(const char** attributes) {
  selected = Selected::channel;
  selectedDepth = depth;
  capturedBytes = 0;
  const char* id = attribute(attributes, "id");
  const std::string_view trimmed = id != nullptr ? trimText(id) : std::string_view();
  skipping = trimmed.empty();  // a channel without id is ignored
  channelId.assign(trimmed);
  displayNames.clear();
  channelIcon.reset();
  channelIconSeen = false;
}

void XmltvParser::Impl::beginProgramme(const char** attributes) {
  selected = Selected::programme;
  selectedDepth = depth;
  capturedBytes = 0;
  skipping = true;
  titleSeen = descSeen = categorySeen = programmeIconSeen = false;
  titleText.clear();
  descText.clear();
  categoryText.clear();
  programmeIconFound = false;

  // Everything that decides whether the programme is kept, except its title,
  // is known at the start tag: unwanted programmes are skipped unread.
  const char* channel = nullptr;
  const char* startText = nullptr;
  const char* stopText = nullptr;
  for (const char** a = attributes; *a != nullptr; a += 2) {
    const char* name = a[0];
    if (name[0] == 'c') {
      if (channel == nullptr && nameIs(name, "channel")) channel = a[1];
    } else if (name[0] == 's') {
      if (startText == nullptr && nameIs(name, "start")) {
        startText = a[1];
      } else if (stopText == nullptr && nameIs(name, "stop")) {
        stopText = a[1];
      }
    }
  }
  const std::string_view trimmed = channel != nullptr ? trimText(channel) : std::string_view();
  if (trimmed.empty()) return;
  if (log != nullptr) {
    // A piece cannot know which channels earlier pieces declared; it keeps
    // every programme the ids alone do not rule out.
    if (!lastChannelKnown || trimmed != lastChannel) {
      lastChannel.assign(trimmed);
      lastChannelKnown = true;
      lowerCaseInto(trimmed, lowerBuffer);
      lastChannelWanted = !sets->idsOnly() || lowerIds->find(lowerBuffer) != lowerIds->end();
    }
    if (!lastChannelWanted) return;
  } else if (!admits(trimmed)) {
    return;
  }
  if (startText == nullptr || stopText == nullptr) return;
  const auto start = readTime(startText);
  const auto stop = readTime(stopText);
  if (!start || !stop || *stop <= *start) return;
  if (filter.from && !(*stop > *filter.from)) return;
  if (filter.to && !(*start < *filter.to)) return;
  programmeStart = *start;
  programmeStop = *stop;
  skipping = false;
  if (log != nullptr && (log->channelAttributes.empty() || log->channelAttributes.back() != trimmed)) {
    log->channelAttributes.emplace_back(trimmed);
  }
}

bool XmltvParser::Impl::admits(std::string_view trimmed) {
  if (!lastChannelKnown || trimmed != lastChannel) {
    lastChannel.assign(trimmed);
    lastChannelKnown = true;
    lastChannelList = EpgGuide::ProgrammeMap::npos;
    lowerCaseInto(trimmed, lowerBuffer);
    if (const auto it = wanted.find(lowerBuffer); it != wanted.end()) {
      lastChannelWanted = it->second;
    } else {
      // Not declared before its programmes: only an unfiltered parse keeps it.
      lastChannelWanted = !filter.channelIds && !filter.channelNames;
    }
  }
  if (!lastChannelWanted) return false;
  // A full channel skips the rest of its programmes unread.
  return lastChannelList == EpgGuide::ProgrammeMap::npos || listSizes[lastChannelList] < kMaxProgrammesPerChannel;
}

bool XmltvParser::Impl::wantsChannel(std::string_view id, const std::vector<std::string>& names) {
  if (!filter.channelIds && !filter.channelNames) return true;
  if (lowerIds) {
    lowerCaseInto(id, lowerBuffer);
    if (lowerIds->find(lowerBuffer) != lowerIds->end()) return true;
  }
  if (wantedNames) {
    for (const std::string& name : names) {
      const std::string key = normalizeChannelName(name);
      // The empty key stands for every name written without Latin letters
      // or digits; it identifies nothing.
      if (!key.empty() && wantedNames->find(key) != wantedNames->end()) return true;
    }
  }
  return false;
}

void XmltvParser::Impl::endChannel() {
  if (log != nullptr) {
    log->channels.push_back(
        {log->items.size(), EpgChannel{std::move(channelId), std::move(displayNames), std::move(channelIcon)}});
    channelId.clear();
    displayNames = {};
    channelIcon.reset();
    return;
  }
  const bool isWanted = wantsChannel(channelId, displayNames);
  lowerCaseInto(channelId, lowerBuffer);
  wanted.insert_or_assign(lowerBuffer, isWanted);
  lastChannelKnown = false;
  if (!isWanted) return;
  idForm.try_emplace(lowerBuffer, channelId);
  channels.put(channelId, EpgChannel{channelId, std::move(displayNames), std::move(channelIcon)});
  displayNames = {};
  channelIcon.reset();
}

void XmltvParser::Impl::endProgramme() {
  const std::string_view title = trimText(titleText);
  if (title.empty()) return;
  const auto text = [this](std::string_view t) -> std::optional<GuideText> {
    if (t.empty()) return std::nullopt;
    return GuideText(t, &texts);
  };
  Programme* programme = nullptr;
  PieceLog::Item* item = nullptr;
  if (log != nullptr) {
    item = &log->items.emplace_back();
    item->channel = static_cast<std::uint32_t>(log->channelAttributes.size() - 1);
    item->start = programmeStart;
    item->stop = programmeStop;
    item->title = GuideText(title, &texts);
    if (log->lastRepeats()) {
      log->items.pop_back();
      programmeIconFound = false;
      return;
    }
    if (descSeen) item->description = text(trimText(descText));
    if (categorySeen) item->category = category(trimText(categoryText));
    if (programmeIconFound) item->iconUrl = GuideText(programmeIcon, &texts);
  } else {
    StagedProgrammes::Item* kept = stage(title);
    if (kept == nullptr) {
      programmeIconFound = false;
      return;
    }
    programme = &kept->programme;
    programme->title = GuideText(title, &texts);
    if (descSeen) programme->description = text(trimText(descText));
    if (categorySeen) programme->category = category(trimText(categoryText));
    if (programmeIconFound) programme->iconUrl = GuideText(programmeIcon, &texts);
  }
  programmeIconFound = false;
}

StagedProgrammes::Item* XmltvParser::Impl::stage(std::string_view title) {
  // lastChannel is this programme's channel: no channel element can end
  // inside a programme.
  if (lastChannelList == EpgGuide::ProgrammeMap::npos) {
    lowerCaseInto(lastChannel, lowerBuffer);
    const auto form = idForm.find(lowerBuffer);
    const std::string& key = form != idForm.end() ? form->second : lastChannel;
    programmes.getOrCreate(key);
    lastChannelList = programmes.indexOf(key);
    if (listSizes.size() < programmes.size()) listSizes.resize(programmes.size());
  }
  if (listSizes[lastChannelList] >= kMaxProgrammesPerChannel) return nullptr;
  std::uint64_t hash = 0;
  std::size_t slot = 0;
  if (seenBefore(lastChannelList, title, hash, slot)) return nullptr;
  StagedProgrammes::Item& item = staged.add(lastChannelList);
  ++listSizes[lastChannelList];
  item.programme.start = programmeStart;
  item.programme.stop = programmeStop;
  // The caller sets the title before the next look-up reads it.
  remember(hash, slot, &item);
  return &item;
}

bool XmltvParser::Impl::seenBefore(std::size_t list, std::string_view title, std::uint64_t& hash, std::size_t& slot) {
  const auto mix = [](std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h;
  };
  std::uint64_t h = std::hash<std::string_view>{}(title);
  h = mix(h, list);
  h = mix(h, static_cast<std::uint64_t>(programmeStart.time_since_epoch().count()));
  h = mix(h, static_cast<std::uint64_t>(programmeStop.time_since_epoch().count()));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  hash = h;
  if (seen.empty()) seen.resize(1024);
  const std::size_t mask = seen.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const SeenSlot& s = seen[i];
    if (s.item == nullptr) {
      slot = i;
      return false;
    }
    if (s.hash == h && s.item->list == list) {
      const Programme& p = s.item->programme;
      if (p.start == programmeStart && p.stop == programmeStop && p.title.view() == title) return true;
    }
  }
}

void XmltvParser::Impl::remember(std::uint64_t hash, std::size_t slot, const StagedProgrammes::Item* item) {
  seen[slot] = SeenSlot{hash, item};
  if (++seenCount * 2 <= seen.size()) return;
  std::vector<SeenSlot> grown(seen.size() * 2);
  const std::size_t mask = grown.size() - 1;
  for (const SeenSlot& s : seen) {
    if (s.item == nullptr) continue;
    std::size_t i = s.hash & mask;
    while (grown[i].item != nullptr) i = (i + 1) & mask;
    grown[i] = s;
  }
  seen = std::move(grown);
}

std::optional<GuideText> XmltvParser::Impl::category(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (const auto it = categories.find(text); it != categories.end()) return it->second;
  GuideText stored(text, &texts);
  if (categories.size() < kMaxSharedCategories) categories.emplace(std::string(text), stored);
  return stored;
}

// ---------------------------------------------------------------------------
// Reading by pieces
//
// The feed thread scans the bytes as they arrive (XmltvSplitScanner) and
// cuts a piece once enough wait; worker threads read each piece with a
// parser of its own, which logs what it finds; the feed thread then takes
// the pieces in feed order and decides, as one parser would have, what the
// guide keeps. The first piece holds the document's start and gets the
// root's end tag appended; later pieces get the root's start tag in front,
// and all but the last its end tag after.

namespace {

struct Piece {
  std::string bytes;
  bool first = false;
  bool last = false;
  std::unique_ptr<PieceLog> log = std::make_unique<PieceLog>();
  // How the read failed, if it did: a malformed document (code, line and
  // column in the piece), a refusal of ours (message), or anything else.
  XML_Error code = XML_ERROR_NONE;
  unsigned long line = 0;
  unsigned long column = 0;
  std::string message;
  std::exception_ptr error;
  // For positions in later pieces.
  std::size_t newlines = 0;
  std::size_t tailBytes = 0;  // after the last newline, or all when none
  bool done = false;          // guarded by Parallel::mutex
};

}  // namespace

struct XmltvParser::Impl::Parallel {
  Parallel(std::shared_ptr<const FilterSets> s, unsigned t, std::size_t bytes)
      : sets(std::move(s)), threads(t), pieceBytes(std::max<std::size_t>(bytes, 1)) {}
  ~Parallel() { stop(); }

  std::shared_ptr<const FilterSets> sets;
  const unsigned threads;
  const std::size_t pieceBytes;

  // Until the first cut one parser reads everything as well, so that a
  // feed too short for pieces, or one that cannot be cut, is read (and
  // fails) exactly as without threads. At the first cut it is dropped.
  std::unique_ptr<Impl> whole;
  bool wholeOnly = false;  // no cut will come: it reads the rest alone

  std::string waiting;  // since the last cut
  XmltvSplitScanner scanner;
  std::string open, close;                    // the root's tags around a piece
  std::deque<std::unique_ptr<Piece>> pieces;  // cut, not yet taken
  std::size_t cuts = 0;
  std::size_t taken = 0;
  std::size_t linesBefore = 0;    // newlines in the pieces taken
  std::size_t columnsBefore = 0;  // bytes of the current line in them
  // Once the rest cannot be cut, one parser reads it here.
  std::unique_ptr<Piece> tail;
  std::unique_ptr<Impl> tailParser;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ready;
  std::deque<Piece*> queue;
  bool stopping = false;
  std::vector<std::thread> workers;
  // Buffers of pieces read, kept for the next ones: a fresh megabyte each
  // time would cost as much in page faults as the copy itself.
  std::vector<std::string> spare;

  std::string spareBuffer();

  void start(Piece* piece);
  void work();
  void waitFor(Piece& piece);
  bool isDone(Piece& piece);
  void stop() noexcept;
  void read(Piece& piece);
  static void noteFailure(Impl& reader, Piece& piece);
};

XmltvParser::Impl::~Impl() {
  parallel.reset();  // joins its threads before the rest goes
  if (parser != nullptr) XML_ParserFree(parser);
}

void XmltvParser::Impl::parse(std::string_view chunk) {
  while (!chunk.empty()) {
    // XML_Parse takes an int length.
    const std::size_t piece = std::min<std::size_t>(chunk.size(), 1u << 30);
    if (XML_Parse(parser, chunk.data(), static_cast<int>(piece), XML_FALSE) == XML_STATUS_ERROR || failure) {
      check();
    }
    bytesParsed += piece;
    // Between calls expat's position is the start of the token it still
    // waits to complete: everything after it is held in its buffer.
    const XML_Index position = XML_GetCurrentByteIndex(parser);
    const std::uint64_t unparsed =
        position < 0 ? bytesParsed : bytesParsed - std::min(bytesParsed, static_cast<std::uint64_t>(position));
    if (unparsed > kMaxUnparsedBytes) fail("XMLTV no válido: un elemento es demasiado grande");
    chunk.remove_prefix(piece);
  }
}

void XmltvParser::Impl::parseEnd() {
  if (XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR || failure) check();
}

void XmltvParser::Impl::Parallel::noteFailure(Impl& reader, Piece& piece) {
  try {
    throw;
  } catch (const XmltvParseException& e) {
    if (reader.errorCode != XML_ERROR_NONE) {
      piece.code = reader.errorCode;
      piece.line = reader.errorLine;
      piece.column = reader.errorColumn;
    } else {
      piece.message = e.what();
    }
  } catch (...) {
    piece.error = std::current_exception();
  }
}

void XmltvParser::Impl::Parallel::read(Piece& piece) {
  const std::string_view bytes = piece.bytes;
  piece.newlines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  const std::size_t lastNewline = bytes.rfind('\n');
  piece.tailBytes = lastNewline == std::string_view::npos ? bytes.size() : bytes.size() - lastNewline - 1;
  // A programme takes a few hundred bytes of a feed.
  piece.log->items.reserve(bytes.size() / 256);
  try {
    Impl reader(sets, piece.log.get());
    try {
      if (!piece.first) reader.parse(open);
      // Expat copies what it is given into a buffer of its own: slices keep
      // that buffer small, and warm, instead of a fresh megabyte per piece.
      for (std::size_t at = 0; at < bytes.size(); at += kParserSliceBytes) {
        reader.parse(bytes.substr(at, kParserSliceBytes));
      }
      if (!piece.last) reader.parse(close);
      reader.parseEnd();
    } catch (...) {
      noteFailure(reader, piece);
    }
  } catch (...) {
    piece.error = std::current_exception();
  }
  piece.bytes.clear();
  const std::lock_guard lock(mutex);
  if (spare.size() < std::size_t{threads} + 2) spare.push_back(std::move(piece.bytes));
  piece.bytes = std::string();
}

std::string XmltvParser::Impl::Parallel::spareBuffer() {
  const std::lock_guard lock(mutex);
  if (spare.empty()) return {};
  std::string buffer = std::move(spare.back());
  spare.pop_back();
  return buffer;
}

void XmltvParser::Impl::Parallel::start(Piece* piece) {
  if (workers.empty()) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the ones started do the work
      }
    }
  }
  if (workers.empty()) {
    read(*piece);
    const std::lock_guard lock(mutex);
    piece->done = true;
    return;
  }
  {
    const std::lock_guard lock(mutex);
    queue.push_back(piece);
  }
  wake.notify_one();
}

void XmltvParser::Impl::Parallel::work() {
  for (;;) {
    Piece* piece = nullptr;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      piece = queue.front();
      queue.pop_front();
    }
    read(*piece);
    {
      const std::lock_guard lock(mutex);
      piece->done = true;
    }
    ready.notify_all();
  }
}

bool XmltvParser::Impl::Parallel::isDone(Piece& piece) {
  const std::lock_guard lock(mutex);
  return piece.done;
}

void XmltvParser::Impl::Parallel::waitFor(Piece& piece) {
  std::unique_lock lock(mutex);
  ready.wait(lock, [&] { return piece.done; });
}

void XmltvParser::Impl::Parallel::stop() noexcept {
  {
    const std::lock_guard lock(mutex);
    stopping = true;
    queue.clear();
  }
  wake.notify_all();
  for (std::thread& worker : workers) worker.join();
  workers.clear();
}

EpgGuide XmltvParser::Impl::finishWhole() {
  // A body of nothing but blanks (and a byte-order mark) is an empty guide;
  // anything else must be a whole document.
  if (markBytes > 0 && markBytes < 3) onlyBlank = false;
  if (!onlyBlank) parseEnd();
  return pack();
}

EpgGuide XmltvParser::Impl::pack() {
  seen = {};  // its slots point at the staged items that packing moves
  packStagedProgrammes(staged, programmes, listSizes);
  return EpgGuide(std::move(channels), std::move(programmes));
}

void XmltvParser::Impl::replay(PieceLog& piece, bool copyTexts) {
  std::size_t nextChannel = 0;
  const auto channelsBefore = [&](std::size_t item) {
    for (; nextChannel < piece.channels.size() && piece.channels[nextChannel].before <= item; ++nextChannel) {
      EpgChannel& channel = piece.channels[nextChannel].channel;
      channelId = std::move(channel.id);
      displayNames = std::move(channel.displayNames);
      channelIcon = std::move(channel.iconUrl);
      endChannel();
    }
  };
  const auto copy = [this](const std::optional<GuideText>& t) -> std::optional<GuideText> {
    if (!t) return std::nullopt;
    return GuideText(t->view(), &texts);
  };
  for (std::size_t i = 0; i < piece.items.size(); ++i) {
    channelsBefore(i);
    PieceLog::Item& item = piece.items[i];
    if (!admits(piece.channelAttributes[item.channel])) continue;
    programmeStart = item.start;
    programmeStop = item.stop;
    StagedProgrammes::Item* kept = stage(item.title.view());
    if (kept == nullptr) continue;
    Programme& programme = kept->programme;
    if (copyTexts) {
      // Most of the piece's texts belong to programmes nobody keeps: the
      // kept ones move to texts of their own, so those can be freed.
      programme.title = GuideText(item.title.view(), &texts);
      programme.description = copy(item.description);
      programme.category = item.category ? category(item.category->view()) : std::nullopt;
      programme.iconUrl = copy(item.iconUrl);
    } else {
      programme.title = std::move(item.title);
      programme.description = std::move(item.description);
      programme.category = std::move(item.category);
      programme.iconUrl = std::move(item.iconUrl);
    }
  }
  channelsBefore(std::numeric_limits<std::size_t>::max());
}

namespace {

// Moves what one piece found into the guide, or throws how it failed, with
// its position in the whole document.
template <class Impl, class Par>
void takePiece(Impl& p, Par& par, Piece& piece) {
  if (piece.error) {
    try {
      std::rethrow_exception(piece.error);
    } catch (const std::exception& e) {
      p.failureMessage = e.what();
    } catch (...) {
      p.failureMessage = "error desconocido";
    }
    std::rethrow_exception(piece.error);
  }
  if (!piece.message.empty()) p.fail(piece.message);
  if (piece.code != XML_ERROR_NONE) {
    unsigned long column = piece.column;
    if (piece.line == 1 && !piece.first) {
      const unsigned long wrapper = par.open.size();
      column = static_cast<unsigned long>(par.columnsBefore) + (column > wrapper ? column - wrapper : 0);
    }
    p.fail(xmlErrorMessage(piece.code, static_cast<unsigned long>(par.linesBefore) + piece.line, column));
  }
  const bool copyTexts = p.filter.channelIds.has_value() || p.filter.channelNames.has_value();
  p.replay(*piece.log, copyTexts);
  piece.log.reset();
  par.linesBefore += piece.newlines;
  par.columnsBefore = piece.newlines > 0 ? piece.tailBytes : par.columnsBefore + piece.tailBytes;
  ++par.taken;
}

}  // namespace

void XmltvParser::Impl::feedParallel(std::string_view chunk) {
  Parallel& par = *parallel;
  const auto takeFront = [&](bool wait) {
    while (!par.pieces.empty()) {
      Piece& front = *par.pieces.front();
      if (wait) {
        par.waitFor(front);
      } else if (!par.isDone(front)) {
        return;
      }
      takePiece(*this, par, front);
      par.pieces.pop_front();
      if (wait) return;
    }
  };
  const auto feedWhole = [&](std::string_view bytes) {
    try {
      if (par.whole->onlyBlank) par.whole->noteBlank(bytes);
      par.whole->parse(bytes);
    } catch (...) {
      failureMessage = par.whole->failureMessage.empty() ? "error desconocido" : par.whole->failureMessage;
      throw;
    }
  };
  const auto cut = [&](std::size_t offset) {
    auto piece = std::make_unique<Piece>();
    piece->first = par.cuts == 0;
    if (par.cuts == 0) {
      par.whole.reset();
      par.open = "<" + par.scanner.rootName() + ">";
      par.close = "</" + par.scanner.rootName() + ">";
    }
    // The piece takes the buffer; the few bytes after the cut move to another.
    std::string rest = par.spareBuffer();
    rest.assign(par.waiting, offset);
    piece->bytes = std::move(par.waiting);
    piece->bytes.resize(offset);
    par.waiting = std::move(rest);
    par.scanner.cut(offset);
    // A bounded number of pieces wait: the feed slows to the readers' pace.
    while (par.pieces.size() > std::size_t{par.threads}) takeFront(true);
    par.start(piece.get());
    par.pieces.push_back(std::move(piece));
    ++par.cuts;
  };
  const auto feedTail = [&](std::string_view bytes) {
    if (par.tail->done) return;  // it failed; finish reports it
    try {
      // In slices, so that its parser sees markup grow as a stream would.
      for (std::size_t at = 0; at < bytes.size(); at += par.pieceBytes) {
        par.tailParser->parse(bytes.substr(at, par.pieceBytes));
      }
    } catch (...) {
      Parallel::noteFailure(*par.tailParser, *par.tail);
      par.tail->done = true;
      // Earlier pieces report their failures first.
      while (!par.pieces.empty()) takeFront(true);
      takePiece(*this, par, *par.tail);
    }
  };

  while (!chunk.empty()) {
    if (par.tail) {
      feedTail(chunk);
      return;
    }
    if (par.wholeOnly) {
      feedWhole(chunk);
      return;
    }
    const std::string_view slice = chunk.substr(0, std::max<std::size_t>(par.pieceBytes / 4, 1));
    chunk.remove_prefix(slice.size());
    if (par.whole) feedWhole(slice);
    par.waiting.append(slice);
    par.scanner.scan(par.waiting);
    const auto state = par.scanner.state();
    const bool canCut = state == XmltvSplitScanner::State::splittable && par.scanner.lastBoundary() > 0;
    if (canCut && par.waiting.size() >= par.pieceBytes) {
      cut(par.scanner.lastBoundary());
    } else if (state == XmltvSplitScanner::State::unsplittable || par.waiting.size() > kMaxWaitingBytes ||
               par.scanner.openMarkupBytes() > kMaxUnparsedBytes / 2) {
      // The rest goes to one parser: no place to cut, or markup so long
      // that only a parser fed as the bytes come can judge it.
      if (par.cuts == 0) {
        // Nothing cut yet: the whole parser goes on alone.
        par.wholeOnly = true;
        par.waiting = std::string();
        continue;
      }
      par.tail = std::make_unique<Piece>();
      par.tailParser = std::make_unique<Impl>(sets, par.tail->log.get());
      const std::string waiting = std::move(par.waiting);
      par.waiting.clear();
      feedTail(par.open);
      feedTail(waiting);
    }
    takeFront(false);
  }
}

XmltvParser::XmltvParser(EpgFilter filter) : XmltvParser(std::move(filter), Split{}) {}

XmltvParser::XmltvParser(EpgFilter filter, const Split& split)
    : impl_(std::make_unique<Impl>(std::make_shared<const FilterSets>(std::move(filter)), nullptr)) {
  unsigned threads = split.threads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  threads = std::min(threads, kMaxThreads);
  if (threads > 1) {
    impl_->parallel = std::make_unique<Impl::Parallel>(impl_->sets, threads, split.pieceBytes);
    impl_->parallel->whole = std::make_unique<Impl>(impl_->sets, nullptr);
  }
}

XmltvParser::~XmltvParser() = default;

void XmltvParser::feed(std::string_view chunk) {
  Impl& p = *impl_;
  if (!p.failureMessage.empty()) throw XmltvParseException(p.failureMessage);
  if (p.finished) throw std::logic_error("XmltvParser::feed after finish");
  if (p.parallel) {
    p.feedParallel(chunk);
    return;
  }
  if (p.onlyBlank) p.noteBlank(chunk);
  p.parse(chunk);
}

EpgGuide XmltvParser::finish() {
  Impl& p = *impl_;
  if (!p.failureMessage.empty()) throw XmltvParseException(p.failureMessage);
  if (p.finished) throw std::logic_error("XmltvParser::finish called twice");
  p.finished = true;
  if (p.parallel && p.parallel->whole) {
    Impl& whole = *p.parallel->whole;
    try {
      return whole.finishWhole();
    } catch (...) {
      p.failureMessage = whole.failureMessage.empty() ? "error desconocido" : whole.failureMessage;
      throw;
    }
  }
  if (p.parallel) {
    Impl::Parallel& par = *p.parallel;
    if (par.tail) {
      if (!par.tail->done) {
        try {
          par.tailParser->parseEnd();
        } catch (...) {
          Impl::Parallel::noteFailure(*par.tailParser, *par.tail);
        }
        par.tail->done = true;
      }
      par.tailParser.reset();
    } else {
      auto last = std::make_unique<Piece>();
      last->last = true;
      last->bytes = std::move(par.waiting);
      par.start(last.get());
      par.pieces.push_back(std::move(last));
      ++par.cuts;
    }
    while (!par.pieces.empty()) {
      par.waitFor(*par.pieces.front());
      takePiece(p, par, *par.pieces.front());
      par.pieces.pop_front();
    }
    if (par.tail) takePiece(p, par, *par.tail);
    par.stop();
    return p.pack();
  }
  return p.finishWhole();
}

std::size_t XmltvParser::piecesRead() const { return impl_->parallel ? impl_->parallel->taken : 0; }

EpgGuide XmltvParser::parseBytes(std::string_view bytes, const EpgFilter& filter) {
  return parseBytes(bytes, filter, Split{});
}

EpgGuide XmltvParser::parseBytes(std::string_view bytes, const EpgFilter& filter, const Split& split) {
  XmltvParser parser(filter, split);
  parser.feed(bytes);
  return parser.finish();
}

}  // namespace tavero
