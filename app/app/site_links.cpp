/*
 * Builds localized page links from the build's site URL and shortens addresses for display.
 */
#include "app/site_links.h"

#include <QUrl>

#include "build_settings.h"
#include "shell/site_links.h"

namespace tavero {

QString SiteLinks::pageFor(const char* path, const QString& language) {
  return QString::fromStdString(siteLinkFor(TAVERO_SITE_URL, path, language.toStdString()));
}

QString SiteLinks::tvAddressOf(const QString& uri) {
  const QUrl url(uri);
  // Text without a host cannot be shortened and comes back unchanged.
  if (!url.isValid() || url.host().isEmpty()) return uri;
  QString address = url.host();
  if (url.port() != -1) address += QLatin1Char(':') + QString::number(url.port());
  QString path = url.path();
  // "/pair/" becomes "/pair", and a bare "/" leaves just the host.
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  return address + path;
}

}  // namespace tavero
