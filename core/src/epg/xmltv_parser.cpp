#include "epg/xmltv_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "epg/programme_list.h"
#include "epg/staged_programmes.h"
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

}  // namespace

struct XmltvParser::Impl {
  explicit Impl(EpgFilter f);
  ~Impl() {
    if (parser != nullptr) XML_ParserFree(parser);
  }

  // ---- the guide being built ----
  EpgFilter filter;
  std::optional<StringSet> lowerIds;     // filter.channelIds, lower-cased
  std::optional<StringSet> wantedNames;  // filter.channelNames
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  StringMap<bool> wanted;         // lower-cased id -> wanted (latest channel element wins)
  StringMap<std::string> idForm;  // lower-cased id -> first spelling of a wanted channel

  // ---- expat and the selected element ----
  XML_Parser parser = nullptr;
  std::exception_ptr failure;
  std::string failureMessage;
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

  void startElement(const char* name, const char** attributes);
  void endElement();
  void text(const char* s, int length);
  void skippedEntity(const char* name);

  bool wantsChannel(std::string_view id, const std::vector<std::string>& names);
  void beginChannel(const char** attributes);
  void beginProgramme(const char** attributes);
  void endChannel();
  void endProgramme();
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

XmltvParser::Impl::Impl(EpgFilter f) : filter(std::move(f)) {
  if (filter.channelIds) {
    lowerIds.emplace();
    for (const std::string& id : *filter.channelIds) {
      lowerCaseInto(id, lowerBuffer);
      lowerIds->insert(lowerBuffer);
    }
  }
  if (filter.channelNames) {
    wantedNames.emplace(filter.channelNames->begin(), filter.channelNames->end());
  }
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
  const XML_Error code = XML_GetErrorCode(parser);
  fail(std::string("XMLTV no válido: ") + XML_ErrorString(code) + " (línea " +
       std::to_string(XML_GetCurrentLineNumber(parser)) + ", columna " +
       std::to_string(XML_GetCurrentColumnNumber(parser)) + ")");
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
  if (!lastChannelWanted) return;
  // A full channel skips the rest of its programmes unread.
  if (lastChannelList != EpgGuide::ProgrammeMap::npos && listSizes[lastChannelList] >= kMaxProgrammesPerChannel) {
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
  if (listSizes[lastChannelList] >= kMaxProgrammesPerChannel) return;
  std::uint64_t hash = 0;
  std::size_t slot = 0;
  if (seenBefore(lastChannelList, title, hash, slot)) return;
  const auto text = [this](std::string_view t) -> std::optional<GuideText> {
    if (t.empty()) return std::nullopt;
    return GuideText(t, &texts);
  };
  StagedProgrammes::Item& item = staged.add(lastChannelList);
  Programme& programme = item.programme;
  ++listSizes[lastChannelList];
  programme.start = programmeStart;
  programme.stop = programmeStop;
  programme.title = GuideText(title, &texts);
  if (descSeen) programme.description = text(trimText(descText));
  if (categorySeen) programme.category = category(trimText(categoryText));
  if (programmeIconFound) programme.iconUrl = GuideText(programmeIcon, &texts);
  programmeIconFound = false;
  remember(hash, slot, &item);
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

XmltvParser::XmltvParser(EpgFilter filter) : impl_(std::make_unique<Impl>(std::move(filter))) {}

XmltvParser::~XmltvParser() = default;

void XmltvParser::feed(std::string_view chunk) {
  Impl& p = *impl_;
  if (!p.failureMessage.empty()) throw XmltvParseException(p.failureMessage);
  if (p.finished) throw std::logic_error("XmltvParser::feed after finish");
  if (p.onlyBlank) p.noteBlank(chunk);
  while (!chunk.empty()) {
    // XML_Parse takes an int length.
    const std::size_t piece = std::min<std::size_t>(chunk.size(), 1u << 30);
    if (XML_Parse(p.parser, chunk.data(), static_cast<int>(piece), XML_FALSE) == XML_STATUS_ERROR || p.failure) {
      p.check();
    }
    p.bytesParsed += piece;
    // Between calls expat's position is the start of the token it still
    // waits to complete: everything after it is held in its buffer.
    const XML_Index position = XML_GetCurrentByteIndex(p.parser);
    const std::uint64_t unparsed =
        position < 0 ? p.bytesParsed : p.bytesParsed - std::min(p.bytesParsed, static_cast<std::uint64_t>(position));
    if (unparsed > kMaxUnparsedBytes) p.fail("XMLTV no válido: un elemento es demasiado grande");
    chunk.remove_prefix(piece);
  }
}

EpgGuide XmltvParser::finish() {
  Impl& p = *impl_;
  if (!p.failureMessage.empty()) throw XmltvParseException(p.failureMessage);
  if (p.finished) throw std::logic_error("XmltvParser::finish called twice");
  p.finished = true;
  // A body of nothing but blanks (and a byte-order mark) is an empty guide;
  // anything else must be a whole document.
  if (p.markBytes > 0 && p.markBytes < 3) p.onlyBlank = false;
  if (!p.onlyBlank && (XML_Parse(p.parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR || p.failure)) p.check();
  p.seen = {};  // its slots point at the staged items that packing moves
  packStagedProgrammes(p.staged, p.programmes, p.listSizes);
  return EpgGuide(std::move(p.channels), std::move(p.programmes));
}

EpgGuide XmltvParser::parseBytes(std::string_view bytes, const EpgFilter& filter) {
  XmltvParser parser(filter);
  parser.feed(bytes);
  return parser.finish();
}

}  // namespace tavero
