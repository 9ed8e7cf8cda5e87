#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "widgets/qr_code_view.h"

namespace tavero {
namespace {

QImage drawn(const QrMatrix& matrix, int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  QPainter painter(&image);
  QrCodeView::paintCode(&painter, matrix, side);
  return image;
}

// Each kind of text in its one mode, at the smallest version that holds it
// (edge 17 + 4 × version), and read back whole by a phone's reader.
TEST(AccountQrCode, EachTextKindReadsBackAtItsSmallestVersion) {
  const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
  ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg (package zbar-tools) is needed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* kind;
    QString text;
    int version;
  };
  const Case cases[] = {
      // 34 digits fill version 1 at level M in numeric mode; bytes would need 3.
      {"numeric", QString(34, QChar('7')), 1},
      // 21 alphanumeric characters: 129 bits, one more than version 1 holds.
      {"alphanumeric", QStringLiteral("HTTPS://TAVERO.TV/123"), 2},
      // 28 bytes: more than version 2's 26.
      {"URL", QStringLiteral("https://tavero.tv/en/support"), 3},
      // UTF-8 after the ECI designator: 27 bytes and the header need version 3.
      {"non-Latin-1", QString::fromUtf8("https://tavero.tv/ar/\u062f\u0639\u0645"), 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const QrMatrix matrix = encodeQr(c.text);
    EXPECT_EQ(matrix.size, 17 + 4 * c.version);
    const QString file = dir.filePath(QString("code-%1.png").arg(n++));
    ASSERT_TRUE(drawn(matrix, 236).save(file));
    QProcess reader;
    reader.start(zbarimg, {"--raw", "-q", file});
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), c.text);
  }
}

}  // namespace
}  // namespace tavero
