/*
 * Covers the guide in memory: the shared storage of its texts, the folding of channel names into
 * keys, time queries, channel lookup, merging and the JSON form. A lookup takes two steps, which
 * several tests follow: resolveChannelId turns a name or a tvg-id into the guide's own spelling of
 * the id, and that spelling, compared exactly, then selects the programmes. Merging has to keep
 * both steps in agreement when feeds spell an id differently. The count of live text chunks is
 * static, so the storage tests compare it with a value taken at their start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "epg/epg_guide.h"
#include "epg/xmltv_parser.h"
#include "models/channel.h"
#include "support/epg_describe.h"
#include "util/channel_name.h"

namespace tavero {
namespace {

using test::describeGuide;

// All hours fall on one day in UTC, so the machine's time zone has no influence on the queries.
Instant at(int hour, int minute = 0) { return utcInstant(2024, 5, 1, hour, minute); }

Programme show(std::string title, Instant start, Instant stop) {
  Programme p;
  p.title = std::move(title);
  p.start = start;
  p.stop = stop;
  return p;
}

// Passes the lists on in the given order; sorting is left to the guide, which the time queries
// check with programmes given out of order.
EpgGuide guideOf(std::vector<EpgChannel> channels, std::vector<std::pair<std::string, std::vector<Programme>>> lists) {
  EpgGuide::ChannelMap channelMap;
  for (auto& c : channels) {
    // Copied out first because the next call also moves the channel, and C++ does not fix the
    // order in which arguments are evaluated.
    std::string id = c.id;
    channelMap.put(std::move(id), std::move(c));
  }
  EpgGuide::ProgrammeMap programmes;
  for (auto& [id, list] : lists) programmes.put(id, EpgGuide::ProgrammeList(list.begin(), list.end()));
  return EpgGuide(std::move(channelMap), std::move(programmes));
}

// Texts keep the chunk they lie in alive, not the arena that placed them. A single remaining text
// is therefore enough to hold a whole chunk.
TEST(GuideText, ArenaTextsOutliveTheArenaAndFreeTheirChunks) {
  const std::size_t before = GuideTextArena::liveChunks();
  std::vector<GuideText> kept;
  std::optional<GuideText> large;
  {
    GuideTextArena arena;
    std::vector<GuideText> all;
    // The tails average 48 characters, so the texts add up to about 1.2 million bytes, more than a
    // single chunk takes.
    for (int i = 0; i < 20000; ++i)
      all.emplace_back("Programme " + std::to_string(i) + std::string(i % 97, '.'), &arena);
    EXPECT_GT(GuideTextArena::liveChunks(), before + 1);
    // One early text and the last one stay, while the other texts and the arena go away at the end
    // of this block.
    kept = {all[3], all[19999]};
    // Too large for a chunk: an allocation of its own.
    large.emplace(std::string(3 << 20, 'd'), &arena);
    EXPECT_EQ(GuideText("", &arena).view().data(), nullptr);  // the empty text takes no storage
  }
  // Only a lower bound, because the number of chunks behind the two kept texts depends on where
  // they were placed.
  EXPECT_GE(GuideTextArena::liveChunks(), before + 1);
  EXPECT_EQ(kept[0], "Programme 3...");
  EXPECT_EQ(kept[1], "Programme 19999" + std::string(19999 % 97, '.'));
  EXPECT_EQ(large->size(), std::size_t{3} << 20);
  kept.clear();
  // The large text is still alive here, so its separate allocation does not count as a chunk.
  EXPECT_EQ(GuideTextArena::liveChunks(), before);
}

// Texts up to the size that still goes into a chunk, each the first text
// of a fresh arena or following a small one: each must come back whole, and
// every chunk must be freed with the last text in it.
TEST(GuideText, LongTextsFitTheChunkTheyAreStoredIn) {
  const std::size_t before = GuideTextArena::liveChunks();
  // From 60 to 256 KiB. A small text placed first leaves less room in the chunk, so each size is
  // tried with and without one.
  for (const std::size_t size :
       {std::size_t{60} << 10, std::size_t{100} << 10, std::size_t{200} << 10, std::size_t{256} << 10}) {
    for (const bool afterASmallOne : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (afterASmallOne ? " bytes after a small text" : " bytes first"));
      std::string text(size, 'a');
      // Every seventh letter varies with its position, so a shifted or partly overwritten text is
      // noticed; with equal letters it could pass.
      for (std::size_t i = 0; i < size; i += 7) text[i] = static_cast<char>('b' + i % 13);
      std::vector<GuideText> texts;
      {
        GuideTextArena arena;
        if (afterASmallOne) texts.emplace_back("small", &arena);
        texts.emplace_back(text, &arena);
        // Stored after the long text, so it would overwrite the end of that text if too little
        // room had been reserved.
        texts.emplace_back("next", &arena);
      }
      // Clearing the copies must only give up their share; the originals are read afterwards and
      // still need the chunks.
      std::vector<GuideText> copies = texts;  // holds on to the chunks once more
      copies.clear();
      // The long text is second to last in both variants, with "next" behind it and perhaps
      // "small" before it.
      EXPECT_EQ(texts[texts.size() - 2], text);
      EXPECT_EQ(texts.back(), "next");
      texts.clear();
      EXPECT_EQ(GuideTextArena::liveChunks(), before);
    }
  }
}

TEST(GuideText, BehavesAsAText) {
  const GuideText a("News");
  GuideText b = a;  // shares the block
  // Equal addresses prove that copying duplicates no characters.
  EXPECT_EQ(b.view().data(), a.view().data());
  GuideText c(std::string("News"));
  // These two have separate storage, so equality has to compare the characters and not the
  // addresses.
  EXPECT_EQ(a, c);
  EXPECT_EQ(a, "News");
  EXPECT_EQ(std::string("News"), a);
  EXPECT_FALSE(a == "News ");
  EXPECT_EQ(GuideText(), "");
  EXPECT_TRUE(GuideText().empty());
  // Assignment points b at other storage and does not write into the shared one, so a keeps its
  // text.
  b = GuideText("Other");
  EXPECT_EQ(a, "News");
  EXPECT_EQ(b, "Other");
  c = std::move(b);
  EXPECT_EQ(c.str(), "Other");
  std::optional<GuideText> maybe;
  maybe = std::optional<std::string>("Desc");
  ASSERT_TRUE(maybe);
  EXPECT_EQ(*maybe, "Desc");
  Programme p{Instant{}, Instant{} + std::chrono::hours(1), "T", "D", std::nullopt, std::nullopt, false};
  Programme q = p;
  EXPECT_EQ(p, q);
  // Changing the copy's text leaves p alone, and equality of programmes takes the description into
  // account.
  q.description = "E";
  EXPECT_NE(p, q);
}

TEST(NormalizeChannelName, MatchingForms) {
  struct Row {
    std::string in;
    std::string out;
  };
  // Words are lower-cased, stripped of accents and joined, and quality words at the end go as long
  // as one word remains: "4K HD" loses "hd" and keeps "4k". In "Niñ@s Çanal" the sign splits a
  // word, but joining hides that: "nin", "s" and "canal" give "ninscanal". The literal with the
  // ill-formed byte is in two pieces because the letters c and d would otherwise be read as part
  // of the hexadecimal escape.
  const std::vector<Row> rows = {
      {"BBC One HD", "bbcone"},
      {"Canal+ Sport 4K HEVC", "canalsport"},
      {"Télé-Québec", "telequebec"},
      {"ÉLITE TV", "elitetv"},  // upper-case accents are lower-cased first
      {"Niñ@s Çanal", "ninscanal"},
      {"HD", "hd"},  // a single word is never dropped
      {"4K HD", "4k"},
      {"Sky Sports F1 UHD FHD SD H265", "skysportsf1"},
      {"Россия 1", "1"},       // other scripts act as separators
      {"Straße 7", "strae7"},  // so does a Latin letter outside the folding table
      {"İstanbul TV", "istanbultv"},
      {"Cafe\xCC\x81 Noir", "cafenoir"},  // a combining accent separates and disappears
      {"---", ""},
      {"", ""},
      {"ab\xFF"
       "cd",
       "abcd"},  // ill-formed bytes are separators
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(normalizeChannelName(r.in), r.out);
  }
}

TEST(EpgGuide, TimeQueriesAtTheEdges) {
  // Programmes given out of order, one overlapping the next.
  const EpgGuide guide =
      guideOf({{"a", {}, {}}}, {{"a",
                                 {show("Late", at(20), at(21)), show("News", at(18), at(19)),
                                  show("Film", at(19), at(21)), show("Short", at(19, 30), at(20))}}});
  // Sorted by start: News at 18:00, Film at 19:00, Short at 19:30, Late at 20:00. Film runs until
  // 21:00 and so overlaps the two after it.
  const auto& list = guide.programmesFor("a");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].title, "News");
  EXPECT_EQ(list[3].title, "Late");

  ASSERT_NE(guide.currentAt("a", at(18)), nullptr);
  EXPECT_EQ(guide.currentAt("a", at(18))->title, "News");      // at start: inside
  EXPECT_EQ(guide.currentAt("a", at(19))->title, "Film");      // at stop of News: the next one
  EXPECT_EQ(guide.currentAt("a", at(19, 45))->title, "Film");  // overlap: the earliest start wins
  EXPECT_EQ(guide.currentAt("a", at(17, 59)), nullptr);
  // Film and Late both stop at 21:00, and the stop itself no longer belongs to a programme.
  EXPECT_EQ(guide.currentAt("a", at(21)), nullptr);
  EXPECT_EQ(guide.currentAt("A", at(18)), nullptr);  // ids compare exactly

  EXPECT_EQ(guide.nextAfter("a", at(18))->title, "Film");  // a start equal to t is skipped
  // Short starts exactly at 19:30 and is passed over, so Late is the next one.
  EXPECT_EQ(guide.nextAfter("a", at(19, 30))->title, "Late");
  EXPECT_EQ(guide.nextAfter("a", at(20)), nullptr);

  std::vector<std::string> titles;
  // A programme counts when it stops after the first time and starts before the second. The
  // pointers lead into the guide's own list and are valid only while the guide lives.
  for (const Programme* p : guide.between("a", at(19), at(20))) titles.push_back(p->title.str());
  EXPECT_EQ(titles, (std::vector<std::string>{"Film", "Short"}));  // News stops at from, Late starts at to

  // An id the guide does not know gives an empty list or a null pointer, not an exception.
  EXPECT_TRUE(guide.programmesFor("missing").empty());
  EXPECT_EQ(guide.nextAfter("missing", at(0)), nullptr);
  EXPECT_TRUE(guide.between("missing", at(0), at(23)).empty());
  EXPECT_TRUE(guide.hasProgrammesEndingAfter(at(20, 59)));
  EXPECT_FALSE(guide.hasProgrammesEndingAfter(at(21)));
}

TEST(EpgGuide, ChannelsWithoutProgrammesMakeAnEmptyGuide) {
  const EpgGuide guide = guideOf({{"a", {"A"}, {}}}, {{"a", {}}, {"b", {}}});
  // Emptiness is about programmes: a channel and two empty lists do not count as content.
  EXPECT_TRUE(guide.isEmpty());
  // Even the earliest possible instant gives false, because there is no stop to compare with it.
  EXPECT_FALSE(guide.hasProgrammesEndingAfter(Instant::min()));
  EXPECT_TRUE(EpgGuide().isEmpty());
  // The reverse case: a programme without a channel entry is enough to make the guide non-empty.
  EXPECT_FALSE(guideOf({}, {{"orphan", {show("X", at(1), at(2))}}}).isEmpty());
}

TEST(EpgGuide, ResolvesPlaylistChannels) {
  // "Cine HD" and "CINE" both fold to "cine", so two channels compete for one key. The two Russian
  // names both fold to the empty text.
  const EpgGuide guide = guideOf(
      {
          {"bbc1.UK", {"BBC One"}, {}},
          {"cine1", {"Cine HD"}, {}},
          {"cine2", {"CINE", "Cinema"}, {}},
          {"ru1", {"Первый канал"}, {}},
          {"ru2", {"Россия"}, {}},
      },
      {});
  struct Row {
    const char* label;
    std::string name;
    std::optional<std::string> tvgId;
    std::optional<std::string> tvgName;
    std::optional<std::string> expected;
  };
  // The tvg-id is tried first, then the tvg-name, then the channel name; a miss moves on to the
  // next one. In the fourth row the name "Cinema" alone would lead to cine2, but the tvg-name "BBC
  // One" is tried before it. Ids ignore case only, while names are compared in their folded form,
  // which is why "bbc one hd" finds "BBC One".
  const std::vector<Row> rows = {
      {"id ignores case", "whatever", "BBC1.uk", {}, "bbc1.UK"},
      {"id with blanks is not trimmed, names decide", "BBC One", " bbc1.uk ", {}, "bbc1.UK"},
      {"missed id falls back to the channel name", "bbc one hd", "nope", {}, "bbc1.UK"},
      {"tvg-name before the channel name", "Cinema", {}, "BBC One", "bbc1.UK"},
      {"tvg-name misses, channel name hits", "Cinema", {}, "nothing", "cine2"},
      {"first channel in guide order keeps a shared name", "cine", {}, {}, "cine1"},
      {"no match", "Unknown", "x", "y", std::nullopt},
      // Names without Latin letters or digits normalise to the empty text:
      // they must never pick some other channel that does too.
      {"empty key never matches", "Первый канал", {}, {}, std::nullopt},
      {"empty tvg-name and name never match", "Россия", {}, "Россия", std::nullopt},
      {"non-Latin channel found by its id", "Первый канал", "RU1", {}, "ru1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const auto id = guide.resolveChannelId(r.name, r.tvgId, r.tvgName);
    if (r.expected) {
      ASSERT_TRUE(id.has_value());
      EXPECT_EQ(*id, *r.expected);
    } else {
      // The id is streamed only when the check fails, which is when there is one to dereference.
      EXPECT_FALSE(id.has_value()) << *id;
    }
  }
}

TEST(EpgGuide, ResolvesCatalogEntries) {
  const EpgGuide guide = guideOf({{"bbc1.UK", {"BBC One"}, {}}, {"cine", {"Cine"}, {}}}, {});
  Channel::Fields byId;
  byId.tvgId = "BBC1.uk";
  Channel::Fields byName;
  byName.tvgName = "Cine HD";
  Channel::Fields neither;
  neither.tvgId = "x";
  neither.tvgName = "y";
  // This overload takes the tvg fields from the channel and follows the same order: id, tvg-name,
  // name.
  EXPECT_EQ(guide.resolveChannelId(Channel("Anything", "http://s/1", byId)), "bbc1.UK");
  EXPECT_EQ(guide.resolveChannelId(Channel("Anything", "http://s/2", byName)), "cine");
  EXPECT_EQ(guide.resolveChannelId(Channel("BBC One HD", "http://s/3")), "bbc1.UK");
  EXPECT_EQ(guide.resolveChannelId(Channel("Other", "http://s/4", neither)), std::nullopt);
}

TEST(EpgGuide, FirstIdSpellingWinsTheIdLookup) {
  const EpgGuide guide = guideOf({{"BBC1.uk", {}, {}}, {"bbc1.UK", {}, {}}}, {});
  // The spelling asked for is neither of the two stored, so the answer shows which one the guide
  // has settled on.
  EXPECT_EQ(guide.resolveChannelId("", "BBC1.UK", {}), "BBC1.uk");
}

// Ids that differ only in case are one channel, in one feed and across the
// feeds of a source: every display name and every spelling of the id leads
// to the one list that holds all the programmes.
TEST(EpgGuide, CaseVariantsOfAnIdAreOneChannel) {
  EpgFilter wanted;
  // Present but empty, so the channels are asked for by name. The names are given in folded form,
  // as normalizeChannelName returns them.
  wanted.channelIds.emplace();
  wanted.channelNames = std::unordered_set<std::string>{"bbcone", "bbcuno"};
  // The programme uses the second spelling of the id, yet it has to be filed under the first.
  const EpgGuide one = XmltvParser::parseBytes(
      "<tv><channel id=\"BBC1.uk\"><display-name>BBC One</display-name></channel>"
      "<channel id=\"bbc1.UK\"><display-name>BBC Uno</display-name></channel>"
      "<programme start=\"20240501180000 +0000\" stop=\"20240501190000 +0000\" channel=\"bbc1.UK\">"
      "<title>News</title></programme></tv>",
      wanted);
  const EpgGuide other = XmltvParser::parseBytes(
      "<tv><channel id=\"bbc1.uk\"><display-name>BBC Eins</display-name></channel>"
      "<programme start=\"20240501200000 +0000\" stop=\"20240501210000 +0000\" channel=\"bbc1.uk\">"
      "<title>Film</title></programme></tv>",
      {});
  const EpgGuide merged = one.merge(other);
  struct Row {
    const char* label;
    // A reference, since both guides outlive the table.
    const EpgGuide& guide;
    std::string name;
    std::optional<std::string> tvgId;
    Instant when;
    const char* title;
  };
  const std::vector<Row> rows = {
      {"a later spelling's name, one feed", one, "BBC Uno", {}, at(18, 30), "News"},
      {"the first spelling's name, one feed", one, "BBC One", {}, at(18, 30), "News"},
      {"the other feed's spelling by id", merged, "x", "bbc1.uk", at(20, 30), "Film"},
      {"the other feed's name", merged, "BBC Eins", {}, at(20, 30), "Film"},
      {"the first feed's programme after the merge", merged, "BBC Uno", {}, at(18, 30), "News"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const auto id = r.guide.resolveChannelId(r.name, r.tvgId, std::nullopt);
    ASSERT_TRUE(id.has_value());
    // The programme query compares ids exactly, so look-up and lists must agree on this one
    // spelling, whichever spelling or name was asked for.
    EXPECT_EQ(*id, "BBC1.uk");
    const Programme* now = r.guide.currentAt(*id, r.when);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->title, r.title);
  }
  EXPECT_EQ(merged.programmes().size(), 1u);
  // News from the first feed and Film from the other, in a single list despite three spellings.
  EXPECT_EQ(merged.programmesFor("BBC1.uk").size(), 2u);
}

// The first feed names the channel but has nothing on it in the window; the
// second spells the id differently and has the programmes. The channel the
// look-up answers with must be the one that holds them.
TEST(EpgGuide, MergedProgrammesStayReachableWhenOnlyALaterFeedHasThem) {
  // Not an empty guide: it has a programme, but on another channel.
  const EpgGuide stale = guideOf({{"bbc1.uk", {"BBC One"}, {}}}, {{"other", {show("X", at(18), at(19))}}});
  const EpgGuide fresh = guideOf({{"BBC1.UK", {"BBC Uno"}, {}}}, {{"BBC1.UK", {show("News", at(18), at(19))}}});
  const EpgGuide fresher = guideOf({{"Bbc1.Uk", {}, {}}}, {{"Bbc1.Uk", {show("Film", at(20), at(21))}}});
  struct Row {
    const char* label;
    // Held by value, because the merged guides in the table are temporaries.
    EpgGuide guide;
    std::string name;
    std::optional<std::string> tvgId;
    Instant when;
    const char* title;
  };
  // Merging goes from left to right and keeps the first spelling. The third feed brings no display
  // names, so its Film can be found by "BBC Uno" only if the names from the earlier feeds survive
  // its merge.
  const std::vector<Row> rows = {
      {"by the first feed's spelling", stale.merge(fresh), "x", "bbc1.uk", at(18, 30), "News"},
      {"by the second feed's spelling", stale.merge(fresh), "x", "BBC1.UK", at(18, 30), "News"},
      {"by the first feed's name", stale.merge(fresh), "BBC One", {}, at(18, 30), "News"},
      {"by the second feed's name", stale.merge(fresh), "BBC Uno", {}, at(18, 30), "News"},
      {"a third feed joins the same list", stale.merge(fresh).merge(fresher), "BBC Uno", {}, at(20, 30), "Film"},
      {"the second feed's programme after a third", stale.merge(fresh).merge(fresher), "x", "BBC1.UK", at(18, 30),
       "News"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const auto id = r.guide.resolveChannelId(r.name, r.tvgId, std::nullopt);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, "bbc1.uk");
    const Programme* now = r.guide.currentAt(*id, r.when);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->title, r.title);
  }
}

TEST(EpgGuide, MergeKeepsPlacesAndPrefersTheFirstGuide) {
  // Channel "a" has the same spelling on both sides, and then the other guide's entry replaces
  // this one's names and icon. Ids that differ in case behave differently: their names keep
  // leading to the common channel.
  const EpgGuide feed = guideOf({{"a", {"Sports"}, "a.png"}, {"b", {"News"}, {}}},
                                {{"a", {show("A1", at(10), at(11))}}, {"b", {show("B1", at(9), at(10))}}});
  const EpgGuide derived = guideOf({{"evento:x", {"Sports"}, {}}, {"a", {"Other"}, "new.png"}},
                                   {{"evento:x", {show("E", at(8), at(9))}}, {"a", {show("A0", at(9), at(10))}}});
  const EpgGuide merged = feed.merge(derived);
  EXPECT_EQ(describeGuide(merged),
            "ch a [Other] icon=new.png\n"  // other's channel, in this guide's place
            "ch b [News]\n"
            "ch evento:x [Sports]\n"
            "pr a 2024-05-01T09:00..2024-05-01T10:00 A0\n"  // lists joined and sorted again
            "pr a 2024-05-01T10:00..2024-05-01T11:00 A1\n"
            "pr b 2024-05-01T09:00..2024-05-01T10:00 B1\n"
            "pr evento:x 2024-05-01T08:00..2024-05-01T09:00 E\n");
  // Channel "a" took the other guide's names, so "Sports" now only names
  // the derived channel.
  EXPECT_EQ(merged.resolveChannelId("Sports", {}, {}), "evento:x");
  EXPECT_EQ(merged.resolveChannelId("News", {}, {}), "b");

  const EpgGuide doubled = feed.merge(feed);
  // Merging does not remove duplicates: the same programme appears twice in each of the two lists,
  // four in total.
  EXPECT_EQ(doubled.programmesFor("a").size(), 2u);
  EXPECT_EQ(doubled.programmeCount(), 4u);
  // Lists that only one side has are shared, not copied.
  EXPECT_EQ(&merged.programmesFor("b"), &feed.programmesFor("b"));
}

TEST(EpgGuide, JsonFormAndStreamedText) {
  Programme derived = show("Final \"2\"", at(20), at(22));
  derived.category = "Deportes";
  derived.derived = true;
  // One microsecond before the epoch tells flooring from truncation: floored to milliseconds it is
  // -1, truncated it would be 0.
  Programme full = show("Noticias\n\t\\ ñ", Instant(std::chrono::microseconds(-1)), at(1));
  full.description = "Desc \x01";
  full.iconUrl = "http://x/i.png";
  const EpgGuide guide = guideOf({{"a", {"Uno", "One"}, "logo.png"}, {"b", {}, {}}, {"e", {}, {}}},
                                 {{"a", {full}}, {"e", {}}, {"b", {derived}}});
  // A programme is an array of start, stop, title, description, category, icon and a 1 when it is
  // derived. Null holds the place of a missing field in between, and the derived mark is left out
  // when false, so the first programme ends with its icon. Channel "e" keeps its entry under "c",
  // but its empty list leaves nothing under "p".
  const std::string expected =
      R"({"c":[["a",["Uno","One"],"logo.png"],["b",[],null],["e",[],null]],)"
      R"("p":{"a":[[-1,1714525200000,"Noticias\n\t\\ ñ","Desc \u0001",null,"http://x/i.png"]],)"
      R"("b":[[1714593600000,1714600800000,"Final \"2\"",null,"Deportes",null,1]]}})";
  EXPECT_EQ(dumpJson(guide.toJson()), expected);
  std::string streamed;
  // The pieces must join into the same bytes that toJson gives, so a change to one form has to be
  // made in the other too.
  guide.writeJson([&](std::string_view piece) { streamed.append(piece); });
  EXPECT_EQ(streamed, expected);

  const EpgGuide back = EpgGuide::fromJson(OrderedJson::parse(expected));
  // Compared as text because the -1 microsecond start has become -1 millisecond, so the guide read
  // back is not equal to the original.
  EXPECT_EQ(dumpJson(back.toJson()), expected);
  // Times are stored in whole milliseconds, floored.
  EXPECT_EQ(back.programmesFor("a").at(0).start, Instant(std::chrono::milliseconds(-1)));
  EXPECT_TRUE(back.programmesFor("b").at(0).derived);

  // Ill-formed bytes (never produced by the parsers, but a guide can be
  // built from any text) come out as U+FFFD in both forms.
  const EpgGuide broken = guideOf({{"a\xFF", {}, {}}}, {});
  std::string brokenText;
  broken.writeJson([&](std::string_view piece) { brokenText.append(piece); });
  EXPECT_EQ(brokenText, dumpJson(broken.toJson()));
  EXPECT_EQ(brokenText, "{\"c\":[[\"a\xEF\xBF\xBD\",[],null]],\"p\":{}}");

  const EpgGuide onlyChannel = guideOf({{"x", {"X"}, {}}}, {});
  EXPECT_EQ(dumpJson(onlyChannel.toJson()), R"({"c":[["x",["X"],null]],"p":{}})");
  EXPECT_EQ(EpgGuide::fromJson(onlyChannel.toJson()), onlyChannel);
}

TEST(EpgGuide, FromJsonSkipsMalformedParts) {
  // A damaged entry costs only itself. Channel "b" has no names element and is dropped, while "c"
  // has one of the wrong type and stays without names. Among the programmes, the float time, the
  // missing title and the numeric title are skipped. A derived mark of 1.0 counts and 0 does not.
  // "Three" and "Zero" start together and keep their given order, although "Zero" stops earlier.
  const auto parsed = EpgGuide::fromJson(OrderedJson::parse(R"({
    "c": [["a", ["A", 5, "A2"], 7], ["b"], [1, []], "x", ["c", "notalist"], ["a", ["Again"], "icon"]],
    "p": {
      "a": [[0, 3600000, "Three"], [0, 60000, "Zero", null, null, null, 0], [1.5, 2, "float"], [0, 1],
            [0, 1, 5], "x", [7200000, 10800000, "Derived", "d", "c", "i", 1.0]],
      "b": [[0, 1]],
      "z": "notalist",
      "orphan": [[0, 1000, "Kept without a channel"]]
    }})"));
  EXPECT_EQ(describeGuide(parsed),
            "ch a [Again] icon=icon\n"  // replaced, kept its place
            "ch c []\n"
            "pr a 1970-01-01T00:00..1970-01-01T01:00 Three\n"
            "pr a 1970-01-01T00:00..1970-01-01T00:01 Zero\n"
            "pr a 1970-01-01T02:00..1970-01-01T03:00 Derived d=d c=c i=i derived\n"
            "pr orphan 1970-01-01T00:00..1970-01-01T00:00:01.000Z Kept without a channel\n");
  EXPECT_TRUE(parsed.programmesFor("b").empty());

  for (const char* notObject : {"[]", "null", "\"g\"", "3"}) {
    SCOPED_TRACE(notObject);
    // Caught by hand instead of with EXPECT_THROW because the message is compared as well.
    try {
      (void)EpgGuide::fromJson(OrderedJson::parse(notObject));
      ADD_FAILURE() << "no exception";
    } catch (const EpgFormatException& e) {
      EXPECT_STREQ(e.what(), "La guía guardada no es un objeto.");
    }
  }
  // Here the root is an object, so members of the wrong type count as absent and nothing is
  // thrown.
  EXPECT_TRUE(EpgGuide::fromJson(OrderedJson::parse(R"({"c":{},"p":[]})")).channels().empty());

  // Times that no instant can hold fail the whole read.
  for (const char* bad : {R"({"p":{"a":[[8640000000000001,0,"t"]]}})", R"({"p":{"a":[[0,-8640000000000001,"t"]]}})",
                          R"({"p":{"a":[[0,18446744073709551615,"t"]]}})"}) {
    SCOPED_TRACE(bad);
    // The limit is 8640000000000000 milliseconds, 100 million days, on either side of the epoch;
    // the first two values are one beyond it. The third is the largest unsigned 64-bit number,
    // which would turn into -1 if it were simply taken as signed. Unlike the float time above,
    // such an integer is not skipped.
    EXPECT_THROW((void)EpgGuide::fromJson(OrderedJson::parse(bad)), std::range_error);
  }
  // The limit itself is still accepted, even though the stop then lies before the start.
  EXPECT_NO_THROW((void)EpgGuide::fromJson(OrderedJson::parse(R"({"p":{"a":[[8640000000000000,0,"t"]]}})")));
}

}  // namespace
}  // namespace tavero
