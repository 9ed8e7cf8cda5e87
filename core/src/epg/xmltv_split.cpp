/*
 * Walks a document once as its bytes arrive and records the latest offset where a direct child of
 * the root starts. scan is a state machine: mode_ names the construct that pos_ stands in, and a
 * finished construct leads back to content. Position, mode, open quote and depth are members, so a
 * call may stop at any byte and the next goes on from there, as long as cut is told of bytes taken
 * off the front. Once unsplittable, the state never changes again.
 */
#include "epg/xmltv_split.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavero {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that matter inside a tag or the document type declaration.
constexpr std::array<bool, 256> kTagStops = [] {
  std::array<bool, 256> stops{};
  // Indexed through unsigned char, since a UTF-8 byte of 0x80 or more is negative where char is
  // signed.
  for (const char c : {'"', '\'', '>', '['}) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

}  // namespace

void XmltvSplitScanner::scan(std::string_view text) {
  const std::size_t n = text.size();
  while (pos_ < n && state_ != State::unsplittable) {
    switch (mode_) {
      case Mode::content: {
        const void* lt = std::memchr(text.data() + pos_, '<', n - pos_);
        if (lt == nullptr) {
          pos_ = n;
          return;
        }
        pos_ = static_cast<std::size_t>(static_cast<const char*>(lt) - text.data());
        const std::string_view rest = text.substr(pos_);
        // pos_ stays on the '<', so the next call classifies the construct afresh; the other short
        // returns below do the same.
        if (rest.size() < 2) return;  // wait for the next byte
        if (rest[1] == '!') {
          if (rest.size() < 3) return;
          if (rest[2] == '-') {
            if (rest.size() < 4) return;
            if (rest[3] != '-') {
              state_ = State::unsplittable;
              return;
            }
            mode_ = Mode::comment;
            markStart_ = pos_;
            pos_ += 4;
          } else if (rest[2] == '[') {
            static constexpr std::string_view kCdata = "<![CDATA[";
            if (rest.size() < kCdata.size()) return;
            if (rest.substr(0, kCdata.size()) != kCdata || depth_ < 1) {
              state_ = State::unsplittable;
              return;
            }
            mode_ = Mode::cdata;
            pos_ += kCdata.size();
          } else if (state_ == State::prolog) {
            mode_ = Mode::doctype;  // the only other declaration XML allows
            markStart_ = pos_;
            pos_ += 2;
          } else {
            state_ = State::unsplittable;
            return;
          }
        } else if (rest[1] == '?') {
          mode_ = Mode::pi;
          markStart_ = pos_;
          pos_ += 2;
        } else {
          closing_ = rest[1] == '/';
          if (!closing_ && state_ == State::splittable) {
            // In "<tv><channel>" the root's tag has raised depth_ to 1, so the second '<' gives
            // boundary 4. Deeper tags leave the boundary alone.
            if (depth_ == 1) {
              boundary_ = pos_;
            } else if (depth_ == 0) {  // a second root: not a document
              state_ = State::unsplittable;
              return;
            }
          }
          mode_ = Mode::tag;
          markStart_ = pos_;
          lastInTag_ = '<';
          pos_ += closing_ ? 2 : 1;
        }
        break;
      }
      case Mode::comment:
      case Mode::cdata:
      case Mode::pi: {
        const std::string_view end = mode_ == Mode::comment ? "-->" : mode_ == Mode::cdata ? "]]>" : "?>";
        // With no "-->" in 10 bytes of an open comment, pos_ goes to 8 at least, so a trailing
        // "--" is read again with the next bytes. It never moves back, or the dashes of "<!--"
        // could count towards the end mark.
        const std::size_t found = text.find(end, pos_);
        if (found == std::string_view::npos) {
          // The end may have begun in the last bytes.
          pos_ = std::max(pos_, n - std::min(n, end.size() - 1));
          return;
        }
        if (mode_ == Mode::pi && state_ == State::prolog &&
            text.substr(markStart_, found - markStart_).find("standalone") != std::string_view::npos) {
          state_ = State::unsplittable;
          return;
        }
        pos_ = found + end.size();
        mode_ = Mode::content;
        break;
      }
      case Mode::doctype:
      case Mode::tag: {
        while (pos_ < n) {
          if (quote_ != 0) {
            // A '>' or '[' inside a quoted value is passed over here; quote_ outlives the call, so
            // a value may span several.
            const void* q = std::memchr(text.data() + pos_, quote_, n - pos_);
            if (q == nullptr) {
              pos_ = n;
              return;
            }
            pos_ = static_cast<std::size_t>(static_cast<const char*>(q) - text.data()) + 1;
            quote_ = 0;
            continue;
          }
          // Names, blanks and equal signs say nothing here: skip to the
          // next byte that does.
          const char* at = text.data() + pos_;
          const char* const end = text.data() + n;
          while (at != end && !kTagStops[static_cast<unsigned char>(*at)]) ++at;
          pos_ = static_cast<std::size_t>(at - text.data());
          if (pos_ == n) break;
          const char c = text[pos_++];
          if (c == '"' || c == '\'') {
            quote_ = c;
          } else if (c == '>') {
            if (mode_ == Mode::tag) {
              // The last byte before '>' that is not blank; a quoted value
              // ends in its quote, so this never looks inside one.
              std::size_t last = pos_ - 1;
              while (last > markStart_ && isBlank(text[last - 1])) --last;
              lastInTag_ = last > markStart_ ? text[last - 1] : '<';
              endTag(text);
            }
            mode_ = Mode::content;
            break;
          } else if (mode_ == Mode::doctype) {  // '['
            // An internal subset declares entities the other pieces would
            // not know.
            state_ = State::unsplittable;
            return;
          }
        }
        break;
      }
    }
  }
}

void XmltvSplitScanner::endTag(std::string_view text) {
  mode_ = Mode::content;
  if (closing_) {
    if (depth_ <= 0) {
      state_ = State::unsplittable;
    } else {
      --depth_;
    }
    return;
  }
  // For "<icon />" the last non-blank byte is '/', so depth_ stays as it was.
  const bool empty = lastInTag_ == '/';
  if (depth_ == 0 && state_ == State::prolog) {
    // The root's tag is still whole in the text: no boundary, and so no cut, can come before it
    // ends.
    const std::size_t nameStart = markStart_ + 1;
    std::size_t nameEnd = nameStart;
    while (nameEnd < text.size() && !isBlank(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>') {
      ++nameEnd;
    }
    rootName_.assign(text.substr(nameStart, nameEnd - nameStart));
    state_ = rootName_ == "tv" ? State::splittable : State::unsplittable;
  }
  if (!empty) ++depth_;
}

std::size_t XmltvSplitScanner::openMarkupBytes() const {
  // Text and CDATA reach a parser's handlers bit by bit; markup is held whole.
  if (mode_ == Mode::content || mode_ == Mode::cdata) return 0;
  return pos_ - markStart_;
}

// With pos_ at 130, a cut of 100 leaves 30, the same byte in the shortened text. offset must not
// exceed pos_, or the unsigned subtraction wraps. boundary_ returns to 0 because the text now
// begins at that boundary.
void XmltvSplitScanner::cut(std::size_t offset) {
  pos_ -= offset;
  markStart_ = markStart_ >= offset ? markStart_ - offset : 0;
  boundary_ = 0;
}

}  // namespace tavero
