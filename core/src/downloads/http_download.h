#pragma once
// One title fetched over HTTP into its partial file ("<file>.part"),
// continuing where an earlier attempt stopped. Blocking: runs on a download
// worker. It renames nothing and keeps no state; the download manager decides
// what the partial file becomes.
//
// The body is taken raw (no content decoding), so the partial file's length
// is a true offset into the server's bytes for the next range request.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "downloads/download_record.h"
#include "models/channel.h"
#include "util/cancel_token.h"

namespace tavero {

/// The failure of a transfer: its kind and, for `http`, the status. The text
/// is "DownloadError(DownloadFailure.<name>, <status or null>)" and never
/// names the URL.
class DownloadError : public std::runtime_error {
 public:
  DownloadError(DownloadFailure failure, std::optional<int> httpStatus = std::nullopt);
  [[nodiscard]] DownloadFailure failure() const noexcept { return failure_; }
  [[nodiscard]] std::optional<int> httpStatus() const noexcept { return httpStatus_; }

 private:
  DownloadFailure failure_;
  std::optional<int> httpStatus_;
};

/// How an aborted transfer ends: keep is true for a pause (the partial file
/// and the record stay), false for a cancellation.
class DownloadAborted : public std::exception {
 public:
  explicit DownloadAborted(bool keep) noexcept : keep_(keep) {}
  [[nodiscard]] bool keep() const noexcept { return keep_; }
  [[nodiscard]] const char* what() const noexcept override;

 private:
  bool keep_;
};

/// The handle through which the manager stops one run of a transfer. Any
/// thread may call abort().
class DownloadAbort {
 public:
  /// Records the abort unless one is recorded already (the first request
  /// wins), then stops the transfer's request at once.
  void abort(bool keep);
  /// The recorded abort, if any.
  [[nodiscard]] std::optional<DownloadAborted> aborted() const;
  [[nodiscard]] const CancelToken& token() const noexcept { return token_; }

 private:
  mutable std::mutex mutex_;
  std::optional<bool> keep_;
  CancelToken token_;
};

struct HttpDownloadResult {
  /// What the partial file holds.
  std::int64_t bytes = 0;
  /// Media type of the Content-Type header (lower-case, no parameters);
  /// absent without the header.
  std::optional<std::string> contentType;
};

/// Called with the bytes held so far and the expected total (absent while no
/// response announced it). Called for every chunk: throttle in the callee.
using DownloadProgress = std::function<void(std::int64_t received, std::optional<std::int64_t> total)>;

/// Writes bytes to an open file descriptor like ::write (returns the count
/// written, or -1 with errno set). Tests inject failures such as ENOSPC.
using PartFileWrite = std::function<long(int fd, const char* data, std::size_t size)>;

/// The version of the title a partial file holds, and where a new one is
/// reported.
struct PartVersion {
  /// The validator kept with the partial file (see DownloadRecord::validator):
  /// a resume asks for the rest only of that version ("If-Range"), and a
  /// range of another version is never appended. Absent: the resume asks
  /// without a condition.
  std::optional<std::string> validator;
  /// Called on the worker when the partial file is started afresh, before
  /// its first byte, with the answer's validator (absent when it names none):
  /// what the partial file holds from then on.
  std::function<void(const std::optional<std::string>& validator)> onFresh;
};

struct DownloadTransferOptions {
  std::chrono::milliseconds connectTimeout{20'000};
  /// No byte for this long fails the transfer as `network`, the wait for the
  /// response's head included.
  std::chrono::milliseconds idleTimeout{30'000};
  /// Empty: ::write.
  PartFileWrite write;
  PartVersion version;
};

/// Fetches url into the partial file `part`, appending from its length with
/// a range request when it exists. Entry headers holding CR, LF or NUL (or
/// naming no HTTP token) are not sent. On a 416 whose total is not the
/// partial file's length, or a 206 that starts at neither the offset nor 0,
/// the partial file is deleted and the request made once more from 0 when
/// allowRestart is true; so is it on a 206 naming a version (ETag, or
/// Last-Modified when that is the kept validator) other than the partial
/// file's. Throws DownloadError or DownloadAborted. Whatever
/// was received stays in the partial file.
HttpDownloadResult downloadToPart(const std::string& url, const std::string& part, const StringMap& headers,
                                  const DownloadProgress& onProgress, DownloadAbort& abort, bool allowRestart = true,
                                  const DownloadTransferOptions& options = {});

}  // namespace tavero
