/*
 * Builds signed engine manifests and serves them, with the engine files, from a test HTTP server.
 * An entry is made for some bytes and signed with the site's own key, then put into a manifest by
 * publish, while serveFile offers the bytes themselves. settings() hands out the matching keys,
 * tags and base URL, so an engine configured with it reads from this site. The free functions
 * write a shell script that stands in for the FFmpeg program.
 */
#include "support/engine_site.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/digest.h"

namespace tavero::test {

std::string lgplWrapperScript(const std::string& marker) {
  // The two probes match the whole argument string, so other option orders fall through to the
  // real program. The final loop walks the original arguments, dropping each from the front and
  // appending it, or its replacement, at the back. After one full round the order is as before:
  // "-c:v libopenh264 out" becomes "-c:v libx264 out". Quoting keeps arguments with spaces whole.
  return "#!/bin/sh\n"
         "# Test-only stand-in for an LGPL FFmpeg build (" +
         marker +
         ").\n"
         "if [ \"$*\" = \"-hide_banner -version\" ]; then\n"
         "  echo 'ffmpeg version 5.1-test Copyright (c) the FFmpeg developers'\n"
         "  echo 'configuration: --prefix=/opt/test --enable-shared --enable-libopenh264'\n"
         "  exit 0\n"
         "fi\n"
         "if [ \"$*\" = \"-hide_banner -encoders\" ]; then\n"
         "  /usr/bin/ffmpeg -hide_banner -encoders\n"
         "  echo ' V....D libopenh264          OpenH264 H.264 (test wrapper)'\n"
         "  exit 0\n"
         "fi\n"
         "for a; do\n"
         "  shift\n"
         "  if [ \"$a\" = libopenh264 ]; then set -- \"$@\" libx264; else set -- \"$@\" \"$a\"; fi\n"
         "done\n"
         "exec /usr/bin/ffmpeg \"$@\"\n";
}

std::filesystem::path writeLgplWrapper(const std::filesystem::path& dir, const std::string& marker) {
  const auto path = dir / "ffmpeg-lgpl-test";
  {
    // The inner block closes the stream, so the script is fully written before it is made
    // executable and its path is returned.
    std::ofstream out(path, std::ios::binary);
    out << lgplWrapperScript(marker);
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
  return path;
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The server runs from construction on, so settings() can ask it for a URL at once.
EngineSite::EngineSite(std::filesystem::path engineDir) : engineDir_(std::move(engineDir)) { server_.start(); }

OrderedJson EngineSite::plainEntry(const std::string& file, const std::string& bytes, const std::string& version) {
  OrderedJson entry = OrderedJson::object();
  entry["version"] = version;
  entry["file"] = file;
  entry["sha256"] = sha256Hex(bytes);
  entry["size"] = bytes.size();
  entry["license"] = "LGPL-2.1-or-later";
  entry["source"] = "https://example.invalid/ffmpeg-sources";
  resign(entry);
  return entry;
}

// The plain hash and size cover the bytes as served, while the binary fields cover the unpacked
// executable. The caller must pass a matching pair, as nothing here compresses or compares them.
OrderedJson EngineSite::gzipEntry(const std::string& file, const std::string& served, const std::string& executable,
                                  const std::string& version) {
  OrderedJson entry = plainEntry(file, served, version);
  entry.erase("kid");
  entry.erase("sig");
  entry["encoding"] = "gzip";
  entry["binarySha256"] = sha256Hex(executable);
  entry["binarySize"] = executable.size();
  resign(entry);
  return entry;
}

void EngineSite::resign(OrderedJson& entry, const std::string& platformKey) {
  entry.erase("kid");
  entry.erase("sig");
  // A signature needs a parsed release, and parsing takes an entry with its signature fields. A
  // copy therefore carries a placeholder sig, and the real one is computed from the parsed result.
  // An entry that does not parse cannot be signed and throws; publishManifest can serve such text
  // unsigned.
  const auto release = EngineRelease::tryParse([&] {
    OrderedJson copy = entry;
    copy["kid"] = "2099-01";
    copy["sig"] = "";
    return copy;
  }());
  if (!release) throw std::logic_error("test entry breaks a shape rule: " + dumpJson(entry));
  entry["kid"] = "2099-01";
  entry["sig"] = signer_.signBase64Url(release->message(testTags(), platformKey));
}

void EngineSite::publish(const OrderedJson& entry) {
  OrderedJson manifest = OrderedJson::object();
  manifest["schema"] = 1;
  manifest["platforms"] = OrderedJson::object();
  // The platform is fixed here, whatever platformKey the entry was signed with in resign.
  manifest["platforms"]["linux-x64"] = entry;
  publishManifest(dumpJson(manifest));
}

void EngineSite::publishManifest(const std::string& text) {
  Route route = Route::text(200, text);
  route.headers = {{"Content-Type", "application/json"}};
  server_.route("/download/ffmpeg.json", route);
}

void EngineSite::serveFile(const std::string& file, Route route) { server_.route("/download/" + file, route); }

void EngineSite::serveFile(const std::string& file, const std::string& bytes) {
  Route route;
  route.headers = {{"Content-Type", "application/octet-stream"}};
  route.body = bytes;
  serveFile(file, route);
}

EngineSettings EngineSite::settings() const {
  EngineSettings settings;
  settings.directory = engineDir_;
  // Keys and tags are the ones resign signs with, so they must change together.
  settings.keys = signer_.table();
  settings.tags = testTags();
  settings.platformKey = "linux-x64";
  settings.baseUrl = server_.url("/download/");
  settings.connectTimeout = std::chrono::milliseconds(2000);
  settings.idleTimeout = std::chrono::milliseconds(3000);
  return settings;
}

std::size_t EngineSite::downloadRequests() const {
  std::size_t n = 0;
  for (const auto& request : server_.requests()) {
    // Only the exact manifest path is left out, so requests for unknown files count too.
    if (request.path != "/download/ffmpeg.json") ++n;
  }
  return n;
}

}  // namespace tavero::test
