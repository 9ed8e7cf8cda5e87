/*
 * Rewrites ECMAScript patterns into PCRE2 syntax and runs them with that library.
 * translateEcmaPattern walks the pattern once and spells out \s, the dot and, on request, ASCII
 * letters as explicit classes; other constructs are copied. The constructor compiles the result,
 * and search returns the groups of the first match. The object owns the compiled code until its
 * destructor frees it.
 */
#include "support/pcre_oracle.h"

// Must come before the include, where it selects the 8-bit functions behind the generic names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace tavero::testing {

namespace {
// Has no brackets of its own, so it also fits inside a class that is already open, as in [\s,].
constexpr std::string_view kSpaceSet =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
    "\\x{FEFF}";
constexpr std::string_view kAnyButTerminator = "[^\\n\\r\\x{2028}\\x{2029}]";

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
}  // namespace

std::string translateEcmaPattern(std::string_view pattern, bool asciiCaseless) {
  std::string out;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[i + 1];
      // Skips the escaped character too, so \[ opens no class and the letter of \d is not
      // expanded.
      ++i;
      if (e == 's') {
        if (inClass) {
          out += kSpaceSet;
        } else {
          out += '[';
          out += kSpaceSet;
          out += ']';
        }
      } else {
        out += '\\';
        out += e;
      }
      continue;
    }
    if (inClass) {
      if (c == ']') inClass = false;
      // The bracket pair made for a letter further down would break up the class around it, so
      // such patterns are refused.
      if (asciiCaseless && isAsciiLetter(c)) throw std::runtime_error("letters inside a class are not translated");
      out += c;
      continue;
    }
    if (c == '[') {
      inClass = true;
      out += c;
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      continue;
    }
    // A named group's opening is copied whole, which keeps the letters of its name from being
    // expanded. "(?<=" and "(?<!" are lookbehinds and take the normal path.
    if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() && pattern[i + 3] != '=' &&
        pattern[i + 3] != '!') {
      const std::size_t close = pattern.find('>', i);
      out += pattern.substr(i, close + 1 - i);
      i = close;
      continue;
    }
    if (c == '.') {
      out += kAnyButTerminator;
      continue;
    }
    if (asciiCaseless && isAsciiLetter(c)) {
      // Setting bit 0x20 gives the lower case: 'K' (0x4B) becomes 'k' (0x6B), and the output is
      // [kK]. PCRE2's own caseless mode would, with UTF on, also match the Kelvin sign.
      const char lower = static_cast<char>(c | 0x20);
      out += '[';
      out += lower;
      out += static_cast<char>(lower - 'a' + 'A');
      out += ']';
      continue;
    }
    out += c;
  }
  return out;
}

Pcre2Regex::Pcre2Regex(std::string_view pattern, bool asciiCaseless) {
  const std::string translated = translateEcmaPattern(pattern, asciiCaseless);
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_DOLLAR_ENDONLY keeps $ from matching before a final newline, as in ECMAScript without
  // the multiline flag. The pattern must be valid UTF-8, since the check is turned off.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(),
                        PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_NO_UTF_CHECK, &error, &offset, nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::runtime_error("pcre2_compile: " + std::string(reinterpret_cast<const char*>(message)) + " at " +
                             std::to_string(offset) + " in " + translated);
  }
}

Pcre2Regex::~Pcre2Regex() { pcre2_code_free(code_); }

int Pcre2Regex::groupNumber(const char* name) const {
  return pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
}

std::optional<std::vector<std::optional<std::string>>> Pcre2Regex::search(std::string_view subject) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) {
    pcre2_match_data_free(data);
    return std::nullopt;
  }
  if (rc < 0) {
    pcre2_match_data_free(data);
    throw std::runtime_error("pcre2_match failed: " + std::to_string(rc));
  }
  uint32_t groups = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  std::vector<std::optional<std::string>> result;
  for (uint32_t g = 0; g <= groups; ++g) {
    // rc is one more than the highest group that was set. For (a)|(b)|(c) on "b" it is 3: group 1
    // is marked unset and group 3 lies past rc, so both become nullopt, unlike a group that
    // matched empty text.
    if (g >= static_cast<uint32_t>(rc) || ovector[2 * g] == PCRE2_UNSET) {
      result.emplace_back(std::nullopt);
    } else {
      result.emplace_back(std::string(subject.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g])));
    }
  }
  pcre2_match_data_free(data);
  return result;
}

}  // namespace tavero::testing
