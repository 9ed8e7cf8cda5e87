#pragma once
// Every key the player keeps in its settings store, in one place so that a
// misspelt key is a compile error and no two owners pick the same name. Keys
// are lower-case words joined by underscores; the owning component documents
// each value's format.

#include <string_view>

namespace tavero::storekeys {

// Sources and selection.
inline constexpr std::string_view sources = "sources";
inline constexpr std::string_view selectedSource = "selected_source";
inline constexpr std::string_view updateAnnounced = "update_announced";
inline constexpr std::string_view homeView = "home_view";

// Device identity, lite mode and motion.
inline constexpr std::string_view deviceId = "device_id";
inline constexpr std::string_view liteMode = "lite_mode";
inline constexpr std::string_view liteSuggested = "lite_suggested";
inline constexpr std::string_view welcomeMotionStill = "welcome_motion_still";

// Player preferences.
inline constexpr std::string_view playerEngine = "player_engine";
inline constexpr std::string_view playerFit = "player_fit";
inline constexpr std::string_view playerAudioLanguage = "player_audio_language";
inline constexpr std::string_view playerSubtitleLanguage = "player_subtitle_language";
inline constexpr std::string_view playerAutoplayNext = "player_autoplay_next";
inline constexpr std::string_view playerMpvHosts = "player_mpv_hosts_v2";
inline constexpr std::string_view appLanguage = "app_language";

// Personal library.
inline constexpr std::string_view libraryFavorites = "library_favorites";
inline constexpr std::string_view libraryHistory = "library_history";
inline constexpr std::string_view libraryProgress = "library_progress";

// Downloads.
inline constexpr std::string_view downloads = "downloads_v1";
inline constexpr std::string_view downloadsFolder = "downloads_folder";
inline constexpr std::string_view downloadsFormat = "downloads_format";

// Account (holds the bearer token).
inline constexpr std::string_view accountSession = "account_session";

// Parental control.
inline constexpr std::string_view parentalPin = "parental_pin";
inline constexpr std::string_view parentalThrottle = "parental_throttle";

// Updates.
inline constexpr std::string_view updateCheckedAt = "update_checked_at";
inline constexpr std::string_view updateLatest = "update_latest";
inline constexpr std::string_view forcedUpdateFloor = "forced_update_floor";

}  // namespace tavero::storekeys
