// The pop-out launcher with real child processes: the application itself as
// a pop-out window (needs the test display), and programs that end at once
// or cannot be started.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "player/pop_out_launcher.h"
#include "support/media_fixtures.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"
#include "util/clock.h"

namespace tavero {
namespace {

using test::waitFor;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class PopOutLauncherTest : public ::testing::Test {
 protected:
  static std::size_t requestFolders(const fs::path& base) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(base)) {
      if (entry.path().filename().string().rfind("taverotv_popout_", 0) == 0) ++count;
    }
    return count;
  }

  static void openOk(ProcessPopOutLauncher& launcher, const Channel& channel, Duration startAt = Duration::zero()) {
    std::exception_ptr failure;
    bool finished = false;
    launcher.open(channel, startAt, [&](std::exception_ptr error) {
      failure = error;
      finished = true;
    });
    ASSERT_TRUE(finished);
    ASSERT_FALSE(failure);
  }

  test::TempDir base_;
};

TEST_F(PopOutLauncherTest, AWindowProcessBeatsAndLeavesOnSigterm) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the test display";
  test::ScriptedHttpServer server;
  test::Route film;
  film.body = readFileIfExists(test::mediaFixtures().transportStream, 1 << 28).value_or("");
  film.ranges = true;
  server.route("/live/u/p/5.ts", film);
  server.start();

  ProcessPopOutLauncher::Options options;
  options.executable = TAVERO_EXECUTABLE;
  options.baseFolder = base_.path();
  options.pollPeriod = milliseconds(200);
  options.locale = [] { return std::optional<std::string>("es"); };
  ProcessPopOutLauncher launcher(options);
  int changes = 0;
  launcher.openChannels().listen([&](const std::set<std::string>&) { ++changes; });
  std::optional<int> exitStatus;
  QObject::connect(&launcher, &ProcessPopOutLauncher::processEnded, [&](qint64, int status) { exitStatus = status; });

  const std::string url = server.url("/live/u/p/5.ts");
  openOk(launcher, Channel("Ventana", url));
  EXPECT_EQ(launcher.openChannels().value(), std::set<std::string>{url});
  EXPECT_TRUE(launcher.isOpen(QString::fromStdString(url)));
  EXPECT_EQ(changes, 1);

  // The folders are private.
  struct stat info {};
  ASSERT_EQ(::stat(launcher.presenceFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The child reads its request and deletes the folder; its presence file is
  // written at once and then every 2 s.
  EXPECT_TRUE(waitFor([&] { return requestFolders(base_.path()) == 0; }, 10000));
  const fs::path presence = launcher.presenceFolder() / "window_0.json";
  ASSERT_TRUE(waitFor([&] { return PopOutPresence::read(presence).has_value(); }, 10000));
  const auto first = PopOutPresence::read(presence);
  EXPECT_EQ(first->url, url);
  ASSERT_TRUE(waitFor(
      [&] {
        const auto now = PopOutPresence::read(presence);
        return now && now->updatedAt > first->updatedAt;
      },
      4000));
  const auto second = PopOutPresence::read(presence);
  const auto beat = second->updatedAt - first->updatedAt;
  EXPECT_GE(beat, milliseconds(1500));
  EXPECT_LE(beat, milliseconds(2600));
  EXPECT_TRUE(server.waitForRequests(1, std::chrono::seconds(5)));
  launcher.pollNow();
  EXPECT_TRUE(launcher.isOpen(QString::fromStdString(url)));

  // SIGTERM: the child ends cleanly, removes its presence file, and the
  // launcher sees it leave through its exit status.
  ASSERT_EQ(::kill(launcher.lastProcessId(), SIGTERM), 0);
  // (The poll may notice the removed presence file before the exit status
  // arrives; either way the window leaves.)
  ASSERT_TRUE(waitFor([&] { return launcher.openChannels().value().empty() && exitStatus; }, 10000));
  EXPECT_TRUE(WIFEXITED(*exitStatus) && WEXITSTATUS(*exitStatus) == 0) << *exitStatus;
  EXPECT_FALSE(fs::exists(presence));
}

TEST_F(PopOutLauncherTest, ProcessesThatEndOrCannotStart) {
  ProcessPopOutLauncher::Options options;
  options.baseFolder = base_.path();
  options.executable = "/bin/true";
  ProcessPopOutLauncher launcher(options);
  // A window whose process exits before its first presence write leaves at
  // once; two windows of one URL count once until both are gone.
  openOk(launcher, Channel("Uno", "http://h/live/u/p/1.ts"));
  openOk(launcher, Channel("Uno", "http://h/live/u/p/1.ts"));
  EXPECT_EQ(launcher.openChannels().value().size(), 1u);
  EXPECT_TRUE(waitFor([&] { return launcher.openChannels().value().empty(); }, 5000));
  // /bin/true never reads its request: the folders wait for their deadline.
  EXPECT_EQ(requestFolders(base_.path()), 2u);

  ProcessPopOutLauncher::Options missing = options;
  missing.executable = (base_.path() / "no-such-program").string();
  ProcessPopOutLauncher broken(missing);
  std::exception_ptr failure;
  broken.open(Channel("Dos", "http://h/live/u/p/2.ts"), Duration::zero(),
              [&](std::exception_ptr error) { failure = error; });
  EXPECT_TRUE(failure);
  EXPECT_TRUE(broken.openChannels().value().empty());
  // The failed start took its request folder with it.
  EXPECT_EQ(requestFolders(base_.path()), 2u);

  // Disposing leaves running windows alone.
  const fs::path script = base_.path() / "window.sh";
  writeFileAtomic(script, "#!/bin/sh\nexec sleep 30\n");
  fs::permissions(script, fs::perms::owner_all);
  ProcessPopOutLauncher::Options lasting = options;
  lasting.executable = script.string();
  ProcessPopOutLauncher third(lasting);
  openOk(third, Channel("Tres", "http://h/live/u/p/3.ts"));
  const pid_t child = third.lastProcessId();
  third.dispose();
  waitFor([] { return false; }, 200);
  EXPECT_EQ(::kill(child, 0), 0);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::exception_ptr afterDispose;
  third.open(Channel("Tres", "http://h/3"), Duration::zero(), [&](std::exception_ptr error) { afterDispose = error; });
  EXPECT_TRUE(afterDispose);
}

TEST_F(PopOutLauncherTest, AWindowStaysOpenWhenTheClockJumpsForward) {
  // A window that wrote its record and then sees the system clock jump (a
  // resume from suspend, a time sync) before its next beat is still open.
  const fs::path script = base_.path() / "window.sh";
  writeFileAtomic(script,
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do case \"$a\" in --presence-file=*) p=\"${a#--presence-file=}\";; esac; done\n"
                  "printf '{\"url\":\"http://h/live/u/p/4.ts\",\"updatedAt\":\"%s\"}' "
                  "\"$(date -u +%Y-%m-%dT%H:%M:%S.%3NZ)\" > \"$p.tmp\" && mv \"$p.tmp\" \"$p\"\n"
                  "exec sleep 30\n");
  fs::permissions(script, fs::perms::owner_all);
  ProcessPopOutLauncher::Options options;
  options.baseFolder = base_.path();
  options.executable = script.string();
  options.pollPeriod = std::chrono::hours(1);  // polls come from the test only
  ProcessPopOutLauncher launcher(options);
  openOk(launcher, Channel("Cuatro", "http://h/live/u/p/4.ts"));
  const pid_t child = launcher.lastProcessId();
  const fs::path presence = launcher.presenceFolder() / "window_0.json";
  ASSERT_TRUE(waitFor([&] { return PopOutPresence::read(presence).has_value(); }, 5000));
  launcher.pollNow();
  EXPECT_TRUE(launcher.isOpen("http://h/live/u/p/4.ts"));

  {
    const SystemTime jumped = appNow() + std::chrono::hours(1);
    ScopedAppClock clock([jumped] { return jumped; });
    launcher.pollNow();
    EXPECT_TRUE(launcher.isOpen("http://h/live/u/p/4.ts"));
    EXPECT_TRUE(fs::exists(presence));
  }
  EXPECT_EQ(::kill(child, 0), 0);
  ::kill(child, SIGKILL);
  EXPECT_TRUE(waitFor([&] { return launcher.openChannels().value().empty(); }, 5000));
}

}  // namespace
}  // namespace tavero
