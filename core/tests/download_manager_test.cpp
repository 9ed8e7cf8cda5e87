/*
 * Takes DownloadManager through requests, transfers, pauses, conversions, restarts and removals,
 * checking the records, the files on disk and the stored list together. Most tests build a Rig,
 * whose runner executes nothing until told: a request changes the records at once, runNext() or
 * drain() then performs the transfer, and runPosted() delivers what was posted to the event loop.
 * The bytes come from a scripted local HTTP server or from a transfer function given to the Rig.
 * The tests of saving use the manager's own writer thread or a forked process instead, and so need
 * explicit waiting between the sides.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "downloads/download_manager.h"
#include "store/protected_file_store.h"
#include "store/store_key.h"
#include "support/manual_scheduler.h"
#include "support/manual_task_runner.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/json.h"
#include "util/log.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::ManualTaskRunner;
using test::RecordedRequest;
using test::Route;
using test::ScriptedHttpServer;
using test::TempDir;

// The size is taken first, and file_size throws when the file is missing, so a missing file cannot
// pass for an empty one.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The stream is closed on return, so the bytes are on disk before the manager looks at the folder.
void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sorted because a directory is listed in no particular order. Partial files are listed too, so
// comparing the whole result also shows that nothing was left behind.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Replaces the headers that Route::text set, so the given type is the one delivered. Ranges are
// switched on because a resumed download asks for the rest of the file.
Route video(std::string body, std::string type = "video/mp4") {
  Route r = Route::text(200, std::move(body));
  r.headers = {{"Content-Type", std::move(type)}};
  r.ranges = true;
  return r;
}

// A manager on a manual runner, a folder of its own, a stored list in memory,
// a clock the test moves (with the scheduler's timers), and a count of the
// change events delivered.
struct Rig {
  // Members are destroyed in reverse order. The manager is last in the list and goes first, while
  // the runner, the scheduler and the folder that its callbacks use still exist.
  TempDir dir;
  ManualTaskRunner runner;
  test::ManualScheduler scheduler;
  // What the manager loads. Saves do not flow back into it: a test imitates a restart by copying
  // saves.back() here before calling restore().
  std::optional<std::string> stored;
  std::vector<std::string> saves;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  int events = 0;
  // Looked up when a conversion runs, so a test may set it after the Rig is built. It starts
  // empty, and calling it like that throws, so a test that converts must set it first.
  DownloadConverter convert;
  std::unique_ptr<DownloadManager> manager;

  // The callbacks capture this, so a Rig has to stay where it was built. Without a transfer
  // argument the manager fetches over HTTP by itself.
  explicit Rig(DownloadTransfer transfer = {}) {
    manager = std::make_unique<DownloadManager>(DownloadManagerParts{
        .runner = &runner,
        .folder = [this] { return dir.path().string(); },
        .load = [this] { return stored; },
        .save = [this](std::string text) { saves.push_back(std::move(text)); },
        .convert = [this](const std::string& input, const std::string& output,
                          const std::function<void(double)>& progress,
                          const CancelToken& abort) { return convert(input, output, progress, abort); },
        .transfer = std::move(transfer),
        .clock = [this] { return now; },
        .scheduler = &scheduler,
    });
    manager->addChangeListener([this] { ++events; });
  }

  // Time passes on the clock and the scheduler alike; the loop runs what
  // came due.
  void pass(milliseconds delta) {
    // The clock moves before the timers fire, so a timer that reads the time sees the new one.
    // Posted work runs last because timers may post.
    now += delta;
    scheduler.advance(delta);
    runner.runPosted();
  }

  // Null when the manager does not know the title. The result is the manager's own object, not a
  // copy: a pointer taken once shows every later change, and it stays valid after the record is
  // removed.
  std::shared_ptr<const DownloadRecord> record(const Channel& channel) {
    return manager->recordOf("src", contentKeyOf(channel));
  }
  static std::string contentKeyOf(const Channel& channel) {
    // The content key of an Xtream film URL is "movie:<id>".
    const std::string url(channel.url());
    // The dot is looked for from the last slash on, so dots in the host do not count.
    // "/movie/u/p/1.mp4" gives "movie:1"; "/movie/u/p/42" has no dot and gives "movie:42".
    const auto slash = url.rfind('/');
    const auto dot = url.find('.', slash);
    return "movie:" + url.substr(slash + 1, dot == std::string::npos ? std::string::npos : dot - slash - 1);
  }
  std::string id(const Channel& channel) { return DownloadRecord::idOf("src", contentKeyOf(channel)); }
};

// Two downloads may run at a time. Three films are requested, each with its own length and letter,
// so a mixed-up body would be noticed: film 1 is 1001 times 'b', film 3 is 1003 times 'd'.
TEST(DownloadManager, RunsTwoTransfersAtOnceInRequestOrder) {
  ScriptedHttpServer server;
  for (int i = 1; i <= 3; ++i) {
    server.route("/movie/u/p/" + std::to_string(i) + ".mp4", video(std::string(1000 + i, static_cast<char>('a' + i))));
  }
  server.start();
  Rig rig;
  std::vector<Channel> films;
  for (int i = 1; i <= 3; ++i) {
    films.emplace_back("Film " + std::to_string(i), server.url("/movie/u/p/" + std::to_string(i) + ".mp4"));
    EXPECT_TRUE(rig.manager->enqueue("src", films.back(), DownloadFormat::original).allowed());
  }
  // The status changes within enqueue(), before the runner has executed anything. The third film
  // finds both slots taken.
  EXPECT_EQ(rig.record(films[0])->status, DownloadStatus::downloading);
  EXPECT_EQ(rig.record(films[1])->status, DownloadStatus::downloading);
  EXPECT_EQ(rig.record(films[2])->status, DownloadStatus::queued);
  EXPECT_EQ(rig.runner.pending(TaskLane::download), 2u);
  // Queued titles count as active too: two running and one waiting.
  EXPECT_EQ(rig.manager->activeCount(), 3u);

  // One task carries a transfer to its end, and ending it fills the free slot without a further
  // call.
  ASSERT_TRUE(rig.runner.runNext(TaskLane::download));
  EXPECT_EQ(rig.record(films[0])->status, DownloadStatus::done);
  EXPECT_EQ(rig.record(films[2])->status, DownloadStatus::downloading) << "a free slot goes to the next in line";
  rig.runner.drain();

  for (int i = 0; i < 3; ++i) {
    const auto record = rig.record(films[static_cast<std::size_t>(i)]);
    EXPECT_EQ(record->status, DownloadStatus::done);
    EXPECT_EQ(record->bytesDone, 1001 + i);
    EXPECT_EQ(record->bytesTotal, 1001 + i);
    ASSERT_EQ(rig.manager->pathOf(*record), (rig.dir / record->fileName).string());
    EXPECT_EQ(readFile(rig.dir / record->fileName),
              std::string(1001u + static_cast<unsigned>(i), static_cast<char>('b' + i)));
  }
  EXPECT_EQ(filesIn(rig.dir.path()), (std::vector<std::string>{"Film 1.mp4", "Film 2.mp4", "Film 3.mp4"}));
  // Three films, two saves each. Progress and the start of a waiting transfer do not write the
  // list.
  EXPECT_EQ(rig.saves.size(), 6u) << "the list is stored twice per uninterrupted download";
  EXPECT_GT(rig.events, 0);
  EXPECT_EQ(rig.manager->activeCount(), 0u);

  // The stored list, read back, is the same three records in request order.
  const auto list = parseJson(rig.saves.back());
  ASSERT_TRUE(list && list->is_array() && list->size() == 3);
  EXPECT_EQ((*list)[0]["fileName"], "Film 1.mp4");
  EXPECT_EQ((*list)[2]["status"], "done");

  // A title that is done is left alone.
  const std::size_t saves = rig.saves.size();
  rig.manager->enqueue("src", films[0], DownloadFormat::mp4Compatible);
  EXPECT_EQ(rig.runner.pending(), 0u);
  EXPECT_EQ(rig.saves.size(), saves);
  EXPECT_EQ(rig.record(films[0])->format, DownloadFormat::original);
  EXPECT_EQ(server.requestCount(), 3u);
}

// A playlist is refused with its reason before any record exists, so there is nothing to save or
// clean up.
TEST(DownloadManager, BlockedTitlesAreRefused) {
  Rig rig;
  const DownloadSupport support =
      rig.manager->enqueue("src", Channel("News", "http://h/live/u/p/5.m3u8"), DownloadFormat::original);
  EXPECT_EQ(support.block, DownloadBlock::hls);
  EXPECT_TRUE(rig.manager->records().empty());
  EXPECT_TRUE(rig.saves.empty());
}

// Three endings that must be told apart. A broken connection is interrupted and keeps its bytes;
// an HTTP error is failed and keeps the status code; a page delivered with status 200 is failed as
// no video and its bytes are dropped.
TEST(DownloadManager, FailuresInterruptionsAndResume) {
  const std::string body(1000, 'm');
  ScriptedHttpServer server;
  Route cut = video(body);
  // The server hangs up after 990 of 1000 bytes, which leaves ten for the resume.
  cut.closeAfter = 990;
  server.route("/movie/u/p/1.mp4", cut);
  server.route("/movie/u/p/2.mp4", Route::text(404, "gone"));
  server.route("/movie/u/p/3.mp4", video("<html>", "text/html"));
  server.start();
  Rig rig;
  const Channel cutFilm("Cut", server.url("/movie/u/p/1.mp4"));
  const Channel goneFilm("Gone", server.url("/movie/u/p/2.mp4"));
  const Channel pageFilm("Page", server.url("/movie/u/p/3.mp4"));
  for (const Channel& c : {cutFilm, goneFilm, pageFilm}) rig.manager->enqueue("src", c, DownloadFormat::original);
  rig.runner.drain();

  // Held across the rest of the test: the same record object is expected to change when the title
  // is requested again.
  const auto cutRecord = rig.record(cutFilm);
  EXPECT_EQ(cutRecord->status, DownloadStatus::interrupted);
  EXPECT_EQ(cutRecord->failure, DownloadFailure::network);
  EXPECT_EQ(fs::file_size(rig.dir / "Cut.mp4.part"), 990u);
  const auto goneRecord = rig.record(goneFilm);
  EXPECT_EQ(goneRecord->status, DownloadStatus::failed);
  EXPECT_EQ(goneRecord->failure, DownloadFailure::http);
  EXPECT_EQ(goneRecord->httpStatus, 404);
  const auto pageRecord = rig.record(pageFilm);
  EXPECT_EQ(pageRecord->status, DownloadStatus::failed);
  EXPECT_EQ(pageRecord->failure, DownloadFailure::notVideo);
  EXPECT_FALSE(fs::exists(rig.dir / "Page.mp4.part")) << "a page is not kept";

  // Requesting the cut title again resumes it from its partial file.
  server.route("/movie/u/p/1.mp4", video(body));
  rig.manager->enqueue("src", cutFilm, DownloadFormat::original);
  // The restart clears the old failure at once, so a running download does not show the reason it
  // stopped before.
  EXPECT_EQ(cutRecord->status, DownloadStatus::downloading);
  EXPECT_FALSE(cutRecord->failure);
  rig.runner.drain();
  EXPECT_EQ(cutRecord->status, DownloadStatus::done);
  // Offsets count from zero: 990 bytes are held, so the next one wanted is number 990.
  EXPECT_EQ(server.requests().back().header("range"), "bytes=990-");
  EXPECT_EQ(readFile(rig.dir / "Cut.mp4"), body);

  // Pausing a queued or running record keeps it for later.
  rig.manager->resume(rig.id(goneFilm));
  EXPECT_EQ(goneRecord->status, DownloadStatus::downloading);
  rig.manager->pause(rig.id(goneFilm));
  rig.runner.drain();
  EXPECT_EQ(goneRecord->status, DownloadStatus::interrupted);
  EXPECT_FALSE(goneRecord->failure);

  // The last word counts while a paused transfer is still stopping: resumed,
  // it starts again once stopped; paused again, it stays paused.
  const Channel film("Film", server.url("/movie/u/p/4.mp4"));
  server.route("/movie/u/p/4.mp4", video(body));
  rig.manager->enqueue("src", film, DownloadFormat::original);
  const auto filmRecord = rig.record(film);
  ASSERT_EQ(filmRecord->status, DownloadStatus::downloading);
  // Both calls come while the transfer task is still pending. The pause aborts that task and the
  // resume is remembered, so drain() first ends the aborted one and then runs a new one.
  rig.manager->pause(rig.id(film));
  rig.manager->resume(rig.id(film));
  rig.runner.drain();
  EXPECT_EQ(filmRecord->status, DownloadStatus::done);
  EXPECT_EQ(readFile(rig.dir / "Film.mp4"), body);

  const Channel again("Again", server.url("/movie/u/p/5.mp4"));
  server.route("/movie/u/p/5.mp4", video(body));
  rig.manager->enqueue("src", again, DownloadFormat::original);
  rig.manager->pause(rig.id(again));
  rig.manager->resume(rig.id(again));
  // The second pause cancels the remembered resume. If resumes were merely noted and never taken
  // back, this title would start again against the user's last wish.
  rig.manager->pause(rig.id(again));
  rig.runner.drain();
  EXPECT_EQ(rig.record(again)->status, DownloadStatus::interrupted);
}

// The panel replaced the film at the same URL while its download was cut or
// paused: the resumed download is the new film, never the start of the old
// one joined to the rest of the new. The version of the partial file is
// stored with the record, so it holds across a restart of the application.
TEST(DownloadManager, AResumeAfterTheFilmChangedNeverJoinsTwoVersions) {
  const std::string before(1000, 'o');
  std::string after(1000, 'n');
  // The first byte differs from the rest, so a file lacking the true start of the new film cannot
  // equal it.
  after[0] = 'N';
  struct Row {
    const char* name;
    bool pause;           // false: the connection is cut
    bool honoursIfRange;  // false: the panel ignores If-Range
    bool changed;
  };
  const std::vector<Row> rows = {
      {"cut, changed, If-Range honoured", false, true, true},
      {"paused, changed, If-Range ignored", true, false, true},
      {"cut, unchanged", false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    // Puts one version of the film at the same path, told apart by its ETag. For a pause the body
    // goes out as ten pieces of 100 bytes, 20 ms apart, which leaves time to stop it midway; for a
    // cut the server closes after the given count.
    const auto serve = [&](const std::string& body, const std::string& tag, std::optional<std::size_t> cut) {
      Route r = video(body);
      r.ifRange = row.honoursIfRange;
      r.headers.emplace_back("ETag", tag);
      r.chunkSize = 100;
      r.chunkDelay = milliseconds(row.pause ? 20 : 0);
      r.closeAfter = cut;
      server.route("/movie/u/p/1.mp4", r);
    };
    serve(before, "\"old\"", row.pause ? std::nullopt : std::optional<std::size_t>(400));
    server.start();
    const Channel film("Film", server.url("/movie/u/p/1.mp4"));

    // The first run, stopped by the panel or by a pause. Before the pause
    // the loop runs what the transfer posted: the version is stored while
    // the transfer still runs (a crash then leaves it with the partial file).
    Rig* firstPointer = nullptr;
    std::optional<std::string> storedWhileRunning;
    // Wraps the real downloadToPart to act in the middle of it. The version must be handed on in
    // the options; without it the resumed request could not name the film its partial file belongs
    // to.
    Rig first([&](const std::string& url, const std::string& part, const StringMap& headers,
                  const DownloadProgress& onProgress, DownloadAbort& abort, const PartVersion& version) {
      DownloadTransferOptions options;
      options.version = version;
      return downloadToPart(
          url, part, headers,
          [&](std::int64_t received, std::optional<std::int64_t> total) {
            onProgress(received, total);
            // Acts once: after the abort the condition is false, even if more progress arrives.
            // The saved list is read before aborting, so a validator found next to the status
            // "downloading" was stored by a transfer still under way.
            if (row.pause && received >= 400 && !abort.aborted()) {
              firstPointer->runner.runPosted();
              const auto list = parseJson(firstPointer->saves.back());
              if (list && list->is_array() && list->size() == 1 && (*list)[0].value("status", "") == "downloading") {
                storedWhileRunning = (*list)[0].value("validator", "");
              }
              abort.abort(true);
            }
          },
          abort, true, options);
    });
    firstPointer = &first;
    first.manager->enqueue("src", film, DownloadFormat::original);
    first.runner.drain();
    ASSERT_EQ(first.record(film)->status, DownloadStatus::interrupted);
    // A range, not an exact number: more than 400 bytes may have arrived by the time the abort
    // takes effect. The resume must ask from this very size.
    const auto held = fs::file_size(first.dir / "Film.mp4.part");
    ASSERT_GE(held, 400u);
    ASSERT_LT(held, 1000u);
    const auto stored = parseJson(first.saves.back());
    ASSERT_TRUE(stored && stored->is_array() && stored->size() == 1);
    // The ETag is kept with its quotes, as it has to be sent back unchanged in If-Range.
    EXPECT_EQ((*stored)[0].value("validator", ""), "\"old\"") << "stored with the partial file";
    // Stays empty if the list was never seen in that state, and an empty optional does not equal
    // the tag.
    if (row.pause) EXPECT_EQ(storedWhileRunning, "\"old\"");

    // The application starts again; meanwhile the panel may have replaced
    // the film.
    if (row.changed) {
      serve(after, "\"new\"", std::nullopt);
    } else {
      serve(before, "\"old\"", std::nullopt);
    }
    Rig second;
    // The stored text has to be in place before restore(), which loads it. The second Rig has a
    // folder of its own, but a record remembers its directory, so the film is completed in the
    // first Rig's folder.
    second.stored = first.saves.back();
    second.manager->restore();
    second.manager->resume(second.id(film));
    second.runner.drain();
    const auto record = second.record(film);
    ASSERT_EQ(record->status, DownloadStatus::done);
    EXPECT_EQ(record->bytesDone, 1000);
    EXPECT_TRUE(readFile(first.dir / "Film.mp4") == (row.changed ? after : before)) << "one version, whole";
    const auto requests = server.requests();
    // Fatal, because the second request is indexed below. Request 0 is the first run and request 1
    // the resume.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(held) + "-");
    EXPECT_EQ(requests[1].header("if-range"), "\"old\"");
    // A panel that honours If-Range answers the resume with the whole new film, and one that still
    // has the old film sends the rest: two requests. If the film changed and If-Range is ignored,
    // the answer to the resume cannot be joined, and a third request fetches the film from the
    // start.
    EXPECT_EQ(requests.size(), row.changed && !row.honoursIfRange ? 3u : 2u);
  }
}

// A resume answered by a redirect curl does not follow (no target) leaves
// the partial file a partial file: never a finished film cut short.
TEST(DownloadManager, AResumeAnsweredByARedirectWithoutTargetIsNoFinishedFilm) {
  ScriptedHttpServer server;
  Route cut = video(std::string(1000, 'm'));
  // Leaves 400 of 1000 bytes in the partial file before the redirect comes into play.
  cut.closeAfter = 400;
  server.route("/movie/u/p/1.mp4", cut);
  server.start();
  Rig rig;
  const Channel film("Film", server.url("/movie/u/p/1.mp4"));
  rig.manager->enqueue("src", film, DownloadFormat::original);
  rig.runner.drain();
  ASSERT_EQ(rig.record(film)->status, DownloadStatus::interrupted);

  Route moved = Route::text(302, "moved");
  moved.headers.emplace_back("Location", "");
  server.route("/movie/u/p/1.mp4", moved);
  rig.manager->resume(rig.id(film));
  rig.runner.drain();
  const auto record = rig.record(film);
  EXPECT_EQ(record->status, DownloadStatus::failed);
  EXPECT_EQ(record->failure, DownloadFailure::http);
  EXPECT_EQ(record->httpStatus, 302);
  // The size must still be 400: appending the five bytes of the redirect's own body would make it
  // 405 and spoil a later resume.
  EXPECT_EQ(filesIn(rig.dir.path()), std::vector<std::string>{"Film.mp4.part"});
  EXPECT_EQ(fs::file_size(rig.dir / "Film.mp4.part"), 400u);
}

TEST(DownloadManager, ATransferEndingAfterDeleteAndRequestAgainLeavesTheNewRecord) {
  ScriptedHttpServer server;
  server.route("/movie/u/p/1.mp4", video(std::string(5000, 'n')));
  server.start();
  Rig rig;
  const Channel film("Film", server.url("/movie/u/p/1.mp4"));
  rig.manager->enqueue("src", film, DownloadFormat::original);
  // Holding the pointer keeps the removed record alive, so the new record cannot get its address
  // and the comparison of pointers below is meaningful.
  const auto old = rig.record(film);
  ASSERT_EQ(old->status, DownloadStatus::downloading);
  rig.manager->remove(rig.id(film));
  EXPECT_EQ(rig.record(film), nullptr) << "removed at once";
  rig.manager->enqueue("src", film, DownloadFormat::original);
  const auto fresh = rig.record(film);
  ASSERT_NE(fresh, old);
  // One of the two slots is free, yet the new record waits: both transfers would write the same
  // partial file.
  EXPECT_EQ(fresh->status, DownloadStatus::queued) << "waits until the old transfer has stopped";

  ASSERT_TRUE(rig.runner.runNext(TaskLane::download));  // the old transfer ends, aborted
  EXPECT_EQ(rig.record(film), fresh) << "the old end acts on its own record only";
  EXPECT_EQ(fresh->status, DownloadStatus::downloading);
  rig.runner.drain();
  EXPECT_EQ(fresh->status, DownloadStatus::done);
  // The new download gets the plain name, not "Film (2).mp4", and the aborted one leaves no
  // partial file.
  EXPECT_EQ(filesIn(rig.dir.path()), std::vector<std::string>{"Film.mp4"});
  EXPECT_EQ(rig.manager->records().size(), 1u);
}

// The name given at the request is provisional. At the end the delivered type decides the ending
// and the folder is looked at again, since a file may have appeared in between.
TEST(DownloadManager, DeliveredTypeNamesTheFileAndNothingIsOverwritten) {
  struct Row {
    const char* name;
    std::vector<std::string> existing;  // files that appear after the request
    std::string result;
  };
  const std::vector<Row> rows = {
      {"matroska delivered", {}, "Film.mkv"},
      {"matroska delivered, name taken", {"Film.mkv"}, "Film (2).mkv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    server.route("/movie/u/p/42", video("matroska bytes", "video/x-matroska"));
    server.start();
    Rig rig;
    const Channel film("Film", server.url("/movie/u/p/42"));
    rig.manager->enqueue("src", film, DownloadFormat::original);
    EXPECT_EQ(rig.record(film)->fileName, "Film.mp4") << "no known ending: .mp4 at the request";
    // Written after the request and before the transfer runs, which is the moment when a name that
    // was free can become taken.
    for (const std::string& name : row.existing) writeFile(rig.dir / name, "the user's own file");
    rig.runner.drain();
    EXPECT_EQ(rig.record(film)->fileName, row.result);
    EXPECT_EQ(readFile(rig.dir / row.result), "matroska bytes");
    for (const std::string& name : row.existing) EXPECT_EQ(readFile(rig.dir / name), "the user's own file");
  }

  // A file that appeared under the requested name since the request is kept.
  ScriptedHttpServer server;
  server.route("/movie/u/p/7.mp4", video("download"));
  server.start();
  Rig rig;
  const Channel film("Film", server.url("/movie/u/p/7.mp4"));
  // Here the ending is already right and only the name has been taken, so the check at the end
  // must run even if the delivered type changes nothing.
  rig.manager->enqueue("src", film, DownloadFormat::original);
  writeFile(rig.dir / "Film.mp4", "appeared meanwhile");
  rig.runner.drain();
  EXPECT_EQ(rig.record(film)->status, DownloadStatus::done);
  EXPECT_EQ(rig.record(film)->fileName, "Film (2).mp4");
  EXPECT_EQ(readFile(rig.dir / "Film.mp4"), "appeared meanwhile");
  EXPECT_EQ(readFile(rig.dir / "Film (2).mp4"), "download");
}

// A download that never finished owns its partial file only: a file that
// appears under its finished name meanwhile is the user's and survives the
// download's removal or failure. A finished download's removal deletes its
// file.
TEST(DownloadManager, OnlyAFinishedDownloadsFileIsDeletedWithIt) {
  // Where the record is when it goes away: cut midway and then removed, failed because a page
  // arrived, removed before its task has run, or removed after it finished.
  enum class End { removedInterrupted, notVideo, removedRunning, removedDone };
  struct Row {
    const char* name;
    End end;
    bool userFileKept;  // false: the finished download's own file is gone
  };
  const std::vector<Row> rows = {
      {"an interrupted download removed", End::removedInterrupted, true},
      {"a page instead of a film", End::notVideo, true},
      {"a running download removed", End::removedRunning, true},
      {"a finished download removed", End::removedDone, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    Route route = row.end == End::notVideo ? video("<html>", "text/html") : video(std::string(1000, 'm'));
    // Half of the 1000 bytes arrive, so there is a partial file that the removal has to take with
    // it.
    if (row.end == End::removedInterrupted) route.closeAfter = 500;
    server.route("/movie/u/p/1.mp4", route);
    server.start();
    Rig rig;
    const Channel film("Film", server.url("/movie/u/p/1.mp4"));
    rig.manager->enqueue("src", film, DownloadFormat::original);
    // Left out for the finished download, which would otherwise end as "Film (2).mp4" and not own
    // the name being tested.
    if (row.end != End::removedDone) writeFile(rig.dir / "Film.mp4", "the user's own film");
    if (row.end == End::removedRunning) {
      ASSERT_EQ(rig.record(film)->status, DownloadStatus::downloading);
      // The runner has not executed the transfer yet; the removal has to reach a task that is
      // still pending.
      rig.manager->remove(rig.id(film));
    }
    rig.runner.drain();
    // These two are removed after their transfer has ended. The second drain() runs whatever the
    // removal gave to the runner before the folder is checked.
    if (row.end == End::removedInterrupted || row.end == End::removedDone) {
      ASSERT_NE(rig.record(film), nullptr);
      EXPECT_EQ(rig.record(film)->fileName, "Film.mp4");
      rig.manager->remove(rig.id(film));
      rig.runner.drain();
    }
    // Failing does not remove a record: the page's entry stays in the list so that its failure can
    // be shown.
    EXPECT_EQ(rig.manager->records().size(), row.end == End::notVideo ? 1u : 0u);
    if (row.userFileKept) {
      // The user's file alone: this also proves that the partial file is gone in each of these
      // cases.
      EXPECT_EQ(filesIn(rig.dir.path()), std::vector<std::string>{"Film.mp4"});
      // The check above does not stop the test, and readFile throws on a missing file, hence the
      // guard.
      if (fs::exists(rig.dir / "Film.mp4")) {
        EXPECT_EQ(readFile(rig.dir / "Film.mp4"), "the user's own film");
      }
    } else {
      EXPECT_EQ(filesIn(rig.dir.path()), std::vector<std::string>{});
    }
  }
}

// Downloads may overlap, conversions may not. The first one replaces the film with an mp4, the
// second finds nothing to convert and keeps the file as downloaded.
TEST(DownloadManager, ConversionsRunOneAfterAnotherAndPutTheMp4InPlace) {
  ScriptedHttpServer server;
  server.route("/movie/u/p/1.mkv", video("first film", "video/x-matroska"));
  server.route("/movie/u/p/2.mkv", video("second film", "video/x-matroska"));
  server.start();
  Rig rig;
  std::vector<std::string> inputs;
  std::vector<ConversionState> outcomes = {ConversionState::converted, ConversionState::unneeded};
  // A scripted converter: call number n takes outcome n - 1, and at() throws if a third conversion
  // is started. Output is written just for the converted case, as an unneeded conversion leaves
  // none.
  rig.convert = [&](const std::string& input, const std::string& output, const std::function<void(double)>& progress,
                    const CancelToken&) {
    inputs.push_back(input);
    progress(0.5);
    const ConversionState state = outcomes.at(inputs.size() - 1);
    if (state == ConversionState::converted) writeFile(output, "converted to mp4, longer");
    return DownloadConversionOutcome{state, "detail " + std::to_string(inputs.size())};
  };
  const Channel first("Film", server.url("/movie/u/p/1.mkv"));
  const Channel second("Other", server.url("/movie/u/p/2.mkv"));
  // With the compute lane held, drain() finishes both downloads and stops short of the
  // conversions, so the state between the two can be examined.
  rig.runner.hold(TaskLane::compute);
  rig.manager->enqueue("src", first, DownloadFormat::mp4Compatible);
  rig.manager->enqueue("src", second, DownloadFormat::mp4Compatible);
  rig.runner.drain();
  EXPECT_EQ(rig.record(first)->status, DownloadStatus::converting);
  EXPECT_EQ(rig.record(second)->status, DownloadStatus::converting);
  EXPECT_EQ(rig.runner.pending(TaskLane::compute), 1u) << "one conversion at a time";
  // Zero progress means it is this title's turn, nothing at all means it is still in line. Both
  // have the status converting, so this is what tells them apart.
  EXPECT_EQ(rig.record(first)->conversionProgress, 0.0);
  EXPECT_FALSE(rig.record(second)->conversionProgress) << "still waiting for its turn";

  ASSERT_TRUE(rig.runner.runNext(TaskLane::compute));
  const auto converted = rig.record(first);
  EXPECT_EQ(converted->status, DownloadStatus::done);
  EXPECT_EQ(converted->conversion, ConversionState::converted);
  EXPECT_EQ(converted->conversionDetail, "detail 1");
  // The name changes from "Film.mkv" to "Film.mp4" once the mp4 is in place.
  EXPECT_EQ(converted->fileName, "Film.mp4");
  // The counts follow the file that is now on disk, 24 bytes, and not the 10 bytes that were
  // downloaded.
  EXPECT_EQ(converted->bytesDone, std::string_view("converted to mp4, longer").size());
  EXPECT_EQ(converted->bytesTotal, std::string_view("converted to mp4, longer").size());
  EXPECT_FALSE(converted->conversionProgress);
  EXPECT_EQ(rig.runner.pending(TaskLane::compute), 1u) << "the next conversion starts when one ends";

  ASSERT_TRUE(rig.runner.runNext(TaskLane::compute));
  const auto kept = rig.record(second);
  EXPECT_EQ(kept->conversion, ConversionState::unneeded);
  EXPECT_EQ(kept->fileName, "Other.mkv");
  // The converter is given the finished film under its final name, not the partial file.
  EXPECT_EQ(inputs, (std::vector<std::string>{(rig.dir / "Film.mkv").string(), (rig.dir / "Other.mkv").string()}));
  EXPECT_EQ(filesIn(rig.dir.path()), (std::vector<std::string>{"Film.mp4", "Other.mkv"}));
  EXPECT_EQ(readFile(rig.dir / "Film.mp4"), "converted to mp4, longer");
}

// A removed title must leave neither the downloaded mkv nor the unfinished output, even if the
// converter writes to it after the removal.
TEST(DownloadManager, DeleteDuringConversionLeavesNoFile) {
  ScriptedHttpServer server;
  server.route("/movie/u/p/1.mkv", video("film", "video/x-matroska"));
  server.start();
  Rig rig;
  bool cancelled = false;
  rig.convert = [&](const std::string&, const std::string& output, const std::function<void(double)>&,
                    const CancelToken& abort) {
    // Writes first and looks at the token afterwards, so there is an unfinished file for the
    // manager to clean up. The flag starts false, so a converter that never ran would be noticed
    // too.
    writeFile(output, "half an mp4");
    cancelled = abort.cancelled();
    return DownloadConversionOutcome{ConversionState::cancelled, std::nullopt};
  };
  const Channel film("Film", server.url("/movie/u/p/1.mkv"));
  rig.runner.hold(TaskLane::compute);
  rig.manager->enqueue("src", film, DownloadFormat::mp4Compatible);
  rig.runner.drain();
  ASSERT_EQ(rig.record(film)->status, DownloadStatus::converting);
  // The conversion is waiting in the held lane at this point; it starts after the release with its
  // token already cancelled.
  rig.manager->remove(rig.id(film));
  rig.runner.release(TaskLane::compute);
  rig.runner.drain();
  EXPECT_TRUE(cancelled) << "the running conversion is told to stop";
  EXPECT_TRUE(filesIn(rig.dir.path()).empty());
  EXPECT_TRUE(rig.manager->records().empty());
}

// A stored list may describe work that was cut off by the end of the application, or be damaged.
// Restoring puts each readable record into a resting state and must not transfer, save or announce
// anything by itself.
TEST(DownloadManager, RestoreReadsWhatItCanAndStartsNothing) {
  Rig rig;
  const std::string dir = rig.dir.path().string();
  // 123 bytes on disk against 999 in the stored record: the disk has to win, because a resume
  // continues from what is really there.
  writeFile(rig.dir / "Running.mp4.part", std::string(123, 'r'));
  writeFile(rig.dir / "Converting.mkv", "done part");
  writeFile(rig.dir / "Converting.mkv.convirtiendo", "half");
  writeFile(rig.dir / "Victim.txt", "must survive");
  // Builds one stored record with the count 999 throughout, so a row that ends with another count
  // was corrected from the disk.
  const auto entry = [&](const std::string& id, const std::string& file, const std::string& status) {
    OrderedJson j = OrderedJson::object();
    j["id"] = "src|" + id;
    j["sourceId"] = "src";
    j["key"] = id;
    j["name"] = file;
    j["url"] = "http://h/movie/u/p/" + id + ".mp4";
    j["directory"] = dir;
    j["fileName"] = file;
    j["status"] = status;
    j["bytesDone"] = 999;
    return j;
  };
  OrderedJson list = OrderedJson::array();
  list.push_back(entry("a", "Running.mp4", "downloading"));
  list.push_back(entry("b", "Converting.mkv", "converting"));
  list.push_back(entry("c", "Queued.mp4", "queued"));
  list.push_back(entry("d", "Done.mp4", "done"));
  OrderedJson noUrl = entry("e", "NoUrl.mp4", "done");
  // There is nothing to download without a url, so the element is skipped and the others are still
  // read.
  noUrl.erase("url");
  list.push_back(noUrl);
  // A file name that leads out of its directory makes the record unusable, since removing a record
  // can delete its file.
  list.push_back(entry("f", "../Victim.txt", "failed"));
  // The same id as the queued record above. The later element wins, so "c" comes back as failed
  // with the new name.
  list.push_back(entry("c", "Queued again.mp4", "failed"));
  rig.stored = dumpJson(list);
  rig.manager->restore();

  struct Row {
    std::string id;
    DownloadStatus status;
    std::int64_t bytesDone;
    std::string fileName;
    ConversionState conversion = ConversionState::notRequested;
  };
  // Running becomes interrupted. Converting becomes done with a cancelled conversion, because the
  // film itself was already complete. The record without a partial file counts 0 bytes, and
  // finished ones keep the stored 999.
  const std::vector<Row> rows = {
      {"a", DownloadStatus::interrupted, 123, "Running.mp4"},
      {"b", DownloadStatus::done, 999, "Converting.mkv", ConversionState::cancelled},
      {"c", DownloadStatus::failed, 0, "Queued again.mp4"},
      {"d", DownloadStatus::done, 999, "Done.mp4"},
  };
  std::vector<std::string> order;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const auto record = rig.manager->recordOf("src", row.id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->status, row.status);
    EXPECT_EQ(record->bytesDone, row.bytesDone);
    EXPECT_EQ(record->fileName, row.fileName);
    EXPECT_EQ(record->conversion, row.conversion);
  }
  // Seven elements, minus the one without a url, the damaged name and the repeated id, leave four.
  EXPECT_EQ(rig.manager->records().size(), 4u) << "the element without a url and the damaged name are skipped";
  EXPECT_FALSE(fs::exists(rig.dir / "Converting.mkv.convirtiendo"));
  EXPECT_TRUE(rig.saves.empty());
  EXPECT_EQ(rig.runner.pending(), 0u);
  // Events are posted to the loop, so the loop has to run before a count of zero means anything.
  rig.runner.runPosted();
  EXPECT_EQ(rig.events, 0);

  // The damaged record never comes to delete anything.
  for (const char* id : {"a", "b", "c", "d", "f"}) rig.manager->remove(DownloadRecord::idOf("src", id));
  EXPECT_EQ(readFile(rig.dir / "Victim.txt"), "must survive");

  // Text that is no JSON, JSON that is no list, and an empty text all restore to an empty list
  // without throwing.
  for (const char* text : {"not json", "{\"a\":1}", ""}) {
    rig.stored = std::string(text);
    rig.manager->restore();
    EXPECT_TRUE(rig.manager->records().empty()) << text;
  }
}

// A folder whose entries cannot be looked at (a file stands in its path, or
// it may not be searched) gives every name the same error: the request comes
// back, and the download fails with a file-system error instead of the name
// search never ending.
TEST(DownloadManager, AFolderThatCannotBeExaminedFailsTheDownloadInsteadOfHanging) {
  struct Row {
    const char* name;
    bool locked;  // false: a file stands in the folder's path
  };
  const std::vector<Row> rows = {
      {"a file in the folder's path", false},
      {"a folder that may not be searched", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.locked && ::geteuid() == 0) continue;  // root searches every folder
    TempDir dir;
    fs::path folder;
    if (row.locked) {
      fs::create_directory(dir / "locked");
      folder = dir / "locked" / "Films";
      // The lock is on the parent, so asking about a name inside gives a permission error and not
      // "no such file". A search for a free name that took every error for "taken" would go on
      // forever.
      fs::permissions(dir / "locked", fs::perms::none);
    } else {
      writeFile(dir / "blocker", "a file");
      folder = dir / "blocker" / "Films";
    }
    // Leaves out load, save and the other parts, which are optional. The runner belongs to the
    // caller and must outlive the manager returned here.
    const auto request = [&](ManualTaskRunner& runner, const Channel& film) {
      auto manager = std::make_unique<DownloadManager>(DownloadManagerParts{
          .runner = &runner,
          .folder = [&] { return folder.string(); },
      });
      manager->enqueue("src", film, DownloadFormat::original);
      return manager;
    };

    // On a thread of its own first, with nothing of this scope: a request
    // that never returns must not hold the tests.
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> back = returned->get_future();
    std::thread([returned, path = folder.string()] {
      ManualTaskRunner runner;
      DownloadManager manager(DownloadManagerParts{.runner = &runner, .folder = [path] { return path; }});
      // The runner here is never drained, so no connection is attempted; this is just about
      // enqueue() returning.
      manager.enqueue("src", Channel("Film", "http://127.0.0.1:9/movie/u/p/1.mp4"), DownloadFormat::original);
      returned->set_value();
    }).detach();
    ASSERT_EQ(back.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the request came back";

    ScriptedHttpServer server;
    server.route("/movie/u/p/1.mp4", video("film"));
    server.start();
    const Channel film("Film", server.url("/movie/u/p/1.mp4"));
    ManualTaskRunner runner;
    // Repeated on this thread now that the call is known to return, this time with a server and a
    // runner that is drained. The film could be delivered, so the failure can come from the folder
    // alone.
    const auto manager = request(runner, film);
    runner.drain();
    const auto record = manager->recordOf("src", "movie:1");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->status, DownloadStatus::failed);
    EXPECT_EQ(record->failure, DownloadFailure::fileSystem);
    // Gives the folder its permissions back so that it can be searched again when the temporary
    // directory is cleaned up.
    if (row.locked) fs::permissions(dir / "locked", fs::perms::owner_all);
  }
}

TEST(DownloadManager, ProgressEventsComeAtMostOncePerInterval) {
  Rig* rigPointer = nullptr;
  Rig rig([&](const std::string&, const std::string& part, const StringMap&, const DownloadProgress& onProgress,
              DownloadAbort&, const PartVersion&) {
    // A thousand progress calls spread over one second, with the event
    // loop running beside them.
    for (int i = 1; i <= 1000; ++i) {
      // One call per simulated millisecond, each adding 1000 bytes, so the last call reaches the
      // total. Running the loop after each call gives every update the chance to be announced,
      // which leaves the interval as the sole brake.
      onProgress(i * 1000, 1'000'000);
      rigPointer->runner.runPosted();
      rigPointer->pass(milliseconds(1));
    }
    // Ten bytes on disk against a million reported: the final count that is checked below comes
    // from the transfer's result, not from the size of the file.
    writeFile(part, std::string(10, 'x'));
    return HttpDownloadResult{1'000'000, std::string("video/mp4")};
  });
  rigPointer = &rig;
  rig.manager->enqueue("src", Channel("Film", "http://h/movie/u/p/1.mp4"), DownloadFormat::original);
  // Delivers the events of the request and the start, so they are not counted as progress.
  rig.runner.runPosted();
  const int before = rig.events;
  std::vector<std::int64_t> seen;
  rig.manager->addChangeListener([&] {
    if (const auto record = rig.manager->recordOf("src", "movie:1")) seen.push_back(record->bytesDone);
  });
  rig.runner.drain();
  // One forced event for the end, the rest from progress.
  const int progressEvents = rig.events - before - 1;
  EXPECT_LE(progressEvents, 5);
  EXPECT_GE(progressEvents, 3) << "progress does arrive";
  EXPECT_EQ(seen.back(), 1'000'000);
}

// On the simulated clock, 100 bytes are reported at 0 ms and 200 at 10 ms. At 110 ms the record
// must still say 100, and by 260 ms it must say 200 although no further progress call was made: a
// timer has to deliver the held count, as the next call may never come.
TEST(DownloadManager, AStalledTransferShowsItsLatestCountAtTheEndOfTheInterval) {
  Rig* rigPointer = nullptr;
  const Channel film("Film", "http://h/movie/u/p/1.mp4");
  std::vector<std::int64_t> seen;
  std::int64_t shownInsideTheInterval = -1;
  std::vector<std::int64_t> seenAtTheEnd;
  Rig rig([&](const std::string&, const std::string& part, const StringMap&, const DownloadProgress& onProgress,
              DownloadAbort&, const PartVersion&) {
    Rig& r = *rigPointer;
    onProgress(100, 1000);  // right after the start was announced
    r.runner.runPosted();
    r.pass(milliseconds(10));
    onProgress(200, 1000);  // inside the interval of the first
    r.runner.runPosted();
    r.pass(milliseconds(100));
    // Noted in a local and checked after the transfer has returned, because the record has moved
    // on by then.
    shownInsideTheInterval = r.record(film)->bytesDone;
    r.pass(milliseconds(150));
    // Copied here, before the end of the transfer adds an event of its own that would hide a lost
    // update.
    seenAtTheEnd = seen;
    // Then the server goes quiet for a long while.
    r.pass(milliseconds(5000));
    writeFile(part, std::string(1000, 'x'));
    return HttpDownloadResult{1000, std::string("video/mp4")};
  });
  rigPointer = &rig;
  rig.manager->addChangeListener([&] {
    if (const auto record = rig.record(film)) seen.push_back(record->bytesDone);
  });
  rig.manager->enqueue("src", film, DownloadFormat::original);
  // Delivers the start first, so the transfer's first progress call falls just after it.
  rig.runner.runPosted();
  ASSERT_TRUE(rig.runner.runNext(TaskLane::download));
  EXPECT_EQ(shownInsideTheInterval, 100) << "the newer count waits for the end of the interval";
  ASSERT_FALSE(seenAtTheEnd.empty());
  EXPECT_EQ(seenAtTheEnd.back(), 200) << "the latest count is announced when the interval ends, not dropped";
  EXPECT_EQ(rig.record(film)->status, DownloadStatus::done);
}

// Saves on the manager's writer, where the first one can be held.
struct BackgroundSaves {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;
  bool holding = false;
  bool held = false;
  std::thread::id thread;

  // Reports that it has arrived, then waits for as long as saves are held; when they are not, the
  // wait ends immediately. The text is added after the wait, so texts lists completed saves in
  // their order.
  void save(std::string text) {
    std::unique_lock lock(mutex);
    thread = std::this_thread::get_id();
    held = holding;
    changed.notify_all();
    changed.wait(lock, [&] { return !holding; });
    held = false;
    texts.push_back(std::move(text));
  }
  void hold() {
    const std::lock_guard lock(mutex);
    holding = true;
  }
  // hold() just affects the next save. Waiting here makes sure that this save has begun with its
  // own text, so later changes cannot slip into it.
  void awaitHeld() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      holding = false;
    }
    // Notified after the lock is given up, so the waking writer does not run straight into it.
    changed.notify_all();
  }
  std::vector<std::string> all() {
    const std::lock_guard lock(mutex);
    return texts;
  }
};

// An unreadable text gives a word that matches no status, which keeps it apart from a valid empty
// list.
std::vector<std::string> statusesOf(const std::string& text) {
  std::vector<std::string> statuses;
  const auto list = parseJson(text);
  if (!list || !list->is_array()) return {"unreadable"};
  for (const auto& record : *list) statuses.push_back(record.value("status", std::string("?")));
  return statuses;
}

TEST(DownloadManager, BackgroundSavesSkipStaleListsAndTheLastIsSavedAtShutdown) {
  TempDir dir;
  ManualTaskRunner runner;
  BackgroundSaves saves;
  // The runner is never run in this test, so the statuses stay where the requests put them and the
  // addresses are not contacted. The saves are declared first, because the manager still writes to
  // them while it is destroyed.
  auto manager = std::make_unique<DownloadManager>(DownloadManagerParts{
      .runner = &runner,
      .folder = [&] { return dir.path().string(); },
      .save = [&](std::string text) { saves.save(std::move(text)); },
      .saveInBackground = true,
  });
  std::vector<Channel> films;
  for (int i = 1; i <= 3; ++i)
    films.emplace_back("Film " + std::to_string(i), "http://h/movie/u/p/" + std::to_string(i) + ".mp4");

  // The disk is slow: the first save is held while the loop goes on.
  saves.hold();
  manager->enqueue("src", films[0], DownloadFormat::original);
  saves.awaitHeld();
  // Three changes while the writer is stuck: film 2 starts, film 3 queues, film 3 is paused. Each
  // makes the waiting list stale, so one save with the last state has to follow, not three.
  manager->enqueue("src", films[1], DownloadFormat::original);
  manager->enqueue("src", films[2], DownloadFormat::original);
  manager->pause(DownloadRecord::idOf("src", "movie:3"));
  saves.release();
  // Comes after the release, as it waits for the writer to finish. From here on the saves can be
  // read without anything still being written.
  manager->flushSaves();
  std::vector<std::string> texts = saves.all();
  ASSERT_EQ(texts.size(), 2u) << "the lists that waited behind the held save are replaced by the newest";
  EXPECT_EQ(statusesOf(texts[0]), (std::vector<std::string>{"queued"})) << "stored as requested, before it starts";
  EXPECT_EQ(statusesOf(texts[1]), (std::vector<std::string>{"downloading", "downloading", "interrupted"}));
  EXPECT_NE(saves.thread, std::this_thread::get_id()) << "never saved on the event loop";

  // At shutdown: one save running, the newest list waiting behind it.
  saves.hold();
  manager->remove(DownloadRecord::idOf("src", "movie:3"));
  saves.awaitHeld();
  manager->remove(DownloadRecord::idOf("src", "movie:1"));
  // Destroying the manager waits for the held save, so this thread could not release it
  // afterwards. The helper does so 30 ms later, while reset() is already waiting.
  std::thread releaser([&] {
    std::this_thread::sleep_for(milliseconds(30));
    saves.release();
  });
  manager.reset();
  releaser.join();
  texts = saves.all();
  // Two from before, the held one with films 1 and 2, and the one that was waiting with film 2
  // alone. Dropping the waiting list at shutdown would bring film 1 back at the next start.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(statusesOf(texts[2]), (std::vector<std::string>{"downloading", "downloading"}));
  const auto last = parseJson(texts[3]);
  ASSERT_TRUE(last && last->is_array() && last->size() == 1);
  EXPECT_EQ((*last)[0]["fileName"], "Film 2.mp4") << "the state at shutdown is the one kept";
}

// A child process saves without pause and is killed at an arbitrary moment; the parent then opens
// the same file. It must find a complete older list, never a torn one.
TEST(DownloadManager, AKillWhileSavingLeavesTheLastWholeList) {
  TempDir dir;
  const fs::path file = dir / "settings.bin";
  // Made before the fork so that both processes hold the same key; otherwise the parent could not
  // read the child's file.
  const StoreKey key = generateStoreKey();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit or the kill, so it runs no destructors: its copy of the
  // temporary directory would delete the files the parent is about to read.
  if (child == 0) {
    // The application saving as fast as titles come, until it is killed.
    ::close(ready[0]);
    ProtectedFileStore store(file, key);
    ManualTaskRunner runner;
    DownloadManager manager(DownloadManagerParts{
        .runner = &runner,
        .folder = [&] { return dir.path().string(); },
        .save = [&](std::string text) { store.setString("downloads_v1", text); },
        .saveInBackground = true,
    });
    for (int i = 0; i < 100'000; ++i) {
      manager.enqueue("src", Channel("Film " + std::to_string(i), "http://h/movie/u/p/" + std::to_string(i) + ".mp4"),
                      DownloadFormat::original);
      // Index 199 is the 200th title. Both flushes are needed before the signal: the first hands
      // the list to the store, the second gets it out of the store. The byte on the pipe then
      // promises 200 saved titles.
      if (i == 199) {
        manager.flushSaves();
        if (!store.flush() || ::write(ready[1], "r", 1) != 1) ::_exit(3);
      }
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // The parent has closed its own writing end, so a child that dies early makes this read return 0
  // instead of blocking.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child saved its first 200 titles";
  ::close(ready[0]);
  // Lets the child go on saving for a while, so the kill falls among the later saves.
  std::this_thread::sleep_for(milliseconds(150));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that ended by itself, having gone through all its titles or with exit code 3, would
  // prove nothing about a kill.
  ASSERT_TRUE(WIFSIGNALED(status)) << "killed while it still saved";

  ProtectedFileStore store(file, key);
  const std::optional<std::string> text = store.getString("downloads_v1");
  ASSERT_TRUE(text);
  const auto list = parseJson(*text);
  ASSERT_TRUE(list && list->is_array());
  ASSERT_GE(list->size(), 200u) << "the list saved before the kill is still there";
  // Titles were added in order, so a list from one moment holds "Film 0" to "Film n" without a
  // gap. How far it got depends on when the kill came; that it reaches at least 200 does not.
  for (std::size_t i = 0; i < list->size(); ++i) {
    const auto record = DownloadRecord::fromJson((*list)[i]);
    ASSERT_TRUE(record) << i;
    EXPECT_EQ(record->channel.name(), "Film " + std::to_string(i)) << "a list as it was at one moment, whole";
  }
}

TEST(DownloadManager, LogLinesNeverCarryTheUrl) {
  ScriptedHttpServer server;
  server.route("/movie/secretuser/secretpass/1.mp4", Route::text(500, "no"));
  server.start();
  std::vector<std::string> lines;
  // Kept so that it can be put back: the new sink refers to a local vector and must not outlive
  // this test.
  const LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  {
    // The Rig lives in an inner block, so whatever it logs while being destroyed is still captured
    // and checked.
    Rig rig;
    // User name and password in the path both contain "secret", so one search finds either. The
    // header value has a line break in it, an odd input on top of the server's error reply.
    rig.manager->enqueue("src",
                         Channel("Film", server.url("/movie/secretuser/secretpass/1.mp4"),
                                 Channel::Fields{.headers = std::make_shared<StringMap>(StringMap{{"X-Bad", "a\nb"}})}),
                         DownloadFormat::original);
    rig.runner.drain();
  }
  setLogSink(previous);
  ASSERT_FALSE(lines.empty());
  // Guards against the opposite mistake: lines stripped of everything would also be free of
  // secrets, but no use in finding the cause. At least one has to name the host.
  bool namesTheHost = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    namesTheHost = namesTheHost || line.find("127.0.0.1") != std::string::npos;
  }
  EXPECT_TRUE(namesTheHost) << "the failure line still tells which server";
}

}  // namespace
}  // namespace tavero
