/*
 * Downloads, checks, installs and hands out the FFmpeg executable used for conversions. An install
 * fetches the manifest, verifies this platform's entry, streams the file to a part name while
 * hashing it, unpacks it if needed, asks the build for its licence, then renames it into place and
 * writes the record. Later calls start from that record: a runner is given out only after the
 * executable matches the recorded digest. One mutex serialises installing, removing and obtaining
 * a runner, and a shared flag remembers that the current executable has already passed its checks
 * in this process.
 */
#include "downloads/convert/conversion_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "net/http_client.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/gzip.h"
#include "util/log.h"
#include "util/url.h"

namespace tavero {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxSize = 157'286'400;        // 150 MiB as downloaded
constexpr std::uint64_t kMaxBinarySize = 314'572'800;  // 300 MiB unpacked
constexpr const char* kUserAgent = "Tavero.TV";
constexpr const char* kRecordName = "engine.json";

// Digests are compared as plain strings later on, so a single spelling is accepted: exactly 64
// characters, with uppercase A to F refused.
bool isLowerHex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Accepts 1 to max and gives nothing for zero, negatives, fractions or strings. The signed branch
// tests n >= 1 before casting, because -1 cast to unsigned would become a huge positive number.
std::optional<std::uint64_t> integerIn(const OrderedJson& value, std::uint64_t max) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n >= 1 && n <= max ? std::optional(n) : std::nullopt;
  }
  const auto n = value.get<std::int64_t>();
  return n >= 1 && static_cast<std::uint64_t>(n) <= max ? std::optional(static_cast<std::uint64_t>(n)) : std::nullopt;
}

// The pointer refers to the string inside the JSON object, so it is valid only while that object
// lives unchanged. A missing key and a value of another type both give null.
const std::string* textMember(const OrderedJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return found->get_ptr<const std::string*>();
}

/// A file-system failure, kept apart from other errors for the mapping to `io`.
class FileSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Call this directly after the failed system call, before anything else can overwrite errno.
[[noreturn]] void throwErrno(const char* what) {
  throw FileSystemError(std::string(what) + ": " + std::strerror(errno));
}

// A part file written chunk by chunk; created on the first write, so nothing
// touches the disk before the first byte arrives.
class PartWriter {
 public:
  explicit PartWriter(fs::path path) : path_(std::move(path)) {}
  ~PartWriter() { close(); }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  void write(std::string_view bytes) {
    if (fd_ < 0) {
      // O_TRUNC discards what an interrupted run may have left under the same name, and O_NOFOLLOW
      // makes the open fail if the name is a symbolic link. Mode 0600 holds until the install sets
      // the final permissions.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ < 0) throwErrno("No se pudo crear el archivo");
    }
    while (!bytes.empty()) {
      // write() may take fewer bytes than offered, so the loop drops what was taken and offers the
      // rest. A call interrupted by a signal is repeated rather than reported.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throwErrno("No se pudo escribir el archivo");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  /// Makes sure the file exists (an empty download still leaves one).
  void touch() { write({}); }
  // Unlike close(), this reports a failed close, which can be the first sign of lost data. The
  // descriptor is forgotten even then, so the destructor does not close a number that may already
  // belong to another file.
  void finish() {
    if (fd_ >= 0 && ::close(fd_) != 0) {
      fd_ = -1;
      throwErrno("No se pudo cerrar el archivo");
    }
    fd_ = -1;
  }
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// A file that does not exist is no error here, so cleanup code can name parts that were never
// created or have already been renamed.
void removeQuietly(const fs::path& path) noexcept {
  std::error_code ignored;
  fs::remove(path, ignored);
}

std::string sha256OfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileSystemError("No se pudo leer el ejecutable");
  Sha256Stream hash;
  std::vector<char> buffer(1 << 16);
  while (in) {
    // The last read usually comes up short and sets the fail bit, so the byte count is used before
    // the loop condition is tested again. A file of 100,000 bytes arrives as 65,536 and then
    // 34,464.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = in.gcount();
    if (n > 0) hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  if (in.bad()) throw FileSystemError("No se pudo leer el ejecutable");
  return hash.hex();
}

// A file that cannot be read counts as a mismatch: an install then fetches it again, and runner()
// gives nothing.
bool fileHasSha256(const fs::path& file, const std::string& sha256) noexcept {
  try {
    return sha256OfFile(file) == sha256;
  } catch (...) {
    return false;
  }
}

// An exception counts as a failed licence check. The file needs its execute permission before this
// is called.
bool runsAsLgpl(const fs::path& executable) noexcept {
  try {
    return FfmpegRunner(executable.string()).isLgpl();
  } catch (...) {
    return false;
  }
}

HttpRequest componentRequest(const std::string& url, const EngineSettings& settings) {
  HttpRequest request;
  request.url = url;
  request.userAgent = kUserAgent;
  request.connectTimeout = settings.connectTimeout;
  request.idleTimeout = settings.idleTimeout;
  // The idle limit guards every wait; a slow but steady download of the
  // largest build may take long.
  request.totalTimeout = std::chrono::hours(6);
  return request;
}

}  // namespace

std::string_view engineProblemName(EngineProblem problem) {
  switch (problem) {
    case EngineProblem::notPublished:
      return "notPublished";
    case EngineProblem::network:
      return "network";
    case EngineProblem::signature:
      return "signature";
    case EngineProblem::integrity:
      return "integrity";
    case EngineProblem::license:
      return "license";
    case EngineProblem::io:
      return "io";
    case EngineProblem::cancelled:
      return "cancelled";
  }
  return "network";
}

// The base class is initialised first and reads `detail` before it is moved into the member. A
// network problem with detail "HTTP 500" gives "EngineException(EngineProblem.network: HTTP 500)".
EngineException::EngineException(EngineProblem problem, std::optional<std::string> detail)
    : std::runtime_error("EngineException(EngineProblem." + std::string(engineProblemName(problem)) +
                         (detail ? ": " + *detail : std::string()) + ")"),
      problem_(problem),
      detail_(std::move(detail)) {}

// Names are joined to the engine folder, so the rule has to keep them inside it: no slash is
// allowed, and the character after the prefix must be a letter or digit. "ffmpeg-7.1.gz" passes;
// "ffmpeg-.gz" and "ffmpeg-../x" do not.
bool isEngineFileName(std::string_view name) {
  constexpr std::string_view kPrefix = "ffmpeg-";
  if (!name.starts_with(kPrefix)) return false;
  const std::string_view rest = name.substr(kPrefix.size());
  if (rest.empty() || rest.size() > 80) return false;
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(rest[0])) return false;
  for (char c : rest) {
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::optional<std::string> enginePlatformKey() {
#if defined(__linux__) && (defined(__x86_64__) || defined(_M_X64))
  return "linux-x64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-arm64";
#else
  return std::nullopt;
#endif
}

std::optional<EngineRelease> EngineRelease::tryParse(const OrderedJson& entry) {
  if (!entry.is_object()) return std::nullopt;
  EngineRelease r;
  // The mere presence of "encoding" makes the binary digest and size mandatory, so a null or
  // unknown encoding rejects the entry instead of passing it as uncompressed. Without the key, any
  // binary members are ignored and keep their defaults.
  if (entry.contains("encoding")) {
    const std::string* encoding = textMember(entry, "encoding");
    const std::string* binarySha = textMember(entry, "binarySha256");
    if (encoding == nullptr || *encoding != "gzip" || binarySha == nullptr || !isLowerHex64(*binarySha)) {
      return std::nullopt;
    }
    const auto binarySizeMember = entry.find("binarySize");
    const auto binarySize =
        binarySizeMember != entry.end() ? integerIn(*binarySizeMember, kMaxBinarySize) : std::nullopt;
    if (!binarySize) return std::nullopt;
    r.encoding = *encoding;
    r.binarySha256 = *binarySha;
    r.binarySize = *binarySize;
  }
  const std::string* version = textMember(entry, "version");
  const std::string* file = textMember(entry, "file");
  const std::string* sha = textMember(entry, "sha256");
  const std::string* license = textMember(entry, "license");
  const std::string* source = textMember(entry, "source");
  const std::string* kid = textMember(entry, "kid");
  const std::string* sig = textMember(entry, "sig");
  const auto sizeMember = entry.find("size");
  if (!version || !file || !sha || !license || !source || !kid || !sig || sizeMember == entry.end() ||
      !sizeMember->is_number_integer()) {
    return std::nullopt;
  }
  const auto size = integerIn(*sizeMember, kMaxSize);
  if (!isEngineFileName(*file) || !isLowerHex64(*sha) || !size) return std::nullopt;
  // This is only what the manifest claims. The executable is asked for its own licence after the
  // download.
  if (*license != "LGPL-2.1-or-later" && *license != "LGPL-3.0-or-later") return std::nullopt;
  r.version = *version;
  r.file = *file;
  r.sha256 = *sha;
  r.size = *size;
  r.license = *license;
  r.source = *source;
  r.kid = *kid;
  r.sig = *sig;
  return r;
}

std::string EngineRelease::message(const ReleaseTags& tags, std::string_view platformKey) const {
  // An uncompressed release passes no encoding, an empty binary digest and a binary size of 0.
  EngineSignedFields fields{version, file, sha256, size, license, std::nullopt, binarySha256, binarySize};
  if (encoding) fields.encoding = *encoding;
  return engineReleaseText(tags, platformKey, fields);
}

// An exception while building the text or checking it counts as a bad signature, so callers have a
// single failure path.
bool EngineRelease::verify(std::string_view platformKey, const PublicKeyTable& keys,
                           const ReleaseTags& tags) const noexcept {
  try {
    return verifyReleaseSignature(keys, kid, sig, message(tags, platformKey));
  } catch (...) {
    return false;
  }
}

OrderedJson EngineRelease::toJson() const {
  OrderedJson j = OrderedJson::object();
  j["version"] = version;
  j["file"] = file;
  j["sha256"] = sha256;
  j["size"] = size;
  j["license"] = license;
  j["source"] = source;
  // The three gzip members are written together or not at all, as tryParse would refuse an
  // encoding without the other two.
  if (encoding) {
    j["encoding"] = *encoding;
    j["binarySha256"] = binarySha256;
    j["binarySize"] = binarySize;
  }
  j["kid"] = kid;
  j["sig"] = sig;
  return j;
}

ConversionEngine::ConversionEngine(EngineSettings settings) : settings_(std::move(settings)) {
  // Worked out once, since the settings do not change afterwards. Only fetchRelease consults it:
  // an engine that is already installed can still be run or removed when downloads are unusable.
  usable_ = !settings_.keys.empty() && settings_.tags.valid() && isServiceUrl(settings_.baseUrl);
}

std::string ConversionEngine::boundedGet(const std::string& url, std::size_t limit, const CancelToken* cancel) const {
  HttpRequest request = componentRequest(url, settings_);
  request.maxBodyBytes = limit;
  try {
    const HttpResponse response = HttpClient().send(request, cancel);
    if (response.status == 404) throw EngineException(EngineProblem::notPublished);
    if (response.status != 200) {
      throw EngineException(EngineProblem::network, "HTTP " + std::to_string(response.status));
    }
    return response.body;
  } catch (const EngineException&) {
    // The status errors thrown above are also std::exceptions. Without this handler the last one
    // would turn notPublished into network.
    throw;
  } catch (const HttpError& e) {
    if (e.kind() == HttpErrorKind::cancelled) throw EngineException(EngineProblem::cancelled);
    if (e.kind() == HttpErrorKind::tooLarge) {
      throw EngineException(EngineProblem::network, "Respuesta demasiado grande");
    }
    throw EngineException(EngineProblem::network, e.what());
  } catch (const std::exception& e) {
    throw EngineException(EngineProblem::network, e.what());
  }
}

EngineRelease ConversionEngine::fetchRelease(const CancelToken* cancel) const {
  if (!usable_ || !settings_.platformKey) {
    debugLog("Componente FFmpeg: esta versión no trae clave de firma o sitio de descarga; no está publicado");
    throw EngineException(EngineProblem::notPublished);
  }
  const std::string body = boundedGet(settings_.baseUrl + "ffmpeg.json", settings_.manifestLimit, cancel);
  const auto manifest = parseJson(body);
  if (!manifest) throw EngineException(EngineProblem::network, "Manifiesto ilegible");
  // Text that is not JSON was reported as a network problem above. Valid JSON of another shape,
  // another schema number or no entry for this platform means that nothing is published for this
  // client.
  if (!manifest->is_object()) throw EngineException(EngineProblem::notPublished);
  const auto schema = manifest->find("schema");
  const auto platforms = manifest->find("platforms");
  if (schema == manifest->end() || !schema->is_number_integer() || *schema != 1 || platforms == manifest->end() ||
      !platforms->is_object()) {
    throw EngineException(EngineProblem::notPublished);
  }
  const auto entry = platforms->find(*settings_.platformKey);
  if (entry == platforms->end()) throw EngineException(EngineProblem::notPublished);
  const auto release = EngineRelease::tryParse(*entry);
  // An entry that exists but breaks a shape rule is reported like a bad signature. The shape is
  // checked first, so verify only sees complete fields with sizes in range.
  if (!release) throw EngineException(EngineProblem::signature, "Entrada con forma sospechosa");
  if (!release->verify(*settings_.platformKey, settings_.keys, settings_.tags)) {
    throw EngineException(EngineProblem::signature);
  }
  return *release;
}

// Gives nothing for a record that is absent, malformed or unreadable, exceptions included, so
// callers treat all of these as not installed. Passing false still finds the file name when the
// executable is missing or has the wrong size.
std::optional<InstalledEngine> ConversionEngine::readRecord(bool requireExecutable) const {
  try {
    const auto text = readFileIfExists(settings_.directory / kRecordName, 64 * 1024);
    if (!text) return std::nullopt;
    const auto record = parseJson(*text);
    if (!record || !record->is_object()) return std::nullopt;
    const std::string* version = textMember(*record, "version");
    const std::string* file = textMember(*record, "file");
    const std::string* sha = textMember(*record, "sha256");
    const std::string* license = textMember(*record, "license");
    const auto size = record->find("size");
    if (!version || !file || !sha || !license || size == record->end() || !size->is_number_integer()) {
      return std::nullopt;
    }
    // A damaged record must never make us run or delete another file.
    if (!isEngineFileName(*file)) return std::nullopt;
    // The next line reads the value as unsigned, where -1 would turn into
    // 18,446,744,073,709,551,615.
    if (!size->is_number_unsigned() && size->get<std::int64_t>() < 0) return std::nullopt;
    const auto recordedSize = size->get<std::uint64_t>();
    if (requireExecutable) {
      const fs::path executable = settings_.directory / *file;
      std::error_code error;
      // file_size signals failure through `error` and returns the largest possible value; testing
      // `error` last catches that even if the record holds the same number.
      if (!fs::is_regular_file(executable, error) || fs::file_size(executable, error) != recordedSize || error) {
        return std::nullopt;
      }
    }
    return InstalledEngine{*version, *file, *sha, recordedSize, *license};
  } catch (...) {
    return std::nullopt;
  }
}

// Compares the size but not the digest, which keeps it cheap; runner() does the hashing. It takes
// no lock, so the methods that already hold the non-recursive mutex can call it.
std::optional<InstalledEngine> ConversionEngine::installed() const { return readRecord(true); }

void ConversionEngine::install(ConvertAbort* abort, const std::function<void(double)>& onProgress) {
  // Held for the whole download, so runner() and remove() on other threads wait until the install
  // ends.
  std::lock_guard lock(mutex_);
  installLocked(abort, onProgress);
}

void ConversionEngine::installLocked(ConvertAbort* abort, const std::function<void(double)>& onProgress) {
  // The manifest is fetched even when an engine is installed, since only it tells which build is
  // current. Being offline therefore fails here, before anything on disk is touched.
  const EngineRelease release = fetchRelease(abort != nullptr ? &abort->token() : nullptr);
  const auto before = installed();
  // The digest of the file that will finally run: the unpacked one for gzip, otherwise the
  // download itself. The record stores this same value.
  const std::string expected = release.compressed() ? release.binarySha256 : release.sha256;
  // The same build is fetched again only when the file on disk is no longer
  // that build (damaged in place): installing is then how it is repaired.
  if (before && before->sha256 == expected && fileHasSha256(settings_.directory / before->file, expected)) return;

  const fs::path& dir = settings_.directory;
  try {
    ensurePrivateDir(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  } catch (const std::exception& e) {
    throw EngineException(EngineProblem::io, e.what());
  }

  const bool compressed = release.compressed();
  const bool gzName = release.file.size() > 3 && release.file.ends_with(".gz");
  // A gzip release "ffmpeg-7.gz" downloads to "ffmpeg-7.gz.part", unpacks to "ffmpeg-7.part" and
  // ends as "ffmpeg-7". For an uncompressed release both part paths are the same file.
  const std::string executableName =
      compressed && gzName ? release.file.substr(0, release.file.size() - 3) : release.file;
  const fs::path downloadPart = dir / (release.file + ".part");
  // A gzip release whose name lacks ".gz" would unpack onto its own download:
  // its unpacked part gets a name of its own.
  const fs::path executablePart = dir / (executableName + (compressed && !gzName ? ".unpacked.part" : ".part"));
  const fs::path finalPath = dir / executableName;
  auto cancelled = [abort] { return abort != nullptr && abort->cancelled(); };
  auto report = [&onProgress](double fraction) {
    if (onProgress) onProgress(fraction);
  };

  // Declared outside the try block so that the handlers can close it before they delete the part
  // file.
  PartWriter download(downloadPart);
  try {
    HttpRequest request = componentRequest(settings_.baseUrl + release.file, settings_);
    // The signed bytes exactly as served: no content coding asked for or undone.
    request.rawBody = true;
    // The size check below is exact; the client's own cap only backs it up.
    request.maxBodyBytes = static_cast<std::size_t>(release.size) + (1u << 20);
    Sha256Stream hash;
    std::uint64_t total = 0;
    auto onHead = [&release](const HttpResponseHead& head) {
      if (head.status == 404) throw EngineException(EngineProblem::notPublished);
      if (head.status != 200) throw EngineException(EngineProblem::network, "HTTP " + std::to_string(head.status));
      // A response that announces no length passes here and is held to the signed size by the sink
      // and the final comparison.
      if (head.contentLength && *head.contentLength != release.size) {
        throw EngineException(EngineProblem::integrity, "Tamaño distinto al firmado");
      }
    };
    auto sink = [&](std::string_view chunk) {
      // Counting comes before writing, so no byte beyond the signed size reaches the disk or the
      // hash.
      total += chunk.size();
      if (total > release.size) throw EngineException(EngineProblem::integrity, "Excede el tamaño firmado");
      download.write(chunk);
      hash.update(chunk);
      // The size is at least 1 by tryParse, so the division is defined. Halfway through a gzip
      // download this reports 0.475, leaving the last 0.05 for unpacking.
      report(static_cast<double>(total) / static_cast<double>(release.size) * (compressed ? 0.95 : 1.0));
      if (cancelled()) throw EngineException(EngineProblem::cancelled);
    };
    try {
      const HttpResponse response =
          HttpClient().send(request, abort != nullptr ? &abort->token() : nullptr, {}, sink, onHead);
      (void)response;
    } catch (const HttpError& e) {
      // Once the user has cancelled, any client error is reported as cancelled, even if it
      // surfaced as a broken connection.
      if (e.kind() == HttpErrorKind::cancelled || cancelled()) throw EngineException(EngineProblem::cancelled);
      if (e.kind() == HttpErrorKind::tooLarge) {
        throw EngineException(EngineProblem::integrity, "Excede el tamaño firmado");
      }
      throw EngineException(EngineProblem::network, e.what());
    }
    download.touch();
    // The write descriptor has to be closed before the file is executed for the licence check:
    // Linux refuses to run a file that is open for writing.
    download.finish();
    // The sink catches a body that is too long, this line one that is too short. The digest is
    // compared before unpacking, so only bytes matching the signed release are decompressed.
    if (total != release.size) throw EngineException(EngineProblem::integrity, "Descarga incompleta");
    if (hash.hex() != release.sha256) throw EngineException(EngineProblem::integrity, "La huella no coincide");

    if (compressed) {
      PartWriter unpacked(executablePart);
      Sha256Stream binaryHash;
      std::uint64_t unpackedTotal = 0;
      GzipReader reader(static_cast<std::size_t>(-1));
      auto unpackSink = [&](std::string_view chunk) {
        // Checked before each write, so a stream that expands further than announced stops with at
        // most binarySize bytes on disk.
        unpackedTotal += chunk.size();
        if (unpackedTotal > release.binarySize) {
          throw EngineException(EngineProblem::integrity, "Descomprimido excede el tamaño firmado");
        }
        unpacked.write(chunk);
        binaryHash.update(chunk);
        if (cancelled()) throw EngineException(EngineProblem::cancelled);
      };
      std::ifstream in(downloadPart, std::ios::binary);
      if (!in) throw FileSystemError("No se pudo leer la descarga");
      std::vector<char> buffer(1 << 16);
      while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = in.gcount();
        if (n > 0) reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), unpackSink);
      }
      if (in.bad()) throw FileSystemError("No se pudo leer la descarga");
      reader.finish();
      unpacked.touch();
      unpacked.finish();
      if (unpackedTotal != release.binarySize)
        throw EngineException(EngineProblem::integrity, "Descomprimido incompleto");
      // The signed entry carries a second digest for the unpacked bytes; this is also the value
      // that runner() later compares with the file on disk.
      if (binaryHash.hex() != release.binarySha256) {
        throw EngineException(EngineProblem::integrity, "La huella del ejecutable no coincide");
      }
      removeQuietly(downloadPart);
    }
    // The new build is checked under its part name: one that fails the check
    // leaves the installed build as it was.
    const fs::path ready = compressed ? executablePart : downloadPart;
    // Set directly: no "chmod" looked up through PATH.
    fs::permissions(ready,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::replace);
    if (!runsAsLgpl(ready)) throw EngineException(EngineProblem::license);
    // Both names are in the same folder, so the rename replaces a file of that name in one step
    // and nobody sees a half-written executable.
    fs::rename(ready, finalPath);
    if (compressed) report(1.0);
    // With an unchanged name the rename has already replaced the old build, and deleting it here
    // would delete the new one.
    if (before && before->file != executableName) removeQuietly(dir / before->file);

    OrderedJson record = OrderedJson::object();
    record["version"] = release.version;
    // The record describes the executable, not the download: for gzip it holds the name without
    // ".gz" and the unpacked digest and size.
    record["file"] = executableName;
    record["sha256"] = expected;
    record["size"] = compressed ? release.binarySize : release.size;
    record["license"] = release.license;
    writeFileAtomic(dir / kRecordName, dumpJson(record));
    // This file has just passed the digest and licence checks, so runner() need not repeat them in
    // this process.
    verified_ = true;
  } catch (const EngineException&) {
    download.close();
    removeQuietly(downloadPart);
    removeQuietly(executablePart);
    throw;
  } catch (const std::exception& e) {
    download.close();
    removeQuietly(downloadPart);
    removeQuietly(executablePart);
    // The order decides the reported problem: disk failures are io even after a cancel, then a
    // cancel wins, then damaged gzip data is integrity, and what remains is network.
    if (dynamic_cast<const FileSystemError*>(&e) != nullptr ||
        dynamic_cast<const fs::filesystem_error*>(&e) != nullptr ||
        dynamic_cast<const FileWriteError*>(&e) != nullptr) {
      throw EngineException(EngineProblem::io, e.what());
    }
    if (cancelled()) throw EngineException(EngineProblem::cancelled);
    if (compressed && dynamic_cast<const GzipError*>(&e) != nullptr) {
      throw EngineException(EngineProblem::integrity, e.what());
    }
    throw EngineException(EngineProblem::network, e.what());
  }
  download.close();
  removeQuietly(downloadPart);
  removeQuietly(executablePart);
}

std::optional<FfmpegRunner> ConversionEngine::runner() {
  std::lock_guard lock(mutex_);
  const auto engine = installed();
  if (!engine) return std::nullopt;
  const fs::path executable = settings_.directory / engine->file;
  // The first call in a process hashes and runs the executable; later ones rely on the flag and
  // only recheck the record and file size. A failed check is not remembered, so the next call
  // tries again.
  if (!verified_) {
    // The digest is compared first, so a file that does not match the record is never executed.
    if (!fileHasSha256(executable, engine->sha256) || !runsAsLgpl(executable)) return std::nullopt;
    verified_ = true;
  }
  return FfmpegRunner(executable.string());
}

void ConversionEngine::remove() {
  std::lock_guard lock(mutex_);
  // Cleared so that a later engine does not inherit the result of the removed one.
  verified_ = false;
  // The record names the executable, so it is read before being deleted. The size is not required
  // to match, which lets a damaged or truncated executable be removed too.
  if (const auto engine = readRecord(false)) removeQuietly(settings_.directory / engine->file);
  removeQuietly(settings_.directory / kRecordName);
}

ConvertOutcome EngineConverter::convert(const std::string& input, const std::string& output,
                                        const ConvertProgress& onProgress, ConvertAbort* abort) {
  // The mutex is released when runner() returns, so a long conversion does not hold up an install
  // or a removal.
  const auto runner = engine_.runner();
  if (!runner) return {ConvertEnd::engineMissing, std::nullopt};
  return convertToMp4(input, output, onProgress, abort, *runner);
}

}  // namespace tavero
