#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/url.h"

namespace tavero {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(Url, ParsesAndNormalises) {
  struct Row {
    std::string in;
    std::string text;  // toString()
    std::string scheme, userinfo, host;
    std::optional<int> port;
    std::string path, query, fragment;
  };
  const std::vector<Row> rows = {
      {"HTTP://User:Pa%3as@Example.COM:8080/A/b?x=1&Y=2#Frag", "http://User:Pa%3As@example.com:8080/A/b?x=1&Y=2#Frag",
       "http", "User:Pa%3As", "example.com", 8080, "/A/b", "x=1&Y=2", "Frag"},
      // Default ports go, others stay; "host:" means no port.
      {"http://h:80/p", "http://h/p", "http", "", "h", std::nullopt, "/p", "", ""},
      {"https://h:443", "https://h", "https", "", "h", std::nullopt, "", "", ""},
      {"https://h:80/", "https://h:80/", "https", "", "h", 80, "/", "", ""},
      {"http://h:00080/", "http://h/", "http", "", "h", std::nullopt, "/", "", ""},
      {"http://h:/x", "http://h/x", "http", "", "h", std::nullopt, "/x", "", ""},
      {"rtmp://Live.TV:1935/app", "rtmp://live.tv:1935/app", "rtmp", "", "live.tv", 1935, "/app", "", ""},
      {"http://h:65535", "http://h:65535", "http", "", "h", 65535, "", "", ""},
      // IPv6 literals: the host has no brackets, the text does.
      {"http://[2001:DB8::1]:8080/x", "http://[2001:db8::1]:8080/x", "http", "", "2001:db8::1", 8080, "/x", "", ""},
      {"http://[::ffff:192.0.2.1]/", "http://[::ffff:192.0.2.1]/", "http", "", "::ffff:192.0.2.1", std::nullopt, "/",
       "", ""},
      {"http://[1:2:3:4:5:6:7:8]", "http://[1:2:3:4:5:6:7:8]", "http", "", "1:2:3:4:5:6:7:8", std::nullopt, "", "", ""},
      // Spaces and non-ASCII are encoded with upper-case hex; escapes of
      // unreserved characters are decoded; a stray "%" becomes "%25".
      {"http://h/caf\xC3\xA9 \xC3\xB1?q=a b&r=\xC3\xA9#frag ment",
       "http://h/caf%C3%A9%20%C3%B1?q=a%20b&r=%C3%A9#frag%20ment", "http", "", "h", std::nullopt, "/caf%C3%A9%20%C3%B1",
       "q=a%20b&r=%C3%A9", "frag%20ment"},
      {"http://h/a%2fb%7e%41?%zz&p=%2", "http://h/a%2Fb~A?%25zz&p=%252", "http", "", "h", std::nullopt, "/a%2Fb~A",
       "%25zz&p=%252", ""},
      {"http://h/p|x{y}\"<>\\^`", "http://h/p%7Cx%7By%7D%22%3C%3E%5C%5E%60", "http", "", "h", std::nullopt,
       "/p%7Cx%7By%7D%22%3C%3E%5C%5E%60", "", ""},
      {"http://caf\xC3\xA9.COM/", "http://caf%C3%A9.com/", "http", "", "caf%C3%A9.com", std::nullopt, "/", "", ""},
      {"http://EX%41MPLE.com", "http://example.com", "http", "", "example.com", std::nullopt, "", "", ""},
      // Dot segments are removed from the path.
      {"http://h/a/./b/../c/", "http://h/a/c/", "http", "", "h", std::nullopt, "/a/c/", "", ""},
      {"http://h/../x/%2E%2E/y", "http://h/y", "http", "", "h", std::nullopt, "/y", "", ""},
      {"http://h/a/..", "http://h/", "http", "", "h", std::nullopt, "/", "", ""},
      // The last "@" ends the user information.
      {"http://user@pa@ss@host/", "http://user%40pa%40ss@host/", "http", "user%40pa%40ss", "host", std::nullopt, "/",
       "", ""},
      // Empty query and fragment are dropped; a query may hold "?" and "/".
      {"http://h?", "http://h", "http", "", "h", std::nullopt, "", "", ""},
      {"http://h/p?a=/b?c#", "http://h/p?a=/b?c", "http", "", "h", std::nullopt, "/p", "a=/b?c", ""},
      {"http://h#x#y", "http://h#x%23y", "http", "", "h", std::nullopt, "", "", "x%23y"},
      // Empty hosts parse; callers decide whether they want one.
      {"file:///tmp/a b.ts", "file:///tmp/a%20b.ts", "file", "", "", std::nullopt, "/tmp/a%20b.ts", "", ""},
      {"http://", "http://", "http", "", "", std::nullopt, "", "", ""},
      {"Mailto:x@y.com", "mailto:x@y.com", "mailto", "", "", std::nullopt, "x@y.com", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    const auto url = Url::parse(r.in);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, r.scheme);
    EXPECT_EQ(url->userinfo, r.userinfo);
    EXPECT_EQ(url->host, r.host);
    EXPECT_EQ(url->port, r.port);
    EXPECT_EQ(url->path, r.path);
    EXPECT_EQ(url->query, r.query);
    EXPECT_EQ(url->fragment, r.fragment);
    EXPECT_EQ(url->toString(), r.text);
    // The canonical text reads back as the same URL.
    const auto again = Url::parse(url->toString());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *url);
  }
}

TEST(Url, RejectsWhatIsNoAbsoluteUrl) {
  for (const char* text : {"",
                           "no scheme",
                           "/relative/path",
                           "://h/",
                           "1http://h/",
                           "ht tp://h/",
                           "http//h",
                           "http://h:8a/",
                           "http://h:-1/",
                           "http://h:65536/",
                           "http://h:99999999999999999999/",
                           "http://ho st/",
                           "http://h<t/",
                           "http://h\"/",
                           "http://h%zz/",
                           "http://[::1",
                           "http://[::1]x/",
                           "http://[1:2:3]/",
                           "http://[1::2::3]/",
                           "http://[12345::]/",
                           "http://[::1%25eth0]/",
                           "http://[1.2.3.4]/",
                           "http://[::1.2.3.256]/",
                           "http://[g::]/",
                           "http://[1:2:3:4:5:6:7:8:9]/",
                           "http://[1:]/"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Url::parse(text), std::nullopt);
  }
}

TEST(Url, HandBuiltUrlsAreEncodedOnOutput) {
  Url url{"HTTPS", "", "TV.Example", 443, "live/a b", formQuery({{"username", "juan"}, {"password", ""}}), ""};
  EXPECT_EQ(url.toString(), "https://tv.example/live/a%20b?username=juan&password");
  EXPECT_TRUE((Url{"https", "", "h", std::nullopt, "", "", ""}.isHttp()));
  url.host = "::1";
  url.port = 8443;
  EXPECT_EQ(url.toString(), "https://[::1]:8443/live/a%20b?username=juan&password");

  struct Row {
    std::string in;
    bool http;
    int port;
  };
  for (const Row& r : std::vector<Row>{{"http://h/", true, 80},
                                       {"https://h/", true, 443},
                                       {"https://h:8443/", true, 8443},
                                       {"rtsp://h/", false, -1},
                                       {"ftp://h:21/", false, 21}}) {
    SCOPED_TRACE(r.in);
    const auto parsed = Url::parse(r.in);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->isHttp(), r.http);
    EXPECT_EQ(parsed->effectivePort(), r.port);
  }
}

TEST(FormEncoding, EncodesKeysAndValues) {
  struct Row {
    std::string in;
    std::string out;
  };
  for (const Row& r : std::vector<Row>{{"", ""},
                                       {"abc-._~XYZ019", "abc-._~XYZ019"},
                                       {"juan perez", "juan+perez"},
                                       {"a&b=c", "a%26b%3Dc"},
                                       {"+", "%2B"},
                                       {"/?#%", "%2F%3F%23%25"},
                                       {"\xC3\xB1", "%C3%B1"},
                                       {std::string("\0\x7F", 2), "%00%7F"}}) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(formEncode(r.in), r.out);
    EXPECT_EQ(formDecode(r.out), r.in);
  }
  EXPECT_EQ(
      formQuery({{"username", "juan p\xC3\xA9rez"}, {"password", ""}, {"action", "get_vod_info"}, {"vod_id", "12&3"}}),
      "username=juan+p%C3%A9rez&password&action=get_vod_info&vod_id=12%263");
  EXPECT_EQ(formQuery({{"a b", "c"}, {"", ""}, {"k", "v"}}), "a+b=c&&k=v");
  EXPECT_EQ(formQuery({}), "");
}

TEST(FormEncoding, DecodesLeniently) {
  EXPECT_EQ(percentDecode("%41%2f%2F"), "A//");
  EXPECT_EQ(percentDecode("%zz%4%"), "%zz%4%");
  EXPECT_EQ(percentDecode("a+b"), "a+b");
  EXPECT_EQ(percentDecode("%C3%A9%FF"), "\xC3\xA9\xFF");
  EXPECT_EQ(formDecode("a+b%2B"), "a b+");

  EXPECT_EQ(decodeUriComponent("juan%20p%C3%A9rez+x"), "juan p\xC3\xA9rez+x");
  EXPECT_EQ(decodeUriComponent("pa%zz"), std::nullopt);
  EXPECT_EQ(decodeUriComponent("pa%2"), std::nullopt);
  EXPECT_EQ(decodeUriComponent("%FF"), std::nullopt);
  EXPECT_EQ(decodeUriComponent(""), "");

  EXPECT_EQ(
      parseFormQuery("username=a+b&&password&type=m3u_plus&x=1=2&=v&u=%C3%B1"),
      (Pairs{{"username", "a b"}, {"password", ""}, {"type", "m3u_plus"}, {"x", "1=2"}, {"", "v"}, {"u", "\xC3\xB1"}}));
  EXPECT_TRUE(parseFormQuery("").empty());
  // What formQuery writes, parseFormQuery reads back.
  const Pairs pairs = {{"user name", "p&ss=w\xC3\xB6rd"}, {"empty", ""}, {"k", "+"}};
  EXPECT_EQ(parseFormQuery(formQuery(pairs)), pairs);
}

}  // namespace
}  // namespace tavero

TEST(ServiceUrl, OnlyHttpsOrLoopbackHttp) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://api.example.com", true},
      {"https://api.example.com:8443/v1", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1", true},
      {"http://api.example.com", false},
      {"http://localhost:8080", false},
      {"http://127.0.0.1.evil.com/", false},
      {"http://127.0.0.1@evil.com/", false},
      {"https://", false},
      {"ftp://127.0.0.1/", false},
      {"", false},
      {"api.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tavero::isServiceUrl(c.url), c.allowed) << c.url;
}
