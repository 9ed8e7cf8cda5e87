#pragma once
// The reader of HTTP response heads, one header line at a time as the
// transport hands them over (line ending included). Kept apart from the
// transport so that it can be exercised without a connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/http_client.h"

namespace tavero {

/// A decimal number of at most 19 digits between optional white space;
/// nothing for any other text (a sign, a fraction, an empty text).
[[nodiscard]] std::optional<std::uint64_t> parseHttpDecimal(std::string_view text);

class HttpHeadReader {
 public:
  enum class Line {
    status,  ///< "HTTP/..." starts a new response: status and headers reset
    end,     ///< a blank line: the head (or the trailers) are complete
    field,   ///< a header, or a folded line continuing the previous one
    ignored  ///< a line without a colon
  };

  /// Takes one line. A status line sets the status from the three
  /// characters after its first space (0 when they are no number). A line
  /// starting with a blank or a tab continues the previous header's value
  /// (obsolete folding), joined by one space. Names are lower-cased; names
  /// and values have no surrounding white space.
  Line take(std::string_view line);

  /// Status of the response being read; 0 before a status line.
  [[nodiscard]] long status() const noexcept { return status_; }
  /// Headers of the response being read, in arrival order.
  [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& headers() const noexcept { return headers_; }
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> takeHeaders() { return std::move(headers_); }
  /// First header with that lower-case name.
  [[nodiscard]] std::optional<std::string> header(std::string_view lowerName) const;

  /// Whether another response follows the one read so far: a 1xx
  /// answer, or, when redirects are followed, a 3xx with a "location".
  [[nodiscard]] bool isInterim(bool followRedirects) const;
  /// The head as callers see it: Content-Length when it is a number, and
  /// whether a "content-encoding" other than "identity" is named.
  [[nodiscard]] HttpResponseHead head() const;

 private:
  long status_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace tavero
