#pragma once
// Hiding URLs in texts that may end up in a log line or in a message: stream
// URLs often carry a user name and password in their user information or
// their path.
//
// A URL here is a scheme (a letter, then letters, digits, "+", "." or "-"),
// then "://", then one or more characters that are neither white space (the
// set of util/text.h) nor one of " ' < > ) ]. Matches are found left to right
// and never overlap. Two additions keep credentials out: while a match is
// still inside the authority, it runs on through the "]" that closes an IPv6
// literal, and through a stop character that is followed, in the same word,
// by an "@" before any "/", "?", "#", "<" or ">" (a password holding a quote
// or a bracket); otherwise the rest of such a URL, path credentials
// included, would stay in the text. Past the authority, a ")", "'" or "]"
// followed by more of the same word (anything but stop characters and
// . , ; : ! ?) does not end the match either (a password in the path); one
// before " < > or the end of the word does.

#include <string>
#include <string_view>

namespace tavero {

/// The text with every URL replaced by "[enlace: " + its host + "]", or by
/// "[enlace]" when the URL does not parse, has an empty host, or holds an
/// "@" that did not end user information (the "host" would be the user
/// name). The host never carries the port or the user information.
[[nodiscard]] std::string redactUrls(std::string_view text);

/// The text with every URL replaced by one space; the rest stays as it was.
[[nodiscard]] std::string stripUrls(std::string_view text);

}  // namespace tavero
