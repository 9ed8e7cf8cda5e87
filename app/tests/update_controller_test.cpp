/*
 * Drives an update controller through checking, downloading and installing against a local
 * scripted server, and judges it by its status, stored values, log lines, recorded requests and
 * the files left on disk. A Site owns what a controller works against, including the clock and the
 * recorders its callbacks write to, so the tests declare the Site first and the controller is
 * destroyed before it. The usual path is to publish a signed release, serve its bytes, create the
 * controller, start a check or an install, and wait with settle. A successful install stays in the
 * installing status, so tests that expect one wait for the recorded exit instead.
 */
#include "app/update_controller.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>

#include "app/linux_appimage_installer.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "support/engine_site.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"
#include "util/digest.h"
#include "util/instant.h"
#include "util/iso_time.h"
#include "util/log.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using Status = UpdateController::Status;
using test::Route;
using test::ScriptedHttpServer;
using test::TempDir;
using test::TestSigner;
using test::testTags;
using test::waitFor;

std::string readFile(const fs::path& path) { return test::readWholeFile(path); }

// Log lines written while it lives.
class LogCapture {
 public:
  // The sink holds this object's address, so the capture has to stay in place until its destructor
  // has put the previous sink back. The lock lets a line arrive from a worker thread while the
  // test is searching.
  LogCapture() {
    previous_ = setLogSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // Captures that overlap must end in reverse order of creation, or an older sink would be put
  // back over a live one.
  ~LogCapture() { setLogSink(previous_); }
  // Matches part of a line, so a test can leave out details that follow the text it looks for.
  bool has(std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogSink previous_;
};

// The fake site (manifest and installers, signed with a key made now), the
// store, a settable clock, and recorders for the installer and the exit.
struct Site {
  TestSigner signer;
  ScriptedHttpServer server;
  MemoryStore store;
  TempDir work;
  // A fixed start of day, 2030-06-01 00:00 UTC, keeps the age of a stored stamp independent of
  // when the test runs.
  std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2030} / 6 / 1};
  std::vector<std::pair<fs::path, std::string>> installs;  // file, its bytes
  int exits = 0;
  bool canInstall = true;
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(5);
  std::function<void(const fs::path&, const std::string&)> installer;

  Site() { server.start(); }

  // Size and hash are taken from the given bytes, so serving other bytes under this release is a
  // mismatch. The signature comes last because its message is computed from the filled-in release;
  // a test that changes the release afterwards keeps the old signature unless it signs again.
  UpdateRelease release(const std::string& version, const std::string& bytes,
                        const std::string& file = "Tavero.TV-x86_64.AppImage") const {
    UpdateRelease out{version, file, sha256Hex(bytes), bytes.size(), "2099-01", ""};
    out.sig = signer.signBase64Url(out.message(testTags()));
    return out;
  }
  // Can be called again during a test: a later check then reads the new manifest from the same
  // address, which is how tests move the site to another version. The minimum member is left out
  // of the manifest unless one is given.
  void publish(const OrderedJson& linux, std::optional<std::string> minimum = std::nullopt) {
    OrderedJson manifest = {{"schema", 1}, {"platforms", {{"linux", linux}}}};
    if (minimum) manifest["minimum"] = {{"linux", *minimum}};
    server.route("/latest.json", Route::text(200, dumpJson(manifest)));
  }
  void serve(const std::string& file, Route route) { server.route("/download/" + file, std::move(route)); }
  // Counts by the start of the path, so "/download/" covers whichever file was asked for, while
  // the manifest's full path counts just the checks.
  std::size_t requestsFor(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path.starts_with(prefix) ? 1 : 0;
    return n;
  }
  // Reads canInstall, requestTimeout and installer at the moment of the call, so a test must set
  // them first. The clock is different: it goes through this Site whenever it is asked, so a later
  // change of now is seen. Several controllers can be made from one Site and share its store,
  // which is how a restart is simulated.
  std::unique_ptr<UpdateController> controller(const char* current = "1.0.0") {
    UpdateController::Settings settings;
    settings.manifestUrl = server.url("/latest.json");
    settings.downloadBase = server.url("/download/");
    settings.keys = signer.table();
    settings.tags = testTags();
    settings.canInstall = canInstall;
    if (installer) {
      settings.installer = installer;
    } else {
      // The bytes are read during the call because the file lies in a private download folder that
      // does not outlive the install; a path kept for later would point to nothing.
      settings.installer = [this](const fs::path& file, const std::string&) {
        installs.emplace_back(file, readFile(file));
      };
    }
    settings.exit = [this] { ++exits; };
    settings.clock = [this] { return now; };
    settings.workRoot = work.path();
    settings.requestTimeout = requestTimeout;
    // Held by pointer so that a test can destroy the controller in the middle of its work.
    return std::make_unique<UpdateController>(AppVersion::tryParse(current), store, settings);
  }
  bool workIsEmpty() const { return fs::is_empty(work.path()); }
};

// Waits until the controller is in none of its three busy states, and gives false if waitFor gives
// up. It is true at once when no work was started, so a test that must prove a check ran also
// looks at the request count or the resulting status.
bool settle(UpdateController& c) {
  return waitFor([&] {
    return c.status() != Status::checking && c.status() != Status::downloading && c.status() != Status::installing;
  });
}

TEST(UpdateControllerTest, ChecksMoveThroughTheirStatesAndBackgroundFailuresStayQuiet) {
  Site site;
  LogCapture log;
  // Stored before the controller is created, because the kept version is expected to count from
  // construction on.
  site.store.setString(storekeys::updateLatest, "1.2.0");
  auto c = site.controller();
  // The kept newer version: available at once, without a request.
  EXPECT_EQ(c->status(), Status::available);
  EXPECT_EQ(c->latestText(), "1.2.0");
  EXPECT_FALSE(c->hasRelease());
  EXPECT_EQ(site.server.requestCount(), 0u);

  site.server.route("/latest.json", Route::text(500, "down"));
  c->checkIfDue();
  // Read before anything has waited, so this shows that the status changes inside the call and not
  // when the answer arrives.
  EXPECT_EQ(c->status(), Status::checking);
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(c->status(), Status::available);  // a background failure keeps the status
  EXPECT_TRUE(log.has("[Tavero] Consulta de actualizaciones fallida: HTTP 500"));
  // A failed check leaves no time stamp, so it does not count as the day's check and the next
  // start tries again.
  EXPECT_FALSE(site.store.getString(storekeys::updateCheckedAt));
  c->checkNow();
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(c->status(), Status::failed);  // the user's check reports it

  site.publish(site.release("2.0.0", "bytes").toJson());
  c->checkNow();
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(c->status(), Status::available);
  EXPECT_EQ(c->latestText(), "2.0.0");
  EXPECT_TRUE(c->hasRelease());
  EXPECT_TRUE(c->hasChecked());
  EXPECT_EQ(site.store.getString(storekeys::updateLatest), "2.0.0");
  // Compares instants and not text, so the test depends on the moment being stored in UTC from the
  // settable clock, not on how the stamp is spelled.
  EXPECT_EQ(parseIsoDateTimeStrict(site.store.getString(storekeys::updateCheckedAt).value_or(""), ZonelessTime::utc),
            toInstant(site.now));
  const auto agent = site.server.requests().back().header("user-agent");
  EXPECT_EQ(agent, "Tavero.TV/1.0.0 (linux)");

  // The site now offers exactly the installed version. Equal is not newer, so the 2.0.0 found
  // before must be dropped from both the controller and the store, or the next start would offer
  // it again.
  site.publish(site.release("1.0.0", "bytes").toJson());
  c->checkNow();
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(c->status(), Status::upToDate);
  EXPECT_EQ(c->latestText(), "");
  EXPECT_FALSE(c->hasRelease());
  EXPECT_FALSE(site.store.getString(storekeys::updateLatest));
}

// A stamp younger than 24 hours holds the check back; the limit itself already counts as due. A
// stamp in the future is treated as due too, so a clock that was once set ahead cannot block
// checks until that time comes.
TEST(UpdateControllerTest, TheStartUpCheckRunsOnlyWhenTheLastOneIsADayOld) {
  using std::chrono::hours;
  struct Row {
    const char* name;
    std::optional<hours> age;  // nothing: no stamp
    bool checks;
  };
  const Row rows[] = {
      {"23 hours", hours(23), false},     {"25 hours", hours(25), true},         {"exactly a day", hours(24), true},
      {"in the future", hours(-1), true}, {"never checked", std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Site site;
    site.publish(site.release("1.0.0", "b").toJson());
    // The stamp is the clock minus the age: 23 hours gives 2030-05-31 01:00, and minus one hour
    // gives 2030-06-01 01:00, which is ahead of now. Without an age no stamp is written.
    if (row.age) site.store.setString(storekeys::updateCheckedAt, formatIsoUtc(toInstant(site.now - *row.age)));
    auto c = site.controller();
    c->checkIfDue();
    ASSERT_TRUE(settle(*c));
    // settle also passes when nothing was started, so the request count is what tells a skipped
    // check from a finished one.
    EXPECT_EQ(site.server.requestCount(), row.checks ? 1u : 0u);
    EXPECT_EQ(c->status(), row.checks ? Status::upToDate : Status::idle);
  }
  // An empty site URL turns checking off entirely.
  Site site;
  // Default settings carry no manifest address, so even a check asked for by the user must leave
  // the status at idle.
  auto settings = UpdateController::Settings{};
  UpdateController off(AppVersion::tryParse("1.0.0"), site.store, settings);
  off.checkNow();
  off.checkIfDue();
  EXPECT_EQ(off.status(), Status::idle);
}

// Covers the points at which an install can be refused, from the signature before any download to
// the hash after a complete one. The outcome must be the same for them all: a logged reason, an
// empty work folder, no installer call and no exit.
TEST(UpdateControllerTest, InstallerProblemsEndInInstallFailedWithNothingLeft) {
  const std::string bytes(50'000, 'e');
  struct Row {
    const char* name;
    // A function, so that the route is built when its row runs; it refers to the shared bytes
    // above.
    std::function<Route()> route;
    bool badSignature;
    std::string logged;
  };
  // The cases are arranged so that one check at a time can object. The wrong hash row, for
  // instance, serves 50,000 bytes of another letter: the size is right, and just the digest can
  // tell.
  const Row rows[] = {
      {"bad signature", [&] { return Route::text(200, bytes); }, true, "la firma del instalador no es válida"},
      {"announced length differs",
       [&] {
         Route r = Route::text(200, bytes);
         // Announces and sends 49,999 bytes where 50,000 were signed. The answer is consistent in
         // itself, so the refusal has to come from comparing with the signed size.
         r.contentLength = bytes.size() - 1;
         r.closeAfter = bytes.size() - 1;
         return r;
       },
       false, "Tamaño distinto al firmado"},
      {"longer than signed",
       [&] {
         Route r = Route::text(200, bytes + "more");
         // Without an announced length the 50,004 bytes cannot be refused up front; the limit has
         // to be applied to what is received.
         r.noContentLength = true;
         return r;
       },
       false, "La descarga excede el tamaño firmado"},
      {"short body",
       [&] {
         Route r = Route::text(200, bytes.substr(0, 10'000));
         // Sends 10,000 of the 50,000 bytes with no length announced, so the body's end looks
         // normal and the shortfall shows only against the signed size.
         r.noContentLength = true;
         return r;
       },
       false, "Descarga incompleta"},
      {"wrong hash", [&] { return Route::text(200, std::string(bytes.size(), 'f')); }, false, "La huella no coincide"},
      {"not found", [&] { return Route::text(404, "no"); }, false, "HTTP 404"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Site site;
    LogCapture log;
    UpdateRelease release = site.release("2.0.0", bytes);
    // Signs the same message with another signer's key, which is not in the key table the
    // controller was given.
    if (row.badSignature) release.sig = TestSigner().signBase64Url(release.message(testTags()));
    site.publish(release.toJson());
    site.serve(release.file, row.route());
    auto c = site.controller();
    c->checkNow();
    ASSERT_TRUE(settle(*c));
    // Holds for the bad signature row as well: the check still reports the newer version, and the
    // signature stops the install later.
    ASSERT_EQ(c->status(), Status::available);
    c->install();
    ASSERT_TRUE(settle(*c));
    EXPECT_EQ(c->status(), Status::installFailed);
    EXPECT_TRUE(log.has("[Tavero] No se instala la actualización: " + row.logged));
    // A bad signature must be refused before anything is downloaded. The other rows make exactly
    // one request, so a failed download is not repeated by itself.
    EXPECT_EQ(site.requestsFor("/download/"), row.badSignature ? 0u : 1u);
    EXPECT_TRUE(site.workIsEmpty());  // the private folder and the file are gone
    EXPECT_TRUE(site.installs.empty());
    EXPECT_EQ(site.exits, 0);
  }
}

// The application quits while the site says nothing: the check or the
// download still waiting on it ends as the controller goes (the process
// waits for its workers at exit), not at its time-out, and the download
// leaves no folder behind.
TEST(UpdateControllerTest, WorkWaitingOnASilentSiteEndsAsTheControllerGoes) {
  const std::string bytes(50'000, 'e');
  for (const bool downloading : {false, true}) {
    SCOPED_TRACE(downloading ? "installer download" : "manifest check");
    Site site;
    // Far longer than the 5 second limits below, so the test can pass only if the wait is cut
    // short and not because the request timed out.
    site.requestTimeout = std::chrono::seconds(60);
    const UpdateRelease release = site.release("2.0.0", bytes);
    site.publish(release.toJson());
    Route silent = Route::text(200, bytes);
    // The installer stalls at 1000, partway into its 50,000 byte body, so a download has begun
    // when the controller goes. The manifest check stalls at 0.
    silent.stallAfter = downloading ? 1000 : 0;
    if (downloading) {
      site.serve(release.file, silent);
    } else {
      site.server.route("/latest.json", silent);
    }
    auto c = site.controller();
    c->checkNow();
    // An install with no release read would begin with a check of its own, so the check is
    // finished first to make sure it is the download that stalls.
    if (downloading) {
      ASSERT_TRUE(settle(*c));
      c->install();
    }
    const std::string_view waitedFor = downloading ? "/download/" : "/latest.json";
    // The request must have reached the server before the controller is destroyed, otherwise the
    // test might cancel work that had not started waiting. The extra 200 ms then confirm that it
    // is still waiting.
    ASSERT_TRUE(test::waitFor([&] { return site.requestsFor(waitedFor) == 1; }));
    test::spin(200);
    ASSERT_EQ(c->status(), downloading ? Status::downloading : Status::checking);

    const auto start = std::chrono::steady_clock::now();
    c.reset();
    // Destroying the controller is not enough on its own: the pool must also run empty within 5000
    // ms. Waiting here also means no worker is still busy with the folder when it is inspected
    // below.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(site.workIsEmpty());
    EXPECT_TRUE(site.installs.empty());
  }
}

TEST(UpdateControllerTest, ANewerVersionWithoutAcceptableInstallerFailsAfterCheckingAgain) {
  Site site;
  LogCapture log;
  OrderedJson entry = site.release("2.0.0", "x").toJson();
  // The file name is changed after signing and no longer ends like an image, so the manifest
  // announces a newer version without an installer that can be accepted.
  entry["file"] = "Tavero.TV-2.0.0.zip";
  site.publish(entry);
  // The kept version lets install be offered before any manifest is read, which leads into the
  // path where install has to check by itself.
  site.store.setString(storekeys::updateLatest, "2.0.0");
  auto c = site.controller();
  EXPECT_TRUE(c->offersInstall());  // nothing read yet: install checks first
  c->install();
  ASSERT_TRUE(settle(*c));
  EXPECT_EQ(site.requestsFor("/latest.json"), 1u);
  EXPECT_EQ(c->status(), Status::installFailed);
  EXPECT_TRUE(log.has("No se instala la actualización: no hay un instalador firmado más nuevo que el instalado"));
  EXPECT_FALSE(c->offersInstall());
  // With no installer to use, the offer falls back to the plain download, which then takes the
  // filled look that it lacks while install is offered.
  EXPECT_TRUE(c->offersDownload());
  EXPECT_TRUE(c->downloadFilled());

  // Without a replaceable image, install does nothing at all.
  Site fixed;
  fixed.canInstall = false;
  fixed.store.setString(storekeys::updateLatest, "2.0.0");
  auto d = fixed.controller();
  d->install();
  EXPECT_EQ(d->status(), Status::available);
  // Gives a request started by mistake time to reach the server before the count is read.
  test::spin(100);
  EXPECT_EQ(fixed.server.requestCount(), 0u);
}

TEST(UpdateControllerTest, ADownloadOfAThousandChunksNotifiesAtMostOncePerPercent) {
  Site site;
  std::string bytes;
  // Makes 512,000 bytes, or 1000 chunks of 512. The pattern repeats every 253 bytes, so
  // neighbouring chunks differ (the first starts with 0, the second with 512 % 253 = 6) and
  // swapped or lost chunks would show in the final comparison.
  for (int i = 0; i < 1000 * 512; ++i) bytes += static_cast<char>(i % 253);
  const UpdateRelease release = site.release("2.0.0", bytes);
  site.publish(release.toJson());
  Route route = Route::text(200, bytes);
  // One percent is 5120 bytes, or ten chunks, so notifying on each chunk would give about 1000
  // notifications and break the upper limit below. The delay spreads the chunks over time so that
  // progress can be seen in between.
  route.chunkSize = 512;
  route.chunkDelay = std::chrono::milliseconds(1);
  site.serve(release.file, route);
  auto c = site.controller();
  c->checkNow();
  ASSERT_TRUE(settle(*c));
  int notifications = 0;
  std::vector<Status> statuses;
  // Connected after the check has settled, so the recorded statuses belong to the install alone.
  QObject::connect(c.get(), &UpdateController::progressChanged, [&] { ++notifications; });
  QObject::connect(c.get(), &UpdateController::changed, [&] { statuses.push_back(c->status()); });
  c->install();
  // settle would not return here, since a successful install stays in installing. Failure is
  // waited for too, so that a broken download ends the test early.
  ASSERT_TRUE(waitFor([&] { return site.exits == 1 || c->status() == Status::installFailed; }));
  EXPECT_EQ(c->status(), Status::installing);
  EXPECT_EQ(statuses, (std::vector<Status>{Status::downloading, Status::installing}));
  EXPECT_GE(notifications, 3);
  EXPECT_LE(notifications, 101);  // at most one per whole percent, 0 to 100
  EXPECT_EQ(c->percent(), 100);
  ASSERT_EQ(site.installs.size(), 1u);
  EXPECT_EQ(site.installs[0].second, bytes);
  EXPECT_EQ(site.installs[0].first.filename(), release.file);
  // The download went into a private folder of its own.
  EXPECT_EQ(site.installs[0].first.parent_path().parent_path(), site.work.path());
  EXPECT_TRUE(site.installs[0].first.parent_path().filename().string().starts_with("Tavero.TV-update."));
}

// The whole way with the real installer on a temp copy of a probe program:
// the served build replaces the image, nothing else is left, the relaunch
// and the exit run once each.
TEST(UpdateControllerTest, InstallsTheServedImageEndToEnd) {
  Site site;
  // The image lies inside the Site's work folder, so the listing at the end covers the image's
  // surroundings and the download folder together.
  const fs::path image = site.work / "image" / "App.AppImage";
  fs::create_directories(image.parent_path());
  // A real program serves as the installed image. The inner block around the write closes the
  // stream, so the file is complete before the installer looks at it.
  const std::string oldBytes = readFile(TAVERO_RELAUNCH_PROBE);
  { std::ofstream(image, std::ios::binary) << oldBytes; }
  // The added ending keeps the program's own bytes in front while giving the new build another
  // size and hash, so a replaced image can be told from the old one.
  const std::string newBytes = oldBytes + "2.0.0";
  std::vector<fs::path> relaunched;
  // Both links to the real system are replaced: the relaunch is recorded instead of starting a
  // process, and APPIMAGE, the variable in which the AppImage runtime gives the image's path,
  // leads to the temporary copy.
  LinuxAppImageInstaller installer([&](const fs::path& p) { relaunched.push_back(p); },
                                   [&](const char* name) -> std::optional<std::string> {
                                     if (std::string_view(name) == "APPIMAGE") return image.string();
                                     return std::nullopt;
                                   });
  site.canInstall = installer.canReplace();
  ASSERT_TRUE(site.canInstall);
  // Refers to the local installer, which is declared before the controller and therefore outlives
  // it.
  site.installer = [&](const fs::path& file, const std::string& sha) { installer.install(file, sha); };
  const UpdateRelease release = site.release("2.0.0", newBytes);
  site.publish(release.toJson());
  site.serve(release.file, Route::text(200, newBytes));
  site.store.setString(storekeys::updateLatest, "2.0.0");
  auto c = site.controller();
  c->install();  // checks first: no release known yet
  ASSERT_TRUE(waitFor([&] { return site.exits == 1 || c->status() == Status::installFailed; }));
  EXPECT_EQ(site.exits, 1);
  EXPECT_EQ(readFile(image), newBytes);
  // The downloaded file must end up executable, or the relaunch could not start it. The mask
  // leaves out special bits such as set-user-ID.
  EXPECT_EQ(fs::status(image).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  ASSERT_EQ(relaunched.size(), 1u);
  EXPECT_EQ(relaunched[0], image);
  std::vector<std::string> left;
  // The expected list has one folder holding one file, so the order is fixed: the folder comes
  // before its content. A leftover download folder or temporary file would add an entry.
  for (const auto& entry : fs::recursive_directory_iterator(site.work.path())) left.push_back(entry.path().string());
  EXPECT_EQ(left, (std::vector<std::string>{image.parent_path().string(), image.string()}));
}

// A download cut short by the process ending (killed, crashed, the session
// closed) leaves its private folder with the partial image behind. The next
// install, whether it succeeds or fails, clears such folders and touches
// nothing else in the temporary folder.
TEST(UpdateControllerTest, TheNextInstallClearsDownloadsLeftByAnEndedProcess) {
  const std::string bytes(50'000, 'e');
  for (const bool served : {true, false}) {
    SCOPED_TRACE(served ? "install succeeds" : "download fails");
    Site site;
    // Has the name prefix of the private download folders, followed by a suffix of its own, and
    // holds a partial image of 30,000 bytes.
    const fs::path left = site.work / "Tavero.TV-update.k1LLed";
    fs::create_directories(left);
    { std::ofstream(left / "Tavero.TV-x86_64.AppImage", std::ios::binary) << std::string(30'000, 'p'); }
    // These two mark the limits of the clean-up: a folder without the full prefix, and a plain
    // file that has the prefix but is not a folder. Both must stay, so name and kind have to be
    // checked together.
    const fs::path otherFolder = site.work / "Tavero.TV-other";
    fs::create_directories(otherFolder);
    const fs::path otherFile = site.work / "Tavero.TV-update.note";
    { std::ofstream(otherFile) << "not a download folder"; }
    // A link with the folders' name: the link may go, what it points to stays.
    const fs::path linked = site.work / "linked";
    fs::create_directories(linked);
    { std::ofstream(linked / "keep") << "kept"; }
    // Followed as a folder, this link would match by name and its target's content would be
    // deleted; the kept file shows whether that happened.
    fs::create_directory_symlink(linked, site.work / "Tavero.TV-update.link00");

    const UpdateRelease release = site.release("2.0.0", bytes);
    site.publish(release.toJson());
    site.serve(release.file, served ? Route::text(200, bytes) : Route::text(404, "no"));
    auto c = site.controller();
    c->checkNow();
    ASSERT_TRUE(settle(*c));
    c->install();
    ASSERT_TRUE(waitFor([&] { return site.exits == 1 || c->status() == Status::installFailed; }));
    // The exit or the failed status can be seen while a worker is still finishing, so the pool is
    // emptied before the folders are inspected.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_EQ(site.exits, served ? 1 : 0);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::is_directory(otherFolder));
    EXPECT_TRUE(fs::is_regular_file(otherFile));
    EXPECT_EQ(readFile(linked / "keep"), "kept");
  }
}

TEST(UpdateControllerTest, TheVersionCardOffersFollowTheState) {
  // A kept newer version, before any manifest was read.
  for (bool replaceable : {true, false}) {
    SCOPED_TRACE(replaceable);
    Site site;
    site.canInstall = replaceable;
    site.store.setString(storekeys::updateLatest, "2.0.0");
    auto c = site.controller();
    // With a newer version already known there is nothing to look up, so the check gives way to
    // install, or to the download where the image cannot be replaced.
    EXPECT_FALSE(c->offersCheck());
    EXPECT_EQ(c->offersInstall(), replaceable);
    EXPECT_TRUE(c->offersDownload());
    EXPECT_EQ(c->downloadFilled(), !replaceable);
    EXPECT_EQ(c->installPossible(), replaceable);
  }
  // Nothing known: only the check.
  Site site;
  auto c = site.controller();
  EXPECT_TRUE(c->offersCheck());
  EXPECT_FALSE(c->offersInstall() || c->offersDownload());
  // While checking: no buttons.
  site.publish(site.release("1.0.0", "b").toJson());
  c->checkNow();
  // Read straight after the call, before events are processed, so the check cannot have finished
  // yet.
  EXPECT_FALSE(c->offersCheck() || c->offersInstall() || c->offersDownload());
  ASSERT_TRUE(settle(*c));
  EXPECT_TRUE(c->offersCheck());

  struct Row {
    double progress;
    int percent;
  };
  // The download's fraction is bytes / size: 29 of 100 bytes is 29 %, not
  // the 28 that 0.29 × 100 = 28.999… would floor to.
  for (const Row& row : {Row{0.0, 0}, Row{0.5, 50}, Row{0.999, 99}, Row{0.0099, 0}, Row{1.0, 100}, Row{29.0 / 100, 29},
                         Row{57.0 / 100, 57}, Row{580.0 / 1000, 58}, Row{99.0 / 100, 99}}) {
    // Rounds down, so 0.999 gives 99 and 100 is kept for a complete download, yet must absorb
    // floating-point error: 580 / 1000 times 100 comes out just under 58 and still has to give 58.
    EXPECT_EQ(UpdateController::wholePercent(row.progress), row.percent) << row.progress;
  }
}

TEST(UpdateControllerTest, TheHomeNoticeAnnouncesEachNewerVersionOnce) {
  std::set<QString> announced;  // what the application controller keeps
  // Plays the part of the caller that remembers announcements: a version is added once it has been
  // returned, so asking again gives an empty text. A null controller must be accepted as well.
  auto take = [&](const UpdateController* c) {
    const QString version = updateToAnnounce(c, [&](const QString& v) { return announced.count(v) > 0; });
    if (!version.isEmpty()) announced.insert(version);
    return version.toStdString();
  };
  EXPECT_EQ(take(nullptr), "");
  Site site;
  site.store.setString(storekeys::updateLatest, "2.0.0");
  auto c = site.controller();
  EXPECT_EQ(take(c.get()), "2.0.0");
  EXPECT_EQ(take(c.get()), "");  // repeated notifications
  // A second controller on the same store reads the kept 2.0.0 again. The set of announced
  // versions is what keeps it quiet, since the new controller has no memory of the first.
  auto restarted = site.controller();
  EXPECT_EQ(take(restarted.get()), "");  // a restart with the same kept version

  site.publish(site.release("2.1.0", "b").toJson());
  restarted->checkNow();
  EXPECT_EQ(take(restarted.get()), "");  // checking: nothing
  ASSERT_TRUE(settle(*restarted));
  EXPECT_EQ(take(restarted.get()), "2.1.0");  // a newer one is announced again

  Site upToDate;
  auto none = upToDate.controller();
  EXPECT_EQ(take(none.get()), "");
}

// The build's address must use https, while an override is accepted only for the local machine,
// where plain http is allowed. An override that is refused falls back to the build's address, and
// the result is empty when that is unusable too.
TEST(UpdateControllerTest, SiteUrlIsHttpsOrLoopbackAndEmptyTurnsChecksOff) {
  struct Row {
    const char* build;
    const char* override;
    std::string site;
  };
  const Row rows[] = {
      {"https://tavero.example", nullptr, "https://tavero.example/"},
      {"https://tavero.example/", nullptr, "https://tavero.example/"},
      {"http://tavero.example", nullptr, ""},
      {"", nullptr, ""},
      {"https://tavero.example", "http://127.0.0.1:8080/site/", "http://127.0.0.1:8080/site/"},
      {"https://tavero.example", "http://10.0.0.1/", "https://tavero.example/"},
      {"https://tavero.example", "https://evil.example/", "https://tavero.example/"},
      {"", "http://127.0.0.1.evil.example/", ""},
      {"ftp://tavero.example", nullptr, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.build) + " / " + (row.override ? row.override : "-"));
    EXPECT_EQ(updateSiteUrl(row.build, row.override), row.site);
  }
}

}  // namespace
}  // namespace tavero
