#pragma once

// A square QR code of a text (ISO/IEC 18004, libqrencode): error correction
// level M, the smallest version that holds the text, numeric, alphanumeric
// or byte mode chosen by the encoder, and an ECI designator for UTF-8 when
// the text has a character above U+00FF. Painted as a white square with
// corners of radius 6 and the dark modules as black squares without
// anti-aliasing, inside a quiet zone of 4 modules on every side; for
// accessibility an image with no text of its own.

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QString>

#include <vector>

namespace tavero {

/// The modules of an encoded text, row by row (true = dark).
struct QrMatrix {
  int size = 0;  // modules per side; 0 when the text could not be encoded
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

/// Encodes the text; an empty matrix when it is too long for version 40.
QrMatrix encodeQr(const QString& text);

class QrCodeView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString data READ data WRITE setData NOTIFY dataChanged)
  Q_PROPERTY(int moduleCount READ moduleCount NOTIFY dataChanged)

 public:
  static constexpr int kQuietZone = 4;

  explicit QrCodeView(QQuickItem* parent = nullptr);

  QString data() const { return data_; }
  void setData(const QString& data);
  int moduleCount() const { return matrix_.size; }

  void paint(QPainter* painter) override;
  /// Paints the code into a square of `side` pixels (the view's drawing).
  static void paintCode(QPainter* painter, const QrMatrix& matrix, qreal side);

 Q_SIGNALS:
  void dataChanged();

 private:
  QString data_;
  QrMatrix matrix_;
};

}  // namespace tavero
