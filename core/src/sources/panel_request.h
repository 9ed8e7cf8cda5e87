#pragma once
// The requests this program sends to panels and to the encyclopedia: GET,
// our user agent, one time-out for the whole request (connect, head and
// body alike), and a cap on the body.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "net/http_client.h"

namespace tavero {

/// A GET of url with User-Agent userAgent, whose whole exchange must end
/// within timeout, and whose body may not pass maxBytes.
inline HttpRequest panelRequest(std::string url, std::chrono::milliseconds timeout, std::size_t maxBytes,
                                std::string userAgent = "Tavero/0.1") {
  HttpRequest request;
  request.url = std::move(url);
  request.userAgent = std::move(userAgent);
  request.totalTimeout = timeout;
  request.idleTimeout = timeout;
  request.connectTimeout = std::min(request.connectTimeout, timeout);
  request.maxBodyBytes = maxBytes;
  return request;
}

}  // namespace tavero
