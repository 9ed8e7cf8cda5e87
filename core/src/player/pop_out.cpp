/*
 * Turns a play request into JSON and back, builds the command line that hands it over, and judges
 * from heartbeat records which windows are still open. In the child, fromArgs finds the path,
 * reads the file and passes the parsed object to fromJson. Presence records carry a time that
 * formatIsoUtc prints and parseIsoTime reads back; poll compares it with the system clock, then
 * ages it by the steady clock. What poll learns stays in each Window, so one call builds on the
 * one before.
 */
#include "player/pop_out.h"

#include <algorithm>
#include <system_error>

#include "player/mpv_rules.h"
#include "util/atomic_file.h"
#include "util/iso_time.h"
#include "util/redact.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

constexpr std::size_t kMaxRequestBytes = 1 << 20;
constexpr std::size_t kMaxPresenceBytes = 64 << 10;

// The first match wins. A bare prefix yields an empty string, not nothing, which is why
// presenceFileFromArgs also tests for empty.
std::optional<std::string> argumentValue(const std::vector<std::string>& arguments, std::string_view prefix) {
  for (const std::string& argument : arguments) {
    if (std::string_view(argument).substr(0, prefix.size()) == prefix) return argument.substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace

OrderedJson PopOutRequest::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["name"] = std::string(channel.name());
  json["url"] = std::string(channel.url());
  OrderedJson headers = OrderedJson::object();
  for (const auto& [name, value] : channel.headers()) headers[name] = value;
  json["headers"] = std::move(headers);
  if (const auto logo = channel.logo()) json["logo"] = std::string(*logo);
  if (const auto group = channel.group()) json["group"] = std::string(*group);
  // The count is in microseconds and the division drops the rest: 1,234,567 becomes 1234 ms.
  const long long ms = static_cast<long long>(startAt.count() / 1000);
  if (startAt > Duration::zero()) json["startMs"] = ms;
  if (locale) json["locale"] = *locale;
  return json;
}

std::optional<PopOutRequest> PopOutRequest::fromJson(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto url = value.find("url");
  const auto name = value.find("name");
  // The type test has to come first, since get_ref throws on a value that is no string.
  if (url == value.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) return std::nullopt;
  if (name == value.end() || !name->is_string()) return std::nullopt;

  std::optional<std::string> logo;
  std::optional<std::string> group;
  // Comparing addresses tells which key belongs to the field. A wrong type here rejects the whole
  // request, while unusable headers, startMs or locale are merely left out.
  for (auto* field : {&logo, &group}) {
    const char* key = field == &logo ? "logo" : "group";
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }

  auto headers = std::make_shared<StringMap>();
  if (const auto it = value.find("headers"); it != value.end() && it->is_object()) {
    for (const auto& [key, item] : it->items()) {
      const std::string text = item.is_string() ? item.get<std::string>() : dumpJson(item);
      // A value from the file could otherwise add header lines of its own.
      if (!isSafeHttpHeader(key, text)) continue;
      (*headers)[key] = text;
    }
  }

  PopOutRequest request{Channel("", ""), Duration::zero(), std::nullopt};
  Channel::Fields fields;
  if (logo) fields.logo = *logo;
  if (group) fields.group = SharedText(*group);
  if (!headers->empty()) fields.headers = headers;
  request.channel = Channel(name->get_ref<const std::string&>(), url->get_ref<const std::string&>(), fields);

  if (const auto it = value.find("startMs"); it != value.end() && it->is_number_integer()) {
    const auto ms = it->get<long long>();
    // A start no duration can hold (a damaged file) is no start.
    constexpr auto kLongest = std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max());
    // Tested before the cast, which multiplies by 1000 and could overflow. An unsigned number too
    // large for long long, such as 2^64 - 1, arrives as -1 and fails the first test.
    if (ms > 0 && ms <= kLongest.count()) {
      request.startAt = std::chrono::duration_cast<Duration>(std::chrono::milliseconds(ms));
    }
  }
  if (const auto it = value.find("locale"); it != value.end() && it->is_string()) {
    // "pt-BR" gives "pt"; without a separator, as in "es", find_first_of returns npos and substr
    // keeps the whole tag.
    const std::string& tag = it->get_ref<const std::string&>();
    // "_MX" has no language part: no locale rather than an empty one.
    std::string language = tag.substr(0, tag.find_first_of("-_"));
    if (!language.empty()) request.locale = std::move(language);
  }
  return request;
}

std::optional<PopOutRequest> PopOutRequest::fromArgs(const std::vector<std::string>& arguments) {
  const auto path = argumentValue(arguments, "--pop-out=");
  if (!path) return std::nullopt;
  std::optional<PopOutRequest> request;
  // Exceptions stop here so that control still reaches the folder removal below.
  try {
    if (const auto text = readFileIfExists(*path, kMaxRequestBytes)) {
      if (const auto json = parseJson(*text)) request = fromJson(*json);
    }
  } catch (const std::exception&) {
    request.reset();
  }
  // The request's own folder goes, whatever was in it.
  const fs::path folder = fs::path(*path).parent_path();
  // rfind from position 0 is a starts-with test. It limits the recursive delete: for
  // /home/user/request.json the folder is "user", which stays.
  if (folder.filename().string().rfind(kPopOutRequestFolderPrefix, 0) == 0) {
    // With an error code, a folder that cannot be deleted does not cost the caller the request
    // already read.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  return request;
}

std::optional<fs::path> PopOutRequest::presenceFileFromArgs(const std::vector<std::string>& arguments) {
  const auto path = argumentValue(arguments, "--presence-file=");
  if (!path || path->empty()) return std::nullopt;
  return fs::path(*path);
}

std::vector<std::string> popOutArguments(const fs::path& requestFile, const fs::path& presenceFile,
                                         std::string_view title, std::uint64_t n) {
  const std::string place = std::to_string((n % 8) * 40 + 40);
  return {"--pop-out=" + requestFile.string(), "--presence-file=" + presenceFile.string(),
          "--window-title=" + redactUrls(title), "--window-pos=" + place + "," + place};
}

std::string formatIsoUtc(SystemTime time) {
  // Towards zero, as the record has always been written.
  return tavero::formatIsoUtc(Instant(std::chrono::duration_cast<microseconds>(time.time_since_epoch())));
}

std::optional<SystemTime> parseIsoTime(std::string_view text) {
  const auto instant = parseIsoDateTimeStrict(text, ZonelessTime::utc);
  if (!instant) return std::nullopt;
  // The system clock spans fewer years than the text can name (about 1678
  // to 2262 with nanoseconds): a time outside its span is no time of it.
  constexpr auto kLimit = std::chrono::duration_cast<microseconds>(SystemTime::duration::max());
  const microseconds sinceEpoch = instant->time_since_epoch();
  // Compared in microseconds before the cast below, because converting a time outside the span to
  // a finer clock unit would overflow.
  if (sinceEpoch >= kLimit || sinceEpoch <= -kLimit) return std::nullopt;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(sinceEpoch));
}

void PopOutPresence::write(const fs::path& file, std::string_view url, SystemTime time) {
  OrderedJson json = OrderedJson::object();
  json["url"] = std::string(url);
  json["updatedAt"] = formatIsoUtc(time);
  // The rename swaps in a whole record, so a parent reading at that moment gets the old or the new
  // one, not half of one.
  writeFileAtomic(file, dumpJson(json));
}

std::optional<PopOutPresence> PopOutPresence::read(const fs::path& file) {
  // Missing, damaged and unreadable files all give the same empty result, which poll takes as no
  // record.
  try {
    const auto text = readFileIfExists(file, kMaxPresenceBytes);
    if (!text) return std::nullopt;
    const auto json = parseJson(*text);
    if (!json || !json->is_object()) return std::nullopt;
    const auto url = json->find("url");
    const auto updated = json->find("updatedAt");
    if (url == json->end() || !url->is_string() || updated == json->end() || !updated->is_string()) {
      return std::nullopt;
    }
    const auto time = parseIsoTime(updated->get_ref<const std::string&>());
    if (!time) return std::nullopt;
    return PopOutPresence{url->get<std::string>(), *time};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<PopOutWindows::Window> PopOutWindows::poll(SystemTime now, SteadyTime steadyNow,
                                                       const PresenceReader& read) {
  std::vector<Window> closed;
  std::vector<Window> kept;
  for (Window& window : windows_) {
    bool alive = false;
    if (const auto presence = read(window.presenceFile)) {
      // An unchanged record leaves freshAt alone, so its age grows with steady time: with freshAt
      // at 100 s, the window is alive at 107.9 s and closed at 108 s.
      if (!window.seen || presence->updatedAt != window.lastRecord) {
        // A new record: its age by the system clock, but never below zero
        // (a clock stepped back) nor above the real time since the last
        // look (a clock stepped forward).
        const auto longest =
            window.seen ? std::chrono::duration_cast<microseconds>(steadyNow - window.lastPoll) : microseconds(kStale);
        // If the last poll was 2 s ago and a new record looks 5 s old, its age counts as 2 s; one
        // dated in the future counts as 0. At the first look the cap is kStale itself, so an
        // hour-old record becomes 8 s old and fails the test below. The max keeps the upper bound
        // from falling under the lower one, which clamp requires.
        const auto age = std::clamp(std::chrono::duration_cast<microseconds>(now - presence->updatedAt),
                                    microseconds::zero(), std::max(longest, microseconds::zero()));
        window.lastRecord = presence->updatedAt;
        window.freshAt = steadyNow - std::chrono::duration_cast<SteadyTime::duration>(age);
      }
      alive = steadyNow - window.freshAt < kStale;
      if (alive) window.seen = true;
    } else {
      // Once a window has been seen, a record that cannot be read closes it at once; the start-up
      // allowance is only for windows not yet seen.
      alive = !window.seen && now - window.openedAt < kUnseenLimit;
    }
    // Updated after the age is worked out, which needs the previous poll's time.
    window.lastPoll = steadyNow;
    (alive ? kept : closed).push_back(std::move(window));
  }
  // Windows still alive keep their order and carry their updated state into the next poll.
  windows_ = std::move(kept);
  return closed;
}

std::optional<PopOutWindows::Window> PopOutWindows::close(std::uint64_t id) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->id != id) continue;
    // Moved out before erase, which destroys the element and makes the iterator invalid.
    Window window = std::move(*it);
    windows_.erase(it);
    return window;
  }
  return std::nullopt;
}

// Builds a new set of copies, so a later poll or close does not change what the caller holds.
std::set<std::string> PopOutWindows::urls() const {
  std::set<std::string> urls;
  for (const Window& window : windows_) urls.insert(window.url);
  return urls;
}

}  // namespace tavero
