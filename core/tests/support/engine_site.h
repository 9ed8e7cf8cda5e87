#pragma once
// A fake download area for the FFmpeg component on a loopback server: a key
// pair made at test time signs each published entry, and builds are served
// from memory. Also writes the test-only FFmpeg wrapper: a shell script that
// reports an LGPL configuration, lists libopenh264 among the encoders and
// runs Debian's /usr/bin/ffmpeg with libx264 in its place. The wrapper lives
// only in the tests' temporary folders; it is never a published component.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "downloads/convert/conversion_engine.h"
#include "support/scripted_http_server.h"
#include "support/test_signer.h"
#include "util/json.h"

namespace tavero::test {

/// The wrapper's text; `marker` goes into a comment so two builds differ.
std::string lgplWrapperScript(const std::string& marker = "1");

/// Writes the wrapper (mode 0755) and returns its path.
std::filesystem::path writeLgplWrapper(const std::filesystem::path& dir, const std::string& marker = "1");

/// Whole content of a file.
std::string readWholeFile(const std::filesystem::path& path);

class EngineSite {
 public:
  explicit EngineSite(std::filesystem::path engineDir);

  /// A signed plain entry for bytes published under file.
  OrderedJson plainEntry(const std::string& file, const std::string& bytes, const std::string& version = "5.1-test");
  /// A signed gzip entry: served bytes = gzip of executable.
  OrderedJson gzipEntry(const std::string& file, const std::string& served, const std::string& executable,
                        const std::string& version = "5.1-test");
  /// Signs entry again after a field was changed (kid and sig replaced).
  void resign(OrderedJson& entry, const std::string& platformKey = "linux-x64");

  /// Serves {"schema":1,"platforms":{"linux-x64": entry}} as ffmpeg.json.
  void publish(const OrderedJson& entry);
  void publishManifest(const std::string& text);
  /// Serves the build bytes under /download/<file>.
  void serveFile(const std::string& file, Route route);
  void serveFile(const std::string& file, const std::string& bytes);

  EngineSettings settings() const;
  ScriptedHttpServer& server() { return server_; }
  const TestSigner& signer() const { return signer_; }
  /// Requests for anything but the manifest.
  std::size_t downloadRequests() const;

 private:
  std::filesystem::path engineDir_;
  TestSigner signer_;
  ScriptedHttpServer server_;
};

}  // namespace tavero::test
