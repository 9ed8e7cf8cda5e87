#pragma once
// The open-source licences page's data: one entry per library the player
// links with, as scripts/gen_licenses.py wrote them from the Debian
// packages' copyright files into assets/licenses/ (bundled under
// ":/licenses/"). Each entry names the library, its package and the licence
// its Debian binary is under; its text is the package's copyright file
// followed by the full texts of the licences that file points at.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace tavero {

struct LicenseEntry {
  QString soname;
  QString package;
  QString licence;
  QString copyrightFile;
  QStringList commonTexts;

  bool operator==(const LicenseEntry&) const = default;
};

/// The lines of index.tsv; a line without its five fields is skipped.
[[nodiscard]] std::vector<LicenseEntry> parseLicenseIndex(const QString& text);

/// Where the bundled licences are read from.
inline constexpr const char* kLicenseRoot = ":/licenses/";

class LicenseCatalog : public QObject {
  Q_OBJECT
  QML_ELEMENT
  /// One map per library: soname, package, licence.
  Q_PROPERTY(QVariantList entries READ entryMaps CONSTANT)

 public:
  explicit LicenseCatalog(QObject* parent = nullptr);
  /// Over another folder (tests).
  LicenseCatalog(QString root, QObject* parent = nullptr);

  const std::vector<LicenseEntry>& entries() const { return entries_; }
  QVariantList entryMaps() const;
  /// The copyright text and the common licence texts of entry i, each
  /// common text under a heading line; "" for an unknown index. Logs which
  /// entry was shown and the licence texts it carries.
  Q_INVOKABLE QString text(int index) const;

 private:
  QString root_;
  std::vector<LicenseEntry> entries_;
};

}  // namespace tavero
