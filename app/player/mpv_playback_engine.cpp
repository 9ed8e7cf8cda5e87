/*
 * Runs one stream in one libmpv player through asynchronous calls. open() creates the player, lets
 * libmpv's wake-ups queue a drain on this object's thread, and walks _openStep from the buffer
 * settings over the headers to _load(), moving on as replies come in. Requests keep their
 * callbacks in replies_ under a number that the reply event carries back. The open succeeds once
 * the position advances and fails on an error, the time limit or dispose(); all of these end in
 * _finishOpen, which runs the callback once. dispose() completes whatever still waits before it
 * releases the player.
 */
#include "player/mpv_playback_engine.h"

#include <mpv/client.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "player/mpv_library.h"
#include "player/mpv_player.h"
#include "player/mpv_seconds.h"
#include "player/mpv_video_output.h"
#include "player/stream_format.h"
#include "util/log.h"
#include "util/text.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;

// An error text after which a reply is not worth waiting for.
constexpr int kDisposedError = MPV_ERROR_GENERIC;

// Without a line break, find_first_of gives npos and substr takes the whole text.
std::string firstLine(std::string_view text) {
  const auto end = text.find_first_of("\r\n");
  return std::string(trimText(text.substr(0, end)));
}

// Owns the strings and lists a node tree points into.
class NodeTree {
 public:
  mpv_node* string(const std::string& text) {
    // Strings, nodes and lists are allocated one by one, so the raw pointers between them stay
    // valid when these vectors grow. The tree must outlive the libmpv call that gets a node from
    // it.
    strings_.push_back(std::make_unique<std::string>(text));
    auto node = std::make_unique<mpv_node>();
    node->format = MPV_FORMAT_STRING;
    node->u.string = strings_.back()->data();
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
  }
  mpv_node* array(const std::vector<std::string>& items) {
    auto* list = newList(static_cast<int>(items.size()), false);
    // The node is copied by value into the list. The text it points to still belongs to strings_.
    for (std::size_t i = 0; i < items.size(); ++i) list->values[i] = *string(items[i]);
    return wrap(list, MPV_FORMAT_NODE_ARRAY);
  }
  // The value nodes must come from this same tree, since the map copies them shallowly and takes
  // over none of what they point to.
  mpv_node* map(const std::vector<std::pair<std::string, mpv_node*>>& entries) {
    auto* list = newList(static_cast<int>(entries.size()), true);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      strings_.push_back(std::make_unique<std::string>(entries[i].first));
      list->keys[i] = strings_.back()->data();
      list->values[i] = *entries[i].second;
    }
    return wrap(list, MPV_FORMAT_NODE_MAP);
  }

 private:
  mpv_node_list* newList(int count, bool withKeys) {
    // At least one element is allocated, so an empty list still has a valid pointer while num
    // stays 0.
    values_.push_back(std::make_unique<mpv_node[]>(static_cast<std::size_t>(std::max(count, 1))));
    auto list = std::make_unique<mpv_node_list>();
    list->num = count;
    list->values = values_.back().get();
    list->keys = nullptr;
    if (withKeys) {
      keys_.push_back(std::make_unique<char*[]>(static_cast<std::size_t>(std::max(count, 1))));
      list->keys = keys_.back().get();
    }
    lists_.push_back(std::move(list));
    return lists_.back().get();
  }
  mpv_node* wrap(mpv_node_list* list, mpv_format format) {
    auto node = std::make_unique<mpv_node>();
    node->format = format;
    node->u.list = list;
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
  }

  std::vector<std::unique_ptr<std::string>> strings_;
  std::vector<std::unique_ptr<mpv_node>> nodes_;
  std::vector<std::unique_ptr<mpv_node[]>> values_;
  std::vector<std::unique_ptr<char*[]>> keys_;
  std::vector<std::unique_ptr<mpv_node_list>> lists_;
};

}  // namespace

// Fallback words without translation: a language code stands for itself, and position 2 gives
// "Track 2".
TrackLabelWords MpvEngineConfig::defaultTrackLabelWords() {
  return {[](const std::string& code) { return code; },
          [](int position) { return "Track " + std::to_string(position); }, "Mono"};
}

MpvPlaybackEngine::MpvPlaybackEngine(MpvEngineConfig config)
    : config_(std::move(config)), context_(std::make_unique<QObject>()) {}

// The wake-up and the queued calls capture this, so an engine must not go away before dispose()
// has disconnected it.
MpvPlaybackEngine::~MpvPlaybackEngine() {
  if (!disposed_) dispose([] {});
}

// --- Requests -------------------------------------------------------------

std::uint64_t MpvPlaybackEngine::_track(Reply reply) {
  // The reply is stored before the request is sent, so its number is known to _handle whenever the
  // answer is read.
  const std::uint64_t id = ++lastReply_;
  replies_[id] = std::move(reply);
  return id;
}

// reply runs exactly once: from _handle when the answer arrives, from dispose(), or right here
// inside the call when the engine is not alive or libmpv refuses the request. Callers must
// therefore be ready for it to run before this method returns. The other request methods below
// work the same way.
void MpvPlaybackEngine::_setAsync(const std::string& name, const std::string& value, Reply reply) {
  if (!_alive()) return reply(kDisposedError, nullptr);
  const std::uint64_t id = _track(std::move(reply));
  // For a string property libmpv expects the address of a char pointer, not the pointer itself.
  const char* text = value.c_str();
  if (const int result = mpv().set_property_async(player_->handle(), id, name.c_str(), MPV_FORMAT_STRING, &text);
      result < 0) {
    // A refused request gets no reply event, so its entry is taken back out and completed at once.
    // It is erased before the call because the handler may send further requests.
    Reply failed = std::move(replies_[id]);
    replies_.erase(id);
    failed(result, nullptr);
  }
}

void MpvPlaybackEngine::_setNodeAsync(const std::string& name, mpv_node* node, Reply reply) {
  if (!_alive()) return reply(kDisposedError, nullptr);
  const std::uint64_t id = _track(std::move(reply));
  if (const int result = mpv().set_property_async(player_->handle(), id, name.c_str(), MPV_FORMAT_NODE, node);
      result < 0) {
    Reply failed = std::move(replies_[id]);
    replies_.erase(id);
    failed(result, nullptr);
  }
}

void MpvPlaybackEngine::_commandAsync(const std::vector<std::string>& args, Reply reply) {
  if (!_alive()) return reply(kDisposedError, nullptr);
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  // libmpv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  const std::uint64_t id = _track(std::move(reply));
  if (const int result = mpv().command_async(player_->handle(), id, argv.data()); result < 0) {
    Reply failed = std::move(replies_[id]);
    replies_.erase(id);
    failed(result, nullptr);
  }
}

void MpvPlaybackEngine::_commandNodeAsync(mpv_node* node, Reply reply) {
  if (!_alive()) return reply(kDisposedError, nullptr);
  const std::uint64_t id = _track(std::move(reply));
  if (const int result = mpv().command_node_async(player_->handle(), id, node); result < 0) {
    Reply failed = std::move(replies_[id]);
    replies_.erase(id);
    failed(result, nullptr);
  }
}

// The value arrives in the event passed to the reply and is valid only during that call, so a
// handler has to copy what it keeps.
void MpvPlaybackEngine::_getAsync(const std::string& name, Reply reply) {
  if (!_alive()) return reply(kDisposedError, nullptr);
  const std::uint64_t id = _track(std::move(reply));
  if (const int result = mpv().get_property_async(player_->handle(), id, name.c_str(), MPV_FORMAT_STRING); result < 0) {
    Reply failed = std::move(replies_[id]);
    replies_.erase(id);
    failed(result, nullptr);
  }
}

// Asks libmpv synchronously, unlike the requests above. The returned text belongs to libmpv's
// allocator, so it is copied and given back with mpv_free. An unavailable property gives nullopt.
std::optional<std::string> MpvPlaybackEngine::_getString(const char* name) const {
  if (!player_) return std::nullopt;
  char* value = mpv().get_property_string(player_->handle(), name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  mpv().free(value);
  return text;
}

// --- Opening --------------------------------------------------------------

void MpvPlaybackEngine::open(const StreamRequest& request, Done done) {
  if (disposed_) {
    done(std::make_exception_ptr(PlaybackException(std::string(kPlaybackCancelledText))));
    return;
  }
  // An engine plays one stream. After a failed load player_ is still set, so a second open() is
  // refused then too.
  if (opening_ || player_) {
    done(std::make_exception_ptr(PlaybackException("open called twice")));
    return;
  }
  request_ = request;
  // Stored before anything can fail, because _finishOpen and _failOpen report through it.
  openDone_ = std::move(done);
  opening_ = true;
  try {
    std::vector<MpvOption> options = mpvStartOptions(request.url, config_.cacheDir);
    // The extra options come last, after the start options in the list.
    options.insert(options.end(), config_.extraOptions.begin(), config_.extraOptions.end());
    player_ = MpvPlayer::create(options);
  } catch (const PlaybackException&) {
    _finishOpen(std::current_exception());
    return;
  } catch (const std::exception& error) {
    // Other exceptions may carry several lines of text; the first one becomes the message.
    _failOpen(firstLine(error.what()));
    return;
  }
  // Wake-ups arrive on libmpv's threads; drain on this one, at most one
  // drain queued at a time.
  auto pending = std::make_shared<std::atomic<bool>>(false);
  QObject* context = context_.get();
  // This callback runs on libmpv's threads and may not call libmpv, so it just posts to the thread
  // of context. Queued calls to a destroyed context are dropped by Qt.
  player_->setWakeup([pending, context, this] {
    if (pending->exchange(true)) return;
    QMetaObject::invokeMethod(
        context,
        [pending, this] {
          // Cleared before the drain, not after: a wake-up that comes while the queue is being
          // read then posts another drain instead of being swallowed.
          pending->store(false);
          _drain();
        },
        Qt::QueuedConnection);
  });
  // libmpv calls the wake-up once until the queue is read: one that came
  // before the function above was in place would otherwise be lost.
  QMetaObject::invokeMethod(
      context, [this] { _drain(); }, Qt::QueuedConnection);

  _observe();
  // Read before step 1 writes the buffer settings. applyBuffer() returns to these values when a
  // plan has no read-ahead.
  startValueCacheSecs_ = _getString("cache-secs");
  startValueReadahead_ = _getString("demuxer-readahead-secs");

  if (config_.video) {
    output_ = std::make_unique<MpvVideoOutput>(player_);
    QObject::connect(output_.get(), &MpvVideoOutput::renderReadyChanged, context_.get(), [this] {
      if (!output_ || disposed_) return;
      if (output_->renderReady()) {
        _attachVideo();
        // An active timer means step 4 is holding the load back for the renderer. It is stopped
        // and the load goes ahead with the video attached. If the load has already happened,
        // attaching alone is enough.
        if (renderWaitTimer_ && renderWaitTimer_->isActive()) {
          renderWaitTimer_->stop();
          _load();
        }
      } else {
        // Lets _attachVideo() run again when a render context comes back.
        videoAttached_ = false;
      }
    });
  }
  _openStep(1);
}

void MpvPlaybackEngine::_openStep(int step) {
  // Replies can arrive after the open has failed or been cancelled; the chain stops here in that
  // case.
  if (disposed_ || !opening_) return;
  switch (step) {
    case 1:
      // The outcome is ignored, as in step 2: a buffer setting that cannot be applied does not
      // keep the stream from opening.
      applyBuffer(request_.bufferPlan, [this](std::exception_ptr) { _openStep(2); });
      return;
    case 2:
      if (request_.liveEdge) {
        // Appended, so the protocol whitelist stays in force.
        _commandAsync({"change-list", "demuxer-lavf-o", "append", "live_start_index=-1"},
                      [this](int, const mpv_event*) { _openStep(3); });
      } else {
        _openStep(3);
      }
      return;
    case 3: {
      // One entry per header as a list, so a comma inside a value stays
      // part of that value. One player plays one stream, so the option
      // applies to exactly this stream's requests.
      const std::vector<std::string> fields = mpvHeaderFields(request_.headers);
      // Fewer fields than headers means that some were left out. The open goes on with the rest,
      // and the log entry names no header.
      if (fields.size() != request_.headers.size()) {
        debugLog("mpv: se descartaron cabeceras HTTP no válidas");
      }
      if (fields.empty()) {
        _openStep(4);
        return;
      }
      // Lives until this case returns, which is enough because libmpv copies the value during the
      // call.
      NodeTree tree;
      _setNodeAsync("http-header-fields", tree.array(fields), [this](int result, const mpv_event*) {
        if (disposed_) return;
        // Unlike the steps before, a failure here ends the open, so the stream is not requested
        // without its headers.
        if (result < 0) {
          _failOpen(std::string("http-header-fields: ") + mpv().error_string(result));
          return;
        }
        _openStep(4);
      });
      return;
    }
    case 4:
      // Waits for the renderer for a limited time. When the timer fires first, the stream is
      // loaded without video output, and renderReadyChanged attaches it later. A wait of zero
      // loads at once.
      if (output_ && !output_->renderReady() && config_.renderWait > milliseconds::zero()) {
        renderWaitTimer_ = std::make_unique<QTimer>();
        renderWaitTimer_->setSingleShot(true);
        QObject::connect(renderWaitTimer_.get(), &QTimer::timeout, context_.get(), [this] { _load(); });
        renderWaitTimer_->start(config_.renderWait);
        return;
      }
      if (output_ && output_->renderReady()) _attachVideo();
      _load();
      return;
    default:
      return;
  }
}

void MpvPlaybackEngine::_load() {
  // Both the render signal and the wait timer lead here; loaded_ lets the first one through and
  // stops the second.
  if (disposed_ || !opening_ || loaded_) return;
  loaded_ = true;
  // The last gate before libmpv: its own stream layer opens local paths,
  // file://, edl://, av:// and more, none of which the protocol whitelist
  // (libavformat's) covers. Whoever built the request, only a network
  // stream is loaded.
  if (!isNetworkStreamUrl(request_.url)) {
    _failOpen(std::string(kNotNetworkStreamText));
    return;
  }
  startTimer_ = std::make_unique<QTimer>();
  startTimer_->setSingleShot(true);
  QObject::connect(startTimer_.get(), &QTimer::timeout, context_.get(),
                   [this] { _failOpen(std::string(kStartTimeoutText)); });
  // The limit runs from the load request until _finishOpen stops the timer, so time spent waiting
  // for the renderer does not count against it.
  startTimer_->start(config_.startLimit);

  NodeTree tree;
  std::vector<std::pair<std::string, mpv_node*>> options;
  // Passed as an option of this one loadfile, so libmpv begins at that position and no separate
  // seek is needed.
  if (request_.startAt > Duration::zero()) options.push_back({"start", tree.string(mpvSeconds(request_.startAt, 3))});
  // A map node gives the arguments by name, so options can be added or left out without regard to
  // their position.
  std::vector<std::pair<std::string, mpv_node*>> command = {
      {"name", tree.string("loadfile")}, {"url", tree.string(request_.url)}, {"flags", tree.string("replace")}};
  if (!options.empty()) command.push_back({"options", tree.map(options)});
  // A good result means just that the command was accepted. Whether the stream plays is decided
  // later by _onPosition, an error or the start timer.
  _commandNodeAsync(tree.map(command), [this](int result, const mpv_event*) {
    if (disposed_) return;
    if (result < 0) {
      _failOpen(std::string("loadfile: ") + mpv().error_string(result));
      return;
    }
    _setAsync("pause", "no", [](int, const mpv_event*) {});
  });
}

void MpvPlaybackEngine::_attachVideo() {
  // The flag keeps the three properties from being written again when both the render signal and
  // step 4 find the renderer ready.
  if (!_alive() || videoAttached_) return;
  videoAttached_ = true;
  // The render context exists: libmpv's own video output can now draw
  // through it. Order matters: the output first, then the track.
  _setAsync("vo", "libmpv", [](int, const mpv_event*) {});
  _setAsync("hwdec", "auto", [](int, const mpv_event*) {});
  _setAsync("vid", "auto", [](int, const mpv_event*) {});
}

void MpvPlaybackEngine::_finishOpen(std::exception_ptr error) {
  // Later outcomes find no callback and do nothing, so the first one wins, for example when the
  // start timer and an error meet.
  if (!openDone_) return;
  opening_ = false;
  if (startTimer_) startTimer_->stop();
  if (renderWaitTimer_) renderWaitTimer_->stop();
  if (endFileTimer_) endFileTimer_->stop();
  Done done = std::move(openDone_);
  // The member is emptied explicitly and before the call, since a moved-from callback need not
  // test as empty and done may call back into the engine.
  openDone_ = nullptr;
  done(error);
}

void MpvPlaybackEngine::_failOpen(const std::string& message) {
  _finishOpen(std::make_exception_ptr(PlaybackException(message)));
}

// --- Operations -----------------------------------------------------------

void MpvPlaybackEngine::play(Done done) {
  if (!_alive()) return done(nullptr);
  auto resume = [this, done](int, const mpv_event*) {
    _setAsync("pause", "no", [done](int, const mpv_event*) { done(nullptr); });
  };
  // At the end of the stream, clearing the pause alone would not play anything, so it first seeks
  // to 0. The resume follows whatever the seek's result.
  if (endReached_) {
    _commandAsync({"seek", "0", "absolute"}, resume);
  } else {
    resume(0, nullptr);
  }
}

void MpvPlaybackEngine::pause(Done done) {
  if (!_alive()) return done(nullptr);
  _setAsync("pause", "yes", [done](int, const mpv_event*) { done(nullptr); });
}

// The seek's error reaches the caller, whereas play() and pause() complete without one.
void MpvPlaybackEngine::seek(Duration position, Done done) {
  if (!_alive()) return done(nullptr);
  _commandAsync({"seek", mpvSeconds(position, 4), "absolute"}, [done](int result, const mpv_event*) {
    if (result < 0) return done(std::make_exception_ptr(PlaybackException(mpv().error_string(result))));
    done(nullptr);
  });
}

void MpvPlaybackEngine::setVolume(double volume, Done done) {
  if (!_alive()) return done(nullptr);
  // Volume runs from 0 to 1 here and from 0 to 100 in libmpv: 0.5 is written as 50, and 1.7 is
  // clamped to 1 and written as 100. NaN would pass through clamp, so non-finite values become 0.
  const double clamped = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
  _setAsync("volume", mpvSeconds(secondsToDuration(clamped * 100.0), 3),
            [done](int, const mpv_event*) { done(nullptr); });
}

void MpvPlaybackEngine::setVideoFit(VideoFit fit) { this->fit().set(fit); }

void MpvPlaybackEngine::applyBuffer(const BufferPlan& plan, Done done) {
  if (!_alive()) return done(nullptr);
  // Every setting is written: one the plan leaves out goes back to the
  // player's start value, so a lower level really undoes a higher one.
  auto steps = std::make_shared<std::vector<MpvOption>>();
  steps->push_back({"cache-pause-wait", mpvPlanSeconds(plan.wait)});
  steps->push_back({"cache-pause-initial", plan.fillAtStart ? "yes" : "no"});
  if (plan.readAhead) {
    steps->push_back({"cache-secs", mpvPlanSeconds(*plan.readAhead)});
    steps->push_back({"demuxer-readahead-secs", mpvPlanSeconds(*plan.readAhead)});
  } else {
    // A start value that could not be read is skipped, which leaves the current setting in place.
    if (startValueCacheSecs_) steps->push_back({"cache-secs", *startValueCacheSecs_});
    if (startValueReadahead_) steps->push_back({"demuxer-readahead-secs", *startValueReadahead_});
  }
  // Without a limit in the plan, 67108864 bytes (64 MiB) is written.
  steps->push_back({"demuxer-max-bytes", plan.maxBytes ? std::to_string(*plan.maxBytes) : "67108864"});
  _applyBufferSteps(std::move(steps), 0, std::move(done));
}

// Writes one setting at a time, each after the reply to the one before. A plan with read-ahead has
// five steps, indexes 0 to 4, and index 5 completes. A refused step ends the chain early, and that
// too is reported without an error.
void MpvPlaybackEngine::_applyBufferSteps(std::shared_ptr<std::vector<MpvOption>> steps, std::size_t index, Done done) {
  if (index >= steps->size() || !_alive()) return done(nullptr);
  const MpvOption step = (*steps)[index];
  _setAsync(step.name, step.value, [this, steps, index, done](int result, const mpv_event*) {
    if (result < 0 || disposed_) return done(nullptr);
    _applyBufferSteps(steps, index + 1, done);
  });
}

void MpvPlaybackEngine::diagnostics(std::function<void(std::vector<DiagnosticLine>)> done) {
  if (!_alive()) return done({});
  const auto& names = mpvDiagnosticProperties();
  auto values = std::make_shared<std::map<std::string, std::string>>();
  // Shared by the replies, which may arrive in any order. Each one counts down, failed ones
  // included, and the reply that reaches 0 delivers the result; properties without a value are
  // simply absent from the map.
  auto remaining = std::make_shared<std::size_t>(names.size());
  for (const std::string& name : names) {
    _getAsync(name, [this, name, values, remaining, done](int result, const mpv_event* event) {
      if (result >= 0 && event != nullptr && event->data != nullptr) {
        const auto* property = static_cast<const mpv_event_property*>(event->data);
        if (property->format == MPV_FORMAT_STRING && property->data != nullptr) {
          if (const char* text = *static_cast<char**>(property->data)) (*values)[name] = text;
        }
      }
      if (--*remaining > 0) return;
      // dispose() completes the waiting requests as failed, so the countdown still ends and the
      // caller gets an empty list.
      if (disposed_) return done({});
      done(mpvDiagnostics(*values, config_.labels));
    });
  }
}

void MpvPlaybackEngine::dispose(std::function<void()> done) {
  if (disposed_) {
    if (done) done();
    return;
  }
  // Set before any callback runs, so handlers called below see the engine as disposed and start
  // nothing new.
  disposed_ = true;
  if (openDone_) _failOpen(std::string(kPlaybackCancelledText));
  opening_ = false;
  // Destroying the timers ensures that no timeout reaches the engine from here on.
  startTimer_.reset();
  renderWaitTimer_.reset();
  endFileTimer_.reset();

  // Requests still waiting complete now, as failed; their handlers see the
  // disposed flag.
  auto pendingReplies = std::move(replies_);
  replies_.clear();
  // Iterates over the local map, so a handler that touches replies_ cannot disturb the loop.
  for (auto& [id, reply] : pendingReplies) reply(kDisposedError, nullptr);

  // The last use of the player goes through this local pointer, while player_ is already empty for
  // the rest of the engine.
  std::shared_ptr<MpvPlayer> player = std::move(player_);
  player_.reset();
  if (output_) {
    output_->detach();
    output_.reset();
  }
  dropListeners();
  if (!player) {
    if (done) done();
    return;
  }
  // The wake-up captures this, so it is removed before the engine can be destroyed.
  player->setWakeup({});
  // Playback stops at once, even while a renderer still holds the player.
  const char* stop[] = {"stop", nullptr};
  // Sent with id 0 and no entry in replies_, because nobody waits for its answer.
  mpv().command_async(player->handle(), 0, stop);

  // done runs once: when the player is destroyed, or after 10 s at most.
  auto pendingDone = std::make_shared<std::function<void()>>(std::move(done));
  // Both triggers share one callback through the pointer. The first empties it before the call, so
  // the second finds nothing to do; an empty done is covered by the same test.
  auto finish = [pendingDone] {
    if (!*pendingDone) return;
    std::function<void()> call = std::move(*pendingDone);
    *pendingDone = nullptr;
    call();
  };
  player->whenDestroyed(finish);
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QTimer::singleShot(milliseconds(10'000), app, finish);
  }
  // Gives up the engine's share. If a renderer still holds the player, it lives on until that
  // holder lets go, and finish runs then or at the time limit.
  player.reset();
}

}  // namespace tavero
