/*
 * Keeps one ad loaded ahead and hands it over when asked. prepare() fills pending_ with a Load,
 * and show() takes that Load away, races it against a timer and presents the ad or reports none.
 * _load fetches the tag and lets resolveVast follow further documents through _get, which does the
 * HTTP work on the download lane. Callbacks can outlast the service, so they hold a weak reference
 * to alive_ and test it before touching any member.
 */
#include "ads/vast_service.h"

#include <random>
#include <utility>

#include "ads/vast_ad_screen.h"
#include "build_settings.h"
#include "util/log.h"
#include "util/url.h"

namespace tavero {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the macro is not
// expanded again. what must not be empty, or the loop would find a match at every position.
void replaceAll(std::string& text, std::string_view what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string buildAdTagTemplate() { return TAVERO_AD_TAG_TEMPLATE; }

AdNavigatorKey& adNavigatorKey() {
  static AdNavigatorKey key;
  return key;
}

// One load of an ad: finished once, with the ad or none; waiters are told
// then (or at once when it already has).
struct VastInterstitialService::Load {
  bool finished = false;
  std::optional<VastAd> ad;
  std::vector<std::function<void()>> waiters;

  void finish(std::optional<VastAd> result) {
    // The first result stands; a second call changes nothing.
    if (finished) return;
    finished = true;
    ad = std::move(result);
    // The list is moved out before the calls, so a waiter may use this load again without
    // disturbing the loop.
    auto pending = std::move(waiters);
    for (auto& waiter : pending) waiter();
  }
  void whenFinished(std::function<void()> waiter) {
    if (finished) return waiter();
    waiters.push_back(std::move(waiter));
  }
};

VastInterstitialService::VastInterstitialService(Parts parts, Scheduler& scheduler, TaskRunner& tasks)
    : parts_(std::move(parts)), scheduler_(scheduler), tasks_(tasks) {
  if (!parts_.present) parts_.present = presentVastAd;
  if (!parts_.nowMillis) {
    parts_.nowMillis = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!parts_.random) {
    // The engine sits behind a shared_ptr so that the const call operator can advance it and
    // copies of the function share one sequence.
    parts_.random = [engine = std::make_shared<std::minstd_rand>(std::random_device{}())] {
      return static_cast<std::uint32_t>(std::uniform_int_distribution<std::uint32_t>(0, (1u << 30) - 1)(*engine));
    };
  }
}

VastInterstitialService::~VastInterstitialService() = default;

std::string VastInterstitialService::tagUrl() const {
  std::string url = parts_.tagTemplate;
  const std::string now = std::to_string(parts_.nowMillis());
  replaceAll(url, "[TIMESTAMP]", now);
  replaceAll(url, "%5BTIMESTAMP%5D", now);
  // The mask holds a supplied source to the range too: 2^30 + 5 becomes 5.
  const std::string buster = std::to_string(parts_.random() & ((1u << 30) - 1));
  replaceAll(url, "[CACHEBUSTER]", buster);
  replaceAll(url, "%5BCACHEBUSTER%5D", buster);
  return url;
}

void VastInterstitialService::prepare(std::function<void()> done) {
  // A finished load stays pending until show() takes it, even one that found no ad, so repeated
  // calls send no further requests.
  if (!pending_) pending_ = _load();
  if (done) pending_->whenFinished(std::move(done));
}

void VastInterstitialService::show(ShowDone done) {
  std::shared_ptr<Load> load = pending_ ? std::move(pending_) : _load();
  // With pending_ empty, the next prepare() starts a new load instead of finding the one being
  // shown.
  pending_.reset();
  // The first of the load and the 4 s wait decides; the other is dropped.
  auto decided = std::make_shared<bool>(false);
  auto decide = [this, weak = std::weak_ptr<int>(alive_), decided, done](std::optional<VastAd> ad) {
    if (*decided) return;
    *decided = true;
    // Once the service is gone the caller still gets an answer, but no member may be used.
    if (weak.expired()) return done(false, nullptr);
    if (!ad) {
      prepare();
      return done(false, nullptr);
    }
    parts_.present(
        *ad,
        [this, weak](const std::string& url) {
          if (!weak.expired()) _ping(url);
        },
        [this, weak, done](bool shown) {
          // The next load starts when the ad closes, before the caller hears of it.
          if (!weak.expired()) prepare();
          done(shown, nullptr);
        });
  };
  // Scheduled before the waiter is added, because a load that has already finished runs the waiter
  // at once and it needs the timer's id.
  const TimerId timer = scheduler_.schedule(kShowWait, [decide] { decide(std::nullopt); });
  load->whenFinished([this, weak = std::weak_ptr<int>(alive_), timer, load, decide] {
    if (!weak.expired()) scheduler_.cancel(timer);
    decide(load->ad);
  });
}

std::shared_ptr<VastInterstitialService::Load> VastInterstitialService::_load() {
  auto load = std::make_shared<Load>();
  const std::string url = tagUrl();
  if (!isVastHttpUrl(url)) {
    // No request goes out for an unusable tag; the caller gets a load that is already finished.
    load->finish(std::nullopt);
    return load;
  }
  std::weak_ptr<int> weak = alive_;
  _get(url, [this, weak, load](std::optional<std::string> text) {
    // Every path has to finish the load, or those waiting for it would never be called.
    if (!text || weak.expired()) return load->finish(std::nullopt);
    resolveVast(
        std::move(*text),
        [this, weak](const std::string& next, std::function<void(std::optional<std::string>)> fetched) {
          if (weak.expired()) return fetched(std::nullopt);
          _get(next, std::move(fetched));
        },
        [load](std::optional<VastAd> ad) { load->finish(std::move(ad)); });
  });
  return load;
}

void VastInterstitialService::_get(const std::string& url, std::function<void(std::optional<std::string>)> done) {
  const std::optional<Url> parsed = Url::parse(url);
  if (!parsed || !isVastHttpUrl(url)) return done(std::nullopt);
  HttpRequest request;
  request.url = parsed->toString();
  request.userAgent = "Tavero/1.0";
  request.connectTimeout = kRequestTimeout;
  request.totalTimeout = kRequestTimeout;
  request.idleTimeout = kRequestTimeout;
  request.maxBodyBytes = kMaxVastDocumentBytes;
  // Carries the body from the worker to the completion. It stays empty unless the status is 200,
  // and the completion then passes on nullopt.
  auto result = std::make_shared<std::optional<std::string>>();
  tasks_.run(
      TaskLane::download,
      [client = client_, request, result, stop = stop_.share()] {
        try {
          HttpResponse response = client.send(request, stop.get());
          if (response.status == 200) *result = std::move(response.body);
        } catch (const std::exception&) {
          // Network failures, time-outs and oversized bodies are no answer.
        }
      },
      [result, done = std::move(done)] { done(std::move(*result)); });
}

// Tracking requests are fire-and-forget; a URL that is not http(s) with a
// host is never requested.
void VastInterstitialService::_ping(const std::string& url) {
  if (!isVastHttpUrl(url)) return;
  // The same time and size limits apply as for documents; the answer is thrown away.
  _get(url, [](std::optional<std::string>) {});
}

}  // namespace tavero
