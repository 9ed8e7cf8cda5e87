/*
 * Drives the conversion engine through whole installs against a test site: a signed manifest is
 * published, the engine fetches and checks it, downloads the executable it names and writes a
 * record of it to engine.json. The tests share one fixture, which gives each of them a fresh
 * directory and site, and a second engine built over the same directory stands for a later run of
 * the program. Failures are compared by problem kind and often by the exact detail text, so
 * rewording a Spanish message breaks expectations here. After a refused or cancelled install,
 * several tests also look at the disk, where no .part file may remain and an earlier build must be
 * intact.
 */
#include "downloads/convert/conversion_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/engine_site.h"
#include "support/temp_dir.h"
#include "util/digest.h"
#include "util/gzip.h"
#include "util/log.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using test::EngineSite;
using test::readWholeFile;
using test::Route;

// Runs the action and returns the problem of the EngineException it has to throw. The detail is
// overwritten on each catch, with nullopt too, so one variable can serve several calls in a row.
// If nothing is thrown the test is already marked as failed and io is just a filler value;
// exceptions of other types pass through to the test framework.
EngineProblem problemOf(const std::function<void()>& action, std::optional<std::string>* detail = nullptr) {
  try {
    action();
  } catch (const EngineException& e) {
    if (detail != nullptr) *detail = e.detail();
    return e.problem();
  }
  ADD_FAILURE() << "no EngineException";
  return EngineProblem::io;
}

// Finds leftovers of unfinished downloads by ".part" anywhere in the name, so a suffix after it
// does not hide them. Thanks to the error_code overload a directory that does not exist gives an
// empty list instead of an exception.
std::vector<std::string> partFiles(const fs::path& dir) {
  std::vector<std::string> parts;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    if (entry.path().filename().string().find(".part") != std::string::npos) parts.push_back(entry.path().string());
  }
  return parts;
}

// Keeps the permission bits with setuid, setgid and sticky and drops the file type: a regular file
// of mode 0100755 gives 0755. A path that cannot be read gives 0, which matches neither mode
// expected below.
unsigned modeOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777u;
}

// The order of the fields matters: engineDir is derived from temp and site is built from
// engineDir, so each must be declared after what it uses. Nothing here creates engineDir, and one
// test relies on its absence after refused calls.
class EngineTest : public ::testing::Test {
 protected:
  test::TempDir temp;
  fs::path engineDir = temp / "support" / "engine";
  EngineSite site{engineDir};
  std::string wrapper = test::lgplWrapperScript("1");

  // Builds a new engine on each call, from the settings the site has at that moment.
  ConversionEngine engine() { return ConversionEngine(site.settings()); }

  // An install needs both halves, the signed entry in the manifest and the bytes under the same
  // file name. Tests that want the two to disagree call serveFile again afterwards, which replaces
  // the bytes and leaves the signed entry alone.
  void publishWrapper(const std::string& bytes, const std::string& file = "ffmpeg-lgpl-test") {
    site.publish(site.plainEntry(file, bytes));
    site.serveFile(file, bytes);
  }
};

// The limit is inclusive: 65,536 bytes are read, 65,537 are refused as a network problem although
// the JSON in them is valid.
TEST_F(EngineTest, ManifestIsReadUpTo65536BytesAndNoFurther) {
  const OrderedJson entry = site.plainEntry("ffmpeg-lgpl-test", wrapper);
  // Written out by hand so that the length is known before padding. Trailing spaces keep the JSON
  // valid, which leaves size as the one difference between the accepted and the refused manifest.
  const std::string compact = "{\"schema\":1,\"platforms\":{\"linux-x64\":" + dumpJson(entry) + "}}";
  ASSERT_LT(compact.size(), 65'536u);
  site.publishManifest(compact + std::string(65'536 - compact.size(), ' '));
  EXPECT_EQ(engine().fetchRelease().sha256, sha256Hex(wrapper));

  site.publishManifest(compact + std::string(65'537 - compact.size(), ' '));
  std::optional<std::string> detail;
  EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }, &detail), EngineProblem::network);
  EXPECT_EQ(detail, "Respuesta demasiado grande");
  // Sent without a length, the cap holds while reading.
  Route chunked = Route::text(200, compact + std::string(100'000, ' '));
  // With no length announced, the engine cannot refuse from the headers and has to count what
  // arrives.
  chunked.chunked = true;
  site.server().route("/download/ffmpeg.json", chunked);
  EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }, &detail), EngineProblem::network);
  EXPECT_EQ(detail, "Respuesta demasiado grande");
  const auto request = site.server().requests().back();
  EXPECT_EQ(request.header("user-agent"), "Tavero.TV");
}

// Separates "there is no release for us" from "the site could not be read". A readable manifest
// without a usable linux-x64 entry and a 404 are notPublished; a 503 and broken JSON are network
// problems with a detail.
TEST_F(EngineTest, NotPublishedCases) {
  const OrderedJson entry = site.plainEntry("ffmpeg-lgpl-test", wrapper);
  // The same good entry goes into each envelope, so a refusal comes from the platform name, the
  // schema number or the type of the platforms value, not from the entry.
  OrderedJson armOnly = {{"schema", 1}, {"platforms", {{"linux-arm64", entry}}}};
  OrderedJson schema2 = {{"schema", 2}, {"platforms", {{"linux-x64", entry}}}};
  OrderedJson platformsArray = {{"schema", 1}, {"platforms", OrderedJson::array()}};
  for (const std::string& manifest :
       {dumpJson(armOnly), dumpJson(schema2), dumpJson(platformsArray), std::string("[]")}) {
    SCOPED_TRACE(manifest.substr(0, 60));
    site.publishManifest(manifest);
    EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }), EngineProblem::notPublished);
  }
  site.server().route("/download/ffmpeg.json", Route::text(404, "gone"));
  EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }), EngineProblem::notPublished);
  std::optional<std::string> detail;
  site.server().route("/download/ffmpeg.json", Route::text(503, "busy"));
  EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }, &detail), EngineProblem::network);
  EXPECT_EQ(detail, "HTTP 503");
  // Cut off in the middle, so this is not JSON at all, unlike "[]" above, which parses but has the
  // wrong type.
  site.publishManifest("{\"schema\":1,");
  EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }, &detail), EngineProblem::network);
  EXPECT_EQ(detail, "Manifiesto ilegible");
}

// Settings are judged before anything touches the network or the disk, hence the zero requests and
// the missing directory at the end.
TEST_F(EngineTest, WithoutKeyOrSafeSiteNothingIsAskedAndOneLineIsLogged) {
  publishWrapper(wrapper);
  std::vector<std::string> lines;
  std::mutex linesMutex;
  // The sink captures locals of this test, so the previous one has to be put back before they go
  // out of scope. Use EXPECT and not ASSERT up to that point, as an early return would leave the
  // sink in place.
  const LogSink previous = setLogSink([&](std::string_view line) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(line);
  });
  EngineSettings noKey = site.settings();
  noKey.keys.clear();
  EngineSettings noTags = site.settings();
  noTags.tags = {};
  EngineSettings plainHttp = site.settings();
  plainHttp.baseUrl = "http://example.invalid/download/";
  // Each of the three settings lacks one thing: a key, the tags or an https address. Both entry
  // points are called, so two lines are expected for each engine.
  for (EngineSettings* settings : {&noKey, &noTags, &plainHttp}) {
    lines.clear();
    ConversionEngine e(*settings);
    EXPECT_EQ(problemOf([&] { (void)e.fetchRelease(); }), EngineProblem::notPublished);
    EXPECT_EQ(problemOf([&] { e.install(nullptr, {}); }), EngineProblem::notPublished);
    EXPECT_EQ(lines.size(), 2u);  // one line per call
  }
  setLogSink(previous);
  EXPECT_EQ(site.server().requestCount(), 0u);
  EXPECT_FALSE(fs::exists(engineDir));
}

// Each case spoils one field of an otherwise valid entry and expects two results: tryParse returns
// nothing, and fetchRelease reports a signature problem with a detail about the shape.
TEST_F(EngineTest, EveryShapeRuleIsASuspiciousEntry) {
  const OrderedJson good = site.plainEntry("ffmpeg-lgpl-test", wrapper);
  const OrderedJson goodGz = site.gzipEntry("ffmpeg-lgpl-test.gz", gzipCompress(wrapper), wrapper);
  // The base is shared by several cases, so the change is applied to a copy of it and not through
  // the pointer.
  struct Case {
    const char* name;
    const OrderedJson* base;
    std::function<void(OrderedJson&)> change;
  };
  // The sizes are one above the limits: 150 MiB is 157,286,400 bytes and 300 MiB is 314,572,800.
  // The overlong name has 7 + 81 = 88 characters.
  const Case cases[] = {
      {"GPL licence", &good, [](OrderedJson& e) { e["license"] = "GPL-2.0-or-later"; }},
      {"size over 150 MiB", &good, [](OrderedJson& e) { e["size"] = 157'286'401; }},
      {"size zero", &good, [](OrderedJson& e) { e["size"] = 0; }},
      {"size as text", &good, [](OrderedJson& e) { e["size"] = "100"; }},
      {"size fractional", &good, [](OrderedJson& e) { e["size"] = 100.5; }},
      {"file without prefix", &good, [](OrderedJson& e) { e["file"] = "lgpl-test"; }},
      {"file with a slash", &good, [](OrderedJson& e) { e["file"] = "ffmpeg-a/b"; }},
      {"file too long", &good, [](OrderedJson& e) { e["file"] = "ffmpeg-" + std::string(81, 'a'); }},
      {"upper-case hex", &good,
       [](OrderedJson& e) {
         std::string sha = e["sha256"];
         // std::toupper is undefined for negative values, so the char passes through unsigned char
         // first.
         for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         e["sha256"] = sha;
       }},
      {"no source", &good, [](OrderedJson& e) { e.erase("source"); }},
      {"version as number", &good, [](OrderedJson& e) { e["version"] = 5; }},
      {"encoding other than gzip", &goodGz, [](OrderedJson& e) { e["encoding"] = "xz"; }},
      {"gzip without binary digest", &goodGz, [](OrderedJson& e) { e.erase("binarySha256"); }},
      {"binary size over 300 MiB", &goodGz, [](OrderedJson& e) { e["binarySize"] = 314'572'801; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedJson entry = *c.base;
    c.change(entry);
    EXPECT_FALSE(EngineRelease::tryParse(entry));
    site.publish(entry);
    std::optional<std::string> detail;
    EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }, &detail), EngineProblem::signature);
    // This detail tells a malformed entry from one whose signature does not match; the latter has
    // the same problem kind but no detail.
    EXPECT_EQ(detail, "Entrada con forma sospechosa");
  }
  // Exactly at both limits the entry is still accepted, which together with the cases above fixes
  // the boundary to the byte.
  OrderedJson largest = goodGz;
  largest["size"] = 157'286'400;
  largest["binarySize"] = 314'572'800;
  const auto parsed = EngineRelease::tryParse(largest);
  ASSERT_TRUE(parsed);
  // Writing the parsed release out again must reproduce the entry, and the check after it fixes
  // "version" as the first field.
  EXPECT_EQ(parsed->toJson(), largest);
  EXPECT_EQ(dumpJson(parsed->toJson()).substr(0, 12), "{\"version\":\"");
}

// Shows what the signature covers. Version and platform are part of it, while the source address
// may change without a new signature.
TEST_F(EngineTest, SignatureMustCoverTheEntryAsPublished) {
  OrderedJson entry = site.plainEntry("ffmpeg-lgpl-test", wrapper);
  OrderedJson otherSource = entry;
  otherSource["source"] = "https://example.invalid/elsewhere";
  site.publish(otherSource);
  EXPECT_NO_THROW((void)engine().fetchRelease());

  OrderedJson renamedVersion = entry;
  // The new version goes in with the old signature left in place.
  renamedVersion["version"] = "v5.1-test";
  OrderedJson movedPlatform = entry;
  // Correctly signed, but for another platform than the one it is published under, so an entry
  // cannot be moved between platforms.
  site.resign(movedPlatform, "linux-arm64");
  OrderedJson unknownKid = entry;
  unknownKid["kid"] = "2099-02";
  OrderedJson foreignKey = entry;
  // The kid is still the known one, so the key is found and the signature itself has to fail.
  foreignKey["sig"] = test::TestSigner().signBase64Url(entry.dump());
  for (const OrderedJson* bad : {&renamedVersion, &movedPlatform, &unknownKid, &foreignKey}) {
    site.publish(*bad);
    // Starts with a value so that the nullopt expected below proves that the exception carried no
    // detail, and not that the variable was left untouched.
    std::optional<std::string> detail = "unset";
    EXPECT_EQ(problemOf([&] { (void)engine().fetchRelease(); }, &detail), EngineProblem::signature);
    EXPECT_EQ(detail, std::nullopt);
  }
}

// Follows one directory through its life: installed, installed again without a download, altered
// on disk, repaired by a new install, grown by a byte and finally removed.
TEST_F(EngineTest, InstallsTheWrapperOnceAndChecksItAgainEachRun) {
  publishWrapper(wrapper);
  std::vector<double> progress;
  {
    ConversionEngine e = engine();
    e.install(nullptr, [&](double f) { progress.push_back(f); });
    ASSERT_TRUE(e.isInstalled());
    EXPECT_EQ(progress.back(), 1.0);
    const auto record = parseJson(readWholeFile(engineDir / "engine.json"));
    ASSERT_TRUE(record);
    // Compared as text, so the order of the fields and the absence of others are part of what is
    // checked.
    EXPECT_EQ(dumpJson(*record), "{\"version\":\"5.1-test\",\"file\":\"ffmpeg-lgpl-test\",\"sha256\":\"" +
                                     sha256Hex(wrapper) + "\",\"size\":" + std::to_string(wrapper.size()) +
                                     ",\"license\":\"LGPL-2.1-or-later\"}");
    EXPECT_EQ(modeOf(engineDir), 0700u);
    EXPECT_EQ(modeOf(engineDir / "ffmpeg-lgpl-test"), 0755u);
    EXPECT_TRUE(e.runner().has_value());
    EXPECT_EQ(site.downloadRequests(), 1u);
    // The manifest is requested before the executable, so the last request is the download.
    const auto download = site.server().requests().back();
    EXPECT_EQ(download.path, "/download/ffmpeg-lgpl-test");
    EXPECT_EQ(download.header("accept-encoding"), std::nullopt);  // the signed bytes, never a re-encoding
    EXPECT_EQ(download.header("user-agent"), "Tavero.TV");
    e.install(nullptr, {});
    EXPECT_EQ(site.downloadRequests(), 1u);  // the same build: nothing fetched
  }
  EXPECT_TRUE(partFiles(engineDir).empty());

  // Same size, one byte changed: still "installed", but a new run refuses it.
  std::string tampered = wrapper;
  // find gives the position of the bracket and + 1 that of the digit after it, so "(1)" becomes
  // "(2)" and the length stays the same.
  tampered[wrapper.find("(1)") + 1] = '2';
  {
    std::ofstream out(engineDir / "ffmpeg-lgpl-test", std::ios::binary | std::ios::trunc);
    out << tampered;
  }
  ConversionEngine nextRun = engine();
  // isInstalled() is content with a matching size; runner() also notices changed content. Code
  // that is about to run the executable must therefore ask runner().
  EXPECT_TRUE(nextRun.isInstalled());
  EXPECT_FALSE(nextRun.runner().has_value());
  EngineConverter converter(nextRun);
  // The input file does not exist, yet the outcome is engineMissing: the missing engine is
  // reported ahead of any trouble with the input.
  const ConvertOutcome outcome = converter.convert((temp / "in.mkv").string(), (temp / "out.mp4").string());
  EXPECT_EQ(outcome.end, ConvertEnd::engineMissing);
  // Installing the same build again repairs it.
  nextRun.install(nullptr, {});
  // The record still names this very build, so skipping the download on the strength of the record
  // alone would leave the altered file in place.
  EXPECT_EQ(site.downloadRequests(), 2u);
  EXPECT_EQ(readWholeFile(engineDir / "ffmpeg-lgpl-test"), wrapper);
  EXPECT_TRUE(nextRun.runner().has_value());
  nextRun.install(nullptr, {});
  EXPECT_EQ(site.downloadRequests(), 2u);  // whole again: nothing fetched

  // A record whose size no longer matches is not installed, yet remove()
  // still deletes the executable it names.
  {
    std::ofstream out(engineDir / "ffmpeg-lgpl-test", std::ios::binary | std::ios::app);
    out << "#";
  }
  EXPECT_FALSE(nextRun.isInstalled());
  nextRun.remove();
  EXPECT_FALSE(nextRun.isInstalled());
  EXPECT_FALSE(fs::exists(engineDir / "ffmpeg-lgpl-test"));
  EXPECT_FALSE(fs::exists(engineDir / "engine.json"));
}

// The bytes are signed and served correctly and the entry declares an LGPL licence, so the refusal
// can only come from looking at the build itself. Skipped on machines without this executable.
TEST_F(EngineTest, DebianFfmpegIsAGplBuildAndIsDeleted) {
  if (!fs::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "needs Debian's ffmpeg";
  const std::string debian = readWholeFile("/usr/bin/ffmpeg");
  publishWrapper(debian, "ffmpeg-deb-5.1");
  std::optional<std::string> detail;
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }, &detail), EngineProblem::license);
  EXPECT_FALSE(fs::exists(engineDir / "ffmpeg-deb-5.1"));
  EXPECT_FALSE(fs::exists(engineDir / "engine.json"));
  EXPECT_TRUE(partFiles(engineDir).empty());
}

// A signed update under the same file name that turns out to be a GPL build
// is refused before it takes the installed build's place: the working
// build, its record and its runs stay.
TEST_F(EngineTest, AnUpdateRefusedForItsLicenceLeavesTheInstalledBuild) {
  publishWrapper(wrapper);
  engine().install(nullptr, {});
  const std::string recordBefore = readWholeFile(engineDir / "engine.json");

  std::string gpl = wrapper;
  const std::string shared = "--enable-shared";
  // Swaps one configure flag in the wrapper script. If the script ever loses "--enable-shared",
  // find returns npos and replace throws, so the test cannot pass on an unchanged script.
  gpl.replace(gpl.find(shared), shared.size(), "--enable-gpl");
  // The entry is made from the changed bytes, so size and digest agree and the licence is the one
  // reason left to refuse.
  site.publish(site.plainEntry("ffmpeg-lgpl-test", gpl, "5.2-test"));
  site.serveFile("ffmpeg-lgpl-test", gpl);
  ConversionEngine e = engine();
  EXPECT_EQ(problemOf([&] { e.install(nullptr, {}); }), EngineProblem::license);
  EXPECT_EQ(readWholeFile(engineDir / "ffmpeg-lgpl-test"), wrapper);
  EXPECT_EQ(readWholeFile(engineDir / "engine.json"), recordBefore);
  EXPECT_TRUE(partFiles(engineDir).empty());
  EXPECT_TRUE(e.isInstalled());
  EXPECT_TRUE(e.runner().has_value());
}

// Each step gets past the check before it: a wrong announced length, then one byte too many, one
// too few, and finally the right length with wrong content.
TEST_F(EngineTest, SizeChecksComeBeforeAndDuringTheDownload) {
  publishWrapper(wrapper);
  Route lying;
  lying.body = wrapper;
  // The body is the signed one; the header alone is off by one, and that is enough to refuse.
  lying.contentLength = wrapper.size() + 1;
  site.serveFile("ffmpeg-lgpl-test", lying);
  std::optional<std::string> detail;
  std::vector<double> progress;
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, [&](double f) { progress.push_back(f); }); }, &detail),
            EngineProblem::integrity);
  EXPECT_EQ(detail, "Tamaño distinto al firmado");
  EXPECT_TRUE(progress.empty());  // refused before a byte was written
  EXPECT_TRUE(partFiles(engineDir).empty());

  Route oneOver;
  oneOver.body = wrapper + "x";
  // Without a length the surplus byte shows up only while the data is being counted.
  oneOver.noContentLength = true;
  site.serveFile("ffmpeg-lgpl-test", oneOver);
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }, &detail), EngineProblem::integrity);
  EXPECT_EQ(detail, "Excede el tamaño firmado");
  EXPECT_TRUE(partFiles(engineDir).empty());

  Route short_;
  short_.body = wrapper.substr(0, wrapper.size() - 1);
  short_.noContentLength = true;
  site.serveFile("ffmpeg-lgpl-test", short_);
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }, &detail), EngineProblem::integrity);
  EXPECT_EQ(detail, "Descarga incompleta");

  std::string otherBytes = wrapper;
  // Same length, so the size checks pass and the digest is what refuses it.
  otherBytes[5] = 'X';
  site.serveFile("ffmpeg-lgpl-test", otherBytes);
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }, &detail), EngineProblem::integrity);
  EXPECT_EQ(detail, "La huella no coincide");

  // The status codes map as they do for the manifest: 404 means not published, 500 is a network
  // problem.
  site.serveFile("ffmpeg-lgpl-test", Route::text(404, "no"));
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }), EngineProblem::notPublished);
  site.serveFile("ffmpeg-lgpl-test", Route::text(500, "no"));
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }, &detail), EngineProblem::network);
  EXPECT_EQ(detail, "HTTP 500");
  EXPECT_TRUE(partFiles(engineDir).empty());
  EXPECT_FALSE(fs::exists(engineDir / "engine.json"));
}

// The new build has another file name than the installed one, so a half-finished install would
// show as an extra file, a changed record or a .part file; all three are checked.
TEST_F(EngineTest, CancelledDownloadLeavesThePreviousInstallation) {
  publishWrapper(wrapper);
  engine().install(nullptr, {});
  const std::string recordBefore = readWholeFile(engineDir / "engine.json");

  // A second build, larger, trickling out slowly.
  const std::string next = test::lgplWrapperScript("2") + "#" + std::string(200'000, 'p') + "\n";
  site.publish(site.plainEntry("ffmpeg-lgpl-next", next, "5.2-test"));
  Route slow;
  slow.body = next;
  // About 200,000 bytes in pieces of 4,096 with 20 ms between them take some 50 pieces and a
  // second, so a cancel at the first progress report arrives with most of the download still to
  // come.
  slow.chunkSize = 4096;
  slow.chunkDelay = std::chrono::milliseconds(20);
  site.serveFile("ffmpeg-lgpl-next", slow);
  ConvertAbort abort;
  std::atomic<bool> sawProgress{false};
  ConversionEngine e = engine();
  EXPECT_EQ(problemOf([&] {
              // The cancel comes from inside the progress callback, so install() must tolerate
              // being cancelled while it is reporting.
              e.install(&abort, [&](double) {
                sawProgress = true;
                abort.cancel();
              });
            }),
            EngineProblem::cancelled);
  EXPECT_TRUE(sawProgress);
  EXPECT_EQ(readWholeFile(engineDir / "engine.json"), recordBefore);
  EXPECT_EQ(readWholeFile(engineDir / "ffmpeg-lgpl-test"), wrapper);
  EXPECT_FALSE(fs::exists(engineDir / "ffmpeg-lgpl-next"));
  EXPECT_TRUE(partFiles(engineDir).empty());
  EXPECT_TRUE(e.runner().has_value());
}

// A site that takes the request for its manifest and says nothing: a
// cancelled install, or a size asked for by an owner going away, ends at
// once with `cancelled` rather than after the 30 s of silence allowed.
TEST_F(EngineTest, ACancelEndsAManifestWaitOnASilentSite) {
  Route silent = Route::text(200, "{}");
  silent.stallAfter = 0;
  site.server().route("/download/ffmpeg.json", silent);
  ConversionEngine e = engine();
  // Cancels once the site has seen a new request, plus 100 ms, so that the engine is already
  // waiting for the answer. The count is captured while the thread is being created, before the
  // engine asks; read inside the thread it could already include the request, and the loop would
  // run its full ten seconds.
  const auto cancelSoon = [this](const std::function<void()>& cancel) {
    return std::thread([this, cancel, asked = site.server().requestCount()] {
      // Bounds the wait, so the thread ends and can be joined even if no request ever comes.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (site.server().requestCount() == asked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      cancel();
    });
  };

  const auto start = std::chrono::steady_clock::now();
  ConvertAbort abort;
  std::thread installCanceller = cancelSoon([&abort] { abort.cancel(); });
  EXPECT_EQ(problemOf([&] { e.install(&abort, {}); }), EngineProblem::cancelled);
  // The thread holds a reference to abort, so it must be finished before abort goes out of scope.
  installCanceller.join();

  CancelToken stop;
  std::thread fetchCanceller = cancelSoon([&stop] { stop.cancel(); });
  EXPECT_EQ(problemOf([&] { (void)e.fetchRelease(&stop); }), EngineProblem::cancelled);
  fetchCanceller.join();
  // One limit for both waits together. The count after it shows one request for each, so a
  // cancelled wait is not followed by another attempt.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(site.server().requestCount(), 2u);
  EXPECT_TRUE(partFiles(engineDir).empty());
}

// The signed entry describes two things, the packed download and the executable inside it, and
// each is damaged in turn after the good cases.
TEST_F(EngineTest, GzipReleasesUnpackWithTheirOwnProgressShare) {
  const std::string packed = gzipCompress(wrapper);
  struct Case {
    const char* file;
    const char* installedAs;
  };
  // A gzip build whose name lacks ".gz" keeps its name, and its unpacked part
  // must not land on its own download.
  for (const Case c : {Case{"ffmpeg-lgpl-test.gz", "ffmpeg-lgpl-test"}, Case{"ffmpeg-packed", "ffmpeg-packed"}}) {
    SCOPED_TRACE(c.file);
    site.publish(site.gzipEntry(c.file, packed, wrapper));
    site.serveFile(c.file, packed);
    ConversionEngine e = engine();
    // Both rounds unpack to the same executable, which would count as installed already in the
    // second one. In the first round there is nothing to remove, and remove() has to accept that.
    e.remove();
    std::vector<double> progress;
    e.install(nullptr, [&](double f) { progress.push_back(f); });
    ASSERT_GE(progress.size(), 2u);
    // The last two reports are 0.95 and 1.0: the download fills the first 95 percent and unpacking
    // takes the rest.
    EXPECT_DOUBLE_EQ(progress[progress.size() - 2], 0.95);
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(readWholeFile(engineDir / c.installedAs), wrapper);
    // The record names the unpacked file and its digest, not those of the archive.
    EXPECT_EQ(e.installed()->file, c.installedAs);
    EXPECT_EQ(e.installed()->sha256, sha256Hex(wrapper));
    EXPECT_TRUE(partFiles(engineDir).empty());
  }

  // The same executable is installed now: start from nothing again.
  engine().remove();
  std::string corrupt = packed;
  // The entry is made from the damaged bytes, so the download passes its own size and digest
  // checks and the fault surfaces on unpacking.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  site.publish(site.gzipEntry("ffmpeg-bad.gz", corrupt, wrapper));
  site.serveFile("ffmpeg-bad.gz", corrupt);
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }), EngineProblem::integrity);
  EXPECT_FALSE(fs::exists(engineDir / "ffmpeg-bad"));
  EXPECT_TRUE(partFiles(engineDir).empty());

  // A sound archive whose content is six bytes longer than the signed binary size.
  const std::string longer = gzipCompress(wrapper + "#more\n");
  site.publish(site.gzipEntry("ffmpeg-long.gz", longer, wrapper));
  site.serveFile("ffmpeg-long.gz", longer);
  std::optional<std::string> detail;
  EXPECT_EQ(problemOf([&] { engine().install(nullptr, {}); }, &detail), EngineProblem::integrity);
  EXPECT_EQ(detail, "Descomprimido excede el tamaño firmado");
}

// engine.json is treated as untrusted input: a file name that leaves the directory or lacks the
// prefix makes the whole record count as absent, for running as well as for deleting.
TEST_F(EngineTest, DamagedRecordNeverRunsOrDeletesAnotherFile) {
  fs::create_directories(engineDir);
  // Lies beside the engine directory and carries the expected prefix, so "../ffmpeg-victim" would
  // really reach it.
  const fs::path victim = temp / "support" / "ffmpeg-victim";
  { std::ofstream(victim) << "keep me"; }
  // The true size goes into the record, so a size mismatch cannot be what refuses the first name.
  const std::string size = std::to_string(fs::file_size(victim));
  for (const std::string file : {"../ffmpeg-victim", "ffmpeg-../../x", "..", "victim"}) {
    SCOPED_TRACE(file);
    {
      // The temporary stream is closed at the end of the statement, so the record is complete on
      // disk before the engine reads it.
      std::ofstream(engineDir / "engine.json") << R"({"version":"1","file":")" + file + R"(","sha256":")" +
                                                      std::string(64, 'a') + R"(","size":)" + size +
                                                      R"(,"license":"LGPL-2.1-or-later"})";
    }
    ConversionEngine e = engine();
    EXPECT_FALSE(e.installed());
    EXPECT_FALSE(e.runner());
    e.remove();
    EXPECT_TRUE(fs::exists(victim));
  }
  // Broken JSON, the wrong top-level type, a negative size and a size given as text.
  for (const std::string record :
       {"{", "[]", R"({"version":"1","file":"ffmpeg-x","sha256":"a","size":-1,"license":"x"})",
        R"({"version":"1","file":"ffmpeg-x","sha256":"a","size":"3","license":"x"})"}) {
    { std::ofstream(engineDir / "engine.json") << record; }
    EXPECT_FALSE(engine().installed());
  }
}

}  // namespace
}  // namespace tavero
