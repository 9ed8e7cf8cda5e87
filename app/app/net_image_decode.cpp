#include "app/net_image_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>

namespace tavero {

QImage decodeNetImage(std::string_view bytes, int width, int maxWidth) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(256);  // MiB: a huge picture is refused, not decoded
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

}  // namespace tavero
