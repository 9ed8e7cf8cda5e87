// "startup": the real `tavero` started as a user starts it, timed to the
// first frame of the welcome route (empty profile) and to the first home
// frame with rows (a profile whose source has the generated list as its
// snapshot), and to that frame again with a guide snapshot of its channels
// beside the list (1,000 channels by default). The profiles live in a
// throw-away home; the store key is the running keyring's. The times come
// from the marks the application logs on the monotonic clock
// (app/app/startup_marks.h), against the moment this program starts the
// process. Prints the medians of the runs and where the time goes; with
// --compare, the same for a second player whose processes alternate with
// the first one's. --log FILE appends every start's log there, each line
// led by the milliseconds since the start, to see what a start waited for.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_data.h"
#include "app/app_startup.h"
#include "app/app_store.h"
#include "bench.h"
#include "child_http_server.h"
#include "epg/epg_cache.h"
#include "epg/xmltv_parser.h"
#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "sources/playlist_source.h"
#include "store/store_keys.h"
#include "support/fake_playlist.h"
#include "util/iso_time.h"
#include "util/json.h"

namespace {

namespace fs = std::filesystem;
using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::median;
using Clock = std::chrono::steady_clock;

struct Options {
  int runs = 7;
  std::size_t entries = 300'000;
  std::size_t guideChannels = 1'000;
  std::string app;
  // A second player started in turn with the first, process by process, so
  // that both meet the same load on a shared machine.
  std::string compare;
  std::string display;
  // Where each start's log goes, every line led by the milliseconds since
  // the process was started (empty: nowhere).
  std::string log;
};

std::optional<Options> parseOptions(const Args& args) {
  Options options;
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr) options.display = display;
  std::error_code error;
  options.app = (fs::read_symlink("/proc/self/exe", error).parent_path() / "tavero").string();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& value = args[i + 1];
    if (args[i] == "--runs") {
      options.runs = std::max(1, std::atoi(value.c_str()));
    } else if (args[i] == "--entries") {
      options.entries = static_cast<std::size_t>(std::max(1LL, std::atoll(value.c_str())));
    } else if (args[i] == "--guide-channels") {
      options.guideChannels = static_cast<std::size_t>(std::max(0LL, std::atoll(value.c_str())));
    } else if (args[i] == "--app") {
      options.app = value;
    } else if (args[i] == "--compare") {
      options.compare = value;
    } else if (args[i] == "--display") {
      options.display = value;
    } else if (args[i] == "--log") {
      options.log = value;
    } else {
      return std::nullopt;
    }
    ++i;
  }
  return options;
}

// The environment of one profile: its own home and XDG folders, the display.
struct Profile {
  fs::path home;
  std::vector<std::string> environment;
};

Profile makeProfile(const fs::path& home, const std::string& display) {
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".cache");
  fs::create_directories(home / ".local/share");
  const std::map<std::string, std::string> own = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"DISPLAY", display},
      {"QT_QPA_PLATFORM", "xcb"},
  };
  Profile profile{home, {}};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (own.count(name) == 0 && name != "QT_QUICK_BACKEND" && name != "WAYLAND_DISPLAY") {
      profile.environment.push_back(text);
    }
  }
  for (const auto& [name, value] : own) profile.environment.push_back(name + "=" + value);
  return profile;
}

void useProfileHere(const Profile& profile) {
  for (const std::string& entry : profile.environment) {
    const std::size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

// "YYYYMMDDhhmmss +0000", the way XMLTV writes a time.
std::string xmltvTime(tavero::Instant t) {
  const std::string iso = tavero::formatIsoUtc(t);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + iso.substr(11, 2) + iso.substr(14, 2) +
         iso.substr(17, 2) + " +0000";
}

// Stores a guide for the first `channels` guide ids of the list as the
// source's guide snapshot, the way the player keeps a downloaded guide: one
// programme every half hour from two hours ago to ten hours ahead. Gives the
// number of channels it holds (fewer when the list has fewer ids).
std::size_t seedGuide(const tavero::PlaylistSource& source, const tavero::Playlist& playlist, std::size_t channels,
                      const std::shared_ptr<const tavero::CacheSeal>& seal) {
  const std::optional<fs::path> dir = tavero::usableCacheDir(tavero::applicationCacheDir(), "epg");
  if (!dir) throw std::runtime_error("no guide cache folder");
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const tavero::Channel& channel : playlist.channels()) {
    if (ids.size() >= channels) break;
    const std::optional<std::string_view> id = channel.tvgId();
    if (id && !id->empty() && seen.insert(std::string(*id)).second) ids.emplace_back(*id);
  }
  const tavero::Instant now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
  const tavero::Instant first = std::chrono::floor<std::chrono::minutes>(now) - std::chrono::hours(2);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (const std::string& id : ids)
    xml += "<channel id=\"" + id + "\"><display-name>" + id + "</display-name></channel>\n";
  for (const std::string& id : ids) {
    for (int slot = 0; slot < 24; ++slot) {
      const tavero::Instant start = first + std::chrono::minutes(30 * slot);
      xml += "<programme start=\"" + xmltvTime(start) + "\" stop=\"" + xmltvTime(start + std::chrono::minutes(30)) +
             "\" channel=\"" + id + "\"><title>Programme " + std::to_string(slot) +
             "</title><desc>What airs on this channel at this hour.</desc></programme>\n";
    }
  }
  xml += "</tv>\n";
  auto guide = std::make_shared<const tavero::EpgGuide>(tavero::XmltvParser::parseBytes(xml, tavero::EpgFilter{}));
  std::vector<std::string> urls;
  for (const tavero::Url& uri : source.guideUris(playlist)) urls.push_back(uri.toString());
  if (urls.empty()) throw std::runtime_error("the list names no guide address");
  tavero::FileEpgCache(*dir, seal).write(source.id(), tavero::EpgSnapshot(std::move(guide), now, urls));
  return ids.size();
}

// Writes the source into the profile's store and the generated list as its
// snapshot, the way the player keeps them, and with `guideChannels` a guide
// snapshot too (the count it holds is given back). The process environment
// must be the profile's (useProfileHere) and a QCoreApplication must exist.
std::size_t seedProfile(std::size_t entries, std::uint16_t port, std::size_t guideChannels) {
  const tavero::AppData data = tavero::AppData::open();
  std::unique_ptr<tavero::AppStore> store = tavero::openAppStore(data.store);
  if (!store->persistent() || !store->cacheSeal()) {
    throw std::runtime_error("the settings store is not persistent here (is a keyring running and unlocked?)");
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // The list's guide and the panel's categories point at the loopback
  // server too, which answers with nothing: no request leaves the machine.
  const tavero::M3uUrlSource source("bench-startup", "Bench", base + "/get.php", std::nullopt, true, false);
  tavero::OrderedJson sources = tavero::OrderedJson::array();
  sources.push_back(source.toJson());
  store->store().setString(tavero::storekeys::sources, tavero::dumpJson(sources));
  store->store().setString(tavero::storekeys::selectedSource, source.id());
  if (!store->store().flush()) throw std::runtime_error("the settings could not be written");

  const std::optional<fs::path> dir = tavero::usableCacheDir(tavero::applicationCacheDir(), "playlists");
  if (!dir) throw std::runtime_error("no playlist cache folder");
  tavero::test::FakeListOptions list;
  list.entries = entries;
  list.panelUrl = base;
  tavero::Playlist playlist = tavero::M3uParser().parse(tavero::test::generateFakeList(list));
  (void)playlist.catalog();
  tavero::writePlaylistSnapshotSync(
      tavero::SnapshotTarget{*dir / tavero::playlistSnapshotFileName(tavero::playlistCacheKey(source)),
                             store->cacheSeal()},
      playlist, nullptr);
  return guideChannels > 0 ? seedGuide(source, playlist, guideChannels, store->cacheSeal()) : 0;
}

// One start of the player: the marks it logged (microseconds since the
// start), and the durations it reported.
struct Run {
  std::map<std::string, double> marksMs;
  std::map<std::string, double> durationsMs;
};

// "[Tavero] startup: mark <name> at <us> us"
bool readMark(const std::string& line, std::string& name, long long& micros) {
  const std::size_t at = line.find("startup: mark ");
  if (at == std::string::npos) return false;
  char buffer[64];
  return std::sscanf(line.c_str() + at, "startup: mark %63s at %lld us", buffer, &micros) == 2 && (name = buffer, true);
}

// "... <label> in <ms> ms" for the labels of the durations the bench shows.
void readDuration(const std::string& line, Run& run) {
  static const std::array<std::pair<const char*, const char*>, 2> kLabels = {{
      {"playlist: snapshot read in ", "snapshot_read"},
      {"home: index built in ", "index"},
  }};
  for (const auto& [label, key] : kLabels) {
    const std::size_t at = line.find(label);
    if (at != std::string::npos) run.durationsMs[key] = std::strtod(line.c_str() + at + std::strlen(label), nullptr);
  }
}

Run startOnce(const std::string& player, const Profile& profile, const std::string& until, const std::string& logFile) {
  std::vector<char*> envp;
  for (const std::string& entry : profile.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::string app = player;
  char* argv[] = {app.data(), nullptr};
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const Clock::time_point started = Clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  const long long startedUs = std::chrono::duration_cast<std::chrono::microseconds>(started.time_since_epoch()).count();

  Run run;
  std::string pending;
  std::string log;
  const Clock::time_point deadline = started + std::chrono::seconds(60);
  bool reached = false;
  while (!reached && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the player ended
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      const auto received = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      log += std::to_string(received.count()) + " " + line + "\n";
      std::string name;
      long long micros = 0;
      if (readMark(line, name, micros)) {
        run.marksMs[name] = static_cast<double>(micros - startedUs) / 1000.0;
        if (name == until) reached = true;
      }
      readDuration(line, run);
    }
  }
  if (!logFile.empty()) {
    if (FILE* f = std::fopen(logFile.c_str(), "a")) {
      std::fprintf(f, "=== %s until %s\n%s", player.c_str(), until.c_str(), log.c_str());
      std::fclose(f);
    }
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  close(out[0]);
  if (!reached) {
    std::fprintf(stderr, "%s", log.c_str());
    throw std::runtime_error("the player did not reach " + until);
  }
  return run;
}

// The median of to - from over the runs that have both (from "" is the
// start of the process); a duration reported by the player when `from` is
// a duration's name.
double medianSpan(const std::vector<Run>& runs, const std::string& from, const std::string& to) {
  std::vector<double> values;
  for (const Run& run : runs) {
    const auto end = run.marksMs.find(to);
    if (end == run.marksMs.end()) continue;
    if (from.empty()) {
      values.push_back(end->second);
    } else if (const auto begin = run.marksMs.find(from); begin != run.marksMs.end()) {
      values.push_back(end->second - begin->second);
    }
  }
  return median(values);
}

double medianDuration(const std::vector<Run>& runs, const std::string& key) {
  std::vector<double> values;
  for (const Run& run : runs) {
    if (const auto it = run.durationsMs.find(key); it != run.durationsMs.end()) values.push_back(it->second);
  }
  return median(values);
}

int runStartup(const Args& args) {
  const std::optional<Options> options = parseOptions(args);
  if (!options) {
    std::fprintf(stderr,
                 "usage: tavero-bench startup [--runs N] [--entries N] [--guide-channels N] [--app PATH] "
                 "[--compare PATH] [--display D] [--log FILE]\n");
    return 2;
  }
  if (options->display.empty()) throw std::runtime_error("no display (set DISPLAY or pass --display)");
  if (!fs::exists(options->app)) throw std::runtime_error("no player at " + options->app);
  if (!options->compare.empty() && !fs::exists(options->compare)) {
    throw std::runtime_error("no player at " + options->compare);
  }

  std::string scratch = (fs::temp_directory_path() / "tavero-startup-XXXXXX").string();
  if (!mkdtemp(scratch.data())) throw std::runtime_error("cannot create a scratch folder");
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{scratch};

  tavero::bench::ChildHttpServer server([] { return tavero::bench::ServedBody{"text/plain", "", {}}; });
  const Profile empty = makeProfile(fs::path(scratch) / "empty", options->display);
  const Profile seeded = makeProfile(fs::path(scratch) / "seeded", options->display);
  const Profile guided = makeProfile(fs::path(scratch) / "guided", options->display);
  std::size_t guideChannels = 0;
  {
    int argc = 1;
    static char name[] = "tavero-bench";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tavero.TV"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tavero"));
    useProfileHere(seeded);
    seedProfile(options->entries, server.port(), 0);
    if (options->guideChannels > 0) {
      useProfileHere(guided);
      guideChannels = seedProfile(options->entries, server.port(), options->guideChannels);
    }
  }

  // The runs of one player.
  struct Runs {
    std::vector<Run> welcome;
    std::vector<Run> home;
    std::vector<Run> homeWithGuide;
  };
  std::vector<std::pair<std::string, Runs>> players = {{options->app, {}}};
  if (!options->compare.empty()) players.push_back({options->compare, {}});
  for (int i = 0; i < options->runs; ++i) {
    for (auto& [player, runs] : players) {
      runs.welcome.push_back(startOnce(player, empty, "welcome_frame", options->log));
      runs.home.push_back(startOnce(player, seeded, "home_frame", options->log));
      if (guideChannels > 0) runs.homeWithGuide.push_back(startOnce(player, guided, "home_frame", options->log));
    }
  }
  const auto ms = [](double value) { return formatMs(value); };
  for (const auto& [player, runs] : players) {
    const std::vector<Run>& welcome = runs.welcome;
    const std::vector<Run>& home = runs.home;
    if (players.size() > 1) std::printf("player %s\n", player.c_str());
    std::printf("startup runs=%d welcome_ms=%s home_ms=%s entries=%zu\n", options->runs,
                ms(medianSpan(welcome, "", "welcome_frame")).c_str(), ms(medianSpan(home, "", "home_frame")).c_str(),
                options->entries);
    // Where the time of the home start goes; the welcome start shares all but
    // the playlist.
    std::printf(
        "startup breakdown: process_ms=%s store_keyring_ms=%s controllers_ms=%s qml_ms=%s welcome_first_frame_ms=%s "
        "snapshot_read_ms=%s index_ms=%s home_first_frame_ms=%s\n",
        ms(medianSpan(home, "", "main_window")).c_str(), ms(medianSpan(home, "main_window", "store_open")).c_str(),
        ms(medianSpan(home, "store_open", "controllers")).c_str(),
        ms(medianSpan(home, "controllers", "components")).c_str(),
        ms(medianSpan(welcome, "components", "welcome_frame")).c_str(),
        ms(medianDuration(home, "snapshot_read")).c_str(), ms(medianDuration(home, "index")).c_str(),
        ms(medianSpan(home, "components", "home_frame")).c_str());
    if (guideChannels > 0) {
      std::printf("startup guide runs=%d home_ms=%s guide_channels=%zu\n", options->runs,
                  ms(medianSpan(runs.homeWithGuide, "", "home_frame")).c_str(), guideChannels);
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("startup",
                     "[--runs N] [--entries N] [--guide-channels N] [--app PATH] [--compare PATH] [--display D] "
                     "[--log FILE]  the player's start to the welcome route, to the home with rows from an N-entry "
                     "snapshot, and to that home with a guide snapshot of N channels (7 runs, 300,000 entries, 1,000 "
                     "guide channels by default; 0 guide channels leaves that profile out; --compare starts a second "
                     "player in turn with the first and prints its figures after; --log appends each start's log, "
                     "timed)",
                     runStartup);
