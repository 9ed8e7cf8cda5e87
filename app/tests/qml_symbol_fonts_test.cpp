// Every symbol a view writes as text (arrows, ticks, pencils, warning signs)
// must have a glyph in the fonts the package depends on (fonts-dejavu-core):
// a symbol only an emoji or icon font has shows as an empty box on a
// desktop without one. Views draw such pictures instead (GalleryIcon,
// DeviceGlyph).

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRawFont>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The code points of symbols in a QML text: written as they are, or escaped
// as \uXXXX or \u{X…}. Letters of every script lie below U+2000 and are the
// fonts' and the shaper's business, not this check's.
std::set<char32_t> symbolsIn(const QString& text) {
  std::set<char32_t> found;
  const std::u32string chars = text.toStdU32String();
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == U'\\' && i + 1 < chars.size() && chars[i + 1] == U'u') {
      std::size_t start = i + 2;
      std::size_t end = start;
      const bool braced = start < chars.size() && chars[start] == U'{';
      if (braced) end = ++start;
      const std::size_t limit = braced ? start + 6 : start + 4;
      while (end < chars.size() && end < limit && std::isxdigit(static_cast<int>(chars[end])) != 0) ++end;
      if ((braced && end < chars.size() && chars[end] == U'}') || (!braced && end == start + 4)) {
        c = static_cast<char32_t>(std::stoul(std::string(chars.begin() + static_cast<std::ptrdiff_t>(start),
                                                         chars.begin() + static_cast<std::ptrdiff_t>(end)),
                                             nullptr, 16));
        i = braced ? end : end - 1;
      }
    }
    if (c >= 0x2000 && !(c >= 0xFE00 && c <= 0xFE0F)) found.insert(c);
  }
  return found;
}

TEST(QmlSymbolFonts, TheScannerReadsWrittenAndEscapedSymbols) {
  const std::set<char32_t> found = symbolsIn(
      QString::fromUtf8(u8R"(text: "\u2699"; b: "\u{1F5D1}"; c: "✕ x"; d: "\\n"; e: "\u00e9"; f: "\u{26A0}")"));
  EXPECT_EQ(found, (std::set<char32_t>{0x2699, 0x1F5D1, 0x2715, 0x26A0}));
}

TEST(QmlSymbolFonts, EverySymbolInTheViewsHasAGlyphInTheDependedOnFonts) {
  const char* const fontFiles[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                   "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"};
  std::vector<QRawFont> fonts;
  for (const char* path : fontFiles) {
    QRawFont font(QString::fromUtf8(path), 16);
    ASSERT_TRUE(font.isValid()) << path << " (package fonts-dejavu-core) could not be read";
    fonts.push_back(font);
  }
  std::map<char32_t, std::string> missing;
  int files = 0;
  int symbols = 0;
  QDirIterator it(QStringLiteral(":/Tavero"), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    ++files;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    for (const char32_t c : symbolsIn(QString::fromUtf8(file.readAll()))) {
      ++symbols;
      bool drawn = false;
      for (const QRawFont& font : fonts) drawn = drawn || font.supportsCharacter(static_cast<uint>(c));
      if (!drawn) missing.emplace(c, path.toStdString());
    }
  }
  EXPECT_GT(files, 30) << "the views' QML files were not found in the resources";
  EXPECT_GT(symbols, 20);
  for (const auto& [c, path] : missing) {
    ADD_FAILURE() << "U+" << std::hex << std::uppercase << static_cast<unsigned>(c) << " in " << path
                  << " has no glyph in DejaVu Sans";
  }
}

}  // namespace
