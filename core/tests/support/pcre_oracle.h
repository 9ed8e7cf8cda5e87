#pragma once
// PCRE2 as a reference engine for the hand-written matchers: it runs the
// literal patterns the matchers implement, read the way an ECMAScript-style
// engine reads them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace tavero::testing {

/// A compiled pattern. The pattern text is translated before compiling:
/// - "\s" becomes the isUnicodeSpace set (PCRE2's own \s differs);
/// - "." outside a class stops at \n, \r, U+2028 and U+2029;
/// - with asciiCaseless, each ASCII letter outside a class matches both its
///   cases and nothing else (PCRE2's caseless UTF mode would also match
///   U+017F for "s" and U+212A for "k");
/// - "$" matches only at the very end.
/// \b, \d and \w stay ASCII (no UCP). Throws std::runtime_error when the
/// pattern does not compile.
class Pcre2Regex {
 public:
  Pcre2Regex(std::string_view pattern, bool asciiCaseless);
  ~Pcre2Regex();
  Pcre2Regex(const Pcre2Regex&) = delete;
  Pcre2Regex& operator=(const Pcre2Regex&) = delete;

  /// Groups of the leftmost match (0 is the whole match; a group that took
  /// no part is nothing), or nothing without a match.
  std::optional<std::vector<std::optional<std::string>>> search(std::string_view subject) const;

  /// Number of a named group.
  int groupNumber(const char* name) const;

 private:
  pcre2_real_code_8* code_ = nullptr;
};

/// The translation described above (exposed for its own test).
std::string translateEcmaPattern(std::string_view pattern, bool asciiCaseless);

}  // namespace tavero::testing
