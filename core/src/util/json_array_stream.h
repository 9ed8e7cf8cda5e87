#pragma once
// Reads a JSON text that arrives in pieces (an HTTP body) and hands out the
// elements of its top-level array one at a time, each as its own text, so a
// caller can parse and drop one small element after the other. A panel's
// 100 MB film list then never exists as one document in memory: the stream
// keeps at most one element, plus what the caller keeps of each.
//
//   JsonArrayStream stream([&](std::string_view item) { return use(item); });
//   client.send(request, cancel, {}, [&](std::string_view c) { stream.feed(c); });
//   if (!stream.finish()) ...  // not one complete, well-formed array
//
// The stream checks the array's own grammar (brackets, commas, white space
// between elements) and finds where each element ends by its brackets and
// strings; the element's inner grammar is for the callee to check (it parses
// the element and says whether that worked). A text whose first non-blank
// character is not "[" is no array: it is kept whole, up to a cap, for the
// caller to look at.
//
// The stream does not look at UTF-8: element texts are handed out as they
// arrived. An element never starts or ends inside a multi-byte sequence,
// since it is cut at ASCII brackets and commas.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavero {

class JsonArrayStream {
 public:
  /// What the text turned out to be.
  enum class Shape {
    pending,  ///< nothing but white space so far
    array,    ///< the first non-blank character was "["
    other,    ///< something else (an object, a scalar, an HTML page)
  };

  /// Receives the text of one element (it may carry white space around it);
  /// the view is valid during the call only. Returning false says the element
  /// is not acceptable (it did not parse), which fails the stream: no further
  /// element is handed out.
  using ItemFn = std::function<bool(std::string_view itemText)>;

  struct Limits {
    /// An element longer than this fails the stream (panel items are a few
    /// hundred bytes; a giant one would only cost memory when parsed).
    std::size_t maxItemBytes = std::size_t{16} << 20;
    /// Texts that are no array are kept up to this size; a longer one fails.
    std::size_t maxOtherBytes = std::size_t{512} << 20;
    /// Elements nested deeper than this fail the stream.
    std::size_t maxDepth = 512;
  };

  explicit JsonArrayStream(ItemFn onItem);
  JsonArrayStream(ItemFn onItem, Limits limits);

  /// The next piece of the text. Does nothing once the stream has failed.
  /// Exceptions from onItem pass through (the stream is then failed).
  void feed(std::string_view chunk);

  /// Ends the text. For an array: true when it was complete and well formed
  /// and every element was accepted. For any other shape: true when its text
  /// was kept whole (see otherText); whether it is JSON is the caller's
  /// question. False for an empty or blank text.
  [[nodiscard]] bool finish();

  [[nodiscard]] Shape shape() const noexcept { return shape_; }
  [[nodiscard]] bool failed() const noexcept { return state_ == State::failed; }
  /// Elements handed out so far.
  [[nodiscard]] std::size_t items() const noexcept { return items_; }
  /// The whole text from its first non-blank character, when the shape is
  /// other.
  [[nodiscard]] std::string_view otherText() const noexcept { return other_; }

 private:
  enum class State { start, open, afterComma, element, done, other, failed };

  void fail() noexcept;
  // Hands out the element made of item_ and chunk[from, to); false when the
  // stream failed.
  bool deliver(std::string_view chunk, std::size_t from, std::size_t to);

  ItemFn onItem_;
  Limits limits_;
  State state_ = State::start;
  Shape shape_ = Shape::pending;
  std::string item_;   // bytes of the current element from earlier chunks
  std::string other_;  // the text when it is no array
  std::size_t depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;
  std::size_t items_ = 0;
};

}  // namespace tavero
