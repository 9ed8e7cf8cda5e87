#pragma once

// The decisions of remote-control navigation, free of any view: where the
// focus ring goes, how far the page lifts above a floating keyboard, which
// item an arrow or a focus recovery picks, how a held select key turns into
// one favourite toggle, and how far a fitted view scales down. The Qt items
// of this folder measure the scene and call these.

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>

namespace tavero::tv {

/// What holds the focus, as far as the ring cares.
enum class FocusedKind {
  nothing,     // no item has the active focus
  root,        // the navigation root's own node
  scope,       // a focus scope (a dialog before anything in it is focused)
  textField,   // an editable text field: it draws its own focused border
  notLaidOut,  // a control without a size yet, or outside the window
  control,     // anything else that took the focus
};

/// The ring's rectangle in root coordinates, or nothing when no ring shows:
/// only a laid-out control gets one, and not when it covers at least 95 % of
/// the root in both directions (the full-screen video surface).
std::optional<QRectF> ringRectFor(FocusedKind kind, const QRectF& boundsInRoot, const QSizeF& rootSize);

/// The page's lift above a floating keyboard. `fieldBottomMeasured` is the
/// focused field's bottom edge as measured now, with the current lift
/// applied; the result keeps that edge 32 px above 54 % of the root height,
/// never negative and never above 46 % of the height. A keyboard whose top
/// edge is known (`keyboardTop`, in root coordinates, inside the root) sets
/// the line instead: the edge stays 32 px above the keyboard, however tall
/// it is, so a field at the very bottom clears it too. Without a floating
/// keyboard, a focused text field or a laid-out root, the lift is 0.
qreal liftFor(bool keyboardFloats, bool focusInTextField, bool laidOut, qreal fieldBottomMeasured, qreal currentLift,
              qreal rootHeight, std::optional<qreal> keyboardTop = std::nullopt);
/// Whether a newly computed lift replaces the current one (differences of
/// half a pixel or less are measurement noise).
bool liftChanges(qreal currentLift, qreal newLift);

enum class Direction { left, right, up, down };

/// Whether item a comes before item b in reading order: by rows from the
/// top (items whose tops lie within a pixel share a row), then from the
/// start edge (the left, or the right in a right-to-left language).
bool readsBefore(const QRectF& a, const QRectF& b, bool rightToLeft);

/// The item an arrow moves to from `from`, as an index into `candidates`
/// (all in one coordinate space), or nothing. Only items wholly beyond the
/// facing edge count (a pixel of overlap is tolerated for rounding). Score:
/// the gap along the arrow plus twice the offset across it, the offset
/// being 0 where the two spans overlap; equal scores go to the item first in
/// reading order. Arrows are physical: Left is the screen's left in every
/// language; `rightToLeft` only orders ties.
std::optional<std::size_t> spatialPick(const QRectF& from, Direction direction, std::span<const QRectF> candidates,
                                       bool rightToLeft);

/// A candidate of focus recovery: its bounds and whether it lies inside an
/// initial-focus region.
struct RecoveryCandidate {
  QRectF bounds;
  bool initialFocus = false;
};
/// The candidate focus recovery focuses: the first in reading order, among
/// the initial-focus ones when there are any; nothing without candidates.
std::optional<std::size_t> recoveryPick(std::span<const RecoveryCandidate> candidates, bool rightToLeft);

/// The phase of a select-key event.
enum class KeyPhase { press, repeat, release };

/// Hold to favourite: the first repeat of a held select key fires once; the
/// release re-arms. Repeats are swallowed so they never reach the control;
/// a press and the release pass on, so a short press still activates.
class HoldToFavorite {
 public:
  struct Outcome {
    bool handled = false;  // the event stops here
    bool fire = false;     // call the favourite action now
  };
  Outcome onSelectKey(KeyPhase phase);
  /// Whether this press already fired (the release then activates nothing).
  bool fired() const { return fired_; }

 private:
  bool fired_ = false;
};

/// The uniform scale that fits content into the available box without ever
/// enlarging it: 1 when it fits, else the smaller of the two ratios. An
/// empty or invalid size gives 1 (nothing to fit yet).
qreal fitScale(const QSizeF& content, const QSizeF& available);

}  // namespace tavero::tv
