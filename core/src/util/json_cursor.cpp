/*
 * Walks a JSON text in place, one value at a time, without building a tree. A caller enters an
 * array or object, then alternates nextElement or nextKey with reading or skipping exactly one
 * value until the call returns false. firstPending_ holds one entry per open container, true until
 * its first member is reached, so its size is also the nesting depth. Once failed_ is set, later
 * reads return false, so a caller can check for errors after a loop.
 */
#include "util/json_cursor.h"

#include <array>
#include <limits>

#include "util/ascii.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace tavero {
namespace {

// Bounds the open containers and with them the recursion of skipValue, which goes one call deeper
// per level.
constexpr std::size_t kMaxDepth = 256;

// Bytes that end the plain run of a string: the closing quote, an escape, or
// a control character (not allowed raw).
constexpr auto kStringStop = [] {
  // Has an entry for every byte value, so the lookup needs no range check. Bytes from 0x80 up are
  // not stops, so UTF-8 sequences stay in the plain run.
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c) stop[static_cast<std::size_t>(c)] = true;
  stop['"'] = true;
  stop['\\'] = true;
  return stop;
}();

}  // namespace

void JsonCursor::skipSpace() noexcept {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

bool JsonCursor::enter(char open) {
  if (failed_) return false;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != open || firstPending_.size() >= kMaxDepth) return fail();
  ++pos_;
  firstPending_.push_back(true);
  return true;
}

bool JsonCursor::enterArray() { return enter('['); }
bool JsonCursor::enterObject() { return enter('{'); }

// For use inside an array: the kind of bracket is not recorded, so pairing this with enterArray is
// up to the caller.
bool JsonCursor::nextElement() {
  if (failed_) return false;
  if (firstPending_.empty()) return fail();
  skipSpace();
  if (pos_ >= text_.size()) return fail();
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    firstPending_.pop_back();
    return false;
  }
  if (firstPending_.back()) {
    firstPending_.back() = false;
    return true;
  }
  if (c != ',') return fail();
  // A closing bracket after the comma is not looked for here; in "[1,]" the read of the next value
  // fails on it.
  ++pos_;
  return true;
}

bool JsonCursor::nextKey(std::string_view& key, std::string& scratch) {
  if (failed_) return false;
  if (firstPending_.empty()) return fail();
  skipSpace();
  if (pos_ >= text_.size()) return fail();
  const char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    firstPending_.pop_back();
    return false;
  }
  if (firstPending_.back()) {
    firstPending_.back() = false;
  } else {
    if (c != ',') return fail();
    ++pos_;
  }
  // After a comma only a quote will do, so {"a":1,} is refused here.
  if (!readString(key, scratch)) return false;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != ':') return fail();
  ++pos_;
  return true;
}

// out points into the text when the string has no escapes, else into scratch, where it stays valid
// only until scratch is next written. Sharing one scratch between calls can therefore end earlier
// views.
bool JsonCursor::readString(std::string_view& out, std::string& scratch) {
  if (failed_) return false;
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != '"') return fail();
  const std::size_t start = ++pos_;
  const std::size_t size = text_.size();
  const char* data = text_.data();
  std::size_t i = start;
  // Fast path: no escape.
  while (i < size && !kStringStop[static_cast<unsigned char>(data[i])]) ++i;
  if (i < size && data[i] == '"') {
    out = text_.substr(start, i - start);
    pos_ = i + 1;
    return true;
  }
  if (i < size && data[i] != '\\') return fail();  // a raw control character
  if (i >= size) return fail();
  // From the first escape on, the string is decoded byte by byte into scratch, starting with the
  // plain run already scanned.
  scratch.assign(data + start, i - start);
  while (i < size) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == '"') {
      out = scratch;
      pos_ = i + 1;
      return true;
    }
    if (c < 0x20) return fail();
    if (c != '\\') {
      scratch.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (i + 1 >= size) return fail();
    const char e = data[i + 1];
    i += 2;
    switch (e) {
      case '"':
        scratch.push_back('"');
        break;
      case '\\':
        scratch.push_back('\\');
        break;
      case '/':
        scratch.push_back('/');
        break;
      case 'b':
        scratch.push_back('\b');
        break;
      case 'f':
        scratch.push_back('\f');
        break;
      case 'n':
        scratch.push_back('\n');
        break;
      case 'r':
        scratch.push_back('\r');
        break;
      case 't':
        scratch.push_back('\t');
        break;
      case 'u': {
        const auto readHex4 = [&](std::size_t at, char32_t& value) {
          if (at + 4 > size) return false;
          value = 0;
          for (std::size_t k = 0; k < 4; ++k) {
            const int h = hexDigitValue(data[at + k]);
            if (h < 0) return false;
            value = value * 16 + static_cast<char32_t>(h);
          }
          return true;
        };
        char32_t cp = 0;
        if (!readHex4(i, cp)) return fail();
        i += 4;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          char32_t low = 0;
          if (i + 2 > size || data[i] != '\\' || data[i + 1] != 'u' || !readHex4(i + 2, low) || low < 0xDC00 ||
              low > 0xDFFF) {
            return fail();
          }
          i += 6;
          // The pair D83D, DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600. A
          // surrogate without its partner was refused above.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(scratch, cp);
        break;
      }
      default:
        return fail();
    }
  }
  return fail();
}

bool JsonCursor::scanNumber(bool& integral) {
  const std::size_t size = text_.size();
  std::size_t i = pos_;
  if (i < size && text_[i] == '-') ++i;
  if (i >= size || !isAsciiDigit(text_[i])) return fail();
  // A leading zero stands alone: in "01" the scan stops after the 0, and the left-over 1 fails the
  // next comma or bracket check.
  if (text_[i] == '0') {
    ++i;
  } else {
    while (i < size && isAsciiDigit(text_[i])) ++i;
  }
  integral = true;
  if (i < size && text_[i] == '.') {
    integral = false;
    ++i;
    if (i >= size || !isAsciiDigit(text_[i])) return fail();
    while (i < size && isAsciiDigit(text_[i])) ++i;
  }
  if (i < size && (text_[i] == 'e' || text_[i] == 'E')) {
    integral = false;
    ++i;
    if (i < size && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i >= size || !isAsciiDigit(text_[i])) return fail();
    while (i < size && isAsciiDigit(text_[i])) ++i;
  }
  pos_ = i;
  return true;
}

bool JsonCursor::readInt64(std::int64_t& out) {
  if (failed_) return false;
  skipSpace();
  const std::size_t start = pos_;
  bool integral = false;
  if (!scanNumber(integral)) return false;
  // Judged by spelling, not value: 1.0 and 1e3 are refused too.
  if (!integral) return fail();
  std::string_view digits = text_.substr(start, pos_ - start);
  const bool negative = digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never overflows: with limit 9223372036854775807 and
    // 922337203685477580 read so far, a 7 still fits and an 8 fails.
    if (value > (limit - d) / 10) return fail();
    value = value * 10 + d;
  }
  if (negative) {
    // The smallest value has no positive counterpart in int64, so it cannot be made by negating.
    out = value == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(value);
  } else {
    out = static_cast<std::int64_t>(value);
  }
  return true;
}

// A missing null is not an error: only white space is consumed, and the caller can go on to read
// another kind of value.
bool JsonCursor::tryNull() {
  if (failed_) return false;
  skipSpace();
  if (text_.substr(pos_, 4) == "null") {
    pos_ += 4;
    return true;
  }
  return false;
}

bool JsonCursor::skipValue() {
  if (failed_) return false;
  skipSpace();
  if (pos_ >= text_.size()) return fail();
  const char c = text_[pos_];
  std::string scratch;
  switch (c) {
    case '"': {
      std::string_view ignored;
      return readString(ignored, scratch);
    }
    case '[':
      if (!enterArray()) return false;
      while (nextElement()) {
        if (!skipValue()) return false;
      }
      // The loop ends the same way on a closing bracket and on an error; failed_ tells which.
      return !failed_;
    case '{': {
      if (!enterObject()) return false;
      std::string_view key;
      while (nextKey(key, scratch)) {
        if (!skipValue()) return false;
      }
      return !failed_;
    }
    case 't':
    case 'f':
    case 'n': {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (text_.substr(pos_, word.size()) != word) return fail();
      pos_ += word.size();
      return true;
    }
    default: {
      bool integral = false;
      return scanNumber(integral);
    }
  }
}

bool JsonCursor::atEnd() {
  if (failed_) return false;
  skipSpace();
  // An open container counts as unfinished. Leftover text gives false without marking the cursor
  // as failed.
  return pos_ == text_.size() && firstPending_.empty();
}

}  // namespace tavero
