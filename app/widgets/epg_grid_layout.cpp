/*
 * Converts between instants and pixels for a guide grid, and picks the ruler ticks, ruler labels
 * and programme blocks to draw. EpgGridGeometry::of computes the derived numbers together from one
 * width, span and range, and the conversions just read them, so a resize or a new range needs a
 * fresh geometry. A row prepares its running stops once in the constructor; place then combines
 * them with a geometry and a scroll offset on each call.
 */
#include "widgets/epg_grid_layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tavero {
namespace {

constexpr double kMinimumStepWidth = 64;

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

double gridColumnWidth(double gridWidth) noexcept { return gridWidth >= 560 ? 190 : 112; }

Instant floorToMinute(Instant t) noexcept { return std::chrono::floor<std::chrono::minutes>(t); }

EpgGridGeometry EpgGridGeometry::of(double width, GridSpan span, Instant rangeStart, Instant rangeEnd) {
  EpgGridGeometry g;
  // The span divides the timeline below, so zero must be replaced before the scale is computed.
  if (span <= GridSpan::zero()) span = std::chrono::hours(1);
  g.width = std::max(0.0, finiteOr(width, 0));
  g.column = gridColumnWidth(g.width);
  // A grid narrower than its column still gets one pixel of timeline, which keeps the scale above
  // 0.
  g.timeline = std::max(1.0, g.width - g.column);
  g.scale = g.timeline / static_cast<double>(span.count());
  g.rangeStart = rangeStart;
  // Stretching a short or inverted range to the span keeps total - span from going negative. At
  // width 910 with a 3 h span the timeline is 720, or 240 per hour; a 24 h range then gives
  // contentWidth 5950 and maxOffset 5040, which differ by exactly the width.
  g.total = std::max(rangeEnd - rangeStart, span);
  g.contentWidth = static_cast<double>(g.total.count()) * g.scale + g.column;
  g.maxOffset = std::max(0.0, static_cast<double>((g.total - span).count()) * g.scale);
  return g;
}

double EpgGridGeometry::xOf(Instant t) const { return static_cast<double>((t - rangeStart).count()) * scale + column; }

double EpgGridGeometry::offsetOf(Instant t) const {
  const double offset = static_cast<double>((t - rangeStart).count()) * scale;
  return std::clamp(finiteOr(offset, 0), 0.0, maxOffset);
}

Instant EpgGridGeometry::timeAt(double offset) const {
  if (!(scale > 0)) return rangeStart;
  return rangeStart + GridSpan(std::llround(finiteOr(offset, 0) / scale));
}

GridSpan EpgGridGeometry::step() const {
  using namespace std::chrono;
  static constexpr std::array<GridSpan, 6> kSteps = {minutes(30), hours(1), hours(2), hours(3), hours(4), hours(6)};
  for (const GridSpan s : kSteps) {
    if (static_cast<double>(s.count()) * scale >= kMinimumStepWidth) return s;
  }
  return kSteps.back();
}

Instant EpgGridGeometry::firstTick() const {
  const CivilDate day = localDateOf(rangeStart);
  const Instant midnight = localInstant(day.year, day.month, day.day, 0, 0);
  const GridSpan s = step();
  const GridSpan past = rangeStart - midnight;
  // Ceiling division; past may be negative when mktime resolved a missing
  // midnight to a later instant.
  auto steps = past.count() / s.count();
  // Integer division truncates towards zero, so only a positive remainder needs the extra step:
  // 10:10 with 30 min steps gives 20, then 21, hence 10:30.
  if (steps * s.count() < past.count()) ++steps;
  return midnight + s * steps;
}

std::vector<Instant> EpgGridGeometry::ticks() const {
  std::vector<Instant> out;
  const GridSpan s = step();
  const Instant end = laidOutEnd();
  for (Instant t = firstTick(); t < end; t += s) out.push_back(t);
  return out;
}

EpgRowLayout::EpgRowLayout(std::vector<const Programme*> programmes) : programmes_(std::move(programmes)) {
  stopsSoFar_.reserve(programmes_.size());
  Instant latest = Instant::min();
  for (const Programme* p : programmes_) {
    latest = std::max(latest, p->stop);
    stopsSoFar_.push_back(latest);
  }
}

void EpgRowLayout::place(const EpgGridGeometry& g, double offset, std::vector<EpgBlockPlace>& out) const {
  // Cleared before the early return, so a reused vector never keeps blocks from an earlier call.
  out.clear();
  if (!(g.scale > 0) || programmes_.empty()) return;
  const double left = offset + g.column;
  const double right = offset + g.width;
  const Instant end = g.laidOutEnd();
  // Everything before the first programme whose running stop passes the
  // left edge (less a microsecond of rounding) ends left of it.
  const Instant leftTime = g.timeAt(offset) - GridSpan(1);
  const auto first = std::upper_bound(stopsSoFar_.begin(), stopsSoFar_.end(), leftTime);
  double drawnUpTo = left;
  for (auto i = static_cast<std::size_t>(first - stopsSoFar_.begin()); i < programmes_.size(); ++i) {
    const Programme& p = *programmes_[i];
    double startX = g.xOf(std::max(p.start, g.rangeStart));
    // Starts only grow from here on, so nothing later can be visible.
    if (startX >= right) break;
    const double endX = g.xOf(std::min(p.stop, end));
    // The bisection looks at running stops, so a shorter programme behind a long one can still get
    // here. Stops of 10, 14 and 12 run as 10, 14, 14; with the left edge at 13 the loop begins at
    // the second and drops the third.
    if (endX <= left) continue;
    startX = std::max(startX, drawnUpTo);
    // Also drops a programme hidden under the previous block, whose remaining width is negative.
    // drawnUpTo stays as it was, so it never moves back.
    if (endX - startX < kGridSmallestBlock) continue;
    out.push_back(EpgBlockPlace{i, startX, endX - startX});
    drawnUpTo = endX;
  }
}

std::vector<bool> rulerLabelsShown(std::span<const RulerLabel> labels, double gap) {
  std::vector<bool> shown(labels.size(), false);
  // The x of the next day label at or after each position.
  std::vector<double> nextDay(labels.size() + 1, std::numeric_limits<double>::infinity());
  for (std::size_t i = labels.size(); i-- > 0;) nextDay[i] = labels[i].day ? labels[i].x : nextDay[i + 1];
  double taken = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const RulerLabel& label = labels[i];
    const double end = label.x + label.width + gap;
    // `end` and `taken` already include the gap. After a day label at 0, 100 wide with gap 8, a
    // time at 60 is hidden and one at 120 can show.
    if (!label.day && (label.x < taken || end > nextDay[i + 1])) continue;
    shown[i] = true;
    taken = end;
  }
  return shown;
}

}  // namespace tavero
