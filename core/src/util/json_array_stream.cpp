#include "util/json_array_stream.h"

#include <utility>

#include "util/ascii.h"

namespace tavero {

namespace {

bool isJsonSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a JSON value can start with c. Anything else (a byte order mark
// before an element, say) makes the array malformed, whatever a parser of the
// lone element would make of it.
bool startsValue(char c) noexcept {
  return c == '{' || c == '[' || c == '"' || c == '-' || isAsciiDigit(c) || c == 't' || c == 'f' || c == 'n';
}

}  // namespace

JsonArrayStream::JsonArrayStream(ItemFn onItem) : JsonArrayStream(std::move(onItem), Limits{}) {}

JsonArrayStream::JsonArrayStream(ItemFn onItem, Limits limits) : onItem_(std::move(onItem)), limits_(limits) {}

void JsonArrayStream::fail() noexcept {
  state_ = State::failed;
  std::string().swap(item_);
  std::string().swap(other_);
}

bool JsonArrayStream::deliver(std::string_view chunk, std::size_t from, std::size_t to) {
  std::string_view text;
  if (item_.empty()) {
    text = chunk.substr(from, to - from);
  } else {
    item_.append(chunk.data() + from, to - from);
    text = item_;
  }
  if (text.size() > limits_.maxItemBytes) {
    fail();
    return false;
  }
  ++items_;
  bool accepted = false;
  try {
    accepted = onItem_(text);
  } catch (...) {
    fail();
    throw;
  }
  item_.clear();
  if (!accepted) {
    fail();
    return false;
  }
  return true;
}

void JsonArrayStream::feed(std::string_view chunk) {
  std::size_t i = 0;
  const std::size_t n = chunk.size();
  // Start of the current element's bytes within this chunk.
  std::size_t segment = 0;
  while (i < n) {
    switch (state_) {
      case State::failed:
        return;
      case State::other:
        if (other_.size() + (n - i) > limits_.maxOtherBytes) {
          fail();
          return;
        }
        other_.append(chunk.data() + i, n - i);
        return;
      case State::done:
        if (!isJsonSpace(chunk[i])) {
          fail();
          return;
        }
        ++i;
        break;
      case State::start:
        if (isJsonSpace(chunk[i])) {
          ++i;
        } else if (chunk[i] == '[') {
          shape_ = Shape::array;
          state_ = State::open;
          ++i;
        } else {
          shape_ = Shape::other;
          state_ = State::other;
        }
        break;
      case State::open:
      case State::afterComma:
        if (isJsonSpace(chunk[i])) {
          ++i;
        } else if (chunk[i] == ']') {
          if (state_ == State::afterComma) {  // "[1,]"
            fail();
            return;
          }
          state_ = State::done;
          ++i;
        } else if (!startsValue(chunk[i])) {
          fail();
          return;
        } else {
          state_ = State::element;
          segment = i;
          depth_ = 0;
          inString_ = false;
          escaped_ = false;
        }
        break;
      case State::element: {
        // Scan to the end of the element or of the chunk.
        for (; i < n; ++i) {
          const char c = chunk[i];
          if (inString_) {
            if (escaped_) {
              escaped_ = false;
            } else if (c == '\\') {
              escaped_ = true;
            } else if (c == '"') {
              inString_ = false;
            } else {
              // Skip the plain bytes of the string in one go.
              std::size_t j = i + 1;
              while (j < n && chunk[j] != '"' && chunk[j] != '\\') ++j;
              i = j - 1;
            }
            continue;
          }
          if (c == '"') {
            inString_ = true;
          } else if (c == '\0') {
            // Parsers of the lone element would take it for the end of
            // their input and accept what came before.
            fail();
            return;
          } else if (c == '[' || c == '{') {
            if (++depth_ > limits_.maxDepth) {
              fail();
              return;
            }
          } else if (c == ']' || c == '}') {
            if (depth_ == 0) {
              if (c == '}') {
                fail();
                return;
              }
              if (!deliver(chunk, segment, i)) return;
              state_ = State::done;
              ++i;
              break;
            }
            --depth_;
          } else if (c == ',' && depth_ == 0) {
            if (!deliver(chunk, segment, i)) return;
            state_ = State::afterComma;
            ++i;
            break;
          }
        }
        if (state_ == State::element) {
          // The element goes on in the next chunk.
          if (item_.size() + (n - segment) > limits_.maxItemBytes) {
            fail();
            return;
          }
          item_.append(chunk.data() + segment, n - segment);
          return;
        }
        break;
      }
    }
  }
}

bool JsonArrayStream::finish() {
  switch (state_) {
    case State::done:
      return true;
    case State::other:
      return true;
    default:
      if (state_ != State::failed) fail();
      return false;
  }
}

}  // namespace tavero
