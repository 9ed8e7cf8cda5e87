#pragma once
// What the libmpv engine tells libmpv and how it reads libmpv's answers, kept
// free of libmpv itself so every rule can be tested without a player: the
// start options (with the protocol whitelist that follows the stream's own
// scheme), header lines, number forms, which log messages count as errors,
// the track list, the playback-state publishing rule and the statistics rows.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/playback_engine.h"
#include "player/track_labels.h"

namespace tavero {

struct MpvOption {
  std::string name;
  std::string value;
  bool operator==(const MpvOption&) const = default;
};

/// The protocols libavformat may open for a stream, by the stream's own
/// scheme: http(s) streams get "http,https,tcp,tls,crypto,data"; "file" is
/// added only for a file:// stream and "udp,rtp" only for udp:// or rtp://
/// streams. This binds libavformat alone (the URLs a stream leads it to, such
/// as the segments an HLS playlist lists): an http(s) stream never reaches a
/// local file that way. libmpv's own stream layer (local paths, file://,
/// edl://, av://, lavf://, ...) is outside it; that side is closed by loading
/// only URLs that pass isNetworkStreamUrl (player/stream_format.h), so a
/// file:// stream is refused before libmpv loads it and its "file" entry
/// never comes into use.
[[nodiscard]] std::string mpvProtocolWhitelist(std::string_view url);

/// demuxer-lavf-o for a stream: segment retries, experimental codecs, any
/// segment extension, and the whitelist above in brackets.
[[nodiscard]] std::string mpvLavfOptions(std::string_view url);

/// The options a player gets before anything is loaded, in the order they
/// are set. vo and vid start as null and no (no picture until a video output
/// is attached). cacheDir, when given, is where the disk cache lives (libmpv
/// keeps the cache in memory without one).
[[nodiscard]] std::vector<MpvOption> mpvStartOptions(std::string_view url, const std::optional<std::string>& cacheDir);

/// The options of the ad screen's own player, in the order they are set:
/// never the user's mpv configuration, scripts or outside downloaders
/// (config, load-scripts and ytdl off), no input handling or overlays,
/// libavformat limited to the protocols of an http(s) stream, playing at
/// once into the null outputs until a picture is attached, on without sound
/// when no audio device opens, and a short network time-out. The ad's media
/// URL must be http or https (isVastHttpUrl) before it is loaded.
[[nodiscard]] std::vector<MpvOption> mpvAdPlayerOptions();

/// "Name: value" lines for http-header-fields. A header whose name is not an
/// HTTP token, or whose value holds CR, LF or NUL, is dropped: such a value
/// would add header lines of its own to every request.
[[nodiscard]] std::vector<std::string> mpvHeaderFields(const std::map<std::string, std::string>& headers);

/// Whether a header name and value may be sent (see mpvHeaderFields).
[[nodiscard]] bool isSafeHttpHeader(std::string_view name, std::string_view value) noexcept;

/// Seconds with exactly `decimals` decimals ("7.500").
[[nodiscard]] std::string mpvSeconds(Duration value, int decimals);

/// Whole milliseconds as seconds with at least one decimal: 1000 ms "1.0",
/// 2500 ms "2.5", 1250 ms "1.25".
[[nodiscard]] std::string mpvPlanSeconds(std::chrono::milliseconds value);

/// Messages libmpv recovers from by itself, which never fail a stream: the
/// lower-cased text contains "cannot seek", "force-seekable", "could not open
/// codec", "error decoding audio" or "error while decoding frame".
[[nodiscard]] bool isBenignMpvMessage(std::string_view text) noexcept;

/// Whether a log message is an error text of the engine: level "error" or
/// "fatal" from the modules file, stream, cplayer, vd and ad, or from ffmpeg
/// when the text begins with "tcp:".
[[nodiscard]] bool isEngineErrorMessage(std::string_view prefix, std::string_view level,
                                        std::string_view text) noexcept;

/// libavformat reports an HTTP status only as a warning ("http: HTTP error
/// 403 Forbidden"); the error that follows says "Failed to open" alone. This
/// gives the trimmed status line of such a message, or nothing.
[[nodiscard]] std::optional<std::string> mpvHttpStatusLine(std::string_view prefix, std::string_view level,
                                                           std::string_view text);

/// One entry of libmpv's track-list.
struct MpvTrack {
  std::string id;
  /// "audio", "video" or "sub".
  std::string type;
  std::optional<std::string> title;
  std::optional<std::string> lang;
  std::optional<std::string> codec;
  std::optional<int> demuxChannelCount;
  std::optional<int> audioChannels;
  bool operator==(const MpvTrack&) const = default;
};

/// Picture subtitles, which a text renderer cannot draw.
[[nodiscard]] bool isPictureSubtitleCodec(std::string_view codec);

/// The selectable tracks of a track list and the ones in use (aid and sid as
/// libmpv reads them back: an id, "auto" or "no"). audioId falls back to the
/// first audio track; subtitleId is absent unless sid names a listed track.
[[nodiscard]] MediaTracks mpvMediaTracks(const std::vector<MpvTrack>& tracks, const std::optional<std::string>& aid,
                                         const std::optional<std::string>& sid, const TrackLabelWords& words);

/// libmpv's flags that together say whether a started stream waits for data.
/// A user pause and the end of the media also make libmpv idle; neither is
/// waiting for data.
struct MpvIdleFlags {
  bool coreIdle = false;
  bool pausedForCache = false;
  bool paused = true;
  bool eofReached = false;
  /// A file started loading and has not played yet.
  bool loading = false;

  [[nodiscard]] bool buffering() const noexcept {
    return pausedForCache || loading || (coreIdle && !paused && !eofReached);
  }
};

/// The position past which a stream counts as started: more than 0.3 s.
inline constexpr Duration kMpvStartPosition{300'000};

/// Republishing rule of the playback state: position moves and buffered
/// amounts that change by less than 250 ms are dropped, so listeners are not
/// woken for every decoded frame.
struct MpvStatePublisher {
  static constexpr Duration kThreshold{250'000};

  /// Media time up to which data is buffered, once libmpv reported it.
  std::optional<Duration> bufferEnd;

  struct Update {
    std::optional<Duration> position{};
    std::optional<Duration> duration{};
    std::optional<bool> playing{};
    bool bufferRefresh = false;
  };

  /// The state to publish after an update, or nothing when it is dropped.
  [[nodiscard]] std::optional<PlaybackState> next(const PlaybackState& current, const Update& update) const;
};

/// Localized texts of the statistics rows, named after the message keys.
struct DiagnosticLabels {
  std::string engineDecoder = "Decoder";
  std::string engineNoData = "no data";
  std::string engineDecoderSoftware = "Software (CPU)";
  /// The hardware decoder row: this prefix followed by the decoder's name.
  std::function<std::string(const std::string& decoder)> engineDecoderHardware = [](const std::string& decoder) {
    return "Hardware (GPU) · " + decoder;
  };
  std::string engineCodec = "Codec";
  std::string engineVideoResolution = "Video resolution";
  std::string engineVideoBitrate = "Video bitrate";
  std::string engineContentFps = "Content frame rate";
  std::string engineOutputFps = "Displayed frame rate";
  std::string engineDisplayRate = "Refresh rate seen by mpv";
  std::string engineSync = "Sync";
  std::string engineAvDesync = "A/V offset";
  std::string engineDroppedDecoder = "Dropped (decoder)";
  std::string engineDroppedOutput = "Dropped (output)";
  std::string engineDelayed = "Delayed";
  std::string engineMistimed = "Mistimed";
  std::string engineBuffer = "Buffer";
  std::string engineDownload = "Download";
};

/// The properties the statistics rows are built from, in reading order.
[[nodiscard]] const std::vector<std::string>& mpvDiagnosticProperties();

/// A trimmed text parsed as a finite number, written with that many decimals
/// and the suffix; nothing when it does not parse.
[[nodiscard]] std::optional<std::string> formatDiagnosticNumber(std::string_view text, int decimals = 1,
                                                                std::string_view suffix = "");
/// Bits per second as "12.3 Mb/s"; nothing unless above zero.
[[nodiscard]] std::optional<std::string> formatDiagnosticBitrate(std::string_view text);
/// Bytes per second as megabits per second, "0.0 Mb/s" for zero; nothing when
/// negative or not a number.
[[nodiscard]] std::optional<std::string> formatDiagnosticSpeed(std::string_view text);

/// The statistics rows from the values read (property name to trimmed text;
/// a missing or empty value is absent). Rows without a value are left out,
/// except the decoder row, which then says "no data".
[[nodiscard]] std::vector<DiagnosticLine> mpvDiagnostics(const std::map<std::string, std::string>& values,
                                                         const DiagnosticLabels& labels);

}  // namespace tavero
