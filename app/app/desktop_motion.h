#pragma once
// The desktop's accessibility setting that asks applications to leave
// animations out, for the motion policy at start.

#include <optional>

#include <QVariant>

namespace tavero {

/// Whether the desktop asks for no animations: the desktop portal's setting
/// "org.gnome.desktop.interface" "enable-animations" when a running portal
/// answers (within half a second; one that is not running is not started),
/// else the same key of GSettings when its schema is
/// installed; false when neither tells.
[[nodiscard]] bool desktopDisablesAnimations();

/// Whether this run's motion policy stands still because the desktop asked
/// for no animations when the run started (the reduced-motion reason); false
/// before start-up decided it. The layout miniatures hold a still frame then.
[[nodiscard]] bool runStartedWithoutAnimations();

/// The portal's answer to reading "enable-animations" (the value, wrapped
/// in one or more D-Bus variants) as the animations flag; nothing when it
/// is no boolean.
[[nodiscard]] std::optional<bool> animationsFromPortalReply(const QVariant& reply);

}  // namespace tavero
