#pragma once

// The product site's pages for QML: the host comes from the build's site
// URL, the language prefix from the given language (L10n.language).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace tavero {

class SiteLinks : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SiteLinks(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE static QString downloadFor(const QString& language) { return pageFor("/downloads", language); }
  Q_INVOKABLE static QString supportFor(const QString& language) { return pageFor("/support", language); }
  Q_INVOKABLE static QString privacyFor(const QString& language) { return pageFor("/privacy", language); }
  Q_INVOKABLE static QString termsFor(const QString& language) { return pageFor("/terms", language); }
  /// The address as a person types it on another device: the host (with
  /// its port, when the address names one) and the path, less one trailing
  /// "/". No scheme, query or fragment.
  Q_INVOKABLE static QString tvAddressOf(const QString& uri);

 private:
  static QString pageFor(const char* path, const QString& language);
};

}  // namespace tavero
