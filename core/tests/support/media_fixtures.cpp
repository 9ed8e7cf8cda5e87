/*
 * Makes a set of media files with ffmpeg and hands out their paths. mediaFixtures keeps one result
 * per process and gets it from generateOnce, which takes an existing folder or has generateInto
 * fill a temporary one and then renames it. layout alone decides the file names of the set, so the
 * generator and the callers agree on them. Failures travel up as exceptions and leave the cached
 * result empty.
 */
#include "support/media_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace tavero::test {
namespace {

namespace fs = std::filesystem;

// Bump when the commands below change, so old sets are not reused.
constexpr const char* kSetName = "media-v2";

// Without the build's macro, the folder name carries the user id, so users who share a temporary
// folder get separate sets.
fs::path fixtureRoot() {
#ifdef TAVERO_TEST_FIXTURE_DIR
  return fs::path(TAVERO_TEST_FIXTURE_DIR);
#else
  return fs::temp_directory_path() / ("tavero-test-fixtures-" + std::to_string(::getuid()));
#endif
}

// Keeps the last maxBytes bytes of the log, with "..." in front when it was cut. If the size can't
// be read the text is empty, so the caller can still report its own error.
std::string tailOf(const fs::path& log, std::size_t maxBytes) {
  std::error_code ec;
  const auto size = fs::file_size(log, ec);
  std::string text(ec ? 0 : static_cast<std::size_t>(size), '\0');
  std::ifstream in(log, std::ios::binary);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text.size() > maxBytes ? "..." + text.substr(text.size() - maxBytes) : text;
}

// Runs ffmpeg with the given arguments (no shell), its output going to `log`.
void runFfmpeg(const std::vector<std::string>& args, const fs::path& log, const std::string& what) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn; the
  // array has to end with a null pointer.
  std::vector<char*> cargs;
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Standard output is opened on the log first and then duplicated onto standard error, so both
  // reach the same file. O_APPEND keeps the messages of earlier commands, as one set shares one
  // log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "ffmpeg", &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno, so strerror gets the returned
  // value.
  if (spawned != 0) {
    throw std::runtime_error("media fixtures: ffmpeg could not be started (" + std::string(std::strerror(spawned)) +
                             "); is ffmpeg installed?");
  }
  int status = 0;
  // A signal can interrupt the wait; EINTR means the child is still to be collected, so the call
  // is repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("media fixtures: waitpid failed");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    throw std::runtime_error("media fixtures: ffmpeg failed making " + what + " (" + how + "): " + tailOf(log, 2000));
  }
}

void requireNonEmpty(const fs::path& file) {
  std::error_code ec;
  // The size is read first because that call sets ec. On failure it returns the largest value
  // rather than 0, so a missing file is noticed only through ec.
  if (fs::file_size(file, ec) == 0 || ec) {
    throw std::runtime_error("media fixtures: ffmpeg produced no " + file.filename().string());
  }
}

MediaFixtures layout(const fs::path& folder) {
  MediaFixtures f;
  f.folder = folder;
  f.transportStream = folder / "testsrc-10s.ts";
  f.shortTransportStream = folder / "testsrc-2s.ts";
  f.hlsFolder = folder / "hls";
  f.hlsPlaylist = f.hlsFolder / "index.m3u8";
  f.mp4 = folder / "testsrc-2s.mp4";
  f.film = folder / "film-2audio-1sub.mkv";
  return f;
}

// The order of the commands matters: the short stream and the HLS folder are copied from the long
// stream, and the MP4 from the short one. The film is encoded separately from its own sources.
void generateInto(const fs::path& folder) {
  const MediaFixtures f = layout(folder);
  const fs::path log = folder / "ffmpeg.log";
  fs::create_directories(f.hlsFolder);
  runFfmpeg({"-f",        "lavfi",
             "-i",        "testsrc=size=640x360:rate=25:duration=10",
             "-f",        "lavfi",
             "-i",        "sine=frequency=440:sample_rate=48000:duration=10",
             "-c:v",      "libx264",
             "-preset",   "veryfast",
             "-pix_fmt",  "yuv420p",
             "-g",        "50",
             "-c:a",      "aac",
             "-b:a",      "96k",
             "-shortest", f.transportStream.string()},
            log, "the MPEG-TS");
  runFfmpeg({"-i", f.transportStream.string(), "-t", "2", "-c", "copy", f.shortTransportStream.string()}, log,
            "the short MPEG-TS");
  runFfmpeg({"-i", f.transportStream.string(), "-c", "copy", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
             "-hls_segment_filename", (f.hlsFolder / "seg%03d.ts").string(), f.hlsPlaylist.string()},
            log, "the HLS folder");
  runFfmpeg({"-i", f.shortTransportStream.string(), "-c", "copy", "-movflags", "+faststart", f.mp4.string()}, log,
            "the MP4");
  const fs::path subtitles = folder / "film.srt";
  {
    // The inner block closes the file, and so flushes it, before ffmpeg reads it.
    std::ofstream srt(subtitles, std::ios::binary);
    srt << "1\n00:00:01,000 --> 00:00:07,000\nHola mundo\n\n";
  }
  // Inputs count from 0: the picture, the two tones, then the subtitles as 3. The filter turns the
  // tones into stereo and 5.1, and the order of the -map options fixes the order of the output
  // tracks, which the metadata options s:a:0 and s:a:1 rely on.
  runFfmpeg({"-f",
             "lavfi",
             "-i",
             "testsrc=size=320x240:rate=25:duration=8",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=8",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=880:sample_rate=48000:duration=8",
             "-i",
             subtitles.string(),
             "-filter_complex",
             "[1:a]aformat=channel_layouts=stereo[a1];[2:a]aformat=channel_layouts=5.1[a2]",
             "-map",
             "0:v",
             "-map",
             "[a1]",
             "-map",
             "[a2]",
             "-map",
             "3:s",
             "-c:v",
             "libx264",
             "-preset",
             "ultrafast",
             "-pix_fmt",
             "yuv420p",
             "-g",
             "25",
             "-c:a",
             "aac",
             "-b:a",
             "64k",
             "-c:s",
             "srt",
             "-metadata:s:a:0",
             "language=spa",
             "-metadata:s:a:0",
             "title=Latino",
             "-metadata:s:a:1",
             "language=eng",
             "-metadata:s:s:0",
             "language=spa",
             f.film.string()},
            log, "the film");
  for (const fs::path& file : {f.transportStream, f.shortTransportStream, f.hlsPlaylist, f.mp4, f.film}) {
    requireNonEmpty(file);
  }
}

MediaFixtures generateOnce() {
  const fs::path root = fixtureRoot();
  const fs::path final = root / kSetName;
  // A folder of this name counts as complete, because a set gets the name only after generateInto
  // has checked its files.
  if (fs::is_directory(final)) {
    return layout(final);
  }
  fs::create_directories(root);
  // The temporary folder lies in the same root as the final one, so the rename needs no copying
  // between file systems. mkdtemp replaces the X characters in place, after which pattern holds
  // the real path.
  std::string pattern = (root / (std::string(".") + kSetName + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("media fixtures: cannot create a folder in " + root.string());
  }
  const fs::path temporary = pattern;
  try {
    generateInto(temporary);
  } catch (...) {
    // With an error code, a failed cleanup can't replace the exception that is being passed on.
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    throw;
  }
  // Renaming a folder onto an existing non-empty one fails: then another test
  // process finished first and its set is used.
  if (::rename(temporary.c_str(), final.c_str()) != 0) {
    // Saved at once, as the cleanup calls may change errno.
    const int error = errno;
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    if (!fs::is_directory(final)) {
      throw std::runtime_error("media fixtures: cannot move the set into place (" + std::string(std::strerror(error)) +
                               ")");
    }
  }
  return layout(final);
}

}  // namespace

const MediaFixtures& mediaFixtures() {
  static std::mutex mutex;
  static std::optional<MediaFixtures> fixtures;
  // Held while the files are made, so a second thread waits for the set instead of starting its
  // own.
  std::lock_guard lock(mutex);
  if (!fixtures) {
    fixtures = generateOnce();
  }
  return *fixtures;
}

}  // namespace tavero::test
