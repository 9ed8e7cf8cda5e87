#include "app/site_links.h"

#include "build_settings.h"
#include "shell/site_links.h"

namespace tavero {

QString SiteLinks::pageFor(const char* path, const QString& language) {
  return QString::fromStdString(siteLinkFor(TAVERO_SITE_URL, path, language.toStdString()));
}

}  // namespace tavero
