// "panel-categories": loads a big panel's categories (by default 100,000
// films, 20,000 live channels, 10,000 series) from a loopback server and
// reports the time and how much the resident memory rose during the load,
// beside the size of the answers; then the same for the panel's series list
// as the details loader reads it. With --dom it also parses the film list as
// one JSON document, for comparison. Exits 1 when the memory rise of the
// categories load exceeds the size of the largest answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench.h"
#include "sources/media_info_loader.h"
#include "sources/xtream_categories_loader.h"

namespace {

using tavero::bench::Args;

// Serves fixed answers to GET /player_api.php?...&action=<name>, one
// connection at a time, straight from the answer texts (no copies).
class AnswerServer {
 public:
  explicit AnswerServer(const std::map<std::string, std::string>& answers) : answers_(answers) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
      throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~AnswerServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t at = request.find("action=");
    const std::string action =
        at == std::string::npos ? "" : request.substr(at + 7, request.find_first_of("& ", at + 7) - at - 7);
    const auto it = answers_.find(action);
    const std::string* body = it == answers_.end() ? nullptr : &it->second;
    const std::string head = std::string(body ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body ? body->size() : 0) + "\r\n\r\n";
    sendAll(client, head.data(), head.size());
    if (body) sendAll(client, body->data(), body->size());
  }

  static void sendAll(int client, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
      if (n <= 0) return;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  const std::map<std::string, std::string>& answers_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Resident memory in KiB: "VmRSS" or "VmHWM" from /proc/self/status.
long statusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Starts a measurement: the peak is reset to the current resident size.
long resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKib("VmRSS");
}

std::string categoriesAnswer(int count, int firstId, const char* prefix) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += R"({"category_id":")" + std::to_string(firstId + i) + R"(","category_name":")" + prefix + " " +
           std::to_string(i) + R"(","parent_id":0})";
  }
  return out + "]";
}

std::string streamsAnswer(int count, int categories, int firstCategory, bool films) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(1000000 + i);
    if (i) out += ',';
    out += R"({"num":)" + std::to_string(i + 1) + R"(,"name":")" + (films ? "Film " : "Channel ") + id +
           R"j( (2019)","stream_type":")j" + (films ? "movie" : "live") + R"(","stream_id":)" + id +
           R"(,"stream_icon":"http://img.example-panel.net/posters/)" + id + R"(.jpg","rating":")" +
           std::to_string(i % 10) + R"(.5","rating_5based":)" + std::to_string(i % 5) + R"(.25,"added":")" +
           std::to_string(1600000000 + i) + R"(","is_adult":"0","category_id":")" +
           std::to_string(firstCategory + i % categories) + R"(","container_extension":"mkv","custom_sid":"",)"
           R"("direct_source":""})";
  }
  return out + "]";
}

std::string seriesAnswer(int count, int categories, int firstCategory) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += R"({"num":)" + std::to_string(i + 1) + R"(,"name":"Series )" + std::to_string(i) +
           R"(","series_id":)" + std::to_string(5000 + i) +
           R"(,"cover":"http://img.example-panel.net/series/)" + std::to_string(i) +
           R"(.jpg","plot":"A family keeps a secret for three generations until one summer the lake gives it back.",)"
           R"("cast":"Actor One, Actress Two, Actor Three","director":"Director Name","genre":"Drama / Mystery",)"
           R"("releaseDate":"2017-12-01","last_modified":"1650000000","rating":"8","rating_5based":4,)"
           R"("episode_run_time":"52","category_id":")" +
           std::to_string(firstCategory + i % categories) + R"("})";
  }
  return out + "]";
}

int optionValue(const Args& args, const std::string& name, int fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return std::stoi(args[i + 1]);
  }
  return fallback;
}

bool hasFlag(const Args& args, const std::string& name) {
  for (const std::string& arg : args) {
    if (arg == name) return true;
  }
  return false;
}

std::string mb(double kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", kib / 1024.0);
  return text;
}

int runPanelCategories(const Args& args) {
  const int films = optionValue(args, "--films", 100000);
  const int live = optionValue(args, "--live", 20000);
  const int series = optionValue(args, "--series", 10000);

  std::map<std::string, std::string> answers;
  answers["get_live_categories"] = categoriesAnswer(150, 1, "Live");
  answers["get_vod_categories"] = categoriesAnswer(300, 1000, "Films");
  answers["get_series_categories"] = categoriesAnswer(100, 5000, "Series");
  answers["get_live_streams"] = streamsAnswer(live, 150, 1, false);
  answers["get_vod_streams"] = streamsAnswer(films, 300, 1000, true);
  answers["get_series"] = seriesAnswer(series, 100, 5000);
  std::size_t total = 0;
  std::size_t largest = 0;
  for (const auto& [action, body] : answers) {
    total += body.size();
    largest = std::max(largest, body.size());
  }

  AnswerServer server(answers);
  const tavero::XtreamApi api(server.url(), "bench", "bench");

  long base = resetPeak();
  tavero::bench::Stopwatch watch;
  const tavero::XtreamCategories categories = tavero::HttpXtreamCategoriesLoader().load(api);
  const double ms = watch.ms();
  const long rise = statusKib("VmHWM") - base;
  tavero::bench::printResult(
      "panel-categories", films, ms,
      {{"answers_mb", mb(static_cast<double>(total) / 1024.0)},
       {"vod_answer_mb", mb(static_cast<double>(answers["get_vod_streams"].size()) / 1024.0)},
       {"peak_rise_mb", mb(static_cast<double>(rise))},
       {"live_streams", std::to_string(categories.liveByStream().size())},
       {"films", std::to_string(categories.vodByStream().size())},
       {"series_keys", std::to_string(categories.seriesByTitle().size())}});

  base = resetPeak();
  watch = tavero::bench::Stopwatch();
  const tavero::MediaInfoMap details = tavero::HttpMediaInfoLoader().series(api);
  const double seriesMs = watch.ms();
  const long seriesRise = statusKib("VmHWM") - base;
  tavero::bench::printResult(
      "panel-series-details", series, seriesMs,
      {{"answer_mb", mb(static_cast<double>(answers["get_series"].size()) / 1024.0)},
       {"peak_rise_mb", mb(static_cast<double>(seriesRise))},
       {"keys", std::to_string(details.size())}});

  if (hasFlag(args, "--dom")) {
    base = resetPeak();
    watch = tavero::bench::Stopwatch();
    const nlohmann::json dom = nlohmann::json::parse(answers["get_vod_streams"]);
    const double domMs = watch.ms();
    const long domRise = statusKib("VmHWM") - base;
    tavero::bench::printResult("panel-vod-dom", static_cast<long long>(dom.size()), domMs,
                               {{"peak_rise_mb", mb(static_cast<double>(domRise))}});
  }

  if (categories.vodByStream().size() != static_cast<std::size_t>(films)) {
    std::fprintf(stderr, "panel-categories: %zu films categorised, %d expected\n", categories.vodByStream().size(),
                 films);
    return 1;
  }
  if (base < 0 || static_cast<std::size_t>(rise) * 1024 > largest) {
    std::fprintf(stderr, "panel-categories: memory rose by %ld KiB, more than the largest answer (%zu bytes)\n",
                 rise, largest);
    return 1;
  }
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("panel-categories",
                     "panel-categories [--films N] [--live N] [--series N] [--dom]: categories and series list of a "
                     "big panel from a loopback server; time and memory rise against the answer sizes",
                     runPanelCategories);
