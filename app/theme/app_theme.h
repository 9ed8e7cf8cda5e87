#pragma once

// The one visual theme of the application: a dark blue-violet ground with a
// pink accent and a purple second accent. Views read every colour and the
// shape constants from here; the TV variant only changes focus feedback,
// input padding and the opacity of dialogs and menus.

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>

namespace tavero {

class AppTheme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(bool television READ television NOTIFY televisionChanged)

  // Palette.
  Q_PROPERTY(QColor pink MEMBER pink_ CONSTANT)
  Q_PROPERTY(QColor onPink MEMBER onPink_ CONSTANT)
  Q_PROPERTY(QColor purple MEMBER purple_ CONSTANT)
  Q_PROPERTY(QColor red MEMBER red_ CONSTANT)
  Q_PROPERTY(QColor black MEMBER black_ CONSTANT)
  Q_PROPERTY(QColor surface MEMBER surface_ CONSTANT)
  Q_PROPERTY(QColor raisedSurface MEMBER raisedSurface_ CONSTANT)
  Q_PROPERTY(QColor text MEMBER text_ CONSTANT)
  Q_PROPERTY(QColor mutedText MEMBER mutedText_ CONSTANT)
  Q_PROPERTY(QColor outline MEMBER outline_ CONSTANT)
  Q_PROPERTY(QColor ground MEMBER ground_ CONSTANT)
  Q_PROPERTY(QColor window MEMBER window_ CONSTANT)
  Q_PROPERTY(QColor amber MEMBER amber_ CONSTANT)
  Q_PROPERTY(QColor green MEMBER green_ CONSTANT)

  // Derived surfaces (depend on the TV flag).
  Q_PROPERTY(QColor dialogColor READ dialogColor NOTIFY televisionChanged)
  Q_PROPERTY(QColor menuColor READ menuColor NOTIFY televisionChanged)
  Q_PROPERTY(QColor windowBorder MEMBER windowBorder_ CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow_ CONSTANT)
  Q_PROPERTY(QColor focusColor READ focusColor NOTIFY televisionChanged)
  // TV: the overlay of a focused button (pink 18 %), the fill of a selected
  // list row (pink), the border of outlined and segmented buttons (always
  // 1 px outline there; none of their own on the desktop).
  Q_PROPERTY(QColor focusedOverlay READ focusedOverlay NOTIFY televisionChanged)
  Q_PROPERTY(QColor selectedRowColor READ selectedRowColor NOTIFY televisionChanged)
  Q_PROPERTY(int outlinedBorderWidth READ outlinedBorderWidth NOTIFY televisionChanged)

  // Shapes.
  Q_PROPERTY(int cardRadius MEMBER cardRadius_ CONSTANT)
  Q_PROPERTY(int dialogRadius MEMBER dialogRadius_ CONSTANT)
  Q_PROPERTY(int menuRadius MEMBER menuRadius_ CONSTANT)
  Q_PROPERTY(int inputRadius MEMBER inputRadius_ CONSTANT)
  Q_PROPERTY(int buttonRadius MEMBER buttonRadius_ CONSTANT)
  Q_PROPERTY(int buttonHeight MEMBER buttonHeight_ CONSTANT)
  Q_PROPERTY(qreal inputFocusedBorder READ inputFocusedBorder NOTIFY televisionChanged)
  Q_PROPERTY(int inputPaddingH READ inputPaddingH NOTIFY televisionChanged)
  Q_PROPERTY(int inputPaddingV READ inputPaddingV NOTIFY televisionChanged)

 public:
  explicit AppTheme(QObject* parent = nullptr);

  /// The TV flag every theme made afterwards starts with; start-up sets it
  /// once, before the first view loads (the same flag as AppMode's).
  static void configureTelevision(bool television);

  bool television() const { return television_; }
  /// For tests of the two variants; the application never switches.
  void setTelevision(bool television);

  QColor dialogColor() const;
  QColor menuColor() const;
  QColor focusColor() const;
  QColor focusedOverlay() const;
  QColor selectedRowColor() const;
  int outlinedBorderWidth() const { return television_ ? 1 : 0; }
  qreal inputFocusedBorder() const { return television_ ? 4.0 : 1.5; }
  int inputPaddingH() const { return television_ ? 14 : 16; }
  int inputPaddingV() const { return television_ ? 12 : 16; }

  /// Border of a text input: width and colour for its focus and error state.
  Q_INVOKABLE QColor inputBorderColor(bool focused, bool error) const;
  Q_INVOKABLE qreal inputBorderWidth(bool focused, bool error) const;

  /// A colour with another opacity (0..1), for tinted fills and borders.
  Q_INVOKABLE static QColor withAlpha(const QColor& color, qreal alpha);

 Q_SIGNALS:
  void televisionChanged();

 private:
  bool television_ = false;
  QColor pink_{0xFF, 0x5F, 0xC8};
  QColor onPink_{0x2A, 0x0A, 0x22};
  QColor purple_{0x7C, 0x6C, 0xFF};
  QColor red_{0xFF, 0x6B, 0x7A};
  QColor black_{0, 0, 0};
  QColor surface_{0x16, 0x1A, 0x42};
  QColor raisedSurface_{0x1F, 0x24, 0x57};
  QColor text_{0xED, 0xEE, 0xFF};
  QColor mutedText_{0x9E, 0xA2, 0xD0};
  QColor outline_{0x2D, 0x33, 0x75};
  QColor ground_{0x0D, 0x0F, 0x2B};
  QColor window_{0x14, 0x18, 0x40};
  QColor amber_{0xF6, 0xC8, 0x5F};
  QColor green_{0x4A, 0xDE, 0x9B};
  QColor windowBorder_ = QColor::fromRgba(0x1FFFFFFF);
  QColor shadow_ = QColor::fromRgba(0x66000000);
  int cardRadius_ = 16;
  int dialogRadius_ = 24;
  int menuRadius_ = 14;
  int inputRadius_ = 12;
  int buttonRadius_ = 12;
  int buttonHeight_ = 48;
};

}  // namespace tavero
