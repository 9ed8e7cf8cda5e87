#pragma once

// Decisions of the dialog and card kit shared by the account screens and by
// every confirmation and notice dialog: the accent of each tone, where a
// dialog puts its first focus, which icon a notice falls back to, and the
// sizes that differ between the desktop and TV modes.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>

namespace tavero {

class ReaderTone : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ReaderTone only carries the tone values")

 public:
  /// Accents of the kit, in their fixed order (the index selects the colour).
  enum Tone { Brand = 0, Info = 1, Warning = 2, Danger = 3, Success = 4 };
  Q_ENUM(Tone)
};

class ReaderKit : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(QColor primaryText MEMBER primaryText_ CONSTANT)
  Q_PROPERTY(QColor mutedText MEMBER mutedText_ CONSTANT)
  Q_PROPERTY(QColor hairline MEMBER hairline_ CONSTANT)
  Q_PROPERTY(QColor inputFill MEMBER inputFill_ CONSTANT)
  Q_PROPERTY(QColor cardShadow MEMBER cardShadow_ CONSTANT)

 public:
  explicit ReaderKit(QObject* parent = nullptr) : QObject(parent) {}

  /// The accent of a tone; an out-of-range value gets the brand accent.
  Q_INVOKABLE static QColor accent(int tone);
  /// The card fill: opaque when solid (TV mode), 90 % otherwise.
  Q_INVOKABLE static QColor cardColor(bool solid);
  /// On TV a warning or danger dialog starts on its first action (so that a
  /// stray OK press does not confirm the destructive choice); elsewhere and
  /// for the other tones the focus starts on the last (default) action.
  Q_INVOKABLE static bool focusFirstAction(int tone, bool television);
  /// "error" for a danger notice without its own icon, "info" otherwise.
  Q_INVOKABLE static QString noticeFallbackIcon(int tone);

  /// Sizes of the alert dialog by mode.
  Q_INVOKABLE static int badgeDiameter(bool television) { return television ? 44 : 56; }
  Q_INVOKABLE static int gapAfterBadge(bool television) { return television ? 8 : 14; }
  Q_INVOKABLE static int gapAfterTitle(bool television) { return television ? 6 : 10; }
  Q_INVOKABLE static int gapBeforeActions(bool television) { return television ? 12 : 20; }
  Q_INVOKABLE static int cardPadding(bool television) { return television ? 18 : 24; }
  Q_INVOKABLE static int edgeHorizontal(bool television) { return television ? 32 : 20; }
  Q_INVOKABLE static int edgeVertical(bool television) { return television ? 16 : 24; }

 private:
  QColor primaryText_{0xED, 0xEE, 0xFF};
  QColor mutedText_{0x9E, 0xA2, 0xD0};
  QColor hairline_ = QColor::fromRgba(0x24FFFFFF);
  QColor inputFill_ = QColor::fromRgba(0x40000000);
  QColor cardShadow_ = QColor::fromRgba(0x66000000);
};

}  // namespace tavero
