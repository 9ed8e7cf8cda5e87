/*
 * Turns the JSON manifest into per-platform maps and downloads a release's installer, with
 * blocking calls that report failure by exception. fetchUpdateManifest takes the body from HTTP
 * through parseJson to UpdateManifest::tryParse; the result is then queried through newerThan,
 * release and trustedMinimum, which look up kPlatform alone. fetchInstaller sends each chunk
 * through one sink that counts, writes and hashes it, then compares the totals with the record. It
 * does not call UpdateRelease::verify, so the caller must have done so before relying on the
 * record. makePrivateDirectory shares no state with the rest.
 */
#include "update/update_manifest.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "util/digest.h"

namespace tavero {

namespace {

// A version that is not a JSON string, such as the bare number 3, is tried through its JSON text.
// What AppVersion::tryParse refuses comes back empty, and the callers skip that entry.
std::optional<AppVersion> versionOf(const OrderedJson& value) {
  if (value.is_string()) return AppVersion::tryParse(value.get_ref<const std::string&>());
  return AppVersion::tryParse(dumpJson(value));
}

// Closes the descriptor when the scope ends.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// write may take fewer bytes than offered, so the view shrinks by n each round: of 100 bytes with
// 60 taken, 40 go to the next call. path serves only the error text.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::filesystem::filesystem_error("write", path, std::error_code(errno, std::generic_category()));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Cancels `token` unless disarm() is called within `limit`: the deadline of
// a response head, which the client's own time-outs (connect, idle, total)
// cannot express on their own.
class HeadDeadline {
 public:
  // The clock starts at construction, so the limit covers connecting and sending as well as the
  // wait for the head. The thread keeps a reference to token, which must outlive this object.
  HeadDeadline(CancelToken& token, std::chrono::milliseconds limit)
      : thread_([this, &token, limit] {
          std::unique_lock lock(mutex_);
          // The predicate is tested under the lock, so a disarm() that came before the wait is not
          // missed and a spurious wake-up does not end it. False means the limit passed while
          // still armed.
          if (!wake_.wait_for(lock, limit, [this] { return disarmed_; })) {
            // Set under the lock before cancelling, so code that sees the cancellation and then
            // calls fired() reads true.
            fired_ = true;
            token.cancel();
          }
        }) {}
  ~HeadDeadline() {
    disarm();
    // disarm() has woken the thread, so the join does not sit out the rest of the limit.
    thread_.join();
  }
  void disarm() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    wake_.notify_all();
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false;
  bool fired_ = false;
  // Declared last because members are initialised in declaration order and the thread uses the
  // mutex, the condition and both flags as soon as it starts.
  std::thread thread_;
};

}  // namespace

std::optional<UpdateManifest> UpdateManifest::tryParse(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto schema = value.find("schema");
  if (schema == value.end() || !schema->is_number_integer() || schema->get<std::int64_t>() != 1) return std::nullopt;
  const auto platforms = value.find("platforms");
  if (platforms == value.end() || !platforms->is_object()) return std::nullopt;
  UpdateManifest out;
  for (const auto& [name, entry] : platforms->items()) {
    if (!entry.is_object()) continue;
    const auto versionField = entry.find("version");
    if (versionField == entry.end()) continue;
    const auto version = versionOf(*versionField);
    if (!version) continue;
    out.newest.insert_or_assign(name, *version);
    // Should a name come twice, the later entry replaces the earlier one whole: without the erase,
    // an old release could stay beside a new version when the new record is refused.
    out.releases.erase(name);
    if (auto release = UpdateRelease::tryParse(entry)) {
      const auto releaseVersion = AppVersion::tryParse(release->version);
      if (releaseVersion && *releaseVersion == *version) out.releases.insert_or_assign(name, std::move(*release));
    }
  }
  const auto minimum = value.find("minimum");
  if (minimum != value.end() && minimum->is_object()) {
    for (const auto& [name, entry] : minimum->items()) {
      if (auto version = versionOf(entry)) out.minimum.insert_or_assign(name, *version);
    }
  }
  return out;
}

std::optional<AppVersion> UpdateManifest::newerThan(const AppVersion& current) const {
  const auto it = newest.find(kPlatform);
  // An equal version yields nothing too, so the running version is not offered to itself.
  if (it == newest.end() || !(it->second > current)) return std::nullopt;
  return it->second;
}

std::optional<UpdateRelease> UpdateManifest::release() const {
  const auto it = releases.find(kPlatform);
  if (it == releases.end()) return std::nullopt;
  return it->second;
}

std::optional<AppVersion> UpdateManifest::trustedMinimum(const PublicKeyTable& keys, const ReleaseTags& tags) const {
  const auto floor = minimum.find(kPlatform);
  if (floor == minimum.end()) return std::nullopt;
  const auto signedRelease = release();
  if (!signedRelease || !signedRelease->verify(keys, tags)) return std::nullopt;
  const auto releaseVersion = AppVersion::tryParse(signedRelease->version);
  // With a floor of 2.0, a verified release 1.9 gives nothing, while 2.0 or 2.1 gives the floor.
  if (!releaseVersion || *releaseVersion < floor->second) return std::nullopt;
  return floor->second;
}

UpdateManifest fetchUpdateManifest(const HttpClient& client, const std::string& url, const std::string& userAgent,
                                   std::chrono::milliseconds timeout, const CancelToken* cancel) {
  HttpRequest request;
  request.url = url;
  request.userAgent = userAgent;
  // The total limit bounds the whole exchange; the other two get the same value so that neither
  // cuts it shorter.
  request.connectTimeout = timeout;
  request.totalTimeout = timeout;
  request.idleTimeout = timeout;
  request.maxBodyBytes = kMaxManifestBytes;
  const HttpResponse response = client.send(request, cancel);
  // Checked before parsing, so an error page is reported by its status and not as a malformed
  // manifest.
  if (response.status != 200)
    throw UpdateFetchError(UpdateFetchError::Kind::status, "HTTP " + std::to_string(response.status));
  // parseJson refuses ill-formed UTF-8 inside strings; any other byte above
  // 0x7F is not JSON at all.
  const auto json = parseJson(response.body);
  if (!json) throw UpdateFetchError(UpdateFetchError::Kind::malformed, "Manifiesto desconocido");
  auto manifest = UpdateManifest::tryParse(*json);
  if (!manifest) throw UpdateFetchError(UpdateFetchError::Kind::shape, "Manifiesto desconocido");
  return std::move(*manifest);
}

void fetchInstaller(const HttpClient& client, const UpdateRelease& release, const InstallerFetch& fetch,
                    const std::filesystem::path& file, const std::function<void(std::uint64_t)>& onBytes,
                    const CancelToken* cancel) {
  Fd out;
  // Opened outside the try block: when the path already exists this call fails, and the clean-up
  // below must not unlink a file that was not created here.
  out.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out.fd < 0) {
    throw std::filesystem::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
  }
  try {
    // A local token lets the head deadline cancel the request without touching the caller's token,
    // whose own cancellation is forwarded into it.
    CancelToken token;
    const CancelHook forward(cancel, [&token] { token.cancel(); });

    HttpRequest request;
    request.url = fetch.url;
    request.userAgent = fetch.userAgent;
    request.connectTimeout = fetch.headTimeout;
    // Raised to at least headTimeout so that silence before the head is judged by the head
    // deadline: 5 s idle with 10 s for the head becomes 10 s.
    request.idleTimeout = std::max(fetch.idleTimeout, fetch.headTimeout);
    request.totalTimeout = std::chrono::hours(24);
    // The hashed bytes must be the served bytes: nothing is decoded.
    request.rawBody = true;
    // The signed size is checked chunk by chunk below, with its own message.
    request.maxBodyBytes = UpdateRelease::kMaxSize + 1;
    request.receiveBufferBytes = 256u << 10;

    Sha256Stream hash;
    std::uint64_t total = 0;
    // Declared after token and therefore destroyed first: its thread has ended before token goes
    // away, on the throwing paths too.
    HeadDeadline deadline(token, fetch.headTimeout);
    const auto onHead = [&](const HttpResponseHead& head) {
      deadline.disarm();
      if (head.status != 200)
        throw UpdateFetchError(UpdateFetchError::Kind::status, "HTTP " + std::to_string(head.status));
      // The length is optional. When present, a wrong one fails before the body is stored;
      // otherwise the running total has to find the mismatch.
      if (head.contentLength && *head.contentLength != release.size) {
        throw UpdateFetchError(UpdateFetchError::Kind::content, "Tamaño distinto al firmado");
      }
    };
    const auto sink = [&](std::string_view chunk) {
      total += chunk.size();
      // Tested before writing, so the file never grows past the signed size: with 100 signed and
      // 90 stored, a chunk of 20 makes 110 and is not written.
      if (total > release.size)
        throw UpdateFetchError(UpdateFetchError::Kind::content, "La descarga excede el tamaño firmado");
      writeAll(out.fd, chunk, file);
      hash.update(chunk);
      if (onBytes) onBytes(total);
    };
    try {
      const HttpResponse response = client.send(request, &token, {}, sink, onHead);
      if (response.status != 200)
        throw UpdateFetchError(UpdateFetchError::Kind::status, "HTTP " + std::to_string(response.status));
    } catch (const HttpError& e) {
      // Both the caller and the deadline end the request as cancelled; fired() tells them apart,
      // so only a late head is turned into a time-out.
      if (e.kind() == HttpErrorKind::cancelled && deadline.fired()) {
        throw HttpError(HttpErrorKind::timeout, "no llegó la cabecera de la respuesta a tiempo");
      }
      throw;
    }
    // EINVAL is tolerated because it means the descriptor does not support syncing, not that data
    // was lost.
    if (::fsync(out.fd) != 0 && errno != EINVAL) {
      throw std::filesystem::filesystem_error("fsync", file, std::error_code(errno, std::generic_category()));
    }
    // Size goes before hash so that a short download gets its own message. The hash is compared as
    // text, which makes letter case matter.
    if (total != release.size) throw UpdateFetchError(UpdateFetchError::Kind::content, "Descarga incompleta");
    if (hash.hex() != release.sha256) throw UpdateFetchError(UpdateFetchError::Kind::content, "La huella no coincide");
  } catch (...) {
    ::unlink(file.c_str());
    throw;
  }
}

std::filesystem::path makePrivateDirectory(const std::filesystem::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
  // copy; pattern stays intact for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::filesystem::filesystem_error("mkdtemp", std::filesystem::path(pattern),
                                            std::error_code(errno, std::generic_category()));
  }
  return std::filesystem::path(buffer.data());
}

}  // namespace tavero
