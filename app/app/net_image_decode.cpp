#include "app/net_image_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tavero {
namespace {
constexpr int kMaxPosterSide = 1024;

// Formats whose picture is the bytes themselves. Others a Qt install may
// read (SVG, and plugins for documents) can name files of this computer as
// content or hand the bytes to other programs.
bool selfContained(const QByteArray& format) {
  static const QByteArray kFormats[] = {"png", "jpeg", "jpg", "gif", "bmp",  "ico", "cur", "webp", "ppm",
                                        "pgm", "pbm",  "xbm", "xpm", "tiff", "tif", "tga", "wbmp", "icns"};
  return std::find(std::begin(kFormats), std::end(kFormats), format.toLower()) != std::end(kFormats);
}
}  // namespace

QImage decodeNetImage(std::string_view bytes, int width, int maxWidth) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(256);  // MiB: a huge picture is refused, not decoded
  if (!selfContained(reader.format())) return {};
  const QSize size = reader.size();
  int wanted = width > 0 ? std::min(width, maxWidth) : maxWidth;
  if (size.isValid() && size.width() > wanted && size.width() > 0) {
    const int height = std::max(1, static_cast<int>(static_cast<qint64>(size.height()) * wanted / size.width()));
    reader.setScaledSize(QSize(wanted, height));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (image.width() > wanted) image = image.scaledToWidth(wanted, Qt::SmoothTransformation);
  return image;
}

QImage shapePoster(const QImage& image, int width, int height, int radius) {
  if (image.isNull() || width <= 0 || height <= 0) return image;
  width = std::min(width, kMaxPosterSide);
  height = std::min(height, kMaxPosterSide);
  // The middle part of the picture with the box's aspect, then scaled: the
  // scaled image is never larger than the box, however odd the picture.
  const double boxAspect = static_cast<double>(width) / height;
  const double aspect = static_cast<double>(image.width()) / image.height();
  QRect crop = image.rect();
  if (aspect > boxAspect) {
    const int w = std::max(1, static_cast<int>(std::lround(image.height() * boxAspect)));
    crop = QRect((image.width() - w) / 2, 0, w, image.height());
  } else {
    const int h = std::max(1, static_cast<int>(std::lround(image.width() / boxAspect)));
    crop = QRect(0, (image.height() - h) / 2, image.width(), h);
  }
  const QImage scaled = image.copy(crop).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const qreal r = std::clamp(radius, 0, std::min(width, height) / 2);
  path.addRoundedRect(QRectF(0, 0, width, height), r, r);
  painter.setClipPath(path);
  painter.drawImage(QPoint(0, 0), scaled);
  painter.end();
  return out;
}

}  // namespace tavero
