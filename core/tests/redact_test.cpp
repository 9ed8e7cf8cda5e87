#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/redact.h"

namespace tavero {
namespace {

struct Row {
  std::string in;
  std::string redacted;
  std::string stripped;
};

TEST(Redact, ReplacesEveryUrl) {
  const std::vector<Row> rows = {
      {"", "", ""},
      {"sin enlaces: a:b //c", "sin enlaces: a:b //c", "sin enlaces: a:b //c"},
      // Host without port or credentials; ":" after the path still belongs to the URL.
      {"Error abriendo http://user:pass@cdn.example.com:8080/live/u/p/1.ts: 403",
       "Error abriendo [enlace: cdn.example.com] 403", "Error abriendo   403"},
      {"file:///home/u/a.ts fall\xC3\xB3", "[enlace] fall\xC3\xB3", "  fall\xC3\xB3"},
      {"(ver http://h.tv:8080/a/b)", "(ver [enlace: h.tv])", "(ver  )"},
      {"url='http://h/x' ok", "url='[enlace: h]' ok", "url=' ' ok"},
      {"[http://H.TV/x]", "[[enlace: h.tv]]", "[ ]"},
      {"<rtmp://h/app>", "<[enlace: h]>", "< >"},
      {"de http://a.com/1 a rtmp://b.com/2.", "de [enlace: a.com] a [enlace: b.com]", "de   a  "},
      {"http://a/?next=http://b/", "[enlace: a]", " "},
      // The scheme starts at its first letter; no letter, no URL.
      {"9http://a.b x", "9[enlace: a.b] x", "9  x"},
      {"1://x a://", "1://x a://", "1://x a://"},
      {"x-y+z.1://h/", "[enlace: h]", " "},
      // Unicode white space ends a URL.
      {"http://h/x\xC2\xA0y", "[enlace: h]\xC2\xA0y", " \xC2\xA0y"},
      {"http://h/x\xE3\x80\x80y", "[enlace: h]\xE3\x80\x80y", " \xE3\x80\x80y"},
      {"http://h/\xFF x", "[enlace: h] x", "  x"},
      // Unparsable matches.
      {"http://h:abc/x fin", "[enlace] fin", "  fin"},
      {"http://[::1/x", "[enlace]", " "},
      // The "]" closing an IPv6 literal belongs to the URL.
      {"http://[::1]:8080/live/u/p/1.ts", "[enlace: ::1]", " "},
      {"(http://u@[2001:db8::1]/a)", "([enlace: 2001:db8::1])", "( )"},
      {"[http://[::1]]", "[[enlace: ::1]]", "[ ]"},
      // A password holding a stop character leaves nothing behind.
      {"http://user:pa)ss@host/x", "[enlace: host]", " "},
      {"Fallo 'http://u:p'w@h.tv:81/x' fin", "Fallo '[enlace: h.tv]' fin", "Fallo ' ' fin"},
      {"http://u:a]b)c@h/", "[enlace: h]", " "},
      // ... while a stop character outside the authority, or before a new
      // word or markup, still ends the URL.
      {"http://h.tv)x", "[enlace: h.tv])x", " )x"},
      {"(ver http://h.tv/a/b).", "(ver [enlace: h.tv]).", "(ver  )."},
      {"'http://h.tv/a', luego", "'[enlace: h.tv]', luego", "' ', luego"},
      {"<a href='http://h.tv/p'>m@y</a>", "<a href='[enlace: h.tv]'>m@y</a>", "<a href=' '>m@y</a>"},
      // ... but in the path one followed by more of the word does not.
      {"http://h.tv/a)b@c", "[enlace]", " "},  // (and its "@": see below)
      {"http://h.tv/live/u/Pa)ss'w]rd/1.ts fin", "[enlace: h.tv] fin", "  fin"},
      // An "@" left after the parse: the password held a "#", and the "host"
      // would be the user name.
      {"open http://juan:1234#5@panel.tv/get.php failed", "open [enlace] failed", "open   failed"},
      {"(http://h.tv) mail@x.es", "([enlace: h.tv]) mail@x.es", "( ) mail@x.es"},
      {"<a href='http://x'>m@y</a>", "<a href='[enlace: x]'>m@y</a>", "<a href=' '>m@y</a>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(redactUrls(r.in), r.redacted);
    EXPECT_EQ(stripUrls(r.in), r.stripped);
  }
}

TEST(Redact, CredentialsNeverSurvive) {
  const std::vector<std::string> texts = {
      "http://juan:S3cr3t@panel.tv:8080/live/juan/S3cr3t/1.ts",
      "ffmpeg: https://juan:S3cr3t@panel.tv/get.php?username=juan&password=S3cr3t: Server returned 403",
      "\"http://juan:S3cr'et@panel.tv/x\"",
      "mpv: Failed to open http://juan:S3cr)et@panel.tv:81/movie/juan/S3cret/9.mkv.",
      "http://juan:S3c]r'e\"t@[::1]:81/x http://juan:S3cret@panel.tv/",
      "mpv: Failed to open http://panel.tv/movie/x)juan/S3cret/9.mkv",
      "(http://panel.tv/live/x']juan/S3c'r]et/1.ts).",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string out = redactUrls(text);
    EXPECT_EQ(out.find("S3c"), std::string::npos) << out;
    EXPECT_EQ(out.find("juan"), std::string::npos) << out;
    EXPECT_NE(out.find("[enlace: panel.tv]"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace tavero
