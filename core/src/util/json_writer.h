#pragma once
// Pieces of compact JSON text written straight into a string, for files too
// large to build as a JSON document first (a document costs several times
// the size of its text).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {

/// Appends text as a JSON string with its quotes. '"', '\\' and control
/// characters are escaped the way nlohmann::json writes them; text that is
/// not valid UTF-8 is written with U+FFFD in place of each ill-formed
/// sequence, so the output is always valid JSON.
void appendJsonString(std::string& out, std::string_view text);

/// Appends a finite real as the shortest text that reads back as the same
/// value (an integral value with ".0"); a NaN or an infinity is written as
/// null, JSON having no form for them.
void appendJsonReal(std::string& out, double value);

/// Appends an integer in decimal.
void appendJsonInteger(std::string& out, std::int64_t value);

/// Compact JSON text written piece by piece and handed to a sink in chunks
/// of about flushBytes, so a large file never stands whole in memory. The
/// pieces are written as the functions above write them. The sink must
/// outlive the writer; finish() hands over what is left.
class JsonChunkWriter {
 public:
  using Sink = std::function<void(std::string_view)>;

  JsonChunkWriter(const Sink& sink, std::size_t flushBytes);

  /// Text that is already JSON (punctuation, member names, literals).
  void raw(std::string_view text) {
    buffer_.append(text);
    maybeFlush();
  }
  void raw(char c) { buffer_.push_back(c); }

  void string(std::string_view text) {
    appendJsonString(buffer_, text);
    maybeFlush();
  }
  /// The text, or null.
  template <class Text>
  void nullableString(const std::optional<Text>& text) {
    if (text) {
      string(*text);
    } else {
      raw("null");
    }
  }

  void integer(std::int64_t value) { appendJsonInteger(buffer_, value); }
  /// The value, or null.
  template <class T>
  void nullableInteger(const std::optional<T>& value) {
    if (value) {
      integer(static_cast<std::int64_t>(*value));
    } else {
      raw("null");
    }
  }

  void finish();

 private:
  void maybeFlush() {
    if (buffer_.size() >= flushBytes_) finish();
  }

  const Sink& sink_;
  std::size_t flushBytes_;
  std::string buffer_;
};

}  // namespace tavero
