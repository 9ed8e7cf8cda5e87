// Mutated playlists through the whole parse: run under ASan/UBSan in CI, this
// shows a regression in the normal test run that the fuzzer would find only
// by luck. Fixed seed, so a failure always reproduces.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "models/episode.h"
#include "parental/adult_content.h"
#include "util/utf8.h"

namespace tavero {
namespace {

// One playlist that touches many parser paths, so that a few small edits land near a hazard. It
// mixes CRLF, LF and bare CR line ends, starts with a byte-order mark, and has commas inside and
// outside quotes, directives before and after their EXTINF, and a URL line with no directive. The
// last EXTINF has no URL, so text added or cut at the end meets an entry still waiting for one.
const char kSeed[] =
    "\xEF\xBB\xBF#EXTM3U url-tvg=\"http://e/a.xml,http://e/b.xml\" x-tvg-url=\"http://e/c.xml\"\r\n"
    "#EXTINF:-1 tvg-id=\"news.uk\" tvg-name=\"UK: News HD\" tvg-logo=\"http://l/n.png\" group-title=\"UK | News\" "
    "catchup=\"default\" catchup-days=\"7\" catchup-source=\"?utc={utc}\" tvg-chno=\"101\",UK: News HD\r\n"
    "#EXTVLCOPT:http-user-agent=Mozilla/5.0\n#EXTVLCOPT:http-referrer=http://r/\n"
    "http://p:8080/live/user/pass/1001.ts\n"
    "#EXTINF:-1 tvg-id=\"\" tvg-name=\"Film, Part 2 (2019)\" group-title=\"VOD | Action\",Film, Part 2 (2019)\n"
    "http://p:8080/movie/user/pass/2002.mkv?token=abc#t=10\n"
    "#EXTINF:-1 tvg-name=\"Show S01E02\" tvg-logo=\"http://l/s.jpg\" group-title=\"Series | Drama\",Show S01E02\n"
    "#EXTGRP:Fallback\nhttp://p:8080/series/user/pass/3003.mp4\n"
    "#EXTINF:0,\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9 - 1x03\rhttp://p/series/u/p/3004.mkv\r"
    "#EXTINF:-1 group-title=\"XXX Adultos\" channel-number=\"5\",Late\nhttp://p/live/u/p/9.ts\n"
    "#EXTGRP:Loose\n#EXTINF:-1 group-title=\"A,B\" tvg-chno=\"x\",Show: S2 E1\nhttp://p/series/u/p/3005\n"
    "plain-url-without-directive\n#EXTINF:-1,Trailing\n";

// Pieces of syntax that random bytes would seldom form. The zero byte is built with a count
// because a plain literal would end at it and give an empty string. The last two tokens are not
// valid UTF-8 alone, so they give the lenient decoder something to repair.
const std::vector<std::string> kTokens = {"#EXTINF:",
                                          "#EXTM3U",
                                          "#EXTGRP:",
                                          "#EXTVLCOPT:",
                                          "\"",
                                          ",",
                                          "=",
                                          "=\"",
                                          "\r",
                                          "\n",
                                          "\r\n",
                                          "\xEF\xBB\xBF",
                                          "\xC2\xA0",
                                          " ",
                                          "\t",
                                          "-1",
                                          "S01E02",
                                          " 1x2",
                                          "/live/",
                                          "/movie/",
                                          "/series/a/b/",
                                          "?",
                                          "#",
                                          ".",
                                          "tvg-chno=\"",
                                          "group-title=\"",
                                          "http-user-agent=",
                                          "\xE2\x80\xA8",
                                          "\xE2\x80\x94",
                                          "\xF0\x9F\x93\xBA",
                                          std::string(1, '\0'),
                                          "\xFF",
                                          "\xC3"};

// Applies one random edit and returns the text. It works on its own copy and accepts empty text,
// which an earlier cut or deletion may have left.
std::string mutate(std::string text, std::mt19937& rng) {
  std::uniform_int_distribution<int> op(0, 5);
  std::uniform_int_distribution<std::size_t> token(0, kTokens.size() - 1);
  // Draws from 0 up to and including the current size, so an insert can also append. The size is
  // read at each call, so the range follows the text as it changes.
  const auto position = [&] { return std::uniform_int_distribution<std::size_t>(0, text.size())(rng); };
  switch (op(rng)) {
    case 0:  // insert a token
      text.insert(position(), kTokens[token(rng)]);
      break;
    case 1: {  // delete a span
      const std::size_t at = position();
      // The start may equal the size and the span may run past the end: erase then removes only
      // what is there.
      text.erase(at, std::uniform_int_distribution<std::size_t>(0, 12)(rng));
      break;
    }
    case 2:  // flip a byte
      // The modulo turns the one-past-the-end position into byte 0: with 3 bytes, 3 % 3 is 0. It
      // needs the empty check, as it would otherwise divide by zero.
      if (!text.empty()) text[position() % text.size()] ^= static_cast<char>(1 << (rng() % 8));
      break;
    case 3: {  // duplicate a span
      const std::size_t at = position();
      // The span is copied out before the insert, so the second position may fall inside the
      // copied range.
      const std::string span = text.substr(at, std::uniform_int_distribution<std::size_t>(0, 80)(rng));
      text.insert(position(), span);
      break;
    }
    case 4: {  // replace a byte by a token
      if (!text.empty()) text.replace(position() % text.size(), 1, kTokens[token(rng)]);
      break;
    }
    default: {  // cut the text
      // The position is at most the size, so this only shortens the text and never pads it.
      text.resize(position());
      break;
    }
  }
  return text;
}

TEST(M3uParserMutations, NeverFailAndKeepTheirInvariants) {
  const M3uParser parser;
  // One generator runs through all rounds, so a round's text depends on the rounds before it. To
  // reach a failing round, run the loop from the start.
  std::mt19937 rng(424242);
  for (int round = 0; round < 1000; ++round) {
    // The length leaves out the literal's closing zero byte.
    std::string text(kSeed, sizeof kSeed - 1);
    const int mutations = 1 + static_cast<int>(rng() % 8);
    for (int m = 0; m < mutations; ++m) text = mutate(std::move(text), rng);
    // Edits can split a multi-byte character. Decoding once, before both parses, gives them the
    // same text.
    text = decodeUtf8Lenient(std::move(text));
    SCOPED_TRACE(testing::Message() << "round " << round);

    const Playlist playlist = parser.parse(text);
    const ChannelList& channels = playlist.channels();
    // Read in tiny parts on a few threads, the text gives the same playlist.
    const auto threads = static_cast<unsigned>(2 + round % 3);
    // Threads cycle through 2 to 4 and the least part size through 1 to 16 bytes, so 48 rounds
    // meet every pair. Round 17, for example, uses 4 threads and 2 bytes.
    const Playlist threaded =
        parser.parse(text, nullptr, M3uParser::Split{threads, static_cast<std::size_t>(1 + round % 16)});
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(threaded.channels().size(), channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) ASSERT_TRUE(threaded.channels()[i] == channels[i]) << i;
    ASSERT_EQ(threaded.epgUrls(), playlist.epgUrls());
    ASSERT_EQ(threaded.attributes(), playlist.attributes());
    for (const Channel& c : channels) {
      ASSERT_FALSE(c.name().empty());
      ASSERT_FALSE(c.url().empty());
      ASSERT_EQ(c.url().find_first_of("\r\n"), std::string_view::npos);
      ASSERT_NE(c.url().front(), '#');
      ASSERT_NE(c.url().front(), ' ');
      // A blank value must be absent, not present and empty; the same holds for the group.
      ASSERT_FALSE(c.tvgId() && c.tvgId()->empty());
      ASSERT_FALSE(c.group() && c.group()->empty());
      for (const auto& [key, value] : c.headers()) {
        ASSERT_TRUE(key == "User-Agent" || key == "Referer");
        ASSERT_FALSE(value.empty());
      }
      (void)contentKey(c);
      (void)isAdultLabel(c.group());
    }
    for (const auto& url : playlist.epgUrls()) ASSERT_FALSE(url.empty());

    // The catalog holds every entry once (a series entry as one episode),
    // and only entries of this playlist.
    const Catalog& catalog = playlist.catalog();
    std::vector<int> seen(channels.size(), 0);
    const auto mark = [&](const Channel* c) {
      // A failed assert leaves only this lambda, which keeps a bad index from reaching the
      // counter.
      const std::size_t index = catalog.indexOf(c);
      ASSERT_LT(index, channels.size());
      ++seen[index];
    };
    for (const Channel* c : catalog.live()) mark(c);
    for (const Channel* c : catalog.movies()) mark(c);
    for (const Series& s : catalog.series()) {
      ASSERT_FALSE(s.episodes().empty());
      for (const Episode& e : s.episodes()) mark(e.channel);
      (void)showKey(s.title());
    }
    // A count of 0 means the catalog lost the entry, 2 that it listed it twice.
    for (int count : seen) ASSERT_EQ(count, 1);
    std::size_t inCategories = 0;
    for (const auto& category : catalog.liveCategories()) inCategories += category.items.size();
    for (const auto& category : catalog.movieCategories()) inCategories += category.items.size();
    // Series have no part in this sum: only live and movie items are counted on both sides.
    ASSERT_EQ(inCategories, catalog.live().size() + catalog.movies().size());
  }
}

}  // namespace
}  // namespace tavero
