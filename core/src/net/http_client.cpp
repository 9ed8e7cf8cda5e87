/*
 * Runs one blocking HTTP request per send() call by driving a libcurl easy handle through a multi
 * handle of its own. The curl callbacks share one Transfer on the stack of send(): onHeader feeds
 * the head reader, the final head sets up size check, progress total and decoder, and onBody then
 * passes bytes through deliver() to the sink or the body string. An exception must not cross
 * curl's C frames, so a callback records it or sets a flag, returns a short count, and send()
 * throws once the loop has ended. Between polls the loop itself checks cancellation, idle time and
 * head time.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

#include "net/http_head.h"
#include "util/ascii.h"
#include "util/gzip.h"

namespace tavero {

std::string_view httpErrorKindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::network:
      return "network";
    case HttpErrorKind::timeout:
      return "timeout";
    case HttpErrorKind::cancelled:
      return "cancelled";
    case HttpErrorKind::tooLarge:
      return "tooLarge";
    case HttpErrorKind::unsupportedScheme:
      return "unsupportedScheme";
    case HttpErrorKind::tls:
      return "tls";
    case HttpErrorKind::tooManyRedirects:
      return "tooManyRedirects";
  }
  // Reached only by a value outside the enum; with no default label, compilers can warn when a new
  // kind is not handled above.
  return "network";
}

HttpError::HttpError(HttpErrorKind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}

// The comparison is exact, so asking for "Content-Length" finds nothing among lower-case names. Of
// a repeated header only the first value is returned.
std::optional<std::string> HttpResponse::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) {
      return value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> HttpResponseHead::header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers) {
    if (name == lowerName) {
      return value;
    }
  }
  return std::nullopt;
}

namespace {

// Scheme of an absolute URL, lower-cased; empty when the text has none.
std::string urlScheme(std::string_view url) {
  std::string scheme;
  for (char c : url) {
    if (c == ':') {
      return scheme;
    }
    const bool letter = isAsciiAlpha(c);
    const bool later = isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
    if (!letter && !(later && !scheme.empty())) {
      return {};
    }
    scheme += asciiLower(c);
  }
  return {};
}

void initCurlOnce() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait. The code is kept, so after a failed start every later call throws as well.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    throw HttpError(HttpErrorKind::network, "libcurl could not be initialised");
  }
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Whether the client decodes the body of this Content-Encoding itself; empty
// and "identity" need no decoding. Nothing for an encoding it cannot undo.
std::optional<bool> decodesEncoding(std::string_view encoding) {
  std::string lower(encoding);
  std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
  if (lower.empty() || lower == "identity") return false;
  if (lower == "gzip" || lower == "x-gzip" || lower == "deflate") return true;
  // The whole value must match one name, so a list such as "gzip, br" ends here just like "br"
  // alone.
  return std::nullopt;
}

// Thrown by deliver() to leave the body path at once. onBody turns it into the tooLarge flag, so
// it does not travel into curl.
struct BodyTooLarge {};

// Everything the curl callbacks of one transfer see.
struct Transfer {
  const HttpRequest* request = nullptr;
  const HttpProgress* progress = nullptr;
  const HttpBodySink* sink = nullptr;
  const HttpHeadCallback* onHead = nullptr;
  bool headOnly = false;
  bool headDelivered = false;  // onHead ran for the response being received
  bool finalHead = false;      // the head of the final response is complete

  HttpHeadReader head;  // of the response being received
  std::optional<std::uint64_t> progressTotal;
  std::string body;
  std::uint64_t received = 0;
  // Empty until the first report, which makes even a count of 0 differ from it; the final report
  // for an empty body depends on that.
  std::optional<std::uint64_t> lastReported;

  std::chrono::steady_clock::time_point lastActivity;
  curl_off_t lastUploaded = 0;
  bool tooLarge = false;
  std::exception_ptr callbackError;
  // For a content-encoded final response (not in raw body mode); an encoding
  // the client cannot undo fails the transfer once body bytes arrive. The
  // client decodes by itself: curl's decoder takes a body that stops inside
  // its compressed stream for a complete one.
  std::unique_ptr<GzipReader> decoder;
  bool undecodable = false;
  // The caller's sink threw while the decoder handed it bytes.
  bool sinkFailed = false;

  void touch() { lastActivity = std::chrono::steady_clock::now(); }

  void report() {
    if (*progress && lastReported != received) {
      lastReported = received;
      (*progress)(received, progressTotal);
    }
  }

  // The header block of one response is complete (there may be more: 1xx,
  // redirects). Returns false to abort the transfer.
  bool headersComplete() {
    // An interim head leaves finalHead false, so headTimeout keeps running, and onHead is not
    // called for it.
    if (head.isInterim(request->followRedirects)) {
      return true;
    }
    finalHead = true;
    const HttpResponseHead complete = head.head();
    if (*onHead && !headDelivered) {
      // Trailers of a chunked body end with a blank line too: one call only.
      headDelivered = true;
      try {
        (*onHead)(complete);
      } catch (...) {
        callbackError = std::current_exception();
        // False makes onHeader return 0, which curl answers by ending the transfer with a write
        // error; send() rethrows the stored exception before it looks at that code.
        return false;
      }
    }
    // Refuses an oversized body before any of it is read. A HEAD answer is exempt because its
    // Content-Length describes a body that is not sent. With the default cap of 67108864 bytes, an
    // announced 67108864 passes and 67108865 fails.
    if (!headOnly && complete.contentLength && *complete.contentLength > request->maxBodyBytes) {
      tooLarge = true;
      return false;
    }
    // When the body will be decoded, received counts decoded bytes and cannot be compared with the
    // encoded length, so progress gets no total.
    progressTotal = complete.contentEncoded && !request->rawBody ? std::nullopt : complete.contentLength;
    // The trailers of a chunked body bring control here a second time, after body bytes were fed.
    // Testing decoder keeps the one in use, with its state, from being replaced.
    if (!request->rawBody && !headOnly && !decoder && !undecodable) {
      const std::string encoding = head.header("content-encoding").value_or("");
      const std::optional<bool> decodes = decodesEncoding(encoding);
      undecodable = !decodes;
      if (decodes.value_or(false)) {
        decoder = std::make_unique<GzipReader>(std::numeric_limits<std::size_t>::max(), GzipFraming::httpBody);
      }
    }
    return true;
  }

  // Decoded body bytes of the final response.
  void deliver(std::string_view chunk) {
    // Tested before counting and before the sink runs, so the sink gets no byte past the cap and a
    // chunk that crosses it is dropped whole. With a cap of 100 and 90 received, a chunk of 10
    // passes, while one of 11 throws and leaves received at 90.
    if (received + chunk.size() > request->maxBodyBytes) {
      throw BodyTooLarge{};
    }
    received += chunk.size();
    if (*sink) {
      (*sink)(chunk);
    } else {
      body.append(chunk);
    }
    report();
  }
};

// Curl calls this for each header line and aborts the transfer when the result differs from n.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->touch();
  switch (t->head.take(std::string_view(data, n))) {
    case HttpHeadReader::Line::status:
      // Only a new response brings a status line. Trailers come without one, so headDelivered
      // stays set through them and onHead does not run twice.
      t->headDelivered = false;
      return n;
    case HttpHeadReader::Line::end:
      return t->headersComplete() ? n : 0;
    case HttpHeadReader::Line::field:
    case HttpHeadReader::Line::ignored:
      return n;
  }
  return n;
}

// Takes a piece of body as curl received it, still encoded. Every exception from the decoder, the
// sink or the progress callback is caught here, and returning 0 instead of n makes curl stop.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->touch();
  try {
    if (t->undecodable) {
      throw HttpError(HttpErrorKind::network, "response body has a content encoding the client cannot decode");
    }
    if (t->decoder) {
      try {
        t->decoder->feed(std::string_view(data, n), [t](std::string_view chunk) {
          try {
            // In pieces no larger than curl's own, as an undecoded body comes.
            for (std::size_t at = 0; at < chunk.size(); at += CURL_MAX_WRITE_SIZE) {
              // substr() cuts the last piece to what is left: with curl's 16384-byte limit, 40000
              // decoded bytes go out as 16384, 16384 and 7232.
              t->deliver(chunk.substr(at, CURL_MAX_WRITE_SIZE));
            }
          } catch (...) {
            t->sinkFailed = true;
            throw;
          }
        });
      } catch (const GzipError&) {
        // A sink may throw a GzipError of its own, which must reach the caller unchanged. Without
        // the flag it would be reported as bad compressed data from the server.
        if (t->sinkFailed) throw;
        throw HttpError(HttpErrorKind::network, "response body is not valid compressed data");
      }
    } else {
      t->deliver(std::string_view(data, n));
    }
  } catch (const BodyTooLarge&) {
    t->tooLarge = true;
    return 0;
  } catch (...) {
    t->callbackError = std::current_exception();
    return 0;
  }
  return n;
}

// Sending a body triggers neither onHeader nor onBody, so this is what keeps the idle clock fresh
// during a long upload. Curl also calls it when nothing moves, hence the comparison with the last
// count. Returning 0 lets the transfer go on.
int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* t = static_cast<Transfer*>(user);
  if (uploaded != t->lastUploaded) {
    t->lastUploaded = uploaded;
    t->touch();
  }
  return 0;
}

bool isTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// The error of a finished transfer. Messages are built from our own words and
// curl's generic code text only: curl's detailed error buffer can quote host
// names and paths.
HttpError mapFailure(CURLcode code, const Transfer& t, const HttpRequest& request) {
  const std::string detail = curl_easy_strerror(code);
  // Must come before the switch: a transfer stopped by our own callback ends with curl's write
  // error, which would otherwise be mapped to network.
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return HttpError(HttpErrorKind::tooLarge,
                     "response body larger than " + std::to_string(request.maxBodyBytes) + " bytes");
  }
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // send() has already refused other schemes in the request URL, but a redirect target can
      // still lead here.
      return HttpError(HttpErrorKind::unsupportedScheme, "only http and https URLs are supported (also for redirects)");
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpError(HttpErrorKind::tooManyRedirects,
                       "more than " + std::to_string(request.maxRedirects) + " redirects");
    case CURLE_OPERATION_TIMEDOUT:
      // Covers curl's own connect and total limits; the idle and head limits are thrown from the
      // loop in send().
      return HttpError(HttpErrorKind::timeout, "HTTP request timed out (" + detail + ")");
    default:
      break;
  }
  if (isTlsFailure(code)) {
    return HttpError(HttpErrorKind::tls, "TLS failure (" + detail + ")");
  }
  return HttpError(HttpErrorKind::network, "HTTP request failed (" + detail + ")");
}

// Keeps a cancel token's waker registered for the lifetime of one transfer.
class WakerRegistration {
 public:
  WakerRegistration(const CancelToken* token, CURLM* multi) : token_(token) {
    if (token_) {
      // curl_multi_wakeup may be called from another thread while send() sits in curl_multi_poll.
      // It only ends the wait; the loop then reads the token itself and throws.
      id_ = token_->addWaker([multi] { curl_multi_wakeup(multi); });
    }
  }
  ~WakerRegistration() {
    if (token_) token_->removeWaker(id_);
  }
  // A copy would remove the same waker id a second time.
  WakerRegistration(const WakerRegistration&) = delete;
  WakerRegistration& operator=(const WakerRegistration&) = delete;

 private:
  const CancelToken* token_;
  std::size_t id_ = 0;
};

HttpError cancelledError() { return HttpError(HttpErrorKind::cancelled, "HTTP request cancelled"); }

// Zero or less becomes 1 ms, because curl reads 0 as its default connect time-out or as no total
// limit. Where long has 32 bits, larger values stop at 2147483647 instead of wrapping.
long clampedMillis(std::chrono::milliseconds ms) {
  const auto count = ms.count();
  if (count <= 0) return 1;
  return count > std::numeric_limits<long>::max() ? std::numeric_limits<long>::max() : static_cast<long>(count);
}

}  // namespace

HttpResponse HttpClient::send(const HttpRequest& request, const CancelToken* cancel, const HttpProgress& progress,
                              const HttpBodySink& sink, const HttpHeadCallback& onHead) const {
  const std::string scheme = urlScheme(request.url);
  if (scheme != "http" && scheme != "https") {
    throw HttpError(HttpErrorKind::unsupportedScheme, "only http and https URLs are supported");
  }
  if (cancel && cancel->cancelled()) {
    throw cancelledError();
  }
  initCurlOnce();

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    throw HttpError(HttpErrorKind::network, "libcurl handle could not be created");
  }
  CURL* e = easy.get();

  Transfer t;
  t.request = &request;
  t.progress = &progress;
  t.sink = &sink;
  t.onHead = &onHead;
  t.headOnly = request.method == "HEAD";
  t.touch();
  // Fixed start for headTimeout, whereas lastActivity moves on with each header, body piece or
  // upload step.
  const auto started = t.lastActivity;

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for time-outs, which would affect the whole process when several
  // threads call send().
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  // Curl takes -1 as no limit on redirects, so negative values become 0, which allows none.
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(request.maxRedirects, 0)));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, clampedMillis(request.connectTimeout));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, clampedMillis(request.totalTimeout));
  // curl never decodes: in raw body mode nothing is, otherwise the client
  // does (a GzipReader for the body). In raw body mode curl sends no
  // Accept-Encoding.
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  if (!request.rawBody) {
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  }
  curl_easy_setopt(e, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  // Curl calls the transfer-info callback only with this set to 0; without it uploads would look
  // idle.
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  if (request.receiveBufferBytes > 0) {
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE,
                     static_cast<long>(std::min<std::size_t>(request.receiveBufferBytes, 10u << 20)));
  }

  std::string range;
  if (request.rangeStart) {
    // A start of 500 gives "500-", sent as "Range: bytes=500-". A start of 0 still sends a range,
    // since only an empty optional skips it.
    range = std::to_string(*request.rangeStart) + "-";
    curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  }

  if (t.headOnly) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    // The explicit size lets the body contain zero bytes and covers an empty one. Curl does not
    // copy POSTFIELDS, so request.body must stay unchanged until send() returns.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    if (request.method != "POST") {
      // Replaces only the method word: a GET with a body, or a PUT or DELETE with or without one,
      // goes through curl's POST path under its own name.
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  std::unique_ptr<curl_slist, SlistDeleter> headerList;
  bool expectGiven = false;
  for (const auto& [name, value] : request.headers) {
    // "Name:" (empty value) removes a header curl would add itself.
    const std::string line = value.empty() ? name + ":" : name + ": " + value;
    curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
    if (!grown) {
      throw HttpError(HttpErrorKind::network, "out of memory building request headers");
    }
    // Appending to a non-empty list returns the same first node, so reset() alone would free the
    // list it is about to own. On a failed append the old list is still owned and freed by the
    // throw.
    headerList.release();
    headerList.reset(grown);
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
    // A caller's own Expect header, in any letter case, switches off the suppression below.
    expectGiven = expectGiven || lower == "expect";
  }
  if (!expectGiven) {
    // Never wait for a "100 Continue" before sending a body.
    curl_slist* grown = curl_slist_append(headerList.get(), "Expect:");
    if (!grown) {
      throw HttpError(HttpErrorKind::network, "out of memory building request headers");
    }
    headerList.release();
    headerList.reset(grown);
  }
  // Curl keeps this pointer without copying the list, so headerList must outlive the transfer.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList.get());

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
    throw HttpError(HttpErrorKind::network, "libcurl could not start the request");
  }
  // Removes the easy handle from the multi handle before either is freed.
  struct Detach {
    CURLM* multi;
    CURL* easy;
    ~Detach() { curl_multi_remove_handle(multi, easy); }
  } detach{multi.get(), e};
  // Locals are destroyed in reverse order: the waker goes first, so it cannot touch a freed multi
  // handle, then the easy handle is detached, and only later are the header list, multi and easy
  // freed.
  const WakerRegistration wakeOnCancel(cancel, multi.get());

  CURLcode result = CURLE_OK;
  for (;;) {
    if (cancel && cancel->cancelled()) {
      throw cancelledError();
    }
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      throw HttpError(HttpErrorKind::network, "libcurl transfer failed");
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    // Comes before the time checks, so a transfer that finished in this round is not failed by a
    // limit that ran out meanwhile.
    if (done) {
      break;
    }
    const auto idleFor = std::chrono::steady_clock::now() - t.lastActivity;
    if (idleFor >= request.idleTimeout) {
      throw HttpError(HttpErrorKind::timeout,
                      "no data received for " + std::to_string(request.idleTimeout.count()) + " ms");
    }
    auto waitLeft = std::chrono::duration_cast<std::chrono::milliseconds>(request.idleTimeout - idleFor);
    // Applies only until the final head is complete; redirects and 1xx answers use up the same
    // allowance.
    if (request.headTimeout.count() > 0 && !t.finalHead) {
      const auto headFor = std::chrono::steady_clock::now() - started;
      if (headFor >= request.headTimeout) {
        throw HttpError(HttpErrorKind::timeout,
                        "no complete response head within " + std::to_string(request.headTimeout.count()) + " ms");
      }
      waitLeft =
          std::min(waitLeft, std::chrono::duration_cast<std::chrono::milliseconds>(request.headTimeout - headFor));
    }
    // The cast above drops fractions, so 0.3 ms left counts as 0, and the added 1 prevents a poll
    // that returns at once. With 15499 ms left the wait is 15500, cut to 1000, so the limits are
    // looked at about once a second even on a silent connection.
    const int waitMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(waitLeft.count() + 1, 1, 1000));
    if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK) {
      throw HttpError(HttpErrorKind::network, "libcurl transfer failed");
    }
  }

  // Goes first because curl's result shows a throwing callback only as a write error, and the
  // caller should get the original exception.
  if (t.callbackError) {
    std::rethrow_exception(t.callbackError);
  }
  // The token may fire during the last perform; cancellation then wins even over a complete
  // response.
  if (cancel && cancel->cancelled()) {
    throw cancelledError();
  }
  if (result != CURLE_OK) {
    throw mapFailure(result, t, request);
  }
  // Runs only after curl reported success, so a dropped connection keeps its own error and this
  // one means the server's data itself stopped early.
  if (t.decoder) {
    try {
      t.decoder->finish();
    } catch (const GzipError&) {
      throw HttpError(HttpErrorKind::network, "response body ends inside its compressed data");
    }
  }

  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  const char* effectiveUrl = nullptr;
  curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effectiveUrl);
  // The string belongs to the easy handle, so it is copied here before the handle is freed on
  // return.
  response.finalUrl = effectiveUrl ? effectiveUrl : request.url;
  response.headers = t.head.takeHeaders();
  response.body = std::move(t.body);
  if (const auto length = response.header("content-length")) {
    response.contentLength = parseHttpDecimal(*length);
  }
  // A final report, so callers always see received == body size at the end
  // (also for an empty body).
  if (progress && t.lastReported != t.received) {
    progress(t.received, t.progressTotal);
  }
  return response;
}

}  // namespace tavero
