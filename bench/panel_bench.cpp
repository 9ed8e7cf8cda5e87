// "panel-categories": the generated test panel (by default 187,500 entries:
// 100,000 films, 25,000 live channels, 62,500 episodes) serves its category,
// stream and series answers from a loopback server. Reports the time of the
// categories load and how much the resident memory rose during it, beside
// the size of the answers; the same for the series list as the details
// loader reads it; and the time to put the panel's list into its categories
// afterwards (recategorized) and while parsing (refiner). With --dom it also
// parses the film list as one JSON document, for comparison. Exits 1 when
// the memory rise of the categories load (the finished categories included)
// exceeds one and a half times the size of the answers.
#include <arpa/inet.h>
#include <malloc.h>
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
#include "m3u/m3u_parser.h"
#include "sources/media_info_loader.h"
#include "sources/panel_category_refiner.h"
#include "sources/xtream_categories_loader.h"
#include "support/fake_playlist.h"

namespace {

using tavero::bench::Args;

// Serves fixed answers to GET /player_api.php?...&action=<name>, one
// connection at a time, straight from the answer texts (no copies).
class AnswerServer {
 public:
  // Keeps a reference to answers, so the map must outlive the server and must not change while its
  // thread runs. The thread starts last, once the socket listens and the port is known.
  explicit AnswerServer(const std::map<std::string, std::string>& answers) : answers_(answers) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so the kernel picks a free port; getsockname reads it back below for
    // url().
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
      throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // Sets the flag, then joins before closing the socket, so run() does not poll a closed
  // descriptor. An idle server takes up to about 50 ms to notice; a busy one first finishes its
  // current client.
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
      // The timeout brings the loop back to stop_ even when no client connects; without it the
      // join in the destructor could wait forever.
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
    // A request may arrive in pieces, so reading goes on to the blank line that ends the headers.
    // A client that closes before that gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t at = request.find("action=");
    // The value starts 7 characters on, past "action=", and ends at the next & or space:
    // "action=get_series HTTP/1.1" gives "get_series". Without an action the name is empty, and a
    // name not in the map is answered with 404.
    const std::string action =
        at == std::string::npos ? "" : request.substr(at + 7, request.find_first_of("& ", at + 7) - at - 7);
    const auto it = answers_.find(action);
    const std::string* body = it == answers_.end() ? nullptr : &it->second;
    // Connection: close matches run(), which closes the socket after one answer. Content-Length
    // lets the client tell a whole body from a cut one.
    const std::string head = std::string(body ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body ? body->size() : 0) + "\r\n\r\n";
    sendAll(client, head.data(), head.size());
    if (body) sendAll(client, body->data(), body->size());
  }

  static void sendAll(int client, const char* data, std::size_t size) {
    while (size > 0) {
      // send may take only part of the data, so the loop moves on by n. MSG_NOSIGNAL turns a
      // connection closed by the client into an error return instead of a SIGPIPE, which would end
      // the process.
      const ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
      if (n <= 0) return;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  const std::map<std::string, std::string>& answers_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Written by the thread that destroys the server and read by the server thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Resident memory in KiB: "VmRSS" or "VmHWM" from /proc/self/status.
long statusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    // stol skips the blanks and stops before the unit: "VmRSS:   1234 kB" gives 1234. The colon in
    // the prefix keeps a longer field name from matching.
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// Starts a measurement: memory freed earlier goes back to the system (else
// the load would reuse it unseen), then the peak is reset to the current
// resident size.
long resetPeak() {
  ::malloc_trim(0);
  // Writing 5 sets VmHWM back to the current size. The temporary stream is destroyed at the end of
  // the statement, so the write is flushed before VmRSS is read.
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusKib("VmRSS");
}

int optionValue(const Args& args, const std::string& name, int fallback) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    // The first match wins. A value that does not start with a number makes stoi throw, which ends
    // the command; a name in last place has no value and leaves the fallback.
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

// Takes KiB, so callers that hold bytes divide by 1024 first.
std::string mb(double kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", kib / 1024.0);
  return text;
}

int runPanelCategories(const Args& args) {
  namespace answers_of = tavero::test::fake_panel_answers;
  using tavero::test::FakeKind;
  tavero::test::FakeListOptions list;
  list.entries = static_cast<std::size_t>(optionValue(args, "--entries", 187500));
  const std::vector<tavero::test::FakeEntry> entries = tavero::test::generateFakeEntries(list);
  std::string listText = tavero::test::renderFakeList(entries, list);
  long long films = 0;
  for (const auto& entry : entries) films += entry.kind == FakeKind::movie ? 1 : 0;

  // The keys are the action names that AnswerServer looks up, so they must match what the loaders
  // request.
  std::map<std::string, std::string> answers;
  answers["get_live_categories"] = answers_of::categories(entries, FakeKind::live);
  answers["get_vod_categories"] = answers_of::categories(entries, FakeKind::movie);
  answers["get_series_categories"] = answers_of::categories(entries, FakeKind::series);
  answers["get_live_streams"] = answers_of::streams(entries, FakeKind::live);
  answers["get_vod_streams"] = answers_of::streams(entries, FakeKind::movie);
  answers["get_series"] = answers_of::seriesList(entries);
  std::size_t total = 0;
  for (const auto& [action, body] : answers) {
    total += body.size();
  }

  // Declared after answers, so it is destroyed first and its thread does not see a dead map. From
  // here on, index answers only with keys it already has: an insertion would change the map under
  // the server thread.
  AnswerServer server(answers);
  const tavero::XtreamApi api(server.url(), "bench", "bench");

  // Taken after the entries and answers are built, so their memory belongs to the base and not to
  // the rise.
  long base = resetPeak();
  tavero::bench::Stopwatch watch;
  const tavero::XtreamCategories categories = tavero::HttpXtreamCategoriesLoader().load(api);
  const double ms = watch.ms();
  // The peak during the load minus the resident size at its start, both in KiB.
  const long rise = statusKib("VmHWM") - base;
  tavero::bench::printResult(
      "panel-categories", films, ms,
      {{"answers_mb", mb(static_cast<double>(total) / 1024.0)},
       {"vod_answer_mb", mb(static_cast<double>(answers["get_vod_streams"].size()) / 1024.0)},
       {"peak_rise_mb", mb(static_cast<double>(rise))},
       {"rise_per_answer_byte",
        std::to_string(static_cast<double>(rise) * 1024 / static_cast<double>(total)).substr(0, 4)},
       {"live_streams", std::to_string(categories.liveByStream().size())},
       {"films", std::to_string(categories.vodByStream().size())},
       {"series_keys", std::to_string(categories.seriesByTitle().size())}});

  // Without a new reset, the peak of the categories load would count again here.
  base = resetPeak();
  watch = tavero::bench::Stopwatch();
  const tavero::MediaInfoMap details = tavero::HttpMediaInfoLoader().series(api);
  const double seriesMs = watch.ms();
  const long seriesRise = statusKib("VmHWM") - base;
  tavero::bench::printResult("panel-series-details", static_cast<long long>(details.size()), seriesMs,
                             {{"answer_mb", mb(static_cast<double>(answers["get_series"].size()) / 1024.0)},
                              {"peak_rise_mb", mb(static_cast<double>(seriesRise))},
                              {"keys", std::to_string(details.size())}});

  // The panel's list into its categories: after parsing, and while parsing.
  const tavero::M3uParser parser;
  watch = tavero::bench::Stopwatch();
  const tavero::Playlist plain = parser.parse(listText);
  const double parseMs = watch.ms();
  watch = tavero::bench::Stopwatch();
  const tavero::Playlist later = tavero::recategorized(plain, categories);
  const double recategorizeMs = watch.ms();
  // Counts the positions where the two lists hold group texts in different storage. Channels are
  // paired by index, so the comparison relies on both lists having the same order and length.
  std::size_t changed = 0;
  for (std::size_t i = 0; i < plain.channels().size(); ++i) {
    changed += plain.channels()[i].sharedGroup().sameStorage(later.channels()[i].sharedGroup()) ? 0 : 1;
  }
  watch = tavero::bench::Stopwatch();
  // Built inside the timed span, so refined_parse_ms covers setting up the refiner as well as
  // parsing.
  tavero::PanelCategoryRefiner refiner(categories);
  const tavero::Playlist refined = parser.parse(listText, &refiner);
  const double refinedMs = watch.ms();
  tavero::bench::printResult("panel-recategorize", static_cast<long long>(plain.channels().size()), recategorizeMs,
                             {{"parse_ms", tavero::bench::formatMs(parseMs)},
                              {"refined_parse_ms", tavero::bench::formatMs(refinedMs)},
                              {"changed", std::to_string(changed)}});
  if (refined.channels().size() != later.channels().size()) {
    std::fprintf(stderr, "panel-categories: the refined parse and recategorized disagree\n");
    return 1;
  }

  if (hasFlag(args, "--dom")) {
    base = resetPeak();
    watch = tavero::bench::Stopwatch();
    const nlohmann::json dom = nlohmann::json::parse(answers["get_vod_streams"]);
    const double domMs = watch.ms();
    const long domRise = statusKib("VmHWM") - base;
    tavero::bench::printResult("panel-vod-dom", static_cast<long long>(dom.size()), domMs,
                               {{"peak_rise_mb", mb(static_cast<double>(domRise))}});
  }

  // Each generated film must come back under its own stream id; a lost or merged one would make
  // the map smaller than films.
  if (categories.vodByStream().size() != static_cast<std::size_t>(films)) {
    std::fprintf(stderr, "panel-categories: %zu films categorised, %lld expected\n", categories.vodByStream().size(),
                 films);
    return 1;
  }
  // rise is still the figure of the categories load. It is in KiB and total in bytes, hence the
  // factor: answers of 40,000,000 bytes allow 60,000,000, about 58,594 KiB.
  if (base < 0 || static_cast<double>(rise) * 1024 > 1.5 * static_cast<double>(total)) {
    std::fprintf(stderr, "panel-categories: memory rose by %ld KiB, more than 1.5 times the answers (%zu bytes)\n",
                 rise, total);
    return 1;
  }
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("panel-categories",
                     "panel-categories [--entries N] [--dom]: categories and series list of the generated panel "
                     "from a loopback server (time, memory rise against the answer sizes), then its list put into "
                     "the categories",
                     runPanelCategories);
