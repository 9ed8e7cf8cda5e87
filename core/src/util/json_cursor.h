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

}  // namespace tavero
