/*
 * Turns measured geometry and key phases into navigation decisions, without touching any view. The
 * functions work from their arguments alone, while HoldToFavorite carries one flag from event to
 * event. Both pickers scan the caller's span once, return an index into it, and settle order
 * through readsBefore. An empty optional means that there is no ring to draw or no item to pick.
 */
#include "tv/tv_focus_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tavero::tv {
namespace {

// Scene coordinates come from transformed floating-point geometry; edges that
// should touch can miss each other by a fraction of a pixel.
constexpr qreal kEdgeTolerance = 1.0;

// The distance between two spans, 0 when they overlap.
qreal spanGap(qreal aStart, qreal aEnd, qreal bStart, qreal bEnd) {
  if (bStart >= aEnd) return bStart - aEnd;
  if (aStart >= bEnd) return aStart - bEnd;
  return 0;
}

}  // namespace

std::optional<QRectF> ringRectFor(FocusedKind kind, const QRectF& boundsInRoot, const QSizeF& rootSize) {
  if (kind != FocusedKind::control) return std::nullopt;
  if (rootSize.width() <= 0 || rootSize.height() <= 0 || boundsInRoot.width() <= 0 || boundsInRoot.height() <= 0) {
    return std::nullopt;
  }
  // Both directions must reach 95 %: in a 1920 x 1080 root, a 1920 x 100 row keeps its ring.
  if (boundsInRoot.width() >= 0.95 * rootSize.width() && boundsInRoot.height() >= 0.95 * rootSize.height()) {
    return std::nullopt;
  }
  return boundsInRoot;
}

qreal liftFor(bool keyboardFloats, bool focusInTextField, bool laidOut, qreal fieldBottomMeasured, qreal currentLift,
              qreal rootHeight, std::optional<qreal> keyboardTop) {
  if (!keyboardFloats || !focusInTextField || !laidOut || rootHeight <= 0) return 0;
  // Adding the current lift back gives the edge's unlifted position, so the result doesn't chase
  // itself. With a root height of 1000 and an edge at 900, the lift is 900 + 32 - 540 = 392; the
  // edge then measures 508, and 508 + 392 is 900 again.
  const qreal fieldBottom = fieldBottomMeasured + currentLift;
  // A keyboard of unknown size is taken to cover the lower 46 %.
  qreal line = 0.54 * rootHeight;
  qreal most = 0.46 * rootHeight;
  if (keyboardTop && *keyboardTop > 0 && *keyboardTop < rootHeight) {
    line = *keyboardTop;
    most = rootHeight - *keyboardTop + 32;
  }
  return std::clamp(fieldBottom + 32 - line, 0.0, most);
}

bool liftChanges(qreal currentLift, qreal newLift) { return std::abs(newLift - currentLift) > 0.5; }

bool readsBefore(const QRectF& a, const QRectF& b, bool rightToLeft) {
  // The tolerance makes this unfit as a std::sort comparator: tops 0, 0.8 and 1.6 share a row
  // pairwise, but the first and last don't.
  if (std::abs(a.top() - b.top()) > kEdgeTolerance) return a.top() < b.top();
  if (rightToLeft) return a.right() > b.right();
  return a.left() < b.left();
}

std::optional<std::size_t> spatialPick(const QRectF& from, Direction direction, std::span<const QRectF> candidates,
                                       bool rightToLeft) {
  std::optional<std::size_t> best;
  qreal bestScore = std::numeric_limits<qreal>::infinity();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const QRectF& c = candidates[i];
    if (c.width() <= 0 || c.height() <= 0) continue;
    qreal along = 0;
    qreal across = 0;
    switch (direction) {
      case Direction::down:
        // The edge test lets a candidate start up to a pixel early; the clamp below then counts
        // that overlap as distance 0, not as a negative score.
        if (c.top() < from.bottom() - kEdgeTolerance) continue;
        along = std::max<qreal>(0, c.top() - from.bottom());
        across = spanGap(from.left(), from.right(), c.left(), c.right());
        break;
      case Direction::up:
        if (c.bottom() > from.top() + kEdgeTolerance) continue;
        along = std::max<qreal>(0, from.top() - c.bottom());
        across = spanGap(from.left(), from.right(), c.left(), c.right());
        break;
      case Direction::right:
        if (c.left() < from.right() - kEdgeTolerance) continue;
        along = std::max<qreal>(0, c.left() - from.right());
        across = spanGap(from.top(), from.bottom(), c.top(), c.bottom());
        break;
      case Direction::left:
        if (c.right() > from.left() + kEdgeTolerance) continue;
        along = std::max<qreal>(0, from.left() - c.right());
        across = spanGap(from.top(), from.bottom(), c.top(), c.bottom());
        break;
    }
    // An item 50 straight ahead scores 50 and beats one 10 ahead but 30 aside, which scores 10 + 2
    // * 30 = 70.
    const qreal score = along + 2 * across;
    if (!best || score < bestScore - 1e-9 ||
        (std::abs(score - bestScore) <= 1e-9 && readsBefore(c, candidates[*best], rightToLeft))) {
      best = i;
      bestScore = score;
    }
  }
  return best;
}

std::optional<std::size_t> recoveryPick(std::span<const RecoveryCandidate> candidates, bool rightToLeft) {
  const bool anyInitial =
      std::any_of(candidates.begin(), candidates.end(), [](const RecoveryCandidate& c) { return c.initialFocus; });
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (anyInitial && !candidates[i].initialFocus) continue;
    // Identical bounds keep the earlier index, since readsBefore is false for equals.
    if (!best || readsBefore(candidates[i].bounds, candidates[*best].bounds, rightToLeft)) best = i;
  }
  return best;
}

HoldToFavorite::Outcome HoldToFavorite::onSelectKey(KeyPhase phase) {
  switch (phase) {
    case KeyPhase::press:
      return {};
    case KeyPhase::repeat: {
      // Only the first repeat sees the flag still clear; later ones are handled without firing.
      const bool fire = !fired_;
      fired_ = true;
      return {.handled = true, .fire = fire};
    }
    case KeyPhase::release:
      // This clears fired(), so a caller must read it before passing the release in.
      fired_ = false;
      return {};
  }
  return {};
}

qreal fitScale(const QSizeF& content, const QSizeF& available) {
  if (content.width() <= 0 || content.height() <= 0 || available.width() <= 0 || available.height() <= 0) return 1;
  // Content of 1000 x 500 in a 500 x 400 box gives min(1, 0.5, 0.8) = 0.5.
  return std::min({1.0, available.width() / content.width(), available.height() / content.height()});
}

}  // namespace tavero::tv
