/*
 * Turns a tab-separated index into the list of libraries and assembles the licence text of one of
 * them on request. The index is parsed once, at construction, while the texts are read from the
 * folder again at each request. A position in the maps given to QML is the index text() expects,
 * so both must keep the order of entries_.
 */
#include "screens/license_catalog.h"

#include <QFile>
#include <QVariantMap>

#include "util/log.h"

namespace tavero {
namespace {

// A file that can't be opened reads as an empty string, so a missing index gives an empty list.
QString readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

std::vector<LicenseEntry> parseLicenseIndex(const QString& text) {
  std::vector<LicenseEntry> out;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    // Empty fields still count here, so a line needs exactly four tabs. The empty piece after a
    // final newline has one field and is dropped.
    if (fields.size() != 5 || fields[0].isEmpty() || fields[3].isEmpty()) continue;
    LicenseEntry e{fields[0], fields[1], fields[2], fields[3], {}};
    if (!fields[4].isEmpty()) e.commonTexts = fields[4].split(QLatin1Char(','), Qt::SkipEmptyParts);
    out.push_back(std::move(e));
  }
  return out;
}

LicenseCatalog::LicenseCatalog(QObject* parent) : LicenseCatalog(QString::fromLatin1(kLicenseRoot), parent) {}

// root_ is declared before entries_, so it is already set when the index path is built from it.
// Paths are joined without a separator, so root must end in "/".
LicenseCatalog::LicenseCatalog(QString root, QObject* parent)
    : QObject(parent), root_(std::move(root)), entries_(parseLicenseIndex(readText(root_ + "index.tsv"))) {}

QVariantList LicenseCatalog::entryMaps() const {
  QVariantList out;
  for (const LicenseEntry& e : entries_) {
    out.append(QVariantMap{{"soname", e.soname}, {"package", e.package}, {"licence", e.licence}});
  }
  return out;
}

QString LicenseCatalog::text(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return {};
  const LicenseEntry& e = entries_[static_cast<std::size_t>(index)];
  QString out = readText(root_ + e.copyrightFile);
  for (const QString& name : e.commonTexts) {
    out += QStringLiteral("\n\n") + QString(70, QLatin1Char('=')) + QStringLiteral("\n") + name +
           QStringLiteral("\n\n") + readText(root_ + QStringLiteral("common/") + name + QStringLiteral(".txt"));
  }
  debugLog("licences: shown " + e.package.toStdString() + " (" + e.licence.toStdString() + "), texts " +
           e.commonTexts.join(QLatin1Char(',')).toStdString());
  return out;
}

}  // namespace tavero
