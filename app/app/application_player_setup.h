#pragma once
// What every player of the main window is made with: the application's
// player settings over its settings store, and the lite flag. Start-up sets
// them once, before the views load; the home reads them when it makes its
// player. A pop-out process never sets them, so its player keeps its
// settings in memory and runs without lite mode.

#include "ads/player_ad_gate.h"
#include "player/player_preferences.h"

namespace tavero {

struct ApplicationPlayerSetup {
  /// Not owned; null: the player keeps its settings in memory only.
  PlayerPreferences* preferences = nullptr;
  bool lite = false;
  /// The application's ad gate (not owned); none in this build.
  PlayerAdGate* adGate = nullptr;
};

/// The setup of this process (empty until start-up sets it).
[[nodiscard]] ApplicationPlayerSetup applicationPlayerSetup();
/// Sets it; preferences must outlive every player made with them (or be
/// replaced first).
void setApplicationPlayerSetup(const ApplicationPlayerSetup& setup);

}  // namespace tavero
