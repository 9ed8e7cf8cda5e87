/*
 * Paints both layout miniatures from shapes placed mostly by fractions of the given width and
 * height, so they scale with the item. Each paint function wraps t first and derives all movement
 * from it, keeping nothing between frames, so the same t and size give the same picture.
 * HomeViewPainter holds the style and t, asks for a repaint when either changes, and picks the
 * paint function in paint().
 */
#include "widgets/home_view_preview.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <cmath>
#include <numbers>

#include "app/desktop_motion.h"

namespace tavero {
namespace {

const QColor kMuted(0x9E, 0xA2, 0xD0);
const QColor kLight(0xED, 0xEE, 0xFF);
const QColor kDark(0x0D, 0x0F, 0x2B);
const QColor kPanel(0x16, 0x1A, 0x42);
const QColor kRaised(0x1F, 0x24, 0x57);
const QColor kAccent(0xFF, 0x5F, 0xC8);

// Works on a copy, so the shared colour constants stay as they are. The opacity replaces the
// colour's alpha rather than scaling it.
QColor at(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

// a mixed toward b by f (0 gives a, 1 gives b).
QColor mix(const QColor& a, const QColor& b, double f) {
  // Rounds to the nearest step: from 58 to 143 at 0.5 is 100.5, which gives 101. Alpha is not
  // mixed, so the result is opaque.
  auto channel = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

// Leaves its pen and brush set on the painter, so later drawing has to choose its own.
void box(QPainter& p, double x, double y, double w, double h, double radius, const QBrush& brush) {
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  if (radius <= 0) {
    p.drawRect(QRectF(x, y, w, h));
  } else {
    p.drawRoundedRect(QRectF(x, y, w, h), radius, radius);
  }
}

// The stroke is centred on the rectangle's edge, so half of its width falls outside.
void ring(QPainter& p, const QRectF& r, double radius, const QColor& color, double width) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(color, width));
  p.drawRoundedRect(r, radius, radius);
}

// Keeps the fraction: 1.25 gives 0.25 and -0.25 gives 0.75. The result stays below 1, which the
// frame functions rely on to keep their indexes in range.
double wrapT(double t) {
  if (!std::isfinite(t)) return 0;
  const double f = t - std::floor(t);
  // t = 1 is the loop's end, drawn as its last frame rather than its first.
  return t >= 1 && f == 0 ? 1 - 1e-9 : f;
}

}  // namespace

QColor homePreviewPalette(int index) {
  static const std::array<QColor, 7> kPalette{
      QColor(0x7C, 0x6C, 0xFF), QColor(0xFF, 0x5F, 0xC8), QColor(0x3F, 0xB6, 0xFF), QColor(0xF6, 0xC8, 0x5F),
      QColor(0x4A, 0xDE, 0x9B), QColor(0xFF, 0x8A, 0x5B), QColor(0xB5, 0x7C, 0xFF)};
  // In C++ -1 % 7 is -1, so 7 is added and the remainder taken again: -1 gives colour 6, and 7
  // gives colour 0.
  return kPalette[static_cast<std::size_t>(((index % 7) + 7) % 7)];
}

// Gives 0 to 5; at t = 0.3, 6 t is 1.8 and the ring stands on card 1.
int enhancedPreviewFocusCard(double t) { return static_cast<int>(std::floor(6 * wrapT(t))); }

// At t = 0.3 the category is floor(0.9) = 0, the channel floor(2.4) = 2 and the progress 0.4. The
// bar therefore fills once for each channel, eight times a loop.
ClassicPreviewFrame classicPreviewFrame(double t) {
  t = wrapT(t);
  ClassicPreviewFrame f;
  f.category = static_cast<int>(std::floor(3 * t));
  f.channel = static_cast<int>(std::floor(8 * t));
  f.progress = 8 * t - std::floor(8 * t);
  return f;
}

void paintEnhancedPreview(QPainter& p, QSizeF size, double t) {
  t = wrapT(t);
  const double W = size.width();
  const double H = size.height();
  // Returns before save(), so the painter's state stack stays balanced.
  if (W <= 0 || H <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  box(p, 0, 0, W, H, 0, kDark);

  const double R = 0.07 * W;
  box(p, 0, 0, R, H, 0, kPanel);
  for (int i = 0; i < 5; ++i) {
    box(p, 0.25 * R, 0.1 * H + 0.13 * H * i, 0.5 * R, 0.5 * R, 4, i == 0 ? kAccent : at(kMuted, 0.45));
  }

  const double X = R + 0.03 * W;
  const double B = W - X - 0.03 * W;
  const QRectF hero(X, 0.05 * H, B, 0.42 * H);
  QLinearGradient heroFill(hero.topRight(), hero.bottomLeft());
  // Moves the sine from -1..1 to 0..1. One whole period per loop makes the colour at the end meet
  // the colour at the start: 0.5 at t = 0, 1 at t = 0.25.
  const double pulse = (std::sin(2 * std::numbers::pi * t) + 1) / 2;
  heroFill.setColorAt(0, mix(QColor(0x3A, 0x2B, 0x8F), QColor(0x8F, 0x2B, 0x6E), pulse));
  heroFill.setColorAt(1, kDark);
  box(p, hero.x(), hero.y(), hero.width(), hero.height(), 8, heroFill);

  const double textX = X + 0.06 * B;
  box(p, textX, 0.17 * H, 0.42 * B, 0.05 * H, 3, kLight);
  box(p, textX, 0.25 * H, 0.32 * B, 0.025 * H, 3, at(kMuted, 0.8));
  box(p, textX, 0.33 * H, 0.16 * B, 0.07 * H, 0.035 * H, kAccent);

  const double C = 0.1 * W;
  // The distance from one card's left edge to the next; with cards 0.1 W wide it leaves gaps of
  // 0.02 W.
  const double S = 0.12 * W;
  const double D = 0.17 * H;
  const int focus = enhancedPreviewFocusCard(t);
  for (int k = 0; k < 2; ++k) {
    const double Y = 0.53 * H + 0.235 * H * k;
    box(p, X, Y, 0.16 * W, 0.025 * H, 2, at(kLight, 0.85));
    const double Yc = Y + 0.045 * H;
    // The second shelf travels two card steps per loop, folded back to less than one step so that
    // a fixed run of cards covers it. At t = 0.25 it is shifted by half a step.
    const double offset = k == 1 ? std::fmod(2 * t * S, S) : 0;
    p.save();
    // Keeps the cards from being drawn over the rail, with 3 units above and below as room for the
    // focus ring.
    p.setClipRect(QRectF(X, Yc - 3, W - X, D + 6));
    for (int j = -1; j <= 8; ++j) {
      const double left = X + j * S - offset;
      // Adding 7 keeps the index positive for j = -1 without changing the colour. The second shelf
      // starts three colours further on: its card 0 has index 10, which is colour 3.
      box(p, left, Yc, C, D, 5, at(homePreviewPalette(3 * k + j + 7), 0.85));
      box(p, left + 0.15 * C, Yc + 0.72 * D, 0.7 * C, 0.08 * D, 2, at(Qt::white, 0.7));
      if (k == 0 && j == focus) ring(p, QRectF(left - 2, Yc - 2, C + 4, D + 4), 7, kAccent, 2.2);
    }
    p.restore();
  }
  p.restore();
}

void paintClassicPreview(QPainter& p, QSizeF size, double t) {
  t = wrapT(t);
  const double W = size.width();
  const double H = size.height();
  if (W <= 0 || H <= 0) return;
  // One frame drives the marked category, the marked channel, the player's colour and its progress
  // bar, so they change in step.
  const ClassicPreviewFrame frame = classicPreviewFrame(t);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  box(p, 0, 0, W, H, 0, kDark);

  box(p, 0, 0, W, 0.09 * H, 0, kPanel);
  box(p, 0.02 * W, 0.025 * H, 0.04 * H, 0.04 * H, 3, kAccent);
  box(p, 0.06 * W, 0.032 * H, 0.14 * W, 0.026 * H, 2, at(kLight, 0.85));
  for (int i = 0; i < 3; ++i) {
    box(p, (0.3 + 0.1 * i) * W, 0.03 * H, 0.08 * W, 0.03 * H, 0.015 * H, i == 0 ? homePreviewPalette(0) : kRaised);
  }

  const double A = 0.22 * W;
  const double T = 0.12 * H;
  for (int i = 0; i < 8; ++i) {
    const double Yi = T + 0.105 * H * i;
    // Eight categories are drawn but frame.category runs from 0 to 2, so the mark stays within the
    // first three.
    if (i == frame.category) box(p, 0.015 * W, Yi, 0.21 * W, 0.08 * H, 5, kRaised);
    box(p, 0.035 * W, Yi + 0.028 * H, (0.45 + 0.12 * (i % 3)) * A, 0.025 * H, 2,
        i == frame.category ? kAccent : at(kMuted, 0.6));
  }

  const double L = A + 0.02 * W;
  const double M = 0.33 * W;
  const double E = 0.1 * H;
  for (int i = 0; i < 8; ++i) {
    // The step is 0.1 H + 0.005 H = 0.105 H, the same as for the categories, so the rows of both
    // columns line up. Changing one means changing the other.
    const double Yi = T + (E + 0.005 * H) * i;
    const bool current = i == frame.channel;
    box(p, L, Yi, M, E, 5, current ? kRaised : kPanel);
    if (current) ring(p, QRectF(L, Yi, M, E), 5, kAccent, 1.6);
    const double P = L + 0.012 * W;
    box(p, P, Yi + 0.18 * E, 0.64 * E, 0.64 * E, 3, at(homePreviewPalette(i), 0.85));
    const double Q = P + 0.8 * E;
    box(p, Q, Yi + 0.28 * E, 0.5 * M, 0.18 * E, 2, at(kLight, 0.85));
    box(p, Q, Yi + 0.58 * E, 0.34 * M, 0.13 * E, 2, at(kMuted, 0.6));
  }

  const double V = L + M + 0.02 * W;
  const double Wp = W - V - 0.02 * W;
  // The player takes the width left over, 0.39 W, and its height follows from 16:9, not from H.
  const double Hp = Wp * 9 / 16;
  const QRectF player(V, T, Wp, Hp);
  QLinearGradient playerFill(player.topLeft(), player.bottomRight());
  // Eight sine periods per loop, one per channel, with the share of dark moving between 0.25 and
  // 0.45. At each channel change it is back at 0.35, so only the hue jumps.
  const double toDark = 0.25 + 0.2 * (std::sin(16 * std::numbers::pi * t) + 1) / 2;
  playerFill.setColorAt(0, mix(homePreviewPalette(frame.channel), kDark, toDark));
  playerFill.setColorAt(1, kDark);
  box(p, V, T, Wp, Hp, 6, playerFill);
  const QPolygonF triangle{QPointF(V + 0.46 * Wp, T + 0.38 * Hp), QPointF(V + 0.46 * Wp, T + 0.62 * Hp),
                           QPointF(V + 0.58 * Wp, T + 0.5 * Hp)};
  p.setPen(Qt::NoPen);
  p.setBrush(at(Qt::white, 0.75));
  p.drawPolygon(triangle);
  const double trackY = T + Hp - 0.03 * H;
  box(p, V + 0.05 * Wp, trackY, 0.9 * Wp, 0.012 * H, 2, at(Qt::white, 0.25));
  // At the start of a channel the fill has no width and is left out.
  if (frame.progress > 0) box(p, V + 0.05 * Wp, trackY, 0.9 * Wp * frame.progress, 0.012 * H, 2, kAccent);

  for (int i = 0; i < 3; ++i) {
    const double y = T + Hp + 0.04 * H + 0.085 * H * i;
    box(p, V, y, 0.16 * Wp, 0.028 * H, 2, at(homePreviewPalette(0), 0.8));
    // The widths shrink from 0.55 to 0.47 and 0.39 of the player, and only the first line is
    // bright.
    box(p, V + 0.2 * Wp, y, (0.55 - 0.08 * i) * Wp, 0.028 * H, 2, at(kLight, i == 0 ? 0.85 : 0.5));
  }
  p.restore();
}

bool homePreviewsStill() { return runStartedWithoutAnimations(); }

HomeViewPainter::HomeViewPainter(QQuickItem* parent) : QQuickPaintedItem(parent), still_(homePreviewsStill()) {
  setAntialiasing(true);
  // Promises that paint() covers the whole item. Both paint functions keep this by first filling
  // the area with kDark.
  setOpaquePainting(true);
}

void HomeViewPainter::setStyle(int style) {
  if (style_ == style) return;
  style_ = style;
  Q_EMIT styleChanged();
  update();
}

void HomeViewPainter::setT(double t) {
  // An unchanged t neither notifies nor repaints, so a held miniature costs no further painting.
  if (t_ == t) return;
  t_ = t;
  Q_EMIT tChanged();
  update();
}

void HomeViewPainter::paint(QPainter* painter) {
  const QSizeF area(width(), height());
  // Any style other than 1 draws the gallery.
  if (style_ == 1) {
    paintClassicPreview(*painter, area, t_);
  } else {
    paintEnhancedPreview(*painter, area, t_);
  }
}

}  // namespace tavero
