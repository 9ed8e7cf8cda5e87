// Character references in panel texts: the decoder's table of cases, and
// the panel answers that reach the views already decoded.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "sources/media_info.h"
#include "sources/series_detail.h"
#include "util/html_text.h"

namespace tavero {
namespace {

TEST(DecodeHtmlReferencesTest, DecodesOnceAndKeepsWhatIsNotAReference) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      // Named references, the XML five and HTML ones.
      {"&quot;Hi&quot;", "\"Hi\""},
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;Live&gt;", "<Live>"},
      {"It&apos;s", "It's"},
      {"caf&eacute; &copy; &nbsp;x", "caf\u00e9 \u00a9 \u00a0x"},
      {"&Omega;&omega;", "\u03a9\u03c9"},
      {"&hellip;&mdash;&euro;", "\u2026\u2014\u20ac"},
      // Once: what a reference gives is never read again.
      {"&amp;amp;", "&amp;"},
      {"&amp;quot;", "&quot;"},
      {"&#38;amp;", "&amp;"},
      // Not references: kept exactly.
      {"&bogus;", "&bogus;"},
      {"&AMP;", "&AMP;"},
      {"&amp", "&amp"},
      {"&amp x", "&amp x"},
      {"AT&T", "AT&T"},
      {"a & b", "a & b"},
      {"&", "&"},
      {"&&amp;", "&&"},
      {"&;", "&;"},
      {"&verylongname;", "&verylongname;"},
      // Numeric references.
      {"&#34;Hi&#34;", "\"Hi\""},
      {"caf&#233;", "caf\u00e9"},
      {"caf&#xE9; caf&#Xe9;", "caf\u00e9 caf\u00e9"},
      {"&#x1F600;", "\U0001F600"},
      {"&#0065;", "A"},
      {"&#9;", "\t"},
      // Invalid numeric references: kept exactly.
      {"&#0;", "&#0;"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#99999999999999999999999;", "&#99999999999999999999999;"},
      {"&#1;", "&#1;"},
      {"&#x80;", "&#x80;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&#65", "&#65"},
      {"&#12a;", "&#12a;"},
      {"&#xG1;", "&#xG1;"},
      // Other bytes pass through, ill-formed ones included.
      {"", ""},
      {"no references", "no references"},
      {"\xff&amp;\xfe", "\xff&\xfe"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(decodeHtmlReferences(row.in), row.out) << row.in;
  }
}

TEST(DecodeHtmlReferencesTest, PanelAnswersReachTheViewsDecoded) {
  const auto film = parseVodInfo(nlohmann::json::parse(R"({"info":{
      "plot":"&quot;Hi&quot;, said Tom &amp;amp; Jerry &bogus;",
      "cast":"Ren&eacute;e Zellweger, Tom &amp; Co",
      "director":"Jean-Luc Godard &#38; Co",
      "genre":"Action &amp; Adventure, Drama",
      "country":"C&ocirc;te d&apos;Ivoire",
      "cover_big":"http://img.test/a.jpg?x=1&amp;y=2"}})"));
  ASSERT_TRUE(film);
  EXPECT_EQ(film->plot, "\"Hi\", said Tom &amp; Jerry &bogus;");
  EXPECT_EQ(film->cast, "Ren\u00e9e Zellweger, Tom & Co");
  EXPECT_EQ(film->director, "Jean-Luc Godard & Co");
  EXPECT_EQ(film->genres, (std::vector<std::string>{"Action & Adventure", "Drama"}));
  EXPECT_EQ(film->country, "C\u00f4te d'Ivoire");
  // Addresses are not texts to show: read as sent.
  EXPECT_EQ(film->image, "http://img.test/a.jpg?x=1&amp;y=2");

  const SeriesDetail detail = parseSeriesDetail(OrderedJson::parse(R"({
      "info":{"cast":"Tom &amp; Jerry"},
      "episodes":{"1":[{"id":"7","episode_num":1,"title":"&lt;Pilot&gt;",
                        "info":{"plot":"It&#39;s &quot;here&quot;"}}]}})"));
  EXPECT_EQ(detail.cast, "Tom & Jerry");
  ASSERT_EQ(detail.episodes.count("7"), 1U);
  EXPECT_EQ(detail.episodes.at("7").title, "<Pilot>");
  EXPECT_EQ(detail.episodes.at("7").plot, "It's \"here\"");
}

}  // namespace
}  // namespace tavero
