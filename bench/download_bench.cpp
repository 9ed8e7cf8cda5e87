// "download": one large file over loopback HTTP, fetched alternately by
// downloadToPart and by `curl -o`, five times each. The file is generated in
// a temporary folder (tmpfs when /dev/shm is there) and served with sendfile
// by a child process, so neither client pays for the server's copies and the
// peak memory measured is the client's. Prints the median of each, their
// ratio (curl's time over ours: above 1 means faster than curl), the peak
// memory growth during our transfers, and how often the download queue
// stores its list for one uninterrupted download.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "downloads/download_manager.h"
#include "downloads/http_download.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::median;
using tavero::bench::Stopwatch;

// Reads one kB field of the process's status and returns it in MiB, or 0 when the field is
// missing: "VmRSS:   20480 kB" gives 20. strtod skips the blanks and stops at the unit, and the
// colon in the prefix keeps a longer field name from matching.
double statusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
  }
  return 0;
}

std::string fixed(double value, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

// A file of incompressible bytes, written in 4 MiB pieces.
void generate(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> piece((4u << 20) / 8);
  // The fixed seed makes the same bytes on every run.
  std::mt19937_64 random(7);
  for (std::uint64_t left = bytes; left > 0;) {
    for (auto& word : piece) word = random();
    // The last piece is cut to what is left: 10 MiB are written as 4, 4 and 2.
    const std::uint64_t n = std::min<std::uint64_t>(left, piece.size() * 8);
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    left -= n;
  }
  // A failed write leaves the stream in its error state and later writes do nothing, so one check
  // after the loop covers them all.
  if (!out) throw std::runtime_error("could not write the served file");
}

// A child process serving one file to every connection with sendfile.
class SendfileServer {
 public:
  // Binds to port 0, so the system picks a free port, which getsockname then reads back. Listening
  // starts before the fork: a client that connects before the child reaches accept waits in the
  // queue, and no ready signal is needed.
  explicit SendfileServer(const fs::path& file) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("the loopback server could not start");
    }
    port_ = ntohs(addr.sin_port);
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) serve(listener, file);  // never returns
    ::close(listener);
  }
  // The child loops for ever, so it has to be killed; waiting for it afterwards leaves no zombie.
  ~SendfileServer() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  SendfileServer(const SendfileServer&) = delete;
  SendfileServer& operator=(const SendfileServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  [[noreturn]] static void serve(int listener, const fs::path& file) {
    const std::uint64_t size = fs::file_size(file);
    for (;;) {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      // The request head; its contents do not matter (no ranges here).
      std::string head;
      char buf[4096];
      // A request may arrive in several parts, so reading goes on until the blank line that ends
      // its head.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(size) +
          "\r\nConnection: close\r\n\r\n";
      // MSG_NOSIGNAL turns a client that has gone into an error result instead of a SIGPIPE that
      // would end the child.
      if (::send(client, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size())) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        off_t offset = 0;
        // sendfile may send less than asked and moves offset on by what it sent, so the loop
        // continues from there until the whole size is out.
        while (fd >= 0 && static_cast<std::uint64_t>(offset) < size) {
          if (::sendfile(client, fd, &offset, size - static_cast<std::uint64_t>(offset)) <= 0) break;
        }
        if (fd >= 0) ::close(fd);
      }
      ::shutdown(client, SHUT_WR);
      // Only the sending side is closed so far. Reading until the client closes too avoids a reset
      // that could cut off bytes still on their way.
      while (::recv(client, buf, sizeof buf, 0) > 0) {}
      ::close(client);
    }
  }

  pid_t child_ = -1;
  std::uint16_t port_ = 0;
};

// The time runs from the spawn until curl has exited, so it includes the start of the process. The
// old output is removed before the watch starts.
double timeCurl(const std::string& url, const fs::path& out) {
  fs::remove(out);
  const std::string target = out.string();
  const char* argv[] = {"curl", "-s", "-o", target.c_str(), url.c_str(), nullptr};
  Stopwatch watch;
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    throw std::runtime_error("curl could not be started");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = watch.ms();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
  return ms;
}

// Takes the time first and checks afterwards that both the reported byte count and the file on
// disk have the expected size, so a short transfer never enters the median.
double timeOurs(const std::string& url, const fs::path& part, std::uint64_t expected) {
  fs::remove(part);
  tavero::DownloadAbort abort;
  Stopwatch watch;
  const tavero::HttpDownloadResult result = tavero::downloadToPart(url, part.string(), {}, {}, abort);
  const double ms = watch.ms();
  if (static_cast<std::uint64_t>(result.bytes) != expected || fs::file_size(part) != expected) {
    throw std::runtime_error("the transfer ended short");
  }
  return ms;
}

// Workers on threads, the event loop on the calling thread.
class ThreadTaskRunner final : public tavero::TaskRunner {
 public:
  // The workers use the mutex and the queue of this object, so they must end before those members
  // are destroyed.
  ~ThreadTaskRunner() override {
    for (auto& thread : threads_) thread.join();
  }
  // Starts a thread for each job whatever its lane. The completion is posted rather than called,
  // so it runs on the loop's thread. threads_ has no lock: run() belongs on one thread, while
  // post() may be called from any.
  void run(tavero::TaskLane, std::function<void()> work, std::function<void()> done) override {
    threads_.emplace_back([this, work = std::move(work), done = std::move(done)]() mutable {
      work();
      if (done) post(std::move(done));
    });
  }
  void post(std::function<void()> fn) override {
    const std::lock_guard lock(mutex_);
    posted_.push_back(std::move(fn));
    ready_.notify_one();
  }
  // Tests finished() before each posted function and sleeps while the queue is empty, without a
  // time limit; a change that finished() waits for must therefore be followed by a post.
  void runUntil(const std::function<bool()>& finished) {
    while (!finished()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !posted_.empty(); });
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      // Called with the mutex released, since the function may itself post, which would deadlock
      // under the lock.
      fn();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::thread> threads_;
};

// How often the queue stores its list for one download that runs through.
int savesPerDownload(const std::string& url, const fs::path& folder) {
  // Declared before the manager, so it outlives it: the manager holds a pointer to the runner.
  ThreadTaskRunner runner;
  int saves = 0;
  tavero::DownloadManager manager(tavero::DownloadManagerParts{
      .runner = &runner,
      .folder = [&] { return folder.string(); },
      .load = [] { return std::optional<std::string>(); },
      .save = [&](std::string) { ++saves; },
  });
  const tavero::Channel film("Bench film", url);
  manager.enqueue("bench", film, tavero::DownloadFormat::original);
  runner.runUntil([&] {
    const auto record = manager.records().front();
    return !record->isBusy();
  });
  // A record that is no longer busy may also have failed, so its status is checked before the
  // count is used.
  if (manager.records().front()->status != tavero::DownloadStatus::done) throw std::runtime_error("queue failed");
  return saves;
}

int runDownload(const Args& args) {
  const std::uint64_t mib = args.empty() ? 1024 : std::strtoull(args[0].c_str(), nullptr, 10);
  // Text that is no number is read as 0 and ends here too.
  if (mib == 0) throw std::invalid_argument("usage: download [MiB=1024]");
  const std::uint64_t bytes = mib << 20;

  const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("tavero-bench-download-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Being declared before the server, this runs after the server's destructor, when the child has
  // ended. The error code form of remove_all keeps the destructor from throwing.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};

  generate(dir / "served.bin", bytes);
  const SendfileServer server(dir / "served.bin");
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/movie/u/p/1.mp4";

  const double baselineMb = statusMb("VmRSS");
  std::vector<double> ours;
  std::vector<double> curl;
  // Alternating the clients spreads a slow drift of the machine over both. Each output is removed
  // at once, so the folder holds at most the served file and one copy.
  for (int run = 0; run < 5; ++run) {
    ours.push_back(timeOurs(url, dir / "ours.part", bytes));
    fs::remove(dir / "ours.part");
    curl.push_back(timeCurl(url, dir / "curl.out"));
    fs::remove(dir / "curl.out");
  }
  // VmHWM is the highest resident size so far, so it is read before the queue's download could
  // raise it.
  const double growthMb = statusMb("VmHWM") - baselineMb;
  const int saves = savesPerDownload(url, dir / "queue");

  const double oursMs = median(ours);
  const double curlMs = median(curl);
  // For example, medians of 600 ms for curl and 500 ms for ours print a ratio of 1.20.
  tavero::bench::printResult("download", static_cast<long long>(mib), oursMs,
                             {{"curl_ms", formatMs(curlMs)},
                              {"ratio", fixed(curlMs / oursMs, 2)},
                              {"peak_growth_mb", fixed(growthMb, 1)},
                              {"saves_per_download", std::to_string(saves)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("download", "download [MiB=1024]: downloadToPart against curl -o over loopback", runDownload);
