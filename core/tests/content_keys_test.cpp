/*
 * Runs two tables of inputs through the key functions: one turns a channel's URL into its content
 * key, the other a series title into its show key. A URL with a known kind and an id gives
 * "kind:id", so host, login, extension, query and fragment leave the key unchanged. Other URLs are
 * their own key, with outer blanks trimmed.
 */
#include <gtest/gtest.h>

#include "models/channel.h"
#include "models/content_keys.h"

namespace tavero {
namespace {

TEST(ContentKey, NamesPanelStreamsByKindAndId) {
  struct Row {
    std::string_view url;
    std::string_view key;
  };
  // The id ends at the first dot, not the last: "abc.def.ts" gives "live:abc". The kind matches in
  // either case, while the id keeps its own.
  const Row rows[] = {
      {"http://h:8080/movie/user/pass/12345.mkv", "movie:12345"},
      {"http://h/SERIES/u/p/778.mp4?t=1", "series:778"},
      {"http://h/live/u/p/99", "live:99"},
      {"http://h/live/u/p/abc.def.ts", "live:abc"},
      {"http://h/movie/u/p/AbC.mkv", "movie:AbC"},
      {"http://other:1/movie/someone/secret/AbC.mp4#frag", "movie:AbC"},
      {"  http://h/live/u/p/99.ts \t", "live:99"},
      // A last segment starting with "." keys by the URL, though its kind is
      // still read from the path.
      {"http://h/movie/u/p/.mkv", "http://h/movie/u/p/.mkv"},
      {"http://h/movie/u/p", "http://h/movie/u/p"},
      {" http://h/stream.m3u8 ", "http://h/stream.m3u8"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(contentKey(Channel("n", row.url)), row.key);
  }
  EXPECT_EQ(contentKindOfUrl("http://h/movie/u/p/.mkv"), ContentKind::movie);
}

TEST(ShowKey, NormalisesCaseAndSpacing) {
  struct Row {
    std::string_view title;
    std::string_view normalized;
  };
  const Row rows[] = {
      {"  Breaking   Bad ", "breaking bad"},
      {"BREAKING\tbad", "breaking bad"},
      {"\xC3\x89lite\xC2\xA0\xC2\xA0Saison", "\xC3\xA9lite saison"},  // É, two NBSPs
      {"\xCE\xA3\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x82"},       // final sigma
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(normalizeSeriesTitle(row.title), row.normalized);
    // An empty title still gets the prefix, so its key is just "show:".
    EXPECT_EQ(showKey(row.title), "show:" + std::string(row.normalized));
  }
}

}  // namespace
}  // namespace tavero
