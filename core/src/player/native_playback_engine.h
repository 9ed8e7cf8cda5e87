#pragma once
// NativePlaybackEngine: the playback engine on the platform's own video
// player, the second engine beside libmpv.
//
// A reduced engine: no buffer plan, no subtitles, no statistics, audio
// tracks only where the platform player can list them. It polls the
// platform player's value every 100 ms until the stream has started, then
// follows the player's value changes.
//
// This platform has no video player of its own: its platform player fails
// to initialise, so the engine never plays here, and the engine candidates
// of this platform hold libmpv alone. The polling logic is the same for
// every platform player and is exercised with a scripted one.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "player/playback_engine.h"
#include "util/scheduler.h"

namespace tavero {

/// What the engine reads from the platform player.
struct PlatformPlayerValue {
  bool playing = false;
  bool buffering = false;
  bool completed = false;
  Duration position{0};
  Duration duration{0};
  std::optional<std::string> errorDescription;
  int width = 0;
  int height = 0;
  bool operator==(const PlatformPlayerValue&) const = default;
};

class PlatformVideoPlayer {
 public:
  using Done = std::function<void(std::exception_ptr error)>;
  virtual ~PlatformVideoPlayer() = default;

  virtual void initialize(Done done) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seekTo(Duration position) = 0;
  virtual void setVolume(double volume) = 0;
  [[nodiscard]] virtual const PlatformPlayerValue& value() const = 0;
  /// Called on every change of value().
  virtual ListenerId listen(std::function<void()> listener) = 0;
  virtual void unlisten(ListenerId id) = 0;
  [[nodiscard]] virtual bool canListAudioTracks() const { return false; }
  /// Releases the player; done runs once it is released.
  virtual void dispose(std::function<void()> done) = 0;
};

/// Makes a platform player for a network URL, with an HLS format hint and
/// the request's HTTP headers.
using PlatformPlayerFactory = std::function<std::unique_ptr<PlatformVideoPlayer>(
    const std::string& url, bool hlsHint, const std::map<std::string, std::string>& headers)>;

/// This platform's player: initialising it fails.
[[nodiscard]] std::unique_ptr<PlatformVideoPlayer> createUnavailablePlatformPlayer(
    const std::string& url, bool hlsHint, const std::map<std::string, std::string>& headers);

inline constexpr std::string_view kNoPlatformPlayerText =
    "El reproductor del sistema no está disponible en esta plataforma.";

class NativePlaybackEngine final : public PlaybackEngine {
 public:
  /// scheduler must outlive the engine.
  explicit NativePlaybackEngine(Scheduler& scheduler, PlatformPlayerFactory factory = &createUnavailablePlatformPlayer);
  ~NativePlaybackEngine() override;

  [[nodiscard]] EngineKind kind() const override { return EngineKind::native; }
  void open(const StreamRequest& request, Done done) override;
  void play(Done done) override;
  void pause(Done done) override;
  void seek(Duration position, Done done) override;
  void setVolume(double volume, Done done) override;
  void selectAudio(const std::string& id, Done done) override;
  void selectSubtitle(const std::optional<std::string>& id, Done done) override;
  void setVideoFit(VideoFit fit) override { this->fit().set(fit); }
  void applyBuffer(const BufferPlan& plan, Done done) override;
  void dispose(std::function<void()> done) override;

  static constexpr std::chrono::milliseconds kStartLimit{20'000};
  static constexpr std::chrono::milliseconds kPollPeriod{100};

 private:
  void _openUrl(const std::string& url, const StreamRequest& request, bool hls);
  void _afterInitialize();
  void _poll();
  void _onValue();
  void _fail(std::exception_ptr error);
  void _failText(std::string_view text);
  void _started();

  Scheduler& scheduler_;
  PlatformPlayerFactory factory_;
  std::unique_ptr<PlatformVideoPlayer> player_;
  ListenerId valueListener_ = 0;
  StreamRequest request_;
  Done openDone_;
  bool disposed_ = false;
  TimerId timer_ = 0;
  SteadyTime deadline_{};
  SteadyTime steadySince_{};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavero
