#pragma once
// The update manifest "latest.json" at the root of the product site: per
// platform the newest version with its signed installer, and optionally the
// lowest version still allowed to run. Also the blocking fetches built on it
// (the manifest itself and a release's installer), which the application's
// update controllers run off the GUI thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "update/app_version.h"
#include "update/update_release.h"
#include "util/cancel_token.h"
#include "util/json.h"

namespace tavero {

struct UpdateManifest {
  /// The only platform this build reads.
  static constexpr std::string_view kPlatform = "linux";

  std::map<std::string, AppVersion, std::less<>> newest;
  /// Only records whose own version equals the platform's newest.
  std::map<std::string, UpdateRelease, std::less<>> releases;
  std::map<std::string, AppVersion, std::less<>> minimum;

  /// The manifest of a decoded JSON value, or nothing unless it is an object
  /// with "schema" 1 and a "platforms" object. Bad entries are skipped; an
  /// entry whose version parses but whose record does not still counts as
  /// the newest version, without a release.
  [[nodiscard]] static std::optional<UpdateManifest> tryParse(const OrderedJson& value);

  /// The newest "linux" version when it is greater than current.
  [[nodiscard]] std::optional<AppVersion> newerThan(const AppVersion& current) const;

  /// The "linux" release, when one was accepted.
  [[nodiscard]] std::optional<UpdateRelease> release() const;

  /// The "linux" minimum, but only when it can be obeyed: the floor is
  /// unsigned, so it counts only when this same manifest's "linux" release
  /// verifies under keys and is at least the floor. A floor that no signed
  /// build satisfies would lock every user out; it is treated as absent.
  [[nodiscard]] std::optional<AppVersion> trustedMinimum(const PublicKeyTable& keys, const ReleaseTags& tags) const;
};

/// A failure of a manifest or installer fetch that the update service
/// defines (a status, a size or hash mismatch); its text goes to the log.
/// Transport failures arrive as HttpError.
class UpdateFetchError : public std::runtime_error {
 public:
  enum class Kind {
    status,     ///< an HTTP status other than 200
    malformed,  ///< a body that is not strict UTF-8 JSON
    shape,      ///< JSON of no known manifest shape
    content,    ///< an installer whose size or hash is not the signed one
  };
  UpdateFetchError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

/// Largest manifest accepted: 1 MiB.
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;

/// GETs the manifest with the user agent; the whole answer must arrive within
/// `timeout`. Throws UpdateFetchError "HTTP <status>" for a status other than
/// 200 and "Manifiesto desconocido" for a body that is not strict UTF-8 JSON
/// of a known shape; HttpError for transport failures and bodies over
/// kMaxManifestBytes; HttpError(cancelled) once `cancel` fires.
[[nodiscard]] UpdateManifest fetchUpdateManifest(const HttpClient& client, const std::string& url,
                                                 const std::string& userAgent, std::chrono::milliseconds timeout,
                                                 const CancelToken* cancel = nullptr);

struct InstallerFetch {
  std::string url;
  std::string userAgent;
  /// The response head must arrive within this.
  std::chrono::milliseconds headTimeout{10'000};
  /// Longest silence between body chunks.
  std::chrono::milliseconds idleTimeout{600'000};
};

/// Streams the release's installer into `file`, hashing the same bytes as
/// they are written, and checks them against the signed record. The file is
/// created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600): an existing
/// file or link at that path fails the fetch. onBytes(total) runs on the
/// calling thread after each chunk. Throws UpdateFetchError ("HTTP <status>",
/// "Tamaño distinto al firmado", "La descarga excede el tamaño firmado",
/// "Descarga incompleta", "La huella no coincide"), HttpError or a
/// filesystem error; on any failure the file is removed. Memory stays at one
/// chunk whatever the size.
void fetchInstaller(const HttpClient& client, const UpdateRelease& release, const InstallerFetch& fetch,
                    const std::filesystem::path& file, const std::function<void(std::uint64_t)>& onBytes = {},
                    const CancelToken* cancel = nullptr);

/// A new private folder (mode 0700, made by mkdtemp) named prefix + six
/// random characters inside parent. Throws std::filesystem::filesystem_error.
[[nodiscard]] std::filesystem::path makePrivateDirectory(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace tavero
