#include "net/http_head.h"

#include <algorithm>

#include "util/ascii.h"

namespace tavero {

namespace {

bool isOptionalWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isOptionalWhitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isOptionalWhitespace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::uint64_t> parseHttpDecimal(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

HttpHeadReader::Line HttpHeadReader::take(std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response starts (after a 1xx or a redirect): only the last one's
    // headers are reported.
    headers_.clear();
    status_ = 0;
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      const std::optional<std::uint64_t> code = parseHttpDecimal(line.substr(space + 1, 3));
      status_ = code ? static_cast<long>(*code) : 0;
    }
    return Line::status;
  }
  if (trimmed(line).empty()) {
    return Line::end;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
    // Obsolete line folding: the line continues the previous value (which
    // may be empty: then there is nothing to join to).
    std::string& value = headers_.back().second;
    if (!value.empty()) value += ' ';
    value += trimmed(line);
    return Line::field;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return Line::ignored;
  }
  std::string name(trimmed(line.substr(0, colon)));
  std::transform(name.begin(), name.end(), name.begin(), asciiLower);
  headers_.emplace_back(std::move(name), std::string(trimmed(line.substr(colon + 1))));
  return Line::field;
}

std::optional<std::string> HttpHeadReader::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers_) {
    if (name == lowerName) return value;
  }
  return std::nullopt;
}

bool HttpHeadReader::isInterim(bool followRedirects) const {
  if (status_ >= 100 && status_ < 200) return true;
  // curl follows the redirect; its body is skipped. A Location without a
  // target is not followed: that answer is the final one.
  if (!followRedirects || status_ < 300 || status_ >= 400) return false;
  const std::optional<std::string> location = header("location");
  return location && !location->empty();
}

HttpResponseHead HttpHeadReader::head() const {
  const std::optional<std::string> length = header("content-length");
  const std::optional<std::string> encoding = header("content-encoding");
  return HttpResponseHead{status_, headers_, length ? parseHttpDecimal(*length) : std::nullopt,
                          encoding && !encoding->empty() && *encoding != "identity"};
}

}  // namespace tavero
