#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <random>
#include <regex>
#include <string>

#include "sources/playlist_source_exception.h"
#include "sources/xtream_api.h"

namespace tavero {
namespace {

struct Endpoint {
  std::string baseUrl;
  std::string username;
  std::string password;
  std::string hostKey;
};

std::optional<Endpoint> endpointOf(const std::optional<XtreamApi>& api) {
  if (!api) return std::nullopt;
  return Endpoint{api->baseUrl(), api->username(), api->password(), api->hostKey()};
}

void expectEndpoint(const std::optional<XtreamApi>& api, const std::optional<Endpoint>& expected) {
  const std::optional<Endpoint> actual = endpointOf(api);
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!actual) return;
  EXPECT_EQ(actual->baseUrl, expected->baseUrl);
  EXPECT_EQ(actual->username, expected->username);
  EXPECT_EQ(actual->password, expected->password);
  EXPECT_EQ(actual->hostKey, expected->hostKey);
}

TEST(XtreamApi, FromPlaylistUriNeedsAListPathAUserNameAndAPassword) {
  struct Row {
    std::string link;
    std::optional<Endpoint> endpoint;
  };
  const Row rows[] = {
      {"http://h/get.php?username=u&password=p&type=m3u_plus", Endpoint{"http://h", "u", "p", "h"}},
      // Upper-case file name; the prefix keeps its case, host and scheme come lower-cased, the port stays.
      {"HTTP://Panel.Example:8080/Pre/Fix/GET.PHP?username=u&password=p",
       Endpoint{"http://panel.example:8080/Pre/Fix", "u", "p", "panel.example:8080"}},
      {"https://h:443/get.php?username=u&password=p", Endpoint{"https://h", "u", "p", "h"}},
      // Values are form values: "+" is a space.
      {"http://h/get.php?username=john+doe&password=a%2Bb%26c", Endpoint{"http://h", "john doe", "a+b&c", "h"}},
      // A present but empty password is an empty password.
      {"http://h/get.php?username=u&password=", Endpoint{"http://h", "u", "", "h"}},
      {"http://h/get.php?username=u&password", Endpoint{"http://h", "u", "", "h"}},
      {"http://h/get.php?username=u", std::nullopt},
      {"http://h/get.php?username=&password=p", std::nullopt},
      {"http://h/get.php?password=p", std::nullopt},
      {"http://h/list.m3u?username=u&password=p", std::nullopt},
      {"ftp://h/get.php?username=u&password=p", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    const std::optional<Url> link = Url::parse(row.link);
    ASSERT_TRUE(link.has_value());
    expectEndpoint(XtreamApi::fromPlaylistUri(*link), row.endpoint);
  }
}

TEST(XtreamApi, FromStreamUrlTakesTheBaseAsWrittenAndDecodesCredentials) {
  struct Row {
    std::string url;
    std::optional<Endpoint> endpoint;
  };
  const Row rows[] = {
      {"http://h:8080/live/u/p/1.ts", Endpoint{"http://h:8080", "u", "p", "h:8080"}},
      // Scheme and kind word in upper case: the base keeps the letters, the key is lower case.
      {"HTTP://Panel.Example/MOVIE/u/p/2.mkv?token=1", Endpoint{"HTTP://Panel.Example", "u", "p", "panel.example"}},
      {"  https://h/pre/fix/series/u/p/3.mp4#t=1  ", Endpoint{"https://h/pre/fix", "u", "p", "h"}},
      {"http://h:80/live/u/p/1", Endpoint{"http://h:80", "u", "p", "h"}},
      // Percent-escapes are decoded, "+" stays; a broken escape or non-UTF-8 keeps the segment as written.
      {"http://h/live/john%20doe/a+b/1.ts", Endpoint{"http://h", "john doe", "a+b", "h"}},
      {"http://h/live/u/100%zz/1.ts", Endpoint{"http://h", "u", "100%zz", "h"}},
      {"http://h/live/u/p%2/1.ts", Endpoint{"http://h", "u", "p%2", "h"}},
      {"http://h/live/u/%FF%FE/1.ts", Endpoint{"http://h", "u", "%FF%FE", "h"}},
      {"http://h/live/jos%C3%A9/p/1.ts", Endpoint{"http://h", "jos\xC3\xA9", "p", "h"}},
      // An empty segment before the kind word belongs to the base.
      {"http://h//live/u/p/1.ts", Endpoint{"http://h/", "u", "p", "h"}},
      {"http://h/live/u/p/1.ts/extra", std::nullopt},
      {"http://h/vod/u/p/1.mkv", std::nullopt},
      {"http://h/live/u/p/", std::nullopt},
      {"http://h/live/u//1.ts", std::nullopt},
      {"http://h/live/u/p", std::nullopt},
      {"ftp://h/live/u/p/1.ts", std::nullopt},
      {"http:///live/u/p/1.ts", std::nullopt},
      {"http://h/list.m3u", std::nullopt},
      // A query may not run over a line break.
      {"http://h/live/u/p/1.ts?a=1\nb", std::nullopt},
      {"http://h/live/u/p/1.ts?a=1\xE2\x80\xA8"
       "b",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    expectEndpoint(XtreamApi::fromStreamUrl(row.url), row.endpoint);
  }
}

TEST(XtreamApi, HostKeyDropsOnlyTheSchemesDefaultPort) {
  struct Row {
    std::string base;
    std::string key;
  };
  const Row rows[] = {
      {"http://Panel.Example", "panel.example"},
      {"http://panel.example:80", "panel.example"},
      {"https://panel.example:443/x", "panel.example"},
      {"http://panel.example:8080", "panel.example:8080"},
      {"https://panel.example:80", "panel.example:80"},
      {"http://panel.example:443", "panel.example:443"},
      {"http://user:pw@Panel.Example:8000", "panel.example:8000"},
      {"http://[::1]:8080/p", "[::1]:8080"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    EXPECT_EQ(XtreamApi(row.base, "u", "p").hostKey(), row.key);
  }
  // Two users of one panel share the key.
  EXPECT_EQ(XtreamApi("http://h:8080", "a", "1").hostKey(), XtreamApi("http://H:8080/", "b", "2").hostKey());
}

TEST(XtreamApi, RejectsABaseThatIsNotAWebAddressWithoutQuotingIt) {
  for (const std::string base : {"", "ftp://h", "http://", "not a url with s3cret"}) {
    SCOPED_TRACE(base);
    try {
      XtreamApi api(base, "u", "s3cret");
      ADD_FAILURE() << "accepted";
    } catch (const PlaylistSourceException& e) {
      EXPECT_EQ(e.failure(), PlaylistSourceFailure::invalidUrl);
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
  }
}

TEST(XtreamApi, ActionUrlsFormEncodeEveryParameterInOrder) {
  struct Row {
    std::string name;
    Url url;
    std::string expected;
  };
  const XtreamApi plain("http://h:8080/pre", "u", "p");
  const XtreamApi awkward("https://h", "john doe", "a&b=c+d/\xC3\xB1~._-");
  const XtreamApi noPassword("http://h", "u", "");
  const Row rows[] = {
      {"live categories", plain.actionUri(XtreamAction::liveCategories),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_live_categories"},
      {"vod categories", plain.actionUri(XtreamAction::vodCategories),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_vod_categories"},
      {"series categories", plain.actionUri(XtreamAction::seriesCategories),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_series_categories"},
      {"live streams", plain.actionUri(XtreamAction::liveStreams),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_live_streams"},
      {"vod streams", plain.actionUri(XtreamAction::vodStreams),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_vod_streams"},
      {"series list", plain.seriesListUri(),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_series"},
      {"vod info", plain.vodInfoUri("12"),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_vod_info&vod_id=12"},
      {"series info", plain.seriesInfoUri("7 7"),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=get_series_info&series_id=7+7"},
      {"extra parameters keep their order", plain.actionUri("x", {{"b", "2"}, {"a", ""}, {"c", "3"}}),
       "http://h:8080/pre/player_api.php?username=u&password=p&action=x&b=2&a&c=3"},
      {"login", plain.loginUri(), "http://h:8080/pre/player_api.php?username=u&password=p"},
      // Space as "+", reserved characters and non-ASCII bytes as %XX, unreserved kept.
      {"awkward credentials", awkward.seriesListUri(),
       "https://h/player_api.php?username=john+doe&password=a%26b%3Dc%2Bd%2F%C3%B1~._-&action=get_series"},
      // An empty password is the bare key between its neighbours.
      {"empty password", noPassword.seriesListUri(), "http://h/player_api.php?username=u&password&action=get_series"},
      {"empty password login", noPassword.loginUri(), "http://h/player_api.php?username=u&password"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.url.toString(), row.expected);
  }
}

TEST(XtreamApi, EndpointsFoundInLinksBuildLowerCaseWebAddresses) {
  const std::optional<XtreamApi> fromStream = XtreamApi::fromStreamUrl("HTTP://Panel.Example:8080/P/LIVE/u/p%20w/1.ts");
  ASSERT_TRUE(fromStream.has_value());
  EXPECT_EQ(fromStream->seriesListUri().toString(),
            "http://panel.example:8080/P/player_api.php?username=u&password=p+w&action=get_series");

  const std::optional<Url> link = Url::parse("http://h/get.php?username=u&password=p%20w&type=m3u");
  ASSERT_TRUE(link.has_value());
  const std::optional<XtreamApi> fromList = XtreamApi::fromPlaylistUri(*link);
  ASSERT_TRUE(fromList.has_value());
  EXPECT_EQ(fromList->vodInfoUri("5").toString(),
            "http://h/player_api.php?username=u&password=p+w&action=get_vod_info&vod_id=5");
}

TEST(XtreamStreamId, FilmAndSeriesAddressesOnly) {
  struct Row {
    std::string url;
    std::optional<std::string> id;
  };
  const Row rows[] = {
      {"http://h/movie/u/p/123.mkv?token=1", "123"},
      {"http://h/series/u/p/456", "456"},
      {"HTTP://H/MOVIE/u/p/9.mp4#t=10", "9"},
      {"  http://h/pre/movie/u/p/77.tar.gz  ", "77"},
      {"http://h/movie/u/p/5?a=1#b", "5"},
      {"http://h/live/u/p/1.ts", std::nullopt},
      {"http://h/movie/u/p/.mkv", std::nullopt},
      {"http://h/movie/u/p/1/extra", std::nullopt},
      {"http://h/movie/u/p/", std::nullopt},
      {"http://h/list.m3u", std::nullopt},
      // The pattern may also sit inside a query, as a search finds it there.
      {"http://h/x?next=/movie/u/p/7.mkv", "7"},
      // A fragment or query that runs over a line break ends no match.
      {"http://h/movie/u/p/5?a\nb", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(xtreamStreamId(row.url), row.id);
  }
}

std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Long hostile addresses (here 300 KB of "?" and "/") are read in one pass.
TEST(XtreamStreamId, LongAddressesStayFast) {
  const std::string marks(150000, '?');
  const std::string slashes(150000, '/');
  const auto start = threadCpuTime();
  EXPECT_EQ(xtreamStreamId("http://h/movie/u/p/1" + marks + "x"), "1");
  EXPECT_EQ(xtreamStreamId("http://h" + marks + "/movie/u/p/2"), "2");
  EXPECT_EQ(xtreamStreamId("http://h" + slashes + marks), std::nullopt);
  const std::optional<XtreamApi> api = XtreamApi::fromStreamUrl("http://h" + slashes + "live/u/p/1" + marks);
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ(api->username(), "u");
  // A scan per "?" would take many seconds here; one pass takes milliseconds.
  // Processor time of this thread, so that a loaded machine does not count.
  EXPECT_LT(threadCpuTime() - start, std::chrono::seconds(5));
}

// The hand-written matchers must agree with the patterns they implement:
// "^(https?://[^/?#]+(?:/[^?#]*?)?)/(?:live|movie|series)/([^/?#]+)/([^/?#]+)/[^/?#]+(?:[?#].*)?$"
// for stream addresses and a search for
// "/(?:movie|series)/[^/?#]+/[^/?#]+/([^/?#.]+)(?:\.[^/?#]*)?(?:[?#].*)?$" for stream ids.
// std::regex serves as the oracle on short generated texts only.
TEST(XtreamApi, MatchersAgreeWithTheReferencePatterns) {
  const std::regex streamPattern(
      R"(^(https?://[^/?#]+(?:/[^?#]*?)?)/(?:live|movie|series)/([^/?#]+)/([^/?#]+)/[^/?#]+(?:[?#].*)?$)",
      std::regex::ECMAScript | std::regex::icase);
  const std::regex idPattern(R"(/(?:movie|series)/[^/?#]+/[^/?#]+/([^/?#.]+)(?:\.[^/?#]*)?(?:[?#].*)?$)",
                             std::regex::ECMAScript | std::regex::icase);
  const std::string schemes[] = {"http://", "HTTPS://", "ftp://", "http:/", ""};
  const std::string hosts[] = {"h", "Panel.Example:8080", "", "live"};
  const std::string segments[] = {"live", "MOVIE", "series", "vod", "u",   "p",    "1.ts", ".mkv",
                                  "a.b",  "",      "x?y",    "z#w", "%20", "a\nb", "+"};
  const std::string tails[] = {"", "", "?x=1", "#f", "?a\nb", "?/movie/u/p/7.mkv", "/"};
  std::mt19937 random(20240601);
  int streamMatches = 0;
  int idMatches = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string url = schemes[random() % std::size(schemes)] + hosts[random() % std::size(hosts)];
    // Every other text has the stream form with random parts; the rest is free.
    const bool shaped = round % 2 == 0;
    const int count = static_cast<int>(random() % (shaped ? 3 : 7));
    for (int i = 0; i < count; ++i) url += "/" + segments[random() % std::size(segments)];
    if (shaped) {
      url += "/" + segments[random() % 4];  // a kind word or "vod"
      for (int i = 0; i < 3; ++i) url += "/" + segments[4 + random() % (std::size(segments) - 4)];
    }
    url += tails[random() % std::size(tails)];
    SCOPED_TRACE(url);

    std::smatch stream;
    const bool streamExpected = std::regex_match(url, stream, streamPattern);
    const std::optional<XtreamApi> api = XtreamApi::fromStreamUrl(url);
    // A base that is no parsable web address (here: a line break in its
    // path) gives no endpoint either, as nothing could be fetched from it.
    const std::optional<Url> base = streamExpected ? Url::parse(stream[1].str()) : std::nullopt;
    ASSERT_EQ(api.has_value(), base.has_value() && !base->host.empty());
    if (api) {
      ++streamMatches;
      EXPECT_EQ(api->baseUrl(), stream[1].str());
      // Escapes are decoded; without them the segments come back as written.
      if (url.find('%') == std::string::npos) {
        EXPECT_EQ(api->username(), stream[2].str());
        EXPECT_EQ(api->password(), stream[3].str());
      }
    }

    std::smatch id;
    const bool idExpected = std::regex_search(url, id, idPattern);
    const std::optional<std::string> streamId = xtreamStreamId(url);
    ASSERT_EQ(streamId.has_value(), idExpected);
    if (streamId) {
      ++idMatches;
      EXPECT_EQ(*streamId, id[1].str());
    }
  }
  // The generator must reach both sides of each matcher.
  EXPECT_GT(streamMatches, 50);
  EXPECT_GT(idMatches, 50);
}

}  // namespace
}  // namespace tavero
