/*
 * Turns expat's events for an XMLTV feed into an EpgGuide, collecting text only inside the
 * channels and programmes it has selected. startElement selects an element and may mark it as
 * skipped from its attributes, text fills a member buffer, and endElement passes the finished
 * element to endChannel or endProgramme. Without a log, stage drops repeats and caps the lists,
 * and pack builds the guide. With a log, the handlers record a piece instead, and replay runs it
 * through admits, stage and endChannel. Those steps depend on the channels met so far, so pieces
 * must be replayed in feed order.
 */
#include "epg/xmltv_parser.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "epg/programme_list.h"
#include "epg/staged_programmes.h"
#include "epg/xmltv_reader.h"
#include "util/text.h"

namespace tavero {

using xmltv_reading::FilterSets;
using xmltv_reading::kMaxCapturedBytes;
using xmltv_reading::kMaxSharedCategories;
using xmltv_reading::kMaxUnparsedBytes;
using xmltv_reading::xmlErrorMessage;

// Ids are lower-cased once here because they are compared without regard to case. An absent list
// leaves its set disengaged, which is not the same as an empty set: a list that is present but
// empty matches nothing.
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
    // Names are copied as they come, while wantsChannel looks up normalized names, so the filter
    // must already hold them in the form normalizeChannelName gives.
    wantedNames.emplace(filter.channelNames->begin(), filter.channelNames->end());
  }
}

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
  // Expat passes names and values in turn, ended by a null pointer. The value returned belongs to
  // expat and lasts no longer than the handler call, so callers copy it.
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
  // Expat may still deliver a few events after XML_StopParser. Ignoring them keeps the first
  // exception and leaves the half-changed state alone.
  if (self->failure) return;
  try {
    body();
  } catch (...) {
    self->failure = std::current_exception();
    XML_StopParser(self->parser, XML_FALSE);
  }
}

}  // namespace

void XmltvParser::Impl::createParser(XML_Parser reuse) {
  // Naming the encoding makes expat read UTF-8 whatever the declaration says.
  if (reuse != nullptr && XML_ParserReset(reuse, "UTF-8") == XML_TRUE) {
    parser = reuse;
  } else {
    if (reuse != nullptr) XML_ParserFree(reuse);
    parser = XML_ParserCreate("UTF-8");
  }
  if (parser == nullptr) throw std::bad_alloc();
  // A reset clears the user data and handlers, so everything below is set again for a reused
  // parser as well as for a new one.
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

std::string xmltv_reading::xmlErrorMessage(XML_Error code, unsigned long line, unsigned long column) {
  return std::string("XMLTV no válido: ") + XML_ErrorString(code) + " (línea " + std::to_string(line) + ", columna " +
         std::to_string(column) + ")";
}

// Turns the parser's state after XML_Parse into an exception, if any.
void XmltvParser::Impl::check() {
  // Does not return: both paths throw. A handler's exception comes first, because after
  // XML_StopParser expat's own code would merely say that parsing was aborted. Its message is also
  // kept in failureMessage.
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

// Clears onlyBlank at the first byte that is neither white space nor part of a leading byte-order
// mark. The counters are members, so a mark may be split between chunks: EF BB in one call leaves
// both at 2, and BF at the start of the next completes it. After a leading space bytesFed is 1 and
// markBytes 0, so a later EF no longer counts as a mark.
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
  // The depth of the element being captured lets endElement tell its end from that of elements
  // nested in it, whose text joins the same buffer.
  captureDepth = depth;
  XML_SetCharacterDataHandler(parser, captureText);
}

void XmltvParser::Impl::endCapture() {
  if (captureTarget != nullptr) XML_SetCharacterDataHandler(parser, nullptr);
  captureTarget = nullptr;
  captureDepth = 0;
}

void XmltvParser::Impl::appendCaptured(std::string_view s) {
  // The count covers all texts of the selected element together; it is reset when the next channel
  // or programme begins, not for each child.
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
  // Programmes often start when the one before stops, so the same text tends to come twice running
  // and is parsed once. A text that could not be read is remembered too, as an empty result.
  if (lastTimeText != text) {
    lastTime = parseXmltvTime(text);
    lastTimeText.assign(text);
  }
  return lastTime;
}

void XmltvParser::Impl::startElement(const char* name, const char** attributes) {
  ++depth;
  if (depth == 1) {
    rootSeen = true;
    rootIsTv = nameIs(name, "tv");
  }
  // The two elements are recognised at any depth, whatever the root is called. While one is
  // selected, another nested inside it is not selected in turn.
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
  // The first child of each kind counts and later ones, such as translations, are ignored. The
  // flag is set before any text is read, so an empty first title is not replaced by a second one,
  // and endProgramme then drops the programme.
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
      // A skipped element leaves no trace beyond its start tag, whether it was refused there or
      // grew past the capture limit later.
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
        // Display names are stored as each one closes, since they share one buffer. A programme's
        // texts have a buffer each and wait there for endProgramme.
        if (auto name = trimmedOrNull(displayNameText)) displayNames.push_back(std::move(*name));
      }
      endCapture();
    }
  }
  // Lowered last: the comparisons above need the depth of the element that is closing.
  --depth;
}

void XmltvParser::Impl::text(const char* s, int length) {
  if (captureTarget != nullptr) appendCaptured(std::string_view(s, static_cast<std::size_t>(length)));
}

void XmltvParser::Impl::skippedEntity(const char* name) {
  if (captureTarget == nullptr) return;
  // Puts the reference back as written, so "&nbsp;" stays "&nbsp;" in the text. Each append may
  // hit the limit and clear captureTarget, hence the test before the next one.
  appendCaptured("&");
  if (captureTarget != nullptr) appendCaptured(name);
  if (captureTarget != nullptr) appendCaptured(";");
}

void XmltvParser::Impl::beginChannel(const char** attributes) {
  guideElementSeen = true;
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
  guideElementSeen = true;
  selected = Selected::programme;
  selectedDepth = depth;
  capturedBytes = 0;
  // Skipping is the starting assumption. Every early return below leaves it set, and it is cleared
  // once the channel, the times and the window have all been accepted.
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
  // Keeps what overlaps the window, whose ends are both open to touching programmes: for a window
  // from 10 to 20, a programme from 9 to 11 stays, while 5 to 10 and 20 to 25 go.
  if (filter.from && !(*stop > *filter.from)) return;
  if (filter.to && !(*start < *filter.to)) return;
  programmeStart = *start;
  programmeStop = *stop;
  skipping = false;
  // Consecutive programmes of one channel share an entry. endProgramme refers to the last entry,
  // so one must exist before skipping is cleared for a logged programme.
  if (log != nullptr && (log->channelAttributes.empty() || log->channelAttributes.back() != trimmed)) {
    log->channelAttributes.emplace_back(trimmed);
  }
}

bool XmltvParser::Impl::admits(std::string_view trimmed) {
  // The decision is kept for a run of programmes with the same channel text. A new text also
  // resets lastChannelList to npos; stage finds the list once a programme is really about to be
  // kept, so refused channels get no list.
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

// An id match or a name match is enough when both filters are given.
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
    // The number of items logged so far records the channel's place among the programmes: a value
    // of 3 means it was declared before items[3], which is where replay applies it.
    log->channels.push_back(
        {log->items.size(), EpgChannel{std::move(channelId), std::move(displayNames), std::move(channelIcon)}});
    channelId.clear();
    displayNames = {};
    channelIcon.reset();
    return;
  }
  const bool isWanted = wantsChannel(channelId, displayNames);
  // Must follow wantsChannel, which may have used lowerBuffer or left in it the text of an earlier
  // call.
  lowerCaseInto(channelId, lowerBuffer);
  wanted.insert_or_assign(lowerBuffer, isWanted);
  // The remembered decision may concern this very channel, declared after some of its programmes,
  // so the next programme looks it up again.
  lastChannelKnown = false;
  if (!isWanted) return;
  // The first wanted spelling of an id wins. If the feed declares "Uno.TV" and its programmes say
  // "uno.tv", stage files them under "Uno.TV".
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
    return GuideText(t, textArena);
  };
  Programme* programme = nullptr;
  PieceLog::Item* item = nullptr;
  // The item is added first because lastRepeats examines the log's last entry, which therefore
  // needs its channel, times and title. A repeat is taken out again before its other texts are
  // stored.
  if (log != nullptr) {
    item = &log->items.emplace_back();
    item->channel = static_cast<std::uint32_t>(log->channelAttributes.size() - 1);
    item->start = programmeStart;
    item->stop = programmeStop;
    item->title = GuideText(title, textArena);
    item->titleHash = std::hash<std::string_view>{}(title);
    if (log->lastRepeats()) {
      log->items.pop_back();
      programmeIconFound = false;
      return;
    }
    if (descSeen) item->description = text(trimText(descText));
    if (categorySeen) item->category = category(trimText(categoryText));
    if (programmeIconFound) item->iconUrl = GuideText(programmeIcon, textArena);
  } else {
    // Null means a repeat or a full channel. Asking before any GuideText is made spares the
    // storage for programmes that are not kept.
    StagedProgrammes::Item* kept = stage(title, std::hash<std::string_view>{}(title));
    if (kept == nullptr) {
      programmeIconFound = false;
      return;
    }
    programme = &kept->programme;
    programme->title = GuideText(title, textArena);
    if (descSeen) programme->description = text(trimText(descText));
    if (categorySeen) programme->category = category(trimText(categoryText));
    if (programmeIconFound) programme->iconUrl = GuideText(programmeIcon, textArena);
  }
  programmeIconFound = false;
}

template <class Title>
StagedProgrammes::Item* XmltvParser::Impl::stage(const Title& title, std::uint64_t titleHash) {
  // lastChannel is this programme's channel: no channel element can end
  // inside a programme.
  if (lastChannelList == EpgGuide::ProgrammeMap::npos) {
    lowerCaseInto(lastChannel, lowerBuffer);
    const auto form = idForm.find(lowerBuffer);
    const std::string& key = form != idForm.end() ? form->second : lastChannel;
    programmes.getOrCreate(key);
    // Lists are addressed by position from here on: listSizes, the staged items and the repeat
    // table all use this number, so listSizes must grow along with the map.
    lastChannelList = programmes.indexOf(key);
    if (listSizes.size() < programmes.size()) listSizes.resize(programmes.size());
  }
  // admits cannot make this test while the list is still unknown, as after a change of channel, so
  // it is repeated here.
  if (listSizes[lastChannelList] >= kMaxProgrammesPerChannel) return nullptr;
  std::uint64_t hash = 0;
  std::size_t slot = 0;
  if (seenBefore(lastChannelList, title, titleHash, hash, slot)) return nullptr;
  StagedProgrammes::Item& item = staged.add(lastChannelList);
  ++listSizes[lastChannelList];
  item.programme.start = programmeStart;
  item.programme.stop = programmeStop;
  // The caller sets the title before the next look-up reads it.
  remember(hash, slot, &item);
  return &item;
}

std::uint64_t XmltvParser::Impl::programmeHash(std::uint64_t titleHash, std::size_t list, Instant start,
                                               Instant stop) {
  const auto mix = [](std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
    return h;
  };
  // Title, list and both times make up a programme's identity; description, category and icon do
  // not count. The closing shifts and multiplication spread the high bits downwards, since the
  // table picks its slot from the low bits. replay computes the same value for its prefetch.
  std::uint64_t h = titleHash;
  h = mix(h, list);
  h = mix(h, static_cast<std::uint64_t>(start.time_since_epoch().count()));
  h = mix(h, static_cast<std::uint64_t>(stop.time_since_epoch().count()));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return h;
}

template <class Title>
bool XmltvParser::Impl::seenBefore(std::size_t list, const Title& title, std::uint64_t titleHash, std::uint64_t& hash,
                                   std::size_t& slot) {
  const std::uint64_t h = programmeHash(titleHash, list, programmeStart, programmeStop);
  hash = h;
  if (seen.empty()) seen.resize(1024);
  // The size starts at 1024 and doubles, so it stays a power of two and the mask replaces a
  // division: after slot 1023 comes (1023 + 1) & 1023 = 0. The search ends because remember keeps
  // at least half of the slots free.
  const std::size_t mask = seen.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const SeenSlot& s = seen[i];
    if (s.item == nullptr) {
      slot = i;
      return false;
    }
    // An equal hash is merely a hint. The fields themselves are compared, so two different
    // programmes with the same hash are both kept.
    if (s.hash == h && s.item->list == list) {
      const Programme& p = s.item->programme;
      if (p.start == programmeStart && p.stop == programmeStop && p.title == title) return true;
    }
  }
}

void XmltvParser::Impl::remember(std::uint64_t hash, std::size_t slot, const StagedProgrammes::Item* item) {
  seen[slot] = SeenSlot{hash, item};
  // With 1024 slots, the 512th entry still fits (1024 <= 1024) and the 513th doubles the table.
  // Stored hashes give the new slots without reading the programmes again, which matters because
  // the newest one has no title yet.
  if (++seenCount * 2 <= seen.size()) return;
  decltype(seen) grown(seen.size() * 2);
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
  // Categories repeat a great deal, so equal ones share one stored text. Once the map is full, new
  // categories still get a text, but one that is not shared.
  if (const auto it = categories.find(text); it != categories.end()) return it->second;
  GuideText stored(text, textArena);
  if (categories.size() < kMaxSharedCategories) categories.emplace(std::string(text), stored);
  return stored;
}

void XmltvParser::Impl::parse(std::string_view chunk) {
  while (!chunk.empty()) {
    // XML_Parse takes an int length.
    const std::size_t piece = std::min<std::size_t>(chunk.size(), 1u << 30);
    // The end of the feed is not announced here, so an element left open or a token cut off by the
    // chunk is no error yet; parseEnd reports it.
    if (XML_Parse(parser, chunk.data(), static_cast<int>(piece), XML_FALSE) == XML_STATUS_ERROR || failure) {
      check();
    }
    bytesParsed += piece;
    // Between calls expat's position is the start of the token it still
    // waits to complete: everything after it is held in its buffer.
    const XML_Index position = XML_GetCurrentByteIndex(parser);
    // With 5000 bytes passed in and a position of 4200, 800 are waiting. A negative position means
    // that expat has none to give, and then every byte counts as waiting; the minimum keeps the
    // subtraction from going below zero.
    const std::uint64_t unparsed =
        position < 0 ? bytesParsed : bytesParsed - std::min(bytesParsed, static_cast<std::uint64_t>(position));
    if (unparsed > kMaxUnparsedBytes) fail("XMLTV no válido: un elemento es demasiado grande");
    chunk.remove_prefix(piece);
  }
}

void XmltvParser::Impl::parseEnd() {
  if (XML_Parse(parser, nullptr, 0, XML_TRUE) == XML_STATUS_ERROR || failure) check();
}

EpgGuide XmltvParser::Impl::finishWhole() {
  // A body of nothing but blanks (and a byte-order mark) is an empty guide;
  // anything else must be a whole document.
  if (markBytes > 0 && markBytes < 3) onlyBlank = false;
  // Expat treats a document without a root element as an error, so the closing call is left out
  // for a blank body.
  if (!onlyBlank) parseEnd();
  return pack();
}

EpgGuide XmltvParser::Impl::pack() {
  seen = {};  // its slots point at the staged items that packing moves
  packStagedProgrammes(staged, programmes, listSizes);
  // Moves the channels and lists out, so a guide can be taken from this state once.
  return EpgGuide(std::move(channels), std::move(programmes));
}

void XmltvParser::Impl::replay(PieceLog& piece, bool copyTexts) {
  std::size_t nextChannel = 0;
  const auto channelsBefore = [&](std::size_t item) {
    // Applies the channels declared before the given item through endChannel, as if their end tags
    // had just been read. Programmes thus meet the same set of declarations as in a parse of the
    // whole feed.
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
    return GuideText(t->view(), textArena);
  };
  // The repeat table is far larger than the caches: the slot of a later
  // programme of the same channel is fetched while this one is decided.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < piece.items.size(); ++i) {
    channelsBefore(i);
    PieceLog::Item& item = piece.items[i];
    if (i + kAhead < piece.items.size() && !seen.empty() && lastChannelList != EpgGuide::ProgrammeMap::npos) {
      const PieceLog::Item& later = piece.items[i + kAhead];
      if (later.channel == item.channel) {
        // lastChannelList still belongs to the previous item here and may be another channel's.
        // That merely fetches a slot of no use; the result does not depend on it.
        const std::uint64_t h = programmeHash(later.titleHash, lastChannelList, later.start, later.stop);
        __builtin_prefetch(&seen[h & (seen.size() - 1)]);
      }
    }
    // The order matters: admits sets lastChannel and lastChannelList, and stage reads both along
    // with programmeStart and programmeStop.
    if (!admits(piece.channelAttributes[item.channel])) continue;
    programmeStart = item.start;
    programmeStop = item.stop;
    StagedProgrammes::Item* kept = stage(item.title, item.titleHash);
    if (kept == nullptr) continue;
    Programme& programme = kept->programme;
    if (copyTexts) {
      // Most of the piece's texts belong to programmes nobody keeps: the
      // kept ones move to texts of their own, so those can be freed.
      programme.title = GuideText(item.title.view(), textArena);
      programme.description = copy(item.description);
      programme.category = item.category ? category(item.category->view()) : std::nullopt;
      programme.iconUrl = copy(item.iconUrl);
    } else {
      // Moved texts keep their storage in the piece's chunks, and each chunk lives until the last
      // text in it is gone.
      programme.title = std::move(item.title);
      programme.description = std::move(item.description);
      programme.category = std::move(item.category);
      programme.iconUrl = std::move(item.iconUrl);
    }
  }
  // The largest index lets through the channels declared after the last programme.
  channelsBefore(std::numeric_limits<std::size_t>::max());
}

}  // namespace tavero
