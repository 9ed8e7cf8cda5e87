/*
 * Works out the theme values that depend on the television flag. A process-wide default is copied
 * into each theme when it is built, and the getters then choose between two variants on every
 * read. Changing a theme's own flag emits one signal, on which views read those values again.
 */
#include "theme/app_theme.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tavero {

namespace {
std::atomic<bool> televisionDefault{false};
}  // namespace

// Themes that already exist keep their flag, so this has to run before the first one is made.
void AppTheme::configureTelevision(bool television) { televisionDefault = television; }

AppTheme::AppTheme(QObject* parent) : QObject(parent), television_(televisionDefault) {}

void AppTheme::setTelevision(bool television) {
  if (television_ == television) return;
  television_ = television;
  Q_EMIT televisionChanged();
}

// Dialogs let 10 % of the page show through and menus 5 %; a TV viewed from
// across the room gets them opaque.
QColor AppTheme::dialogColor() const { return television_ ? window_ : withAlpha(window_, 0xE6 / 255.0); }

QColor AppTheme::menuColor() const { return television_ ? window_ : withAlpha(window_, 0xF2 / 255.0); }

QColor AppTheme::focusColor() const { return television_ ? withAlpha(pink_, 0.28) : QColor(Qt::transparent); }

QColor AppTheme::focusedOverlay() const { return television_ ? withAlpha(pink_, 0.18) : QColor(Qt::transparent); }

QColor AppTheme::selectedRowColor() const { return television_ ? pink_ : raisedSurface_; }

QColor AppTheme::inputBorderColor(bool focused, bool error) const {
  // An error outranks focus for the colour, while the width follows focus alone.
  if (error) return red_;
  return focused ? pink_ : outline_;
}

qreal AppTheme::inputBorderWidth(bool focused, bool /*error*/) const { return focused ? inputFocusedBorder() : 1.0; }

QColor AppTheme::withAlpha(const QColor& color, qreal alpha) {
  QColor result = color;
  // Replaces the colour's own alpha instead of multiplying it. Rounding makes 0.28 into 71 (71.4)
  // and 0.18 into 46 (45.9).
  result.setAlpha(static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0)));
  return result;
}

}  // namespace tavero
