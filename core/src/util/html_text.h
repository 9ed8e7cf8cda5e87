#pragma once
// Character references in plain texts that servers send already escaped for
// HTML ("Tom &amp; Jerry", "&quot;Hi&quot;", "caf&#233;"). Panels do this
// with plots, casts and titles; the views show plain text, so the references
// are turned back into their characters once, where the answers are read.

#include <string>
#include <string_view>

namespace tavero {

/// The text with every well-formed character reference replaced by its
/// character, in one pass: the output is never scanned again, so
/// "&amp;amp;" gives "&amp;".
///
/// Replaced: the named references of HTML 4 plus "&apos;" (case-sensitive,
/// ";" required), decimal "&#233;" and hexadecimal "&#xE9;" / "&#XE9;".
/// Kept as written: unknown names ("&bogus;"), a reference without its ";",
/// and numeric references to nothing a text may hold (U+0000, surrogates,
/// beyond U+10FFFF, and control characters other than tab, line feed and
/// carriage return). Other bytes, ill-formed UTF-8 included, pass unchanged.
[[nodiscard]] std::string decodeHtmlReferences(std::string_view text);

}  // namespace tavero
