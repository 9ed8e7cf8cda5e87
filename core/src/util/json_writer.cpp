/*
 * Strings are made valid UTF-8 first and then escaped, reals go through nlohmann and integers
 * through to_chars, each appended to the caller's string. JsonChunkWriter gathers such pieces in
 * buffer_ and passes them to its sink.
 */
#include "util/json_writer.h"

#include <charconv>

#include "util/hex.h"
#include "util/json.h"
#include "util/utf8.h"

namespace tavero {

namespace {

void appendEscaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the run before the special byte in one go; bytes from 0x80 up count as plain, so
    // multibyte characters pass unchanged.
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        out += "\\u00";
        appendHexByte(out, c);
      }
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  if (isValidUtf8(text)) {
    appendEscaped(out, text);
  } else {
    appendEscaped(out, decodeUtf8Lenient(std::string(text)));
  }
  out.push_back('"');
}

void appendJsonReal(std::string& out, double value) {
  // nlohmann writes the shortest round-trip digits, ".0" after an integral
  // value, and null for NaN and infinities.
  out += OrderedJson(value).dump();
}

void appendJsonInteger(std::string& out, std::int64_t value) {
  // The longest int64, -9223372036854775808, takes 20 characters, so the conversion always fits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

JsonChunkWriter::JsonChunkWriter(const Sink& sink, std::size_t flushBytes) : sink_(sink), flushBytes_(flushBytes) {
  // The spare quarter leaves room for the piece that crosses the threshold: 1000 reserves 1250.
  buffer_.reserve(flushBytes + flushBytes / 4);
}

void JsonChunkWriter::finish() {
  // Also serves as the flush in mid-writing. The view handed over is good only during the call,
  // since the buffer is cleared next.
  if (!buffer_.empty()) sink_(buffer_);
  buffer_.clear();
}

}  // namespace tavero
