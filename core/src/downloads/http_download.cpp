#include "downloads/http_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "downloads/download_names.h"
#include "net/http_client.h"
#include "net/http_head.h"
#include "player/mpv_rules.h"
#include "util/ascii.h"
#include "util/log.h"
#include "util/text.h"

namespace tavero {

namespace {

// Bytes gathered before one write to the partial file: fewer system calls
// than one write per received chunk, and little memory per transfer.
constexpr std::size_t kWriteBuffer = 1u << 20;
// Bytes read from the connection at a time: fewer reads than with curl's
// default 16 KiB (measured: about a quarter faster over loopback).
constexpr std::size_t kReceiveBuffer = 256u << 10;

// A failure of the file system, by its errno.
class PartFileError : public std::runtime_error {
 public:
  explicit PartFileError(int code) : std::runtime_error("partial file error"), code_(code) {}
  [[nodiscard]] int code() const noexcept { return code_; }

 private:
  int code_;
};

// The server answered 416 (range past the end); the head said no more.
struct RangeNotSatisfiable {
  std::optional<std::int64_t> total;
};
// A 206 whose range starts neither at the offset nor at 0, or whose bytes
// are of another version than the partial file's.
struct MisplacedRange {};

std::string describeFailure(DownloadFailure failure, std::optional<int> status) {
  return "DownloadError(DownloadFailure." + std::string(downloadFailureName(failure)) + ", " +
         (status ? std::to_string(*status) : std::string("null")) + ")";
}

// The total after the last "/" of a Content-Range value, when it is digits.
std::optional<std::int64_t> contentRangeTotal(std::string_view value) {
  value = trimText(value);
  const std::size_t slash = value.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto total = parseHttpDecimal(value.substr(slash + 1));
  if (!total || *total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(*total);
}

// The first byte of a "bytes a-b/N" value.
std::optional<std::int64_t> contentRangeStart(std::string_view value) {
  value = trimText(value);
  if (value.size() < 6 || !asciiEqualsLower(value.substr(0, 5), "bytes")) return std::nullopt;
  value = trimText(value.substr(5));
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto start = parseHttpDecimal(value.substr(0, dash));
  if (!start || *start > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(*start);
}

std::int64_t partLength(const std::string& part) {
  struct stat info {};
  if (::stat(part.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

void deletePart(const std::string& part) {
  if (::unlink(part.c_str()) != 0 && errno != ENOENT) throw PartFileError(errno);
}

// The partial file while a body arrives: buffered appends, closed on every
// way out.
class PartFile {
 public:
  PartFile(const PartFileWrite& write) : write_(write) {}
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  void open(const std::string& part, bool append) {
    const std::filesystem::path folder = std::filesystem::path(part).parent_path();
    if (!folder.empty()) {
      std::error_code error;
      std::filesystem::create_directories(folder, error);
      if (error) throw PartFileError(error.value());
    }
    fd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd_ < 0) throw PartFileError(errno);
    buffer_.reserve(kWriteBuffer);
  }

  [[nodiscard]] bool isOpen() const noexcept { return fd_ >= 0; }

  void append(std::string_view chunk) {
    if (buffer_.size() + chunk.size() > kWriteBuffer) flush();
    if (chunk.size() >= kWriteBuffer) {
      writeAll(chunk.data(), chunk.size());
    } else {
      buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    }
  }

  void flush() {
    if (buffer_.empty()) return;
    // Emptied also when the write fails: nothing is written twice.
    struct Clear {
      std::vector<char>& buffer;
      ~Clear() { buffer.clear(); }
    } clear{buffer_};
    writeAll(buffer_.data(), buffer_.size());
  }

  void close() {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw PartFileError(errno);
  }

 private:
  void writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const long written = write_ ? write_(fd_, data, size) : static_cast<long>(::write(fd_, data, size));
      if (written < 0) {
        if (errno == EINTR) continue;
        throw PartFileError(errno);
      }
      if (written == 0) throw PartFileError(EIO);
      data += written;
      size -= static_cast<std::size_t>(written);
    }
  }

  const PartFileWrite& write_;
  int fd_ = -1;
  std::vector<char> buffer_;
};

// The validator of an answer that may be sent back in If-Range: a strong
// ETag, else the Last-Modified value.
std::optional<std::string> validatorOf(const HttpResponseHead& head) {
  if (const auto tag = head.header("etag");
      tag && tag->size() >= 2 && tag->front() == '"' && tag->back() == '"' && isSafeHttpHeader("If-Range", *tag)) {
    return tag;
  }
  if (const auto modified = head.header("last-modified");
      modified && !modified->empty() && isSafeHttpHeader("If-Range", *modified)) {
    return modified;
  }
  return std::nullopt;
}

// Whether a range answer names a version other than the kept validator's
// (an ETag one starts with a quote, a Last-Modified one never does). An
// answer that names none cannot be told apart and counts as the same.
bool isOtherVersion(const HttpResponseHead& head, const std::string& validator) {
  const bool byTag = !validator.empty() && validator.front() == '"';
  const auto named = head.header(byTag ? "etag" : "last-modified");
  return named && *named != validator;
}

// The entry's headers that may be sent, without those the transfer sets.
std::vector<std::pair<std::string, std::string>> requestHeaders(const StringMap& headers) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : headers) {
    if (!isSafeHttpHeader(name, value)) {
      debugLog("download: an entry header that could split the request was not sent");
      continue;
    }
    if (asciiEqualsLower(name, "accept-encoding") || asciiEqualsLower(name, "range") ||
        asciiEqualsLower(name, "if-range")) {
      continue;
    }
    out.emplace_back(name, value);
  }
  out.emplace_back("Accept-Encoding", "identity");
  return out;
}

HttpDownloadResult transfer(const std::string& url, const std::string& part, const StringMap& headers,
                            const DownloadProgress& onProgress, DownloadAbort& abort, bool allowRestart,
                            const DownloadTransferOptions& options) {
  std::int64_t offset = partLength(part);

  HttpRequest request;
  request.url = url;
  request.headers = requestHeaders(headers);
  request.rawBody = true;
  request.connectTimeout = options.connectTimeout;
  request.idleTimeout = options.idleTimeout;
  // A head that keeps coming a line at a time is never silent: it has the
  // connection and idle limits together to end.
  request.headTimeout = options.connectTimeout + options.idleTimeout;
  // A film takes as long as it takes; only silence ends it.
  request.totalTimeout = std::chrono::hours(24 * 365);
  request.maxBodyBytes = std::numeric_limits<std::size_t>::max();
  request.receiveBufferBytes = kReceiveBuffer;
  const std::optional<std::string>& validator = options.version.validator;
  if (offset > 0) {
    request.rangeStart = static_cast<std::uint64_t>(offset);
    // Another version of the title answers with all of it (200) instead of
    // bytes that do not belong after these.
    if (validator && isSafeHttpHeader("If-Range", *validator)) request.headers.emplace_back("If-Range", *validator);
  }

  PartFile file(options.write);
  std::optional<std::string> contentType;
  std::optional<std::int64_t> total;
  std::optional<RangeNotSatisfiable> notSatisfiable;
  bool misplaced = false;
  bool headSeen = false;

  const auto onHead = [&](const HttpResponseHead& head) {
    headSeen = true;
    if (const auto type = head.header("content-type")) contentType = mediaTypeOf(*type);
    const auto range = head.header("content-range");
    if (head.status == 416 && offset > 0) {
      notSatisfiable = RangeNotSatisfiable{range ? contentRangeTotal(*range) : std::nullopt};
      throw RangeNotSatisfiable{};
    }
    if (head.status != 200 && head.status != 206)
      throw DownloadError(DownloadFailure::http, static_cast<int>(head.status));
    if (isNotVideoContentType(contentType)) throw DownloadError(DownloadFailure::notVideo);

    const std::optional<std::int64_t> length =
        head.contentLength &&
                *head.contentLength <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::optional<std::int64_t>(static_cast<std::int64_t>(*head.contentLength))
            : std::nullopt;
    bool append = false;
    if (head.status == 206) {
      const std::optional<std::int64_t> start = range ? contentRangeStart(*range) : std::nullopt;
      if (start && *start != offset) {
        // Appending these bytes at the offset would corrupt the file.
        if (*start != 0) {
          misplaced = true;
          throw MisplacedRange{};
        }
        offset = 0;
      }
      append = offset > 0;
      // A server that ignores If-Range: its bytes are of another version.
      if (append && validator && isOtherVersion(head, *validator)) {
        misplaced = true;
        throw MisplacedRange{};
      }
      total = range ? contentRangeTotal(*range) : std::nullopt;
      if (!total && length) total = offset + *length;
    } else {
      offset = 0;
      total = length;
    }
    file.open(part, append);
    // Reported once the old bytes are gone: the new validator is never kept
    // with the old version's bytes.
    if (!append && options.version.onFresh) options.version.onFresh(validatorOf(head));
    if (onProgress) onProgress(offset, total);
  };
  const auto sink = [&](std::string_view chunk) {
    if (!headSeen) return;
    file.append(chunk);
    offset += static_cast<std::int64_t>(chunk.size());
    if (onProgress) onProgress(offset, total);
  };

  std::exception_ptr failure;
  try {
    const HttpResponse response = HttpClient().send(request, &abort.token(), {}, sink, onHead);
    // A redirect curl did not follow (one without a target) ends the request
    // without a head checked here: its body is no part of the film.
    if (!headSeen) throw DownloadError(DownloadFailure::http, static_cast<int>(response.status));
  } catch (...) {
    failure = std::current_exception();
  }
  // Keep what arrived, also after a failure: the next attempt resumes there.
  if (file.isOpen()) {
    try {
      file.close();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (notSatisfiable || misplaced) {
    if (const auto aborted = abort.aborted()) throw *aborted;
    if (notSatisfiable && notSatisfiable->total == offset) {
      if (onProgress) onProgress(offset, offset);
      return HttpDownloadResult{offset, contentType};
    }
    if (!allowRestart) {
      if (notSatisfiable) throw DownloadError(DownloadFailure::http, 416);
      throw DownloadError(DownloadFailure::network);
    }
    deletePart(part);
    return transfer(url, part, headers, onProgress, abort, false, options);
  }
  if (failure) std::rethrow_exception(failure);
  if (total && offset != *total) throw DownloadError(DownloadFailure::network);
  return HttpDownloadResult{offset, contentType};
}

}  // namespace

DownloadError::DownloadError(DownloadFailure failure, std::optional<int> httpStatus)
    : std::runtime_error(describeFailure(failure, httpStatus)), failure_(failure), httpStatus_(httpStatus) {}

const char* DownloadAborted::what() const noexcept {
  return keep_ ? "DownloadAborted(keep: true)" : "DownloadAborted(keep: false)";
}

void DownloadAbort::abort(bool keep) {
  {
    const std::lock_guard lock(mutex_);
    if (!keep_) keep_ = keep;
  }
  token_.cancel();
}

std::optional<DownloadAborted> DownloadAbort::aborted() const {
  const std::lock_guard lock(mutex_);
  if (!keep_) return std::nullopt;
  return DownloadAborted(*keep_);
}

HttpDownloadResult downloadToPart(const std::string& url, const std::string& part, const StringMap& headers,
                                  const DownloadProgress& onProgress, DownloadAbort& abort, bool allowRestart,
                                  const DownloadTransferOptions& options) {
  try {
    if (const auto aborted = abort.aborted()) throw *aborted;
    return transfer(url, part, headers, onProgress, abort, allowRestart, options);
  } catch (...) {
    // In this order: an abort explains whatever failed after it.
    if (const auto aborted = abort.aborted()) throw *aborted;
    try {
      throw;
    } catch (const DownloadError&) {
      throw;
    } catch (const PartFileError& e) {
      throw DownloadError(e.code() == ENOSPC || e.code() == EDQUOT ? DownloadFailure::noSpace
                                                                   : DownloadFailure::fileSystem);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      throw DownloadError(DownloadFailure::network);
    }
  }
}

}  // namespace tavero
