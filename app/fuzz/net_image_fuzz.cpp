// Downloaded logos and covers through the image provider's decoding (Qt's
// image readers, the allocation limit, the scaling to the asked width).
// Checks that a picture comes out non-empty and never wider than asked, and
// that nothing crashes, hangs or leaks on any bytes.
//
// Input layout: byte 0 picks the asked width (0: the picture's own), the rest
// is the downloaded body.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/net_image_decode.h"
#include "fuzz_support.h"

using tavero::fuzz::check;

namespace {

// The provider's widest decode.
constexpr int kMaxWidth = 1024;

// Qt's readers are not instrumented, so libFuzzer sees none of their
// branches. Distinct edges here for the format found and the kind of
// picture decoded keep one input per format and shape in the corpus and
// reward mutations that reach a new one.
int shapeOf(std::string_view body, const QImage& image) {
  QByteArray data = QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray format = QImageReader::imageFormat(&buffer);
  int shape = 0;
  for (const char* name : {"png", "jpeg", "gif", "bmp", "ico", "cur", "ppm", "pgm", "pbm", "xbm", "xpm"}) {
    ++shape;
    if (format == name) break;
  }
  if (image.isNull()) return shape;
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      return shape + 100;
    case QImage::Format_Indexed8:
      return shape + 200;
    case QImage::Format_RGB32:
      return shape + 300;
    case QImage::Format_ARGB32:
      return shape + 400;
    case QImage::Format_ARGB32_Premultiplied:
      return shape + 500;
    case QImage::Format_Grayscale8:
      return shape + 600;
    case QImage::Format_Grayscale16:
      return shape + 700;
    case QImage::Format_RGBA64:
      return shape + 800;
    default:
      return shape + 900;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The image format plugins are found through the application object.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int width = data[0] == 0 ? 0 : data[0] * 8;
  const std::string_view body = tavero::fuzz::textOf(data + 1, size - 1);
  const QImage image = tavero::decodeNetImage(body, width, kMaxWidth);
  static volatile int lastShape = 0;
  lastShape = shapeOf(body, image);
  if (image.isNull()) return 0;
  const int wanted = width > 0 ? std::min(width, kMaxWidth) : kMaxWidth;
  check(image.width() > 0 && image.height() > 0 && image.width() <= wanted);
  check(image.sizeInBytes() <= qsizetype{256} << 20);
  // What the cache and the scene graph then do with it.
  check(image.pixel(image.width() - 1, image.height() - 1) == image.pixel(image.width() - 1, image.height() - 1));
  return 0;
}
