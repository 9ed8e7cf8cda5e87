#include "player/url_parts.h"

#include <curl/curl.h>

#include <memory>

namespace tavero {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool hasScheme(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return false;
    }
  }
  return true;
}

// Reads one part of an absolute URL; nothing when it does not parse.
bool readPart(std::string_view url, CURLUPart part, std::string& out) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return false;
  const std::string text(url);
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  char* value = nullptr;
  if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK || value == nullptr) {
    out.clear();
    return true;
  }
  out = value;
  curl_free(value);
  return true;
}

std::string_view trimAscii(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string urlHost(std::string_view url) {
  url = trimAscii(url);
  if (!hasScheme(url)) return {};
  std::string host;
  if (!readPart(url, CURLUPART_HOST, host)) return {};
  return asciiLower(std::move(host));
}

std::string urlPath(std::string_view url) {
  url = trimAscii(url);
  if (!hasScheme(url)) {
    const auto end = url.find_first_of("?#");
    return std::string(url.substr(0, end));
  }
  std::string path;
  if (!readPart(url, CURLUPART_PATH, path)) return {};
  return path;
}

}  // namespace tavero
