#pragma once
// The arithmetic of the programme guide grid, without Qt: where an instant
// lies on the timeline, how far the timeline may scroll, the ruler's ticks,
// and which programme blocks of a row are drawn at a scroll position.
// Lengths are logical pixels; the timeline starts right of the pinned
// channel column, so x = column + (t - rangeStart) * scale.

#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

#include "epg/programme.h"
#include "util/instant.h"

namespace tavero {

using GridSpan = std::chrono::microseconds;

inline constexpr double kGridRowHeight = 72;
inline constexpr double kGridRulerHeight = 32;
inline constexpr double kGridSmallestBlock = 3;

/// The channel column: 190 wide from a 560-wide grid, else 112.
[[nodiscard]] double gridColumnWidth(double gridWidth) noexcept;

/// t floored to the whole minute (towards the past, also before 1970).
[[nodiscard]] Instant floorToMinute(Instant t) noexcept;

struct EpgGridGeometry {
  double width = 0;
  double column = 112;
  /// The visible timeline, at least 1.
  double timeline = 1;
  /// Pixels per microsecond.
  double scale = 0;
  Instant rangeStart{};
  /// The longer of the range and the span.
  GridSpan total{};
  double contentWidth = 0;
  /// The largest scroll offset, at least 0.
  double maxOffset = 0;

  /// A span that is not positive is taken as one hour, and a width that is
  /// not a number as 0, so bad input still gives a usable grid.
  [[nodiscard]] static EpgGridGeometry of(double width, GridSpan span, Instant rangeStart, Instant rangeEnd);

  [[nodiscard]] Instant laidOutEnd() const { return rangeStart + total; }
  /// The content x of t (column included).
  [[nodiscard]] double xOf(Instant t) const;
  /// The scroll offset that puts t at the left edge of the timeline,
  /// clamped to 0 and maxOffset.
  [[nodiscard]] double offsetOf(Instant t) const;
  /// The instant at the left edge for a scroll offset (nearest microsecond).
  [[nodiscard]] Instant timeAt(double offset) const;
  /// The ruler's step: the first of 30 min, 1, 2, 3, 4 and 6 h that is at
  /// least 64 wide; 6 h when none is.
  [[nodiscard]] GridSpan step() const;
  /// The first tick: local midnight of rangeStart's local day plus the
  /// smallest whole number of steps that reaches rangeStart. Steps are
  /// absolute time, so on a daylight-saving day the later ticks shift by the
  /// change.
  [[nodiscard]] Instant firstTick() const;
  /// Every tick from firstTick, one step apart, before laidOutEnd.
  [[nodiscard]] std::vector<Instant> ticks() const;
};

/// A label of the ruler: its tick's x and the label's width (it runs from
/// the tick towards later times); day labels name a date, the others a time.
struct RulerLabel {
  double x = 0;
  double width = 0;
  bool day = false;
};

/// Which labels of the ruler are drawn, in tick order: every day label, and
/// each time label that keeps `gap` from the label drawn before it and from
/// the next day label. A date wider than a step (a long one in some
/// languages, or a narrow grid) hides the times it would run over.
[[nodiscard]] std::vector<bool> rulerLabelsShown(std::span<const RulerLabel> labels, double gap);

/// One block of a row: which programme (its position in the row's list) and
/// where it is drawn, in content coordinates.
struct EpgBlockPlace {
  std::size_t index = 0;
  double x = 0;
  double width = 0;
  bool operator==(const EpgBlockPlace&) const = default;
};

/// The programmes of one row, fetched once when the row is built, and their
/// placement at a scroll position.
class EpgRowLayout {
 public:
  EpgRowLayout() = default;
  /// programmes in start order (as EpgGuide::between returns them); the
  /// pointers must outlive this object.
  explicit EpgRowLayout(std::vector<const Programme*> programmes);

  [[nodiscard]] std::span<const Programme* const> programmes() const { return programmes_; }
  [[nodiscard]] bool empty() const { return programmes_.empty(); }

  /// The blocks that intersect the visible timeline [offset + column,
  /// offset + width): ends clipped to the laid-out range end, starts moved
  /// to the range start, to the left edge, and past the end of the block
  /// drawn before (overlapping programmes never cover each other); blocks
  /// under 3 wide are left out. Finds the first candidate by binary search,
  /// so a row of a week of programmes costs only what is on screen.
  void place(const EpgGridGeometry& geometry, double offset, std::vector<EpgBlockPlace>& out) const;

 private:
  std::vector<const Programme*> programmes_;
  /// The latest stop among programmes_[0..i]: non-decreasing, so the first
  /// programme that may still run at the left edge is found by bisection
  /// even when programmes overlap.
  std::vector<Instant> stopsSoFar_;
};

/// Whether a programme is on at now: start <= now < stop.
[[nodiscard]] inline bool isLiveAt(const Programme& p, Instant now) { return p.start <= now && now < p.stop; }

}  // namespace tavero
