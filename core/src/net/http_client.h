#pragma once
// The player's one HTTP client (libcurl underneath). Every request has connect,
// total and idle time-outs, a body-size cap and optional cancellation; only
// http and https are spoken, for the first URL and for every redirect, and TLS
// certificates are always verified. A non-2xx status is a normal response:
// callers decide what a 404 or a 5xx means to them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/cancel_token.h"

namespace tavero {

enum class HttpErrorKind {
  network,            ///< connect refused, DNS failure, reset, truncated body, bad response
  timeout,            ///< connect, total or idle time-out elapsed
  cancelled,          ///< the CancelToken fired
  tooLarge,           ///< the body (decoded) or its announced length exceeds maxBodyBytes
  unsupportedScheme,  ///< the URL or a redirect target is not http/https
  tls,                ///< certificate or handshake failure
  tooManyRedirects,   ///< more than maxRedirects redirects
};

/// Stable lower-case name of a kind ("network", "timeout", ...), for logs and tests.
std::string_view httpErrorKindName(HttpErrorKind kind);

/// Failure of a request. The message never contains the request URL (URLs may
/// carry credentials).
class HttpError : public std::runtime_error {
 public:
  HttpError(HttpErrorKind kind, std::string message);
  HttpErrorKind kind() const { return kind_; }

 private:
  HttpErrorKind kind_;
};

struct HttpRequest {
  std::string url;
  /// "GET", "HEAD", "POST" or any other token; `body` is sent when non-empty
  /// (and always for POST).
  std::string method = "GET";
  /// Extra request headers, sent as given. A header with an empty value
  /// removes one curl would add by itself (for example {"Accept", ""}).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string userAgent = "Tavero/0.1";
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds totalTimeout{45'000};
  /// No byte received (nor sent) for this long fails as timeout. The clock
  /// starts when send() starts, so a server slow to answer counts too.
  std::chrono::milliseconds idleTimeout{20'000};
  /// From the start of send() to the end of the final response's head, fails
  /// as timeout however steadily the head arrives; 0 sets no such limit.
  std::chrono::milliseconds headTimeout{0};
  /// Cap on the body after content decoding, also for streamed bodies (a
  /// download that may be large sets its own cap). Exceeding it, or a
  /// Content-Length announcing more, fails as tooLarge.
  std::size_t maxBodyBytes = 64u << 20;
  bool followRedirects = true;
  int maxRedirects = 5;
  /// Sends "Range: bytes=N-". The server may answer 206 or ignore it with 200:
  /// check the status.
  std::optional<std::uint64_t> rangeStart;
  /// Hands over the body exactly as the server sent it: no Accept-Encoding of
  /// the client's own and no content decoding (a Content-Encoding the server
  /// sends anyway is kept). Body bytes, maxBodyBytes, progress, Content-Length
  /// and Content-Range then all count the same bytes, which is what a file
  /// written to disk and resumed by offset needs. Transfer-Encoding: chunked is
  /// still undone (it is framing, not content).
  bool rawBody = false;
  /// Bytes curl asks the connection for at a time (at most 10 MiB); 0 keeps
  /// curl's default of 16 KiB. A large transfer needs fewer reads and wake-ups
  /// with a bigger buffer. Body chunks handed to a sink stay at most 16 KiB.
  std::size_t receiveBufferBytes = 0;
};

struct HttpResponse {
  long status = 0;
  /// Headers of the final response (after redirects) in arrival order; names
  /// are lower-case, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
  /// The decoded body; empty when a body sink was given.
  std::string body;
  /// URL of the final response after redirects (may carry credentials: do not log it raw).
  std::string finalUrl;
  /// Content-Length of the final response as announced (for a compressed
  /// response this is the encoded size).
  std::optional<std::uint64_t> contentLength;

  /// First header with that lower-case name.
  std::optional<std::string> header(std::string_view lowerName) const;
};

/// Called as body bytes arrive: `received` counts decoded body bytes of the
/// final response so far (raw bytes in raw body mode), `total` is its
/// Content-Length when known and the body is not content-encoded (or is not
/// decoded). Called often: throttle in the callee. An
/// exception thrown here aborts the request and propagates out of send().
using HttpProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;
/// When given, body chunks of the final response go to the sink instead of
/// HttpResponse::body. An exception thrown here aborts the request and
/// propagates out of send().
using HttpBodySink = std::function<void(std::string_view chunk)>;

/// The head of the final response (after redirects and 1xx answers).
struct HttpResponseHead {
  long status = 0;
  /// In arrival order; names are lower-case, values trimmed.
  std::vector<std::pair<std::string, std::string>> headers;
  /// Content-Length as announced (for a compressed response, the encoded size).
  std::optional<std::uint64_t> contentLength;
  /// Whether the body is content-encoded (gzip, deflate): body bytes are then
  /// counted after decoding and do not compare with contentLength, except in
  /// raw body mode, where nothing is decoded.
  bool contentEncoded = false;

  /// First header with that lower-case name.
  std::optional<std::string> header(std::string_view lowerName) const;
};

/// Called once when the head of the final response is complete, before any
/// of its body arrives, so a caller can act on the status before the body
/// (or refuse the body by throwing). An exception thrown here aborts the
/// request and propagates out of send().
using HttpHeadCallback = std::function<void(const HttpResponseHead& head)>;

class HttpClient {
 public:
  /// Performs one request and blocks until the response is complete. Safe to
  /// call from several threads at once (each call has its own connection
  /// state). Throws HttpError for transport failures; returns every status,
  /// including 4xx and 5xx.
  HttpResponse send(const HttpRequest& request, const CancelToken* cancel = nullptr, const HttpProgress& progress = {},
                    const HttpBodySink& sink = {}, const HttpHeadCallback& onHead = {}) const;
};

}  // namespace tavero
