#pragma once
// The interstitial service for VAST ads: builds the ad request from a
// template, loads and resolves the VAST answer ahead of time so that an ad is
// ready when the gate asks, presents it on the full-screen ad screen and
// sends the tracking requests the screen asks for. This build makes none
// (its template, a build setting, is empty).
//
// Every request is an http(s) GET with "User-Agent: Tavero/1.0", 8 s at most
// and a body of at most 1 MiB; only status 200 counts. show() waits at most
// 4 s for the pending load; a load that outlives that wait keeps running and
// its result is dropped. Every show() ends by starting the next load.

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/ad_gate.h"
#include "ads/vast.h"
#include "net/http_client.h"
#include "util/cancel_token.h"
#include "util/scheduler.h"
#include "util/task_runner.h"

namespace tavero {

/// The ad tag template of this build ("" here: no ad is ever requested).
[[nodiscard]] std::string buildAdTagTemplate();

/// The item the ad screen is pushed on: the application's root view hands
/// its content item here, so code outside the view tree can show an ad.
class AdNavigatorKey {
 public:
  /// engine: the one that makes the ad page; null: root's own (root must
  /// then come from QML).
  void attach(QQuickItem* root, QQmlEngine* engine = nullptr) {
    root_ = root;
    engine_ = engine;
  }
  [[nodiscard]] QQuickItem* navigator() const { return root_.data(); }
  [[nodiscard]] QQmlEngine* engine() const {
    if (engine_) return engine_.data();
    return root_ ? qmlEngine(root_.data()) : nullptr;
  }

 private:
  QPointer<QQuickItem> root_;
  QPointer<QQmlEngine> engine_;
};

/// The one navigator key of the application, made on first use.
[[nodiscard]] AdNavigatorKey& adNavigatorKey();

class VastInterstitialService final : public InterstitialService {
 public:
  using Ping = std::function<void(const std::string& url)>;
  /// Shows an ad and completes with the outcome (presentVastAd).
  using Presenter = std::function<void(const VastAd& ad, Ping ping, std::function<void(bool shown)> done)>;

  static constexpr std::chrono::milliseconds kRequestTimeout{8'000};
  static constexpr std::chrono::milliseconds kShowWait{4'000};

  struct Parts {
    /// May hold [TIMESTAMP] and [CACHEBUSTER], raw or percent-encoded.
    std::string tagTemplate;
    /// Presents the ad; presentVastAd when empty.
    Presenter present;
    /// Milliseconds since the Unix epoch; the system clock when empty.
    std::function<std::int64_t()> nowMillis;
    /// A number from 0 to 2^30 - 1; an ordinary random source when empty.
    std::function<std::uint32_t()> random;
  };

  /// scheduler and tasks must outlive the service (requests run on the
  /// download lane).
  VastInterstitialService(Parts parts, Scheduler& scheduler, TaskRunner& tasks);
  ~VastInterstitialService() override;
  VastInterstitialService(const VastInterstitialService&) = delete;
  VastInterstitialService& operator=(const VastInterstitialService&) = delete;

  /// The template with its macros replaced; one value for every occurrence.
  [[nodiscard]] std::string tagUrl() const;
  /// Makes sure a load is pending and calls done when it has finished.
  void prepare(std::function<void()> done = {});

  // InterstitialService
  void show(ShowDone done) override;
  void privacyOptionsRequired(std::function<void(bool required)> done) override { done(false); }
  void showPrivacyOptions(std::function<void()> done) override { done(); }

 private:
  struct Load;
  std::shared_ptr<Load> _load();
  void _get(const std::string& url, std::function<void(std::optional<std::string>)> done);
  void _ping(const std::string& url);

  Parts parts_;
  Scheduler& scheduler_;
  TaskRunner& tasks_;
  HttpClient client_;
  // Fires as the service goes: a document or ping still waiting on a server
  // ends at once instead of holding its worker (and the exit) until it times
  // out.
  LifetimeCancel stop_;
  std::shared_ptr<Load> pending_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavero
