#pragma once

// Addresses of the product's web site. The host comes from the build's site
// URL; the scheme is always HTTPS. Spanish pages have no language prefix;
// every other site language puts "/<language>" before the page path.

#include <string>
#include <string_view>

namespace tavero {

/// The site language of a locale tag ("pt-BR", "de_DE", "ja"): its language
/// subtag when the site has pages in it (es, en, pt, fr, de, it, nl, pl, tr,
/// ru, ar), otherwise "en".
std::string siteLanguageOf(std::string_view localeTag);

/// "https://<host of siteUrl>[/<language>]<pagePath>" for a page path such as
/// "/support" or "/". siteUrl may carry any scheme, a port and a trailing
/// path; only its host (and port) are kept. Empty when siteUrl names no host.
std::string siteLinkFor(std::string_view siteUrl, std::string_view pagePath, std::string_view localeTag);

}  // namespace tavero
