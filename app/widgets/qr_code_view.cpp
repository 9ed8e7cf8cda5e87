/*
 * Encodes a text with libqrencode and paints it as black modules on a white rounded square.
 * setData encodes once for each changed text and keeps the matrix, so repaints only draw. When
 * encoding fails the matrix is empty and just the white square appears.
 */
#include "widgets/qr_code_view.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tavero {
namespace {

// Lets unique_ptr release the library's objects through its own free functions on every return
// path.
struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
struct QrInputFree {
  void operator()(QRinput* input) const { QRinput_free(input); }
};

constexpr unsigned int kUtf8Eci = 26;

}  // namespace

QrMatrix encodeQr(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // Tests UTF-16 units; surrogate halves lie above 0xFF, so emoji count too.
  const bool beyondLatin1 = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
  // One mode for the whole text: numeric for digits only, alphanumeric for
  // the QR alphanumeric set, else bytes (UTF-8, after the ECI designator 26
  // when a character lies above U+00FF).
  const bool digits =
      !utf8.isEmpty() && std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool alphanumeric = !utf8.isEmpty() && std::all_of(utf8.begin(), utf8.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || std::strchr(" $%*+-./:", c) != nullptr;
  });
  // Digits satisfy both tests, so the denser numeric mode is asked first.
  const QRencodeMode mode = digits ? QR_MODE_NUM : alphanumeric ? QR_MODE_AN : QR_MODE_8;
  // Version 0: the encoder picks the smallest that holds the data.
  std::unique_ptr<QRinput, QrInputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
  // The ECI header must precede the data it describes; the chain stops at the first failure.
  if (!input || (beyondLatin1 && QRinput_appendECIheader(input.get(), kUtf8Eci) != 0) ||
      QRinput_append(input.get(), mode, static_cast<int>(utf8.size()),
                     reinterpret_cast<const unsigned char*>(utf8.constData())) != 0) {
    return {};
  }
  std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeInput(input.get()));
  // Null when, for instance, the text exceeds the largest symbol.
  if (!code) return {};
  QrMatrix matrix;
  matrix.size = code->width;
  matrix.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  // Bit 0 is the module's colour; the higher bits describe its role.
  for (std::size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
  return matrix;
}

QrCodeView::QrCodeView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(false);
  // The corners outside the rounded square stay transparent.
  setOpaquePainting(false);
}

void QrCodeView::setData(const QString& data) {
  if (data_ == data) return;
  data_ = data;
  matrix_ = encodeQr(data);
  Q_EMIT dataChanged();
  update();
}

// A non-square item gets the code at its top left, not centred.
void QrCodeView::paint(QPainter* painter) { paintCode(painter, matrix_, std::min(width(), height())); }

void QrCodeView::paintCode(QPainter* painter, const QrMatrix& matrix, qreal side) {
  painter->save();
  // Smoothing serves the round corners only; modules need hard edges.
  painter->setRenderHint(QPainter::Antialiasing, true);
  QPainterPath background;
  background.addRoundedRect(QRectF(0, 0, side, side), 6, 6);
  painter->fillPath(background, Qt::white);
  painter->setRenderHint(QPainter::Antialiasing, false);
  if (matrix.size > 0) {
    // The quiet zone counts on both sides, in modules.
    const qreal module = side / (matrix.size + 2 * kQuietZone);
    const qreal origin = kQuietZone * module;
    for (int y = 0; y < matrix.size; ++y) {
      for (int x = 0; x < matrix.size; ++x) {
        if (!matrix.at(x, y)) continue;
        // Edges rounded to whole pixels, so neighbouring modules meet
        // without seams.
        const QPointF topLeft(origin + x * module, origin + y * module);
        // toAlignedRect rounds outwards: 3.2 to 6.4 fills pixels 3 up to 7.
        const QPointF bottomRight(origin + (x + 1) * module, origin + (y + 1) * module);
        painter->fillRect(QRectF(topLeft, bottomRight).toAlignedRect(), Qt::black);
      }
    }
  }
  painter->restore();
}

}  // namespace tavero
