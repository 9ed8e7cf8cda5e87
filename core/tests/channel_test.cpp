/*
 * Checks the channel entry and what it rests on: the kind and key read from a URL, the compact
 * storage of its texts, and the arena that holds many entries in shared chunks. URL reading is
 * tested on fixed rows first and then against regular expressions on random URLs. Copies of a
 * channel share one block of text, so the channel tests compare data pointers as well as values.
 * The arena tests count live chunks before and after: a chunk has to stay while one channel stored
 * in it lives, even after the arena is gone, and has to go with the last one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "models/channel.h"
#include "models/content_keys.h"
#include "support/pcre_oracle.h"
#include "util/text.h"

namespace tavero {
namespace {

// A URL is a film or a series only if the kind word is followed by exactly three non-empty
// segments, the last of which may carry a query or fragment. Anything else, the empty text
// included, counts as live.
TEST(ContentKindOfUrl, KindFollowsThePanelPath) {
  struct Row {
    std::string_view url;
    ContentKind kind;
  };
  // "/movie/u/p/1/extra" has one segment too many, "/movie/u/p/" lacks the last and
  // "/movie/u//1.mkv" has an empty one, so all three fall back to live. Letter case and blanks
  // around the URL make no difference.
  const Row rows[] = {
      {"http://h:8080/movie/user/pass/123.mkv", ContentKind::movie},
      {"http://h/MOVIE/user/pass/123.mkv?token=1", ContentKind::movie},
      {"http://h/movie/user/pass/123#x", ContentKind::movie},
      {"http://h/series/u/p/9.mp4", ContentKind::series},
      {"http://h/Series/u/p/9.mp4#t=1?x", ContentKind::series},
      {"  http://h/series/u/p/9.mp4\t", ContentKind::series},
      {"http://h/live/u/p/1.ts", ContentKind::live},
      {"http://h/vod/u/p/1.mkv", ContentKind::live},
      {"http://h/movie/u/p/1/extra", ContentKind::live},
      {"http://h/movie/u/p/", ContentKind::live},
      {"http://h/movie/u//1.mkv", ContentKind::live},
      {"http://h/xmovie/u/p/1.mkv", ContentKind::live},
      {"http://h/stream.m3u8", ContentKind::live},
      {"", ContentKind::live},
      // The path before a query decides, even when the query holds a path.
      {"http://h/movie/u/p/1?next=/series/u/p/2", ContentKind::movie},
      // A host named after a kind matches like a segment does.
      {"http://movie/a/b/c", ContentKind::movie},
      // Without a path match before it, a path inside the query counts.
      {"http://h/play?x=/series/u/p/2", ContentKind::series},
      // A line break in the tail keeps that tail from matching.
      {"http://h/movie/u/p/1?a\nb", ContentKind::live},
      {"http://h/movie/u/p/1?a\xE2\x80\xA8"
       "b",
       ContentKind::live},
      {"http://h/movie/u/p/1?a\nb?/series/u/p/2", ContentKind::series},
      {"http://h/movie/u/p/1?a\nb/series/u/p/2", ContentKind::series},
      {"http://h/movie/u/p/1?a\nb/series/u/p/2#z", ContentKind::series},
      // Letters outside ASCII never stand for ASCII ones.
      {"http://h/\xC5\xBF"
       "eries/u/p/1",
       ContentKind::live},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(contentKindOfUrl(row.url), row.kind);
  }
}

// The id is the last segment up to its first dot, so "abc.def.ts" gives "abc". It keeps its letter
// case, while the kind word before it matches in any case.
TEST(PanelStreamOfUrl, GivesKindAndStreamId) {
  struct Row {
    std::string_view url;
    bool found;
    ContentKind kind;
    std::string_view id;
  };
  // ".hidden" has nothing before its dot and so has no id. In rows without a result, kind and id
  // are fillers that are not compared.
  const Row rows[] = {
      {"http://h/movie/user/pass/12345.mkv", true, ContentKind::movie, "12345"},
      {"http://h/live/u/p/abc.def.ts", true, ContentKind::live, "abc"},
      {"http://h/live/u/p/99", true, ContentKind::live, "99"},
      {"http://h/SERIES/u/p/AbC.mp4?t=1", true, ContentKind::series, "AbC"},
      {"http://h/movie/u/p/.hidden", false, ContentKind::live, ""},
      {"http://h/movie/u/p", false, ContentKind::live, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const auto ref = panelStreamOfUrl(row.url);
    // Must stop the test on a mismatch, so that the comparisons below run only where a result is
    // both present and expected.
    ASSERT_EQ(ref.has_value(), row.found);
    if (ref) {
      EXPECT_EQ(ref->kind, row.kind);
      EXPECT_EQ(ref->streamId, row.id);
    }
  }
}

// Random URLs built from pieces that exercise every branch of the pattern.
std::string randomUrl(std::mt19937& rng) {
  // The slash is listed three times to be drawn more often, and three pieces are nearly complete
  // panel paths. Without them, joining random pieces would seldom give a match.
  static const std::vector<std::string> pieces = {"/",
                                                  "/",
                                                  "/",
                                                  "live",
                                                  "LIVE",
                                                  "Movie",
                                                  "series",
                                                  "SeRiEs",
                                                  "vod",
                                                  "u",
                                                  "pa",
                                                  "1",
                                                  "12",
                                                  ".",
                                                  ".ts",
                                                  "?",
                                                  "#",
                                                  "x=1",
                                                  "\n",
                                                  "\r",
                                                  " ",
                                                  "\t",
                                                  "\xC3\xA9",
                                                  "\xC5\xBF",
                                                  "\xE2\x80\xA8",
                                                  "\xE2\x80\xA9",
                                                  "\xE2\x84\xAA" /* KELVIN SIGN */,
                                                  "/movie/u/p/",
                                                  "/series/a/b/",
                                                  "/live/x/y/",
                                                  "http://h:80",
                                                  "\xC2\xA0"};
  // Both limits are inclusive, so a URL has 1 to 12 pieces, and the last valid index is the size
  // minus one.
  std::uniform_int_distribution<std::size_t> count(1, 12);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string url;
  const std::size_t n = count(rng);
  for (std::size_t i = 0; i < n; ++i) url += pieces[pick(rng)];
  return url;
}

TEST(ContentKindOfUrl, AgreesWithThePatternOnGeneratedUrls) {
  // The two patterns differ in the last segment. The first takes any non-empty one, the second
  // needs at least one character before the first dot. A name such as ".hidden" therefore has a
  // kind but no short key.
  const testing::Pcre2Regex kindPattern(R"(/(live|movie|series)/[^/?#]+/[^/?#]+/[^/?#]+(?:[?#].*)?$)", true);
  const testing::Pcre2Regex keyPattern(R"(/(live|movie|series)/[^/?#]+/[^/?#]+/([^/?#.]+)(?:\.[^/?#]*)?(?:[?#].*)?$)",
                                       true);
  // The seed is fixed, but the standard leaves the algorithm of uniform_int_distribution open, so
  // another standard library may produce other URLs from it.
  std::mt19937 rng(20240601);
  int kindMatches = 0;
  int keyMatches = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string url = randomUrl(rng);
    SCOPED_TRACE(url);
    // Only the expectation is computed from the trimmed text. The functions under test get the raw
    // URL and must trim it themselves.
    const std::string_view trimmed = trimText(url);

    ContentKind expectedKind = ContentKind::live;
    if (const auto m = kindPattern.search(trimmed)) {
      ++kindMatches;
      // The inner dereference reaches the match, the outer one the optional capture group.
      // Lowering is needed because the word may have been drawn as "LIVE" or "SeRiEs".
      const std::string word = toLowerText(*(*m)[1]);
      expectedKind = word == "movie" ? ContentKind::movie : word == "series" ? ContentKind::series : ContentKind::live;
    }
    ASSERT_EQ(contentKindOfUrl(url), expectedKind);

    // Without a match the key is the whole trimmed URL; with one it becomes kind and id, so
    // "/Movie/u/pa/12.ts" gives "movie:12".
    std::string expectedKey(trimmed);
    if (const auto m = keyPattern.search(trimmed)) {
      ++keyMatches;
      expectedKey = toLowerText(*(*m)[1]) + ":" + *(*m)[2];
    }
    ASSERT_EQ(contentKeyOfUrl(url), expectedKey);
  }
  // The generator must reach both outcomes often enough to mean something.
  EXPECT_GT(kindMatches, 1000);
  EXPECT_GT(keyMatches, 1000);
}

// Each optional part must read as absent, not as an empty text or zero.
TEST(Channel, OptionalFieldsAreAbsentByDefault) {
  const Channel channel("News", "http://h/live/u/p/1.ts");
  EXPECT_EQ(channel.name(), "News");
  EXPECT_EQ(channel.url(), "http://h/live/u/p/1.ts");
  EXPECT_EQ(channel.tvgId(), std::nullopt);
  EXPECT_EQ(channel.tvgName(), std::nullopt);
  EXPECT_EQ(channel.logo(), std::nullopt);
  EXPECT_EQ(channel.group(), std::nullopt);
  EXPECT_EQ(channel.number(), std::nullopt);
  EXPECT_EQ(channel.catchup(), std::nullopt);
  EXPECT_TRUE(channel.headers().empty());
  // An entry without headers points at one shared empty map and not at null, so headers() can be
  // read without a check.
  EXPECT_EQ(channel.sharedHeaders(), Channel::emptyHeaders());
  EXPECT_EQ(channel.kind(), ContentKind::live);
}

TEST(Channel, KeepsEveryFieldAndTellsEmptyFromAbsent) {
  auto headers = std::make_shared<const StringMap>(StringMap{{"User-Agent", "Foo/1"}});
  const Channel channel("Film", "http://h/movie/u/p/7.mkv",
                        {.tvgId = "",
                         .tvgName = "Film",
                         .logo = "http://l/7.png",
                         .group = "Action",
                         .number = -3,
                         .catchup = CatchupInfo{"default", 7, std::nullopt},
                         .headers = headers});
  EXPECT_EQ(channel.tvgId(), std::optional<std::string_view>(""));
  EXPECT_EQ(channel.tvgName(), std::optional<std::string_view>("Film"));
  EXPECT_EQ(channel.logo(), std::optional<std::string_view>("http://l/7.png"));
  EXPECT_EQ(channel.group(), std::optional<std::string_view>("Action"));
  EXPECT_EQ(channel.number(), -3);
  ASSERT_TRUE(channel.catchup());
  EXPECT_EQ(channel.catchup()->mode, "default");
  EXPECT_EQ(channel.catchup()->days, 7);
  EXPECT_EQ(channel.catchup()->source, std::nullopt);
  EXPECT_EQ(channel.headers(), *headers);
  // The kind is not among the given fields; it follows from the "/movie/" path of the URL.
  EXPECT_EQ(channel.kind(), ContentKind::movie);

  // An empty header map is the shared empty one.
  const Channel plain("A", "u", {.headers = std::make_shared<const StringMap>()});
  EXPECT_EQ(plain.sharedHeaders(), Channel::emptyHeaders());
}

TEST(Channel, TextsFollowWhicheverRarePartsAnEntryHas) {
  // The number and the headers or catch-up are kept only when present,
  // before the texts: each mix, on the heap and in an arena, reads back whole.
  auto headers = std::make_shared<const StringMap>(StringMap{{"Referer", "http://r/"}});
  struct Case {
    const char* label;
    std::optional<std::int64_t> number;
    bool headers;
    bool catchup;
  };
  // The rows mix the rare parts so that the texts start at different places in the block. The
  // number in "all" needs more than 32 bits, and the negative one must keep its sign.
  const Case cases[] = {
      {"neither", std::nullopt, false, false},    {"number", 42, false, false},
      {"headers", std::nullopt, true, false},     {"catch-up", std::nullopt, false, true},
      {"all", std::int64_t{1} << 40, true, true}, {"number and catch-up", -7, false, true},
  };
  ChannelArena arena;
  std::vector<Channel> kept;
  // Six cases on the heap and then six in the arena make twelve kept entries, a layout on which
  // the closing loop relies.
  for (const bool inArena : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.label << (inArena ? " in an arena" : " on the heap"));
      Channel::Fields fields{.tvgId = "id.x", .tvgName = "Other name", .logo = "http://l/x.png", .group = "G"};
      fields.number = c.number;
      if (c.headers) fields.headers = headers;
      if (c.catchup) fields.catchup = CatchupInfo{"shift", 3, "http://c/{utc}"};
      // A null arena asks for storage on the heap.
      const Channel channel("Name", "http://h/live/u/p/9.ts", fields, inArena ? &arena : nullptr);
      kept.push_back(channel);
      EXPECT_EQ(channel.name(), "Name");
      EXPECT_EQ(channel.url(), "http://h/live/u/p/9.ts");
      EXPECT_EQ(channel.tvgId(), std::optional<std::string_view>("id.x"));
      EXPECT_EQ(channel.tvgName(), std::optional<std::string_view>("Other name"));
      EXPECT_EQ(channel.logo(), std::optional<std::string_view>("http://l/x.png"));
      EXPECT_EQ(channel.number(), c.number);
      EXPECT_EQ(channel.headers().size(), c.headers ? 1u : 0u);
      EXPECT_EQ(channel.catchup().has_value(), c.catchup);
      if (c.catchup) EXPECT_EQ(channel.catchup()->source, std::optional<std::string>("http://c/{utc}"));
    }
  }
  // Each entry still reads right once the others are made (no entry wrote
  // over another's block).
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].logo(), std::optional<std::string_view>("http://l/x.png")) << i;
    EXPECT_EQ(kept[i].number(), cases[i % std::size(cases)].number) << i;
  }
}

TEST(Channel, CopiesAndRegroupedCopiesShareTexts) {
  const Channel original("Name", "http://h/live/u/p/1.ts", {.tvgName = "Guide name", .group = "Old"});
  const Channel copy = original;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy, original);
  // A copy must point at the same characters; copying an entry does not copy its texts.
  EXPECT_EQ(copy.name().data(), original.name().data());

  // Gives a new entry and leaves the original as it was. Only the group differs; the other texts
  // stay in the shared block, as the URL's address shows.
  const Channel moved = original.withGroup("New");
  EXPECT_EQ(moved.group(), std::optional<std::string_view>("New"));
  EXPECT_EQ(original.group(), std::optional<std::string_view>("Old"));
  EXPECT_EQ(moved.url().data(), original.url().data());
  EXPECT_EQ(moved.tvgName(), original.tvgName());
  EXPECT_FALSE(moved == original);
  // A SharedText without a value takes the group away; it does not set an empty one.
  EXPECT_EQ(original.withGroup(SharedText()).group(), std::nullopt);

  Channel source("A", "u");
  const Channel target = std::move(source);
  EXPECT_EQ(target.name(), "A");
  EXPECT_EQ(source.name(), "");  // NOLINT(bugprone-use-after-move): moved-from reads as empty
}

// Each unequal entry differs from the base in a single field: another number, an empty id, no
// group, or an extra guide name. That last one equals the name itself and still makes the entries
// unequal.
TEST(Channel, EqualityComparesEveryField) {
  const Channel base("N", "u", {.tvgId = "i", .group = "g", .number = 1});
  EXPECT_EQ(base, Channel("N", "u", {.tvgId = "i", .group = "g", .number = 1}));
  EXPECT_FALSE(base == Channel("N", "u", {.tvgId = "i", .group = "g", .number = 2}));
  EXPECT_FALSE(base == Channel("N", "u", {.tvgId = "", .group = "g", .number = 1}));
  EXPECT_FALSE(base == Channel("N", "u", {.tvgId = "i", .number = 1}));
  EXPECT_FALSE(base == Channel("N", "u", {.tvgId = "i", .tvgName = "N", .group = "g", .number = 1}));
}

// Each round makes and drops a copy and a regrouped copy of one shared entry, so the four threads
// keep changing the same reference counts at the same time.
TEST(Channel, CopiesMayBeMadeAndDroppedOnSeveralThreads) {
  const Channel shared("Name", "http://h/live/u/p/1.ts", {.group = "G"});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        Channel copy = shared;
        const Channel regrouped = copy.withGroup(shared.sharedGroup());
        // Ends the process at once on a damaged name, so a failure inside a thread cannot be
        // missed.
        if (regrouped.name() != "Name") std::abort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Reads the entry after all the copies are gone; its block must have survived 80,000 rounds.
  EXPECT_EQ(shared.group(), std::optional<std::string_view>("G"));
}

TEST(ChannelArena, KeepsEachChunkWhileOneOfItsChannelsLives) {
  // The count covers the whole process, so it is taken first and the checks compare against it
  // instead of zero.
  const std::size_t before = ChannelArena::liveChunks();
  std::optional<Channel> kept;
  std::optional<Channel> large;
  {
    // Big enough for chunks mapped straight from the kernel.
    ChannelArena arena(std::size_t{8} << 20);
    ChannelList channels;
    for (int i = 0; i < 30000; ++i) {
      const std::string name = "Channel " + std::to_string(i);
      channels.emplace_back(name, "http://h/live/u/p/" + std::to_string(i) + ".ts",
                            Channel::Fields{.tvgName = name, .logo = "http://l/" + std::to_string(i) + ".png"}, &arena);
    }
    EXPECT_GT(ChannelArena::liveChunks(), before + 1);
    // Copied out of the list, so this entry alone outlives both the list and the arena at the end
    // of the block.
    kept = channels[23456];
    // A text too large for a chunk gets an allocation of its own.
    large.emplace(std::string(5 << 20, 'n'), "u", Channel::Fields{}, &arena);
  }
  // Only the chunk holding the kept entry is left.
  EXPECT_EQ(ChannelArena::liveChunks(), before + 1);
  EXPECT_EQ(kept->name(), "Channel 23456");
  EXPECT_EQ(kept->tvgName(), std::optional<std::string_view>("Channel 23456"));
  EXPECT_EQ(kept->logo(), std::optional<std::string_view>("http://l/23456.png"));
  EXPECT_EQ(large->name().size(), std::size_t{5} << 20);
  // Dropping the last entry of the chunk must free it at once, although no arena is left to do so.
  kept.reset();
  EXPECT_EQ(ChannelArena::liveChunks(), before);
}

// The caller fills a chunk with its own data and gives it back for entries piece by piece. Entries
// may be stored only below the released limit, since the caller may still be reading what lies
// above it.
TEST(ChannelArena, ReusesTheCallersChunkOnlyBelowTheLimit) {
  const std::size_t before = ChannelArena::liveChunks();
  constexpr std::size_t kSize = 4096;
  constexpr std::size_t kLimit = 1024;
  std::vector<Channel> channels;
  const char* text = nullptr;
  {
    ChannelArena arena(kSize);
    // Returns writable memory that the arena keeps owning. The test fills it with a mark, to see
    // later which bytes were overwritten.
    char* chunk = arena.makeReusableChunk(kSize);
    text = chunk;
    std::memset(chunk, '#', kSize);
    // An arena holds one such chunk at a time; a second request is a usage error and throws.
    EXPECT_THROW((void)arena.makeReusableChunk(kSize), std::logic_error);
    // Nothing released yet: the first entry goes to an ordinary chunk.
    channels.emplace_back("first", "http://h/live/u/p/0.ts", Channel::Fields{}, &arena);
    arena.reuseBelow(kLimit);
    // A lower limit than the one already set has no effect, as entries may already lie beyond it.
    arena.reuseBelow(10);  // never shrinks
    // These forty entries hold 1,813 characters of text, more than the 1,024 bytes released, so
    // some of them must go elsewhere.
    for (int i = 1; i <= 40; ++i) {
      channels.emplace_back("entry " + std::to_string(i), "http://h/live/u/p/" + std::to_string(i) + ".ts",
                            Channel::Fields{.logo = "http://l/" + std::to_string(i) + ".png"}, &arena);
    }
    // The bytes the caller still reads are never written.
    for (std::size_t i = kLimit; i < kSize; ++i) ASSERT_EQ(chunk[i], '#') << i;
  }
  // True if the whole name lies in the released part. After the block, the saved address serves
  // only for this comparison and is not read through.
  const auto inChunk = [&](const Channel& c) {
    return c.name().data() >= text && c.name().data() + c.name().size() <= text + kLimit;
  };
  EXPECT_FALSE(inChunk(channels[0]));
  EXPECT_TRUE(inChunk(channels[1]));
  EXPECT_FALSE(inChunk(channels.back()));  // past the limit: ordinary chunks again
  for (std::size_t i = 1; i < channels.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(channels[i].name(), "entry " + std::to_string(i));
    EXPECT_EQ(channels[i].url(), "http://h/live/u/p/" + std::to_string(i) + ".ts");
    EXPECT_EQ(channels[i].logo(), std::optional<std::string_view>("http://l/" + std::to_string(i) + ".png"));
  }
  // The arena is gone; its chunks live on with their channels.
  EXPECT_GT(ChannelArena::liveChunks(), before);
  // Frees both the caller's chunk and the ordinary ones, since entries lived in each.
  channels.clear();
  EXPECT_EQ(ChannelArena::liveChunks(), before);
}

TEST(ChannelArena, SharedChunkLivesUntilTheLastChannelOfAnyReaderIsGone) {
  // Readers on several threads store entries in windows of one shared
  // chunk (and, past their windows, in chunks of their own); the chunks go
  // exactly when the last entry stored in them does, whichever reader made it.
  const std::size_t before = ChannelArena::liveChunks();
  constexpr std::size_t kReaders = 4;
  // Each reader may write 64 KiB of the shared chunk, which is four windows long.
  constexpr std::size_t kWindow = std::size_t{64} << 10;
  // Enough entries per reader to overflow its window and to span several
  // batches of counts.
  constexpr int kPerReader = 1500;
  // Sized up front, so each thread appends to its own inner list and the outer vector never moves.
  std::vector<std::vector<Channel>> made(kReaders);
  const char* shared = nullptr;
  {
    // The owner stores no entries itself; it makes the shared chunk and must exist until the
    // readers have taken their share.
    ChannelArena owner(0);
    shared = owner.makeReusableChunk(kReaders * kWindow);
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < kReaders; ++r) {
      threads.emplace_back([&owner, &made, r] {
        ChannelArena arena(kWindow);
        // Reader 2 gets the bytes from 131,072 up to 196,608. The windows do not overlap, so
        // readers can write at the same time without a lock.
        arena.shareReusableChunk(owner, r * kWindow, (r + 1) * kWindow);
        // The limit counts from the start of the chunk, not of the window. Given the end of the
        // window, it releases the whole window at once.
        arena.reuseBelow((r + 1) * kWindow);
        for (int i = 0; i < kPerReader; ++i) {
          const std::string id = std::to_string(r) + "-" + std::to_string(i);
          made[r].emplace_back("Entry " + id, "http://h/live/u/p/" + id + ".ts", Channel::Fields{}, &arena);
        }
      });
    }
    // Inside the block on purpose: the threads hold a reference to the owner, which is destroyed
    // right after.
    for (std::thread& t : threads) t.join();
  }
  const auto inShared = [&](const Channel& c) {
    return c.name().data() >= shared && c.name().data() < shared + kReaders * kWindow;
  };
  for (std::size_t r = 0; r < kReaders; ++r) {
    // The first entry in the window and the last one outside it show that each reader really
    // overflowed; otherwise only the shared chunk would have been tested.
    ASSERT_TRUE(inShared(made[r].front())) << r;
    ASSERT_FALSE(inShared(made[r].back())) << r;
  }
  // Every arena is gone; drop all but one entry of the shared chunk.
  const Channel keep = made[2][7];
  ASSERT_TRUE(inShared(keep));
  for (auto& list : made) list.clear();
  // The chunks that the readers opened for themselves are gone, while the shared one stays for a
  // single entry.
  EXPECT_EQ(ChannelArena::liveChunks(), before + 1);
  EXPECT_EQ(keep.name(), "Entry 2-7");
  EXPECT_EQ(keep.url(), "http://h/live/u/p/2-7.ts");
}

// The smallest form of the case above: one reader, the whole chunk as its window and no threads.
// It checks the final step, in which the last entry frees the chunk.
TEST(ChannelArena, SharedChunkIsFreedWithItsLastChannel) {
  const std::size_t before = ChannelArena::liveChunks();
  std::optional<Channel> last;
  {
    ChannelArena owner(0);
    (void)owner.makeReusableChunk(4096);
    ChannelArena reader(0);
    // The window covers the full 4,096 bytes, yet nothing may be stored there until the next line
    // releases them.
    reader.shareReusableChunk(owner, 0, 4096);
    reader.reuseBelow(4096);
    std::vector<Channel> channels;
    for (int i = 0; i < 20; ++i) channels.emplace_back("e" + std::to_string(i), "u", Channel::Fields{}, &reader);
    // At the end of the block the list, the reader and the owner go in that order, which leaves
    // this copy as the only holder.
    last = channels.back();
  }
  EXPECT_EQ(ChannelArena::liveChunks(), before + 1);
  last.reset();
  EXPECT_EQ(ChannelArena::liveChunks(), before);
}

// Interning the same text twice must give the same storage, whether it comes from a literal or
// from a temporary string. The size counts distinct texts, so three calls give 2.
TEST(TextInterner, GivesOneStorageForEachDistinctText) {
  TextInterner interner;
  const SharedText a = interner.intern("News");
  const SharedText b = interner.intern("Sport");
  const SharedText c = interner.intern(std::string("News"));
  EXPECT_TRUE(a.sameStorage(c));
  EXPECT_FALSE(a.sameStorage(b));
  EXPECT_EQ(interner.size(), 2u);
  EXPECT_EQ(SharedText(), SharedText::from(std::nullopt));
  // An empty text and no text are different values, the same distinction that the optional channel
  // fields make.
  EXPECT_FALSE(SharedText("") == SharedText());
  // Equality goes by content; these two were created separately and not through the interner.
  EXPECT_EQ(SharedText("x"), SharedText("x"));
}

}  // namespace
}  // namespace tavero
