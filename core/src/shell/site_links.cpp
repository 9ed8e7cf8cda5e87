/*
 * Builds an https link to a site page in the user's language: the site address is reduced to its
 * host, and the locale picks the path prefix.
 */
#include "shell/site_links.h"

#include <array>

#include "util/ascii.h"

namespace tavero {

std::string siteLanguageOf(std::string_view localeTag) {
  static constexpr std::array<std::string_view, 11> kSiteLanguages = {"es", "en", "pt", "fr", "de", "it",
                                                                      "nl", "pl", "tr", "ru", "ar"};
  std::string language;
  for (char c : localeTag) {
    // Both "pt-BR" and "pt_BR.UTF-8" end up as "pt".
    if (c == '-' || c == '_' || c == '.' || c == '@') break;
    language += asciiLower(c);
  }
  for (std::string_view known : kSiteLanguages) {
    if (language == known) return language;
  }
  return "en";
}

std::string siteLinkFor(std::string_view siteUrl, std::string_view pagePath, std::string_view localeTag) {
  std::string_view host = siteUrl;
  if (const auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  // Cut before the search for '@', so that one in the path is not taken for the end of
  // credentials: "u:p@host:81/a@b" leaves "host:81".
  if (const auto end = host.find_first_of("/?#"); end != std::string_view::npos) host = host.substr(0, end);
  // Credentials never belong in a link shown to the user.
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.empty()) return {};
  std::string path(pagePath.empty() ? std::string_view("/") : pagePath);
  if (path.front() != '/') path.insert(path.begin(), '/');
  const std::string language = siteLanguageOf(localeTag);
  // Spanish pages have no prefix: "help" becomes "/de/help" for "de-AT" but "/help" for "es-MX".
  if (language != "es") path = "/" + language + path;
  return "https://" + std::string(host) + path;
}

}  // namespace tavero
