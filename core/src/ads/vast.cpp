/*
 * Turns the text of an ad document into one playable ad, or none, by following wrappers from
 * document to document. Each document is parsed by Expat into a flat element tree that lives for
 * one hop; the URLs gathered from it move into a state object shared by all hops, so wrapper URLs
 * come before those of the inline ad. A wrapper hands its target to the caller's fetch, whose
 * answer starts the next hop; an inline ad ends the chain with its media file, duration and skip
 * offset. A failure at any hop drops the URLs gathered so far and reports none.
 */
#include "ads/vast.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "util/ascii.h"
#include "util/text.h"
#include "util/url.h"

namespace tavero {

namespace {

using std::chrono::milliseconds;

// A read-only element tree. Elements are kept in document order (pre-order),
// so the descendants of element i are the elements i+1 .. end-1, and all
// character data in one buffer, so the inner text of an element is the
// slice of the buffer between its start and end tags. No recursion anywhere:
// a deeply nested document costs no stack.
struct XmlElement {
  std::string name;
  // This element's attributes in XmlTree::attributes_.
  std::size_t attributesBegin = 0;
  std::size_t attributesEnd = 0;
  // Index of the enclosing element, -1 for the root. onEnd uses it to step back out one level.
  int parent = -1;
  // Set when the element closes, so ranges and sibling steps are valid only once the whole
  // document has been parsed.
  std::size_t end = 0;  // one past the last descendant
  std::size_t textBegin = 0;
  std::size_t textEnd = 0;
};

class XmlTree {
 public:
  /// None for text that is not well-formed XML or declares entities.
  static std::optional<XmlTree> parse(std::string_view text);

  [[nodiscard]] const XmlElement& at(std::size_t i) const { return elements_[i]; }
  [[nodiscard]] std::size_t size() const { return elements_.size(); }

  /// The first element of that name strictly below parent (any depth), or
  /// among all elements when parent is none.
  [[nodiscard]] std::optional<std::size_t> firstBelow(std::optional<std::size_t> parent, std::string_view name) const {
    const auto [from, to] = _range(parent);
    for (std::size_t i = from; i < to; ++i) {
      if (elements_[i].name == name) return i;
    }
    return std::nullopt;
  }
  /// Every element of that name strictly below parent, in document order.
  [[nodiscard]] std::vector<std::size_t> allBelow(std::size_t parent, std::string_view name) const {
    std::vector<std::size_t> found;
    const auto [from, to] = _range(parent);
    for (std::size_t i = from; i < to; ++i) {
      if (elements_[i].name == name) found.push_back(i);
    }
    return found;
  }
  /// The first child element of that name.
  [[nodiscard]] std::optional<std::size_t> firstChild(std::size_t parent, std::string_view name) const {
    // The end of one child is the index of its next sibling, or the parent's own end after the
    // last child, so this visits direct children and skips their subtrees.
    for (std::size_t i = parent + 1; i < elements_[parent].end; i = elements_[i].end) {
      if (elements_[i].name == name) return i;
    }
    return std::nullopt;
  }
  // The view points into attributes_, so it must not outlive the tree.
  [[nodiscard]] std::optional<std::string_view> attribute(std::size_t i, std::string_view name) const {
    for (std::size_t a = elements_[i].attributesBegin; a < elements_[i].attributesEnd; ++a) {
      if (attributes_[a].first == name) return std::string_view(attributes_[a].second);
    }
    return std::nullopt;
  }
  /// The inner text, trimmed; none when empty.
  [[nodiscard]] std::optional<std::string> text(std::size_t i) const {
    const XmlElement& e = elements_[i];
    // Text of nested elements is included: for <a>x<b>y</b>z</a> the inner text of a is "xyz" and
    // that of b is "y".
    const std::string_view inner = trimText(std::string_view(text_).substr(e.textBegin, e.textEnd - e.textBegin));
    if (inner.empty()) return std::nullopt;
    return std::string(inner);
  }

 private:
  [[nodiscard]] std::pair<std::size_t, std::size_t> _range(std::optional<std::size_t> parent) const {
    if (!parent) return {0, elements_.size()};
    // Starting at parent + 1 leaves the parent itself out; a leaf has end equal to its index + 1,
    // which gives an empty range.
    return {*parent + 1, elements_[*parent].end};
  }

  std::vector<XmlElement> elements_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::string text_;
  // Index of the innermost element still open, -1 outside the root. An index stays good when
  // elements_ regrows, which a pointer would not.
  int open_ = -1;
  bool refused_ = false;
  // Not owned. Set only while parse runs, because onEntityDecl needs it to stop the parser.
  XML_Parser parser_ = nullptr;

  static void onStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<XmlTree*>(user);
    XmlElement element;
    element.name = name;
    element.attributesBegin = self->attributes_.size();
    // Expat passes names and values alternately, ended by a null pointer. Its strings last only
    // for the callback, so they are copied. Adding them all here keeps each element's attributes
    // in one contiguous run.
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) self->attributes_.emplace_back(a[0], a[1]);
    element.attributesEnd = self->attributes_.size();
    element.parent = self->open_;
    element.textBegin = self->text_.size();
    self->open_ = static_cast<int>(self->elements_.size());
    self->elements_.push_back(std::move(element));
  }
  static void onEnd(void* user, const XML_Char*) {
    auto* self = static_cast<XmlTree*>(user);
    XmlElement& element = self->elements_[static_cast<std::size_t>(self->open_)];
    element.end = self->elements_.size();
    element.textEnd = self->text_.size();
    self->open_ = element.parent;
  }
  static void onText(void* user, const XML_Char* s, int length) {
    // Expat may deliver one run of text in several pieces, so each piece is appended; s is not
    // null-terminated.
    static_cast<XmlTree*>(user)->text_.append(s, static_cast<std::size_t>(length));
  }
  // Entity declarations are how entity-expansion attacks start; VAST never
  // needs one.
  static void onEntityDecl(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                           const XML_Char*, const XML_Char*) {
    auto* self = static_cast<XmlTree*>(user);
    self->refused_ = true;
    XML_StopParser(self->parser_, XML_FALSE);
  }
};

std::optional<XmlTree> XmlTree::parse(std::string_view text) {
  // Besides bounding memory, this limit keeps the cast of the size to int further down in range.
  if (text.size() > kMaxVastDocumentBytes) return std::nullopt;
  XmlTree tree;
  // No namespace processing: names stay as written ("vast:Ad" is not "Ad").
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) throw std::bad_alloc();
  // Frees the parser on every way out, including an exception thrown by an allocation.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> owner(parser, &XML_ParserFree);
  tree.parser_ = parser;
  // Room for the whole document up front: no regrowth while parsing.
  tree.text_.reserve(text.size());
  tree.elements_.reserve(text.size() / 64 + 16);
  // The handlers write through this address, so tree must stay where it is until XML_Parse
  // returns.
  XML_SetUserData(parser, &tree);
  XML_SetElementHandler(parser, &XmlTree::onStart, &XmlTree::onEnd);
  XML_SetCharacterDataHandler(parser, &XmlTree::onText);
  XML_SetEntityDeclHandler(parser, &XmlTree::onEntityDecl);
  // External entities and DTDs are never loaded (no handler is set).
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  // The parser is freed when this function returns, so the tree handed out must not keep a pointer
  // to it.
  tree.parser_ = nullptr;
  if (status != XML_STATUS_OK || tree.refused_ || tree.open_ != -1 || tree.elements_.empty()) return std::nullopt;
  return tree;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Counts the digits in a row starting at from; 0 when from is at or past the end, so callers need
// no bounds check of their own.
std::size_t digitsAt(std::string_view text, std::size_t from) {
  std::size_t n = 0;
  while (from + n < text.size() && isDigit(text[from + n])) ++n;
  return n;
}

// The caller must already have checked that both characters exist and are digits.
std::int64_t twoDigits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

std::optional<std::string> mediaOf(const XmlTree& tree, std::size_t linear) {
  struct Candidate {
    std::string url;
    long long width;
  };
  std::vector<Candidate> candidates;
  for (const std::size_t file : tree.allBelow(linear, "MediaFile")) {
    std::optional<std::string> url = tree.text(file);
    if (!url) continue;
    const std::string type = asciiLowerText(tree.attribute(file, "type").value_or(""));
    // A file without a type stays in the running; a stated type must contain "mp4" in any case.
    if (!type.empty() && type.find("mp4") == std::string::npos) continue;
    if (!isVastHttpUrl(*url)) continue;
    // Stays 0 when the width is missing or is not a whole number to its last character, such as
    // "640px".
    long long width = 0;
    if (const auto w = tree.attribute(file, "width")) {
      const std::string_view digits = *w;
      long long value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error == std::errc() && end == digits.data() + digits.size()) width = value;
    }
    candidates.push_back({std::move(*url), width});
  }
  if (candidates.empty()) return std::nullopt;
  const Candidate* best = nullptr;
  for (const Candidate& c : candidates) {
    // Takes the widest file up to 1280, the first one on a tie: widths 640, 1280 and 1920 give
    // 1280. An unknown width counts as 0, so it wins only when no wider file fits.
    if (c.width <= 1280 && (best == nullptr || c.width > best->width)) best = &c;
  }
  // Every file is wider than 1280, so the narrowest is taken: 1920 and 3840 give 1920.
  if (best == nullptr) {
    for (const Candidate& c : candidates) {
      if (best == nullptr || c.width < best->width) best = &c;
    }
  }
  return best->url;
}

struct Accumulators {
  std::vector<std::string> impressions;
  std::vector<std::string> errors;
  std::map<std::string, std::vector<std::string>> tracking;
};

// Impressions, then errors, then tracking events of one Ad, any depth below
// it, kept as written: whoever requests one checks its scheme first.
void collect(const XmlTree& tree, std::size_t ad, Accumulators& into) {
  for (const std::size_t i : tree.allBelow(ad, "Impression")) {
    if (auto url = tree.text(i)) into.impressions.push_back(std::move(*url));
  }
  for (const std::size_t i : tree.allBelow(ad, "Error")) {
    if (auto url = tree.text(i)) into.errors.push_back(std::move(*url));
  }
  for (const std::size_t i : tree.allBelow(ad, "Tracking")) {
    const auto event = tree.attribute(i, "event");
    if (!event) continue;
    if (auto url = tree.text(i)) into.tracking[std::string(*event)].push_back(std::move(*url));
  }
}

// Held by shared_ptr and captured by each fetch continuation, so it outlives the call to
// resolveVast when fetch answers later.
struct Resolution {
  VastFetch fetch;
  std::function<void(std::optional<VastAd>)> done;
  Accumulators urls;
};

void resolveHop(const std::shared_ptr<Resolution>& state, const std::string& xml, int hop) {
  // Captures state by reference, so it must not be used after this call returns; the fetch
  // continuation below moves done out itself. Moving done out first also releases it from the
  // state once it has run.
  const auto finish = [&state](std::optional<VastAd> ad) {
    auto done = std::move(state->done);
    done(std::move(ad));
  };
  const std::optional<XmlTree> tree = XmlTree::parse(xml);
  if (!tree) return finish(std::nullopt);
  const auto ad = tree->firstBelow(std::nullopt, "Ad");
  if (!ad) return finish(std::nullopt);
  // Runs before the wrapper is followed, which is what puts outer URLs ahead of inner ones.
  collect(*tree, *ad, state->urls);
  if (const auto wrapper = tree->firstChild(*ad, "Wrapper")) {
    const auto tag = tree->firstChild(*wrapper, "VASTAdTagURI");
    const std::optional<std::string> target = tag ? tree->text(*tag) : std::nullopt;
    // hop counts from 0, so a wrapper in the fifth document (hop 4) ends without an ad. This also
    // stops wrappers that point at each other, and bounds the recursion when fetch answers before
    // returning.
    if (!target || hop + 1 >= kMaxVastDocuments || !isVastHttpUrl(*target)) return finish(std::nullopt);
    state->fetch(*target, [state, hop](std::optional<std::string> next) {
      if (!next) {
        auto done = std::move(state->done);
        return done(std::nullopt);
      }
      resolveHop(state, *next, hop + 1);
    });
    return;
  }
  const auto inLine = tree->firstChild(*ad, "InLine");
  const auto linear = inLine ? tree->firstBelow(*inLine, "Linear") : std::nullopt;
  if (!linear) return finish(std::nullopt);
  std::optional<std::string> media = mediaOf(*tree, *linear);
  if (!media) return finish(std::nullopt);
  VastAd result;
  result.mediaUrl = std::move(*media);
  if (const auto duration = tree->firstChild(*linear, "Duration")) {
    // A duration that cannot be read counts as zero, the same as none given, and does not reject
    // the ad.
    if (const auto text = tree->text(*duration)) result.duration = vastClock(*text).value_or(milliseconds(0));
  }
  if (result.duration > kMaxVastAdDuration) return finish(std::nullopt);
  // Needs the duration read above, both for percentages and for the upper bound.
  result.skipOffset = vastSkipOffset(tree->attribute(*linear, "skipoffset"), result.duration);
  result.impressionUrls = std::move(state->urls.impressions);
  result.errorUrls = std::move(state->urls.errors);
  result.trackingUrls = std::move(state->urls.tracking);
  finish(std::move(result));
}

}  // namespace

const std::vector<std::string>& VastAd::urlsFor(std::string_view event) const {
  // Static because the function returns a reference, which must stay valid when the event has no
  // entry.
  static const std::vector<std::string> kNone;
  const auto found = trackingUrls.find(std::string(event));
  return found == trackingUrls.end() ? kNone : found->second;
}

void resolveVast(std::string xml, VastFetch fetch, std::function<void(std::optional<VastAd>)> done) {
  auto state = std::make_shared<Resolution>();
  state->fetch = std::move(fetch);
  state->done = std::move(done);
  resolveHop(state, xml, 0);
}

std::optional<milliseconds> vastClock(std::string_view text) {
  // ^(\d+):(\d{2}):(\d{2})(?:\.(\d+))?$ by hand (no backtracking regex on
  // network text).
  const std::size_t hourDigits = digitsAt(text, 0);
  std::size_t at = hourDigits;
  // The length test comes first so that the fixed positions after it can be read. Asking for
  // exactly two digits refuses "1:2:03" and "1:002:03".
  if (hourDigits == 0 || at + 6 > text.size() || text[at] != ':' || digitsAt(text, at + 1) != 2 ||
      text[at + 3] != ':' || digitsAt(text, at + 4) != 2) {
    return std::nullopt;
  }
  const std::int64_t minutes = twoDigits(text, at + 1);
  const std::int64_t seconds = twoDigits(text, at + 4);
  at += 6;
  std::int64_t millis = 0;
  if (at < text.size()) {
    if (text[at] != '.') return std::nullopt;
    const std::size_t fractionDigits = digitsAt(text, at + 1);
    if (fractionDigits == 0 || at + 1 + fractionDigits != text.size()) return std::nullopt;
    // Pads or cuts the fraction to three digits: ".5" gives 500 and ".1239" gives 123. So
    // "00:01:30.5" becomes 90500 ms.
    for (std::size_t i = 0; i < 3; ++i) millis = millis * 10 + (i < fractionDigits ? text[at + 1 + i] - '0' : 0);
  }
  // Hours saturate far above any ad length instead of overflowing.
  std::int64_t hours = 0;
  // The cap is applied at each digit, so the product stays small however many digits there are,
  // and the later conversion to milliseconds fits 64 bits.
  for (std::size_t i = 0; i < hourDigits; ++i) hours = std::min<std::int64_t>(hours * 10 + (text[i] - '0'), 1'000'000);
  return milliseconds(((hours * 3600 + minutes * 60 + seconds) * 1000) + millis);
}

std::optional<milliseconds> vastSkipOffset(std::optional<std::string_view> text, milliseconds duration) {
  if (!text || text->empty()) return std::nullopt;
  std::optional<milliseconds> offset;
  if (text->back() == '%') {
    const std::string_view number = trimText(text->substr(0, text->size() - 1));
    double percent = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), percent);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    // from_chars also accepts "inf" and "nan", so finiteness is tested separately. A share of an
    // unknown duration has no meaning and gives none.
    if (!std::isfinite(percent) || percent < 0 || duration <= milliseconds(0)) return std::nullopt;
    const double value = std::round(static_cast<double>(duration.count()) * percent / 100.0);
    // Compared as a double before the cast, since a huge percentage would not fit the integer.
    // With 30000 ms, 25% gives 7500 and 150% gives 30000.
    offset = value >= static_cast<double>(duration.count()) ? duration : milliseconds(static_cast<std::int64_t>(value));
  } else {
    offset = vastClock(*text);
  }
  // A clock offset of 45 s in a 30 s ad becomes 30 s; with an unknown duration it is kept as
  // given.
  if (offset && duration > milliseconds(0) && *offset > duration) offset = duration;
  return offset;
}

bool isVastHttpUrl(std::string_view url) {
  const std::optional<Url> parsed = Url::parse(url);
  return parsed && parsed->isHttp() && parsed->hasAuthority && !parsed->host.empty();
}

}  // namespace tavero
