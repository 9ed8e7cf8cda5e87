#pragma once
// UTF-8 validation and decoding.
//
// "Valid" always means the strict form: no overlong encodings, no surrogate
// code points (U+D800..U+DFFF), nothing above U+10FFFF, no truncated or stray
// bytes. Outside text (playlist bodies, panel answers) goes through the
// lenient decoder; our own files go through the strict one.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavero {

/// The replacement character U+FFFD as UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

/// Whether the bytes are well-formed UTF-8. Fast on ASCII-heavy input.
[[nodiscard]] bool isValidUtf8(std::string_view bytes) noexcept;

/// Length of the longest well-formed prefix: the offset of the first
/// ill-formed byte, or bytes.size() when everything is valid.
[[nodiscard]] std::size_t validUtf8Prefix(std::string_view bytes) noexcept;

/// Returns the bytes as valid UTF-8. Valid input is returned as is (moved, no
/// copy). Otherwise each maximal ill-formed subsequence is replaced by one
/// U+FFFD, the practice Unicode and WHATWG recommend: for example "\xE2\x82"
/// at the end gives one U+FFFD, the surrogate "\xED\xA0\x80" gives three.
[[nodiscard]] std::string decodeUtf8Lenient(std::string bytes);

/// Raised by decodeUtf8Strict; offset() is where the first bad byte sits.
class Utf8Error : public std::runtime_error {
 public:
  explicit Utf8Error(std::size_t offset);
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

/// Returns the bytes unchanged (moved) when they are valid UTF-8; throws
/// Utf8Error otherwise.
[[nodiscard]] std::string decodeUtf8Strict(std::string bytes);

/// Decodes the code point at byte offset pos and moves pos past it. Returns
/// false (pos unchanged) when pos is at or past the end. Meant for valid
/// text; on ill-formed input it still makes progress: each maximal ill-formed
/// subsequence comes out as one U+FFFD, as in decodeUtf8Lenient.
bool nextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp) noexcept;

/// Appends cp as UTF-8. A surrogate or a value above U+10FFFF is appended as
/// U+FFFD, so the output always stays valid.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace tavero
