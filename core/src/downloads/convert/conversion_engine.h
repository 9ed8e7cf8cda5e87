#pragma once
// The FFmpeg component: an LGPL build of FFmpeg that the service publishes
// for each platform under a signed manifest ("ffmpeg.json"). It is fetched on
// the user's request into a private folder ("engine" of the application
// support folder) and used only after every check: the entry's shape, its
// Ed25519 signature, the announced and received size, the SHA-256 of the
// download and, for a gzip release, of the unpacked executable, and last the
// build's own report that it is not a GPL or non-free build. A record beside
// it ("engine.json") says what is installed; the executable is hashed again
// once per run before conversions use it.
//
// Every operation blocks: callers run it off the GUI thread. install() may be
// cancelled from any thread through its ConvertAbort.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "downloads/convert/ffmpeg_runner.h"
#include "downloads/convert/mp4_converter.h"
#include "update/release_signature.h"
#include "util/json.h"

namespace tavero {

enum class EngineProblem { notPublished, network, signature, integrity, license, io, cancelled };

[[nodiscard]] std::string_view engineProblemName(EngineProblem problem);

/// The one failure type of the component. what() is
/// "EngineException(EngineProblem.<name>[: <detail>])"; details are short
/// Spanish texts for logs and never hold a URL.
class EngineException : public std::runtime_error {
 public:
  explicit EngineException(EngineProblem problem, std::optional<std::string> detail = std::nullopt);
  [[nodiscard]] EngineProblem problem() const { return problem_; }
  [[nodiscard]] const std::optional<std::string>& detail() const { return detail_; }

 private:
  EngineProblem problem_;
  std::optional<std::string> detail_;
};

/// One platform's entry of the manifest.
struct EngineRelease {
  std::string version;
  std::string file;
  std::string sha256;
  std::uint64_t size = 0;
  std::string license;
  std::string source;  ///< where the build's sources are published; not signed
  std::string kid;
  std::string sig;
  std::optional<std::string> encoding;  ///< "gzip" or absent
  std::string binarySha256;
  std::uint64_t binarySize = 0;

  /// The entry when every shape rule holds; nothing otherwise.
  [[nodiscard]] static std::optional<EngineRelease> tryParse(const OrderedJson& entry);
  [[nodiscard]] bool compressed() const { return encoding.has_value(); }
  /// The canonical signed text for the platform key the entry was found under.
  [[nodiscard]] std::string message(const ReleaseTags& tags, std::string_view platformKey) const;
  /// Never throws.
  [[nodiscard]] bool verify(std::string_view platformKey, const PublicKeyTable& keys,
                            const ReleaseTags& tags) const noexcept;
  [[nodiscard]] OrderedJson toJson() const;
};

/// What a valid "engine.json" says is installed.
struct InstalledEngine {
  std::string version;
  std::string file;
  std::string sha256;
  std::uint64_t size = 0;
  std::string license;
};

/// "linux-x64" on this build's platform; nothing where no build is published.
[[nodiscard]] std::optional<std::string> enginePlatformKey();

/// Whether a file name follows the published rule "ffmpeg-" + 1 to 80 safe
/// characters: the only names the component ever writes, runs or deletes.
[[nodiscard]] bool isEngineFileName(std::string_view name);

struct EngineSettings {
  /// The application support folder + "/engine"; created with mode 0700.
  std::filesystem::path directory;
  PublicKeyTable keys;
  ReleaseTags tags;
  std::optional<std::string> platformKey = enginePlatformKey();
  /// The site URL + "download/". Must be https (plain http is taken for
  /// 127.0.0.1 only, for tests).
  std::string baseUrl;
  std::size_t manifestLimit = 65'536;
  std::chrono::milliseconds connectTimeout{20'000};
  /// Longest wait for the next chunk of a body.
  std::chrono::milliseconds idleTimeout{30'000};
};

class ConversionEngine {
 public:
  explicit ConversionEngine(EngineSettings settings);

  /// The verified release for this platform. Without a usable key table, tags
  /// or base URL: notPublished at once, one log line, no request. Once
  /// `cancel` fires the request ends at once with `cancelled`.
  [[nodiscard]] EngineRelease fetchRelease(const CancelToken* cancel = nullptr) const;

  /// Installs the published build unless the installed one is that build.
  /// Progress 0..1 (0.95 at the end of a gzip download, 1.0 once unpacked).
  /// On failure the previous installation stays as it was.
  void install(ConvertAbort* abort, const std::function<void(double)>& onProgress);

  [[nodiscard]] std::optional<InstalledEngine> installed() const;
  [[nodiscard]] bool isInstalled() const { return installed().has_value(); }

  /// A runner for the installed executable once it passed this run's digest
  /// and licence checks; nothing otherwise.
  [[nodiscard]] std::optional<FfmpegRunner> runner();

  void remove();

  [[nodiscard]] const std::filesystem::path& directory() const { return settings_.directory; }

 private:
  /// The record when valid; with requireExecutable, only when its executable
  /// is there with the recorded size.
  std::optional<InstalledEngine> readRecord(bool requireExecutable) const;
  std::string boundedGet(const std::string& url, std::size_t limit, const CancelToken* cancel) const;
  void installLocked(ConvertAbort* abort, const std::function<void(double)>& onProgress);

  EngineSettings settings_;
  bool usable_ = false;
  std::mutex mutex_;  // install, runner and remove never overlap
  std::atomic<bool> verified_{false};
};

/// The converter handed to the download manager: conversions through the
/// installed component.
class EngineConverter {
 public:
  explicit EngineConverter(ConversionEngine& engine) : engine_(engine) {}
  /// engineMissing at once when there is no verified component.
  [[nodiscard]] ConvertOutcome convert(const std::string& input, const std::string& output,
                                       const ConvertProgress& onProgress = {}, ConvertAbort* abort = nullptr);

 private:
  ConversionEngine& engine_;
};

}  // namespace tavero
