// The TV form of a site link: the address as a person types it, and the QR
// code that a phone reads back as the whole address.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/site_links.h"
#include "widgets/qr_code_view.h"

namespace tavero {
namespace {

TEST(TvAddress, IsTheHostAndPathWithoutOneTrailingSlash) {
  struct Case {
    const char* uri;
    const char* address;
  };
  const Case cases[] = {
      {"https://tavero.tv/", "tavero.tv"},  // the Spanish home page: the host alone
      {"https://tavero.tv/en/support", "tavero.tv/en/support"},
      {"https://tavero.tv/en/", "tavero.tv/en"},
      {"https://tavero.tv/a//", "tavero.tv/a/"},  // only one slash goes
      {"https://tavero.tv", "tavero.tv"},
      {"https://tavero.tv/privacy?utm=x#top", "tavero.tv/privacy"},
      {"http://127.0.0.1:8080/downloads", "127.0.0.1:8080/downloads"},
  };
  for (const Case& c : cases) EXPECT_EQ(SiteLinks::tvAddressOf(c.uri), QString(c.address)) << c.uri;
  const QString support = SiteLinks::supportFor("en");
  EXPECT_TRUE(SiteLinks::tvAddressOf(support).endsWith("/en/support")) << support.toStdString();
  EXPECT_FALSE(SiteLinks::tvAddressOf(support).contains("://"));
}

QImage render(const QrMatrix& matrix, int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  QPainter painter(&image);
  QrCodeView::paintCode(&painter, matrix, side);
  return image;
}

TEST(QrCodeView, DrawsModulesOfTheViewWidthOverTheCountPlusTheQuietZones) {
  const QrMatrix matrix = encodeQr("https://tavero.tv/en/support");
  ASSERT_EQ(matrix.size, 29) << "version 3 at level M";
  const QImage image = render(matrix, 236);
  const qreal module = 236.0 / 37.0;
  // The top-left finder pattern starts 4 modules in: its outer ring is dark,
  // the separator beyond its seventh module and the quiet zone are white.
  EXPECT_EQ(image.pixel(int(4 * module) + 1, int(4 * module) + 1), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(int(4 * module) - 2, int(4 * module) + 1), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(int(11 * module) + 2, int(5 * module)), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(int(10.5 * module), int(10.5 * module)), qRgb(0, 0, 0));
  // The corners are rounded: the very corner pixel keeps the background.
  EXPECT_NE(image.pixel(0, 0), qRgb(255, 255, 255));
}

TEST(QrCodeView, TooLongATextGivesNoCode) {
  EXPECT_EQ(encodeQr(QString(5000, QChar('x'))).size, 0);
  const QImage image = render(QrMatrix{}, 100);
  EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255)) << "only the white square";
}

// A phone's reader, zbarimg, reads the drawn code back as the whole address.
TEST(QrCodeView, ReadsBackAsTheAddress) {
  const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
  ASSERT_FALSE(zbarimg.isEmpty()) << "zbarimg (package zbar-tools) is needed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString texts[] = {"https://tavero.tv/en/support", "https://tavero.tv/", "HTTPS://TAVERO.TV/123",
                           QString::fromUtf8("https://tavero.tv/ar/\u062f\u0639\u0645")};
  int n = 0;
  for (const QString& text : texts) {
    const QString file = dir.filePath(QString("code-%1.png").arg(n++));
    ASSERT_TRUE(render(encodeQr(text), 176).save(file));
    QProcess reader;
    reader.start(zbarimg, {"--raw", "-q", file});
    ASSERT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), 0) << text.toStdString();
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), text);
  }
}

}  // namespace
}  // namespace tavero
