#pragma once
// A pull reader of JSON text for our own cache files: it walks the text once,
// hands out strings as views into the text where they hold no escape, and
// builds no document, so reading a file of a few hundred MB costs its values
// and nothing more.
//
//   JsonCursor c(text);
//   if (!c.enterArray()) return fail;
//   while (c.nextElement()) { std::int64_t n; if (!c.readInt64(n)) return fail; }
//   if (c.failed() || !c.atEnd()) return fail;
//
// Every read checks the JSON grammar (RFC 8259) of what it consumes. The first
// error (malformed text, or a value of another type than asked for) puts the
// cursor in a failed state: every later call returns false. Input contract:
// the caller checks that the text is valid UTF-8 (strings are copied as they
// are); an escape \uXXXX that leaves a lone surrogate is an error. Nesting
// deeper than 256 levels is an error, so hostile input cannot exhaust the
// stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) noexcept : text_(text) {}
  /// A cursor that resumes inside text: it reads from `position` on as if
  /// `openLevels` arrays or objects were already open there (their members
  /// past the first), so its nesting limit counts as it would for a cursor
  /// that had read the text from its start. Lets several readers take
  /// parts of one large array.
  JsonCursor(std::string_view text, std::size_t position, std::size_t openLevels)
      : text_(text), pos_(position < text.size() ? position : text.size()), firstPending_(openLevels, false) {}

  /// Consumes "[" and enters the array.
  bool enterArray();
  /// Consumes "{" and enters the object.
  bool enterObject();
  /// In an array: true when another element follows (consuming the "," before
  /// it); false at "]" (consumed, the array is left) or on an error.
  bool nextElement();
  /// In an object: true when another member follows, with its key in `key`
  /// (a view into the text or into `scratch`) and the ":" consumed; false at
  /// "}" (consumed, the object is left) or on an error.
  bool nextKey(std::string_view& key, std::string& scratch);

  /// Consumes a string. `out` views the text when the string holds no
  /// escape, else `scratch`, which receives the decoded text.
  bool readString(std::string_view& out, std::string& scratch);
  /// Consumes a number that is an integer within the range of int64: no
  /// fraction, no exponent.
  bool readInt64(std::int64_t& out);
  /// Consumes an array of integers from 0 to max, handing each to
  /// sink(std::uint64_t) in order. Accepts and refuses exactly what
  /// enterArray, nextElement and readInt64 element by element would, and
  /// fails on a number above max; compact text ("[0,17,3]") takes a fast path.
  template <typename Sink>
  bool readUnsignedArray(std::uint64_t max, Sink&& sink);

  /// Consumes "null" when the next value is null; otherwise consumes nothing
  /// and returns false (not an error).
  bool tryNull();
  /// Consumes one value of any type.
  bool skipValue();

  /// Whether only white space is left.
  bool atEnd();
  bool failed() const noexcept { return failed_; }
  /// Offset in the text of the next byte not read yet.
  std::size_t position() const noexcept { return pos_; }
  /// Bytes not read yet.
  std::size_t remaining() const noexcept { return text_.size() - pos_; }
  /// Arrays and objects open at the current position.
  std::size_t depth() const noexcept { return firstPending_.size(); }
  /// Continues at `position` (clamped to the text), where a resuming cursor
  /// over the same text finished the value that starts at the current
  /// position: the caller vouches that the skipped bytes form that value.
  void resumeAt(std::size_t position) noexcept { pos_ = position < text_.size() ? position : text_.size(); }

 private:
  bool fail() noexcept {
    failed_ = true;
    return false;
  }
  void skipSpace() noexcept;
  bool enter(char open);
  bool scanNumber(bool& integral);

  std::string_view text_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  // One entry per open array or object: whether its first member is still to come.
  std::vector<bool> firstPending_;
};

template <typename Sink>
bool JsonCursor::readUnsignedArray(std::uint64_t max, Sink&& sink) {
  if (!enterArray()) return false;
  const char* data = text_.data();
  const std::size_t size = text_.size();
  for (;;) {
    // Fast path: a run of plain decimal numbers with single commas between
    // them. Anything else (white space, a sign, a leading zero, a fraction,
    // a long number) is left to the general path from where it starts.
    std::size_t i = pos_;
    if (!firstPending_.back()) {
      if (i >= size || data[i] != ',') break;
      ++i;
    }
    if (i >= size || data[i] < '0' || data[i] > '9') break;
    const std::size_t digitsStart = i;
    std::uint64_t value = 0;
    while (i < size && data[i] >= '0' && data[i] <= '9' && i - digitsStart < 18) {
      value = value * 10 + static_cast<std::uint64_t>(data[i] - '0');
      ++i;
    }
    if (i < size && ((data[i] >= '0' && data[i] <= '9') || data[i] == '.' || data[i] == 'e' || data[i] == 'E')) break;
    if (data[digitsStart] == '0' && i - digitsStart > 1) break;
    if (value > max) return fail();
    sink(value);
    firstPending_.back() = false;
    pos_ = i;
    if (i < size && data[i] == ']') {
      ++pos_;
      firstPending_.pop_back();
      return true;
    }
  }
  while (nextElement()) {
    std::int64_t value = 0;
    if (!readInt64(value)) return false;
    if (value < 0 || static_cast<std::uint64_t>(value) > max) return fail();
    sink(static_cast<std::uint64_t>(value));
  }
  return !failed_;
}

}  // namespace tavero
