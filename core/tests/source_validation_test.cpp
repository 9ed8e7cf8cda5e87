#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sources/source_validation.h"

namespace tavero {
namespace {

std::optional<std::string> text(const std::optional<Url>& url) {
  if (!url) return std::nullopt;
  return url->toString();
}

TEST(SourceValidation, NormalizeUrlTrimsAndAddsHttpOnlyWithoutASchemeMark) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"  host/list.m3u ", "http://host/list.m3u"},
      {"https://h/list.m3u\t\n", "https://h/list.m3u"},
      {"ftp://h/x", "ftp://h/x"},
      {"   ", ""},
      {"", ""},
      {"\xC2\xA0host:8080\xE3\x80\x80", "http://host:8080"},  // no-break and ideographic spaces
      // "://" anywhere counts, even inside a query.
      {"host/x?next=a://b", "host/x?next=a://b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(SourceValidation::normalizeUrl(row.in), row.out);
  }
}

TEST(SourceValidation, UrlErrorChecksInOrderEmptyParseSchemeHost) {
  struct Row {
    std::string in;
    std::optional<SourceError> error;
  };
  const Row rows[] = {
      {"", SourceError::empty},
      {" \t ", SourceError::empty},
      {"ftp://h/list.m3u", SourceError::unsupportedScheme},
      {"javascript://alert(1)", SourceError::unsupportedScheme},
      {"http://", SourceError::invalidUrl},
      {"http://h:notaport/x", SourceError::invalidUrl},
      {"HTTP://Host.Example/list.m3u", std::nullopt},
      {"https://h:8443/x?y=1", std::nullopt},
      {" host/list.m3u ", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(SourceValidation::urlError(row.in), row.error);
    EXPECT_EQ(SourceValidation::usableUri(row.in).has_value(), !row.error.has_value());
  }
}

// A typed text that already names its scheme without "//" is no bare host:
// "http://" in front would make the scheme the host ("file:/x" became a web
// link to the host "file").
TEST(SourceValidation, TextNamingItsOwnSchemeIsNotTakenForAHost) {
  struct Row {
    std::string in;
    std::optional<SourceError> error;
  };
  const Row rows[] = {
      {"file:/home/me/list.m3u", SourceError::unsupportedScheme},
      {"rtmp:/live.example/app", SourceError::unsupportedScheme},
      {"magnet:?xt=urn:btih:abc", SourceError::unsupportedScheme},
      {"http:/lists.example/list.m3u", SourceError::invalidUrl},
      {"HTTPS:lists.example/list.m3u", SourceError::invalidUrl},
      // Still bare hosts: a port, a user with a password, an IPv6 literal.
      {"lists.example:8080/list.m3u", std::nullopt},
      {"lists.example:", std::nullopt},
      {"user:secret@lists.example/list.m3u", std::nullopt},
      {"[::1]:8080/list.m3u", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(SourceValidation::urlError(row.in), row.error);
    EXPECT_EQ(SourceValidation::usableUri(row.in).has_value(), !row.error.has_value());
  }
}

TEST(SourceValidation, RequiredErrorOnlyForBlankText) {
  EXPECT_EQ(SourceValidation::requiredError(""), SourceError::empty);
  EXPECT_EQ(SourceValidation::requiredError(" \xC2\xA0 "), SourceError::empty);
  EXPECT_EQ(SourceValidation::requiredError(" u "), std::nullopt);
}

// The two rewrites of a panel's list link, side by side.
TEST(SourceValidation, PanelGuideAndCompleteListOfListLinks) {
  struct Row {
    std::string link;
    std::optional<std::string> guide;
    std::optional<std::string> complete;
  };
  const Row rows[] = {
      {"http://h/get.php?username=u&password=p&type=m3u", "http://h/xmltv.php?username=u&password=p",
       "http://h/get.php?username=u&password=p&type=m3u_plus&output=ts"},
      // Already the complete list.
      {"http://h/get.php?username=u&password=p&type=m3u_plus&output=ts", "http://h/xmltv.php?username=u&password=p",
       std::nullopt},
      {"http://h/get.php?password=p&type=m3u", std::nullopt, std::nullopt},
      // An empty password still has a complete list (sent as the bare key), but no guide.
      {"http://h/get.php?username=u&password=&type=m3u", std::nullopt,
       "http://h/get.php?username=u&password&type=m3u_plus&output=ts"},
      {"http://h/get.php?username=u&password", std::nullopt,
       "http://h/get.php?username=u&password&type=m3u_plus&output=ts"},
      // Upper-case file name and a path prefix in its own letter case.
      {"http://h:8080/Pre/GET.PHP?username=u&password=p", "http://h:8080/Pre/xmltv.php?username=u&password=p",
       "http://h:8080/Pre/GET.PHP?username=u&password=p&type=m3u_plus&output=ts"},
      // "type" keeps its place, an existing "output" stays as it is.
      {"http://h/get.php?type=M3U&username=u&password=p&output=hls", "http://h/xmltv.php?username=u&password=p",
       "http://h/get.php?type=m3u_plus&username=u&password=p&output=hls"},
      // Values are decoded ("+" and %20 are spaces) and encoded again by the form encoder.
      {"http://h/get.php?username=a+b&password=p%26q%20r&type=m3u", "http://h/xmltv.php?username=a+b&password=p%26q+r",
       "http://h/get.php?username=a+b&password=p%26q+r&type=m3u_plus&output=ts"},
      // A repeated key keeps its first place and its last value.
      {"http://h/get.php?username=a&password=p&username=b", "http://h/xmltv.php?username=b&password=p",
       "http://h/get.php?username=b&password=p&type=m3u_plus&output=ts"},
      {"http://h/list.m3u?username=u&password=p", std::nullopt, std::nullopt},
      {"http://h/get.phpx?username=u&password=p", std::nullopt, std::nullopt},
      {"http://h/get.php?username=u&password=p&type=hls", "http://h/xmltv.php?username=u&password=p", std::nullopt},
      // Only web links are rewritten.
      {"ftp://h/get.php?username=u&password=p", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    const std::optional<Url> link = Url::parse(row.link);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(text(SourceValidation::panelGuideUri(*link)), row.guide);
    EXPECT_EQ(text(SourceValidation::extendedM3uUri(*link)), row.complete);
  }
}

}  // namespace
}  // namespace tavero
