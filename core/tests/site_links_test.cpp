#include <gtest/gtest.h>

#include <string>

#include "shell/site_links.h"

namespace tavero {
namespace {

TEST(SiteLinksTest, PagesCarryTheSiteLanguageExceptSpanish) {
  struct Row {
    const char* site;
    const char* page;
    const char* locale;
    const char* link;
  };
  const Row rows[] = {
      {"https://tavero.tv", "/support", "es", "https://tavero.tv/support"},
      {"https://tavero.tv", "/support", "es-MX", "https://tavero.tv/support"},
      {"https://tavero.tv", "/support", "en", "https://tavero.tv/en/support"},
      {"https://tavero.tv", "/support", "ja", "https://tavero.tv/en/support"},
      {"https://tavero.tv", "/support", "iw", "https://tavero.tv/en/support"},
      {"https://tavero.tv", "/downloads", "pt_BR", "https://tavero.tv/pt/downloads"},
      {"https://tavero.tv", "/", "de", "https://tavero.tv/de/"},
      {"https://tavero.tv", "/", "es", "https://tavero.tv/"},
      {"https://tavero.tv", "/terms", "AR", "https://tavero.tv/ar/terms"},
      {"http://tavero.tv:8443/old/", "/privacy", "fr", "https://tavero.tv:8443/fr/privacy"},
      {"tavero.tv", "/privacy", "it", "https://tavero.tv/it/privacy"},
      {"https://user:secret@tavero.tv", "/terms", "nl", "https://tavero.tv/nl/terms"},
      {"", "/terms", "nl", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.site) + " " + row.page + " " + row.locale);
    EXPECT_EQ(siteLinkFor(row.site, row.page, row.locale), row.link);
  }
  EXPECT_EQ(siteLanguageOf("tr-TR"), "tr");
  EXPECT_EQ(siteLanguageOf(""), "en");
}

}  // namespace
}  // namespace tavero
