// Panel categories: title keys, building from the panel's answers, the JSON
// form, ratings and added values, and applying them to playlists (while
// parsing and afterwards).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "m3u/m3u_parser.h"
#include "models/channel.h"
#include "sources/panel_category_refiner.h"
#include "sources/xtream_categories.h"

namespace tavero {
namespace {

using nlohmann::json;

// Throws on malformed text, so the builder tests hand over parsed values, and broken text is a
// matter for the fromJson test alone.
json parse(std::string_view text) { return json::parse(text); }

// Returns a visible marker for a missing key, so a test can expect absence with the same string
// comparison as a category.
std::string categoryOf(const TextKeyMap<SharedText>& map, std::string_view key) {
  const auto it = map.find(key);
  return it == map.end() ? "<none>" : std::string(it->second.view());
}

TEST(SeriesInfoKeysTest, NormalisedTitleThenLooseName) {
  struct Row {
    std::string_view title;
    // Compared as a list, so order counts: the normalised title comes first and the loose name
    // second. The normalised key lowers case and joins runs of white space but keeps punctuation
    // and accents; the loose one also drops spaces, punctuation, accents and the "HD" mark.
    std::vector<std::string> keys;
  };
  const Row rows[] = {
      {"The Office (US)", {"the office (us)", "loose:theofficeus"}},
      {"  La   Casa de\tPapel ", {"la casa de papel", "loose:lacasadepapel"}},
      {"Breaking Bad HD", {"breaking bad hd", "loose:breakingbad"}},
      {"Dark", {"dark"}},  // the loose name equals the first key
      {"---", {"---"}},    // the loose name is empty
      {"Élite", {"élite", "loose:elite"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(seriesInfoKeys(row.title), row.keys);
  }
}

// The six answers of a small panel; tests replace single ones.
struct Answers {
  // Ids come as text and as numbers, and " Sports " carries blanks, so the default panel already
  // exercises id matching and trimming.
  json liveCategories = parse(R"([{"category_id":"1","category_name":"News"},
                                  {"category_id":2,"category_name":" Sports "}])");
  json liveStreams = parse(R"([{"stream_id":101,"category_id":"1"},{"stream_id":"102","category_id":2}])");
  json vodCategories = parse(R"([{"category_id":"10","category_name":"Action"},
                                 {"category_id":"11","category_name":"Drama"}])");
  // Each film covers one rating case: 201 has a plain text value, 202 a "0" that gives way to the
  // five-point value, 203 a number above the top of the scale. Only 201 has a usable added time.
  json vodStreams = parse(R"([{"stream_id":201,"category_id":"10","rating":"7.5","added":"1600000000"},
                              {"stream_id":202,"category_id":11,"rating":"0","rating_5based":4.5,"added":0},
                              {"stream_id":203,"category_id":"10","rating":12}])");
  json seriesCategories = parse(R"([{"category_id":"20","category_name":"Comedy"}])");
  // The raw string needs its own delimiter j, because the title ends in a bracket followed by a
  // quote, which would close a plain raw string. The two titles differ as normalised keys but
  // share the loose key "loose:theofficeus".
  json series = parse(R"j([{"name":"The Office (US)","category_id":"20","rating":"8.5","last_modified":"0",
                           "added":"1500000000"},
                          {"name":"The Office US","category_id":"99","rating":3,"last_modified":1700000000}])j");

  // All six arguments have the same type, so a swapped pair would still compile; the order is
  // categories, then items, for live, films and series.
  XtreamCategories build() const {
    return buildXtreamCategories(liveCategories, liveStreams, vodCategories, vodStreams, seriesCategories, series);
  }
};

TEST(BuildXtreamCategoriesTest, MapsStreamsAndTitlesThroughTheCategoryLists) {
  const XtreamCategories c = Answers().build();
  EXPECT_FALSE(c.isEmpty());
  EXPECT_EQ(c.liveOrder(), (std::vector<std::string>{"News", "Sports"}));
  EXPECT_EQ(c.vodOrder(), (std::vector<std::string>{"Action", "Drama"}));
  EXPECT_EQ(c.seriesOrder(), std::vector<std::string>{"Comedy"});
  // The overall order is the three lists one after another: live, films, series.
  EXPECT_EQ(c.order(), (std::vector<std::string>{"News", "Sports", "Action", "Drama", "Comedy"}));
  EXPECT_EQ(categoryOf(c.liveByStream(), "101"), "News");
  EXPECT_EQ(categoryOf(c.liveByStream(), "102"), "Sports");  // trimmed name
  EXPECT_EQ(categoryOf(c.vodByStream(), "202"), "Drama");
  // Both keys of the first series; the second title shares the loose key
  // and its unknown category id gives nothing anyway.
  EXPECT_EQ(categoryOf(c.seriesByTitle(), "the office (us)"), "Comedy");
  EXPECT_EQ(categoryOf(c.seriesByTitle(), "loose:theofficeus"), "Comedy");
  // The second title has a normalised key of its own, but category id "99" is in no list, so the
  // key is left out of the map rather than stored empty.
  EXPECT_EQ(categoryOf(c.seriesByTitle(), "the office us"), "<none>");
}

TEST(BuildXtreamCategoriesTest, EdgeCasesOfThePanelAnswers) {
  struct Row {
    std::string name;
    Answers answers;
    bool empty;
    std::string check;  // "<map>:<key>=<category>" or ""
  };
  std::vector<Row> rows;
  {
    // A panel that answers only the film actions gives film categories alone.
    Answers a;
    // A json set to nullptr holds null, which stands for an action that gave no answer.
    a.liveCategories = nullptr;
    a.liveStreams = nullptr;
    a.seriesCategories = nullptr;
    a.series = nullptr;
    rows.push_back({"vod only", a, false, "v:201=Action"});
  }
  {
    // Two items with one id: the later name wins the id, both names stay in
    // the order.
    Answers a;
    a.vodCategories =
        parse(R"([{"category_id":"10","category_name":"Old"},{"category_id":"10","category_name":"New"}])");
    // Film 201 has category id 10, so its category shows which of the two names the id ended up
    // with.
    rows.push_back({"duplicate id", a, false, "v:201=New"});
  }
  {
    // Ids as number, text and integral real all match.
    Answers a;
    a.vodCategories = parse(R"([{"category_id":12,"category_name":"Twelve"}])");
    a.vodStreams = parse(R"([{"stream_id":"1","category_id":"12"},{"stream_id":2.0,"category_id":12.0},
                             {"stream_id":3,"category_id":" 12 "},{"stream_id":4,"category_id":12.5}])");
    // One look-up covers two conversions: stream_id 2.0 has to become the key "2", and category_id
    // 12.0 has to match the number 12. The rows below check the other id forms, since a row looks
    // up one key only.
    rows.push_back({"numeric ids", a, false, "v:2=Twelve"});
  }
  {
    Answers a;
    a.vodCategories = parse(R"([{"category_id":12,"category_name":"Twelve"}])");
    a.vodStreams = parse(R"([{"stream_id":"1","category_id":"12"}])");
    rows.push_back({"text id", a, false, "v:1=Twelve"});
  }
  {
    Answers a;
    a.vodCategories = parse(R"([{"category_id":12,"category_name":"Twelve"}])");
    a.vodStreams = parse(R"([{"stream_id":3,"category_id":" 12 "}])");
    rows.push_back({"trimmed text id", a, false, "v:3=Twelve"});
  }
  {
    Answers a;
    a.vodCategories = parse(R"([{"category_id":12,"category_name":"Twelve"}])");
    a.vodStreams = parse(R"([{"stream_id":4,"category_id":12.5}])");
    // The fraction must not be cut off: 12.5 read as 12 would wrongly give "Twelve".
    rows.push_back({"fractional id is another id", a, false, "v:4=<none>"});
  }
  {
    // Nameless, blank or non-string names and missing ids are skipped;
    // items that are not objects too.
    Answers a;
    // The live streams keep their default ids 1 and 2, so a category accepted from any of these
    // items could show up as a non-empty result.
    a.liveCategories = parse(R"([{"category_id":"1","category_name":"  "},{"category_id":"1","category_name":5},
                                 {"category_name":"No id"},7,"x",null])");
    // An object where a list is expected counts as no categories, as does the empty list below.
    a.vodCategories = json::object();
    a.seriesCategories = parse("[]");
    rows.push_back({"nothing usable", a, true, ""});
  }
  {
    // Every answer missing or not a list.
    Answers a;
    a.liveCategories = a.liveStreams = a.vodCategories = a.vodStreams = a.seriesCategories = a.series = nullptr;
    rows.push_back({"nothing at all", a, true, ""});
  }
  {
    // Streams without a category map give nothing, whatever their ids.
    Answers a;
    a.liveCategories = parse("[]");
    // The film and series answers are still the defaults, so the result as a whole is not empty.
    rows.push_back({"no live categories", a, false, "l:101=<none>"});
  }
  {
    // Series keys: the first series of a key keeps it.
    Answers a;
    // Both names normalise to "show". Here the first entry wins, the reverse of the rule for
    // category ids, where a later item replaces the name.
    a.series = parse(R"([{"name":"Show","category_id":"20"},{"name":" show ","category_id":"21"}])");
    a.seriesCategories = parse(R"([{"category_id":"20","category_name":"Comedy"},
                                   {"category_id":"21","category_name":"Drama"}])");
    rows.push_back({"first series wins", a, false, "s:show=Comedy"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const XtreamCategories c = row.answers.build();
    EXPECT_EQ(c.isEmpty(), row.empty);
    // Rows that expect an empty result have no key to look up.
    if (row.check.empty()) continue;
    // Splits "v:201=Action" into map "v", key "201" and category "Action". Both searches stop at
    // the first match, so a key may contain a colon but no equals sign.
    const auto colon = row.check.find(':');
    const auto equals = row.check.find('=');
    const std::string map = row.check.substr(0, colon);
    const std::string key = row.check.substr(colon + 1, equals - colon - 1);
    // Any letter other than l or v selects the series map.
    const auto& m = map == "l" ? c.liveByStream() : map == "v" ? c.vodByStream() : c.seriesByTitle();
    EXPECT_EQ(categoryOf(m, key), row.check.substr(equals + 1));
  }

  // The duplicate-id row keeps both names in first-seen order.
  Answers duplicate;
  // The order goes by name, not by id: "Old" under id 12 adds nothing because the name is already
  // there, while "New" under the repeated id 10 goes to the end.
  duplicate.vodCategories =
      parse(R"([{"category_id":"10","category_name":"Old"},{"category_id":"11","category_name":"Other"},
                {"category_id":"10","category_name":"New"},{"category_id":"12","category_name":"Old"}])");
  EXPECT_EQ(duplicate.build().vodOrder(), (std::vector<std::string>{"Old", "Other", "New"}));
  // The vod-only row has no live or series orders.
  Answers vodOnly;
  vodOnly.liveCategories = vodOnly.liveStreams = vodOnly.seriesCategories = vodOnly.series = nullptr;
  EXPECT_EQ(vodOnly.build().order(), (std::vector<std::string>{"Action", "Drama"}));
}

TEST(BuildXtreamCategoriesTest, RatingsAndAddedValues) {
  const XtreamCategories c = Answers().build();
  const Channel film201("A", "http://p.example/movie/u/p/201.mkv");
  // The id is the last part of the path without extension and query: "202.mp4?token=1" gives 202.
  // The next address shows that the extension may be missing.
  const Channel film202("B", "http://p.example/movie/u/p/202.mp4?token=1");
  const Channel film203("C", "http://p.example/movie/u/p/203");
  EXPECT_EQ(c.ratingOf(film201), 7.5);
  EXPECT_EQ(c.addedOf(film201), 1600000000);
  EXPECT_EQ(c.ratingOf(film202), 9.0);          // "0", then twice 4.5
  EXPECT_EQ(c.addedOf(film202), std::nullopt);  // 0 is not an added time
  EXPECT_EQ(c.ratingOf(film203), 10.0);         // 12 capped
  // Live channels and series episodes never get film values, even where
  // the ids would match.
  EXPECT_EQ(c.ratingOf(Channel("L", "http://p.example/live/u/p/201.ts")), std::nullopt);
  EXPECT_EQ(c.ratingOf(Channel("E", "http://p.example/series/u/p/201.mkv")), std::nullopt);
  EXPECT_EQ(c.addedOf(Channel("E", "http://p.example/series/u/p/201.mkv")), std::nullopt);
  EXPECT_EQ(c.ratingOf(Channel("X", "http://elsewhere.example/film.mkv")), std::nullopt);

  // Series: "last_modified" 0 falls back to "added"; the first series of a
  // key keeps its values; look-ups go through the title keys.
  EXPECT_EQ(c.ratingOfSeries("The Office (US)"), 8.5);
  // The doubled space and the lower case disappear in normalising, which leads to the same first
  // key as in the panel's answer.
  EXPECT_EQ(c.addedOfSeries("the  office (us)"), 1500000000);
  // The normalised key is tried before the loose one. Otherwise the shared loose key would give
  // the first series' 8.5 instead of 3.
  EXPECT_EQ(c.ratingOfSeries("THE OFFICE US"), 3.0);          // its own first key
  // "the office, us!" matches no normalised key, so the loose key decides. It belongs to the first
  // series, hence not the 1700000000 of the second.
  EXPECT_EQ(c.addedOfSeries("The Office, US!"), 1500000000);  // loose key of the first series
  EXPECT_EQ(c.ratingOfSeries("Unknown"), std::nullopt);
  EXPECT_EQ(XtreamCategories().ratingOfSeries("The Office (US)"), std::nullopt);
}

TEST(XtreamCategoriesJsonTest, RoundTripAndLenientReading) {
  const XtreamCategories c = Answers().build();
  const auto back = XtreamCategories::fromJson(c.toJson());
  // The result must hold a value before it is dereferenced below; text that cannot be parsed gives
  // none.
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  EXPECT_EQ(back->order(), c.order());

  // ordered_json keeps members in the order of the text, whereas plain json would sort them by key
  // and hide the order that was written.
  const auto keys = nlohmann::ordered_json::parse(c.toJson());
  std::vector<std::string> names;
  for (const auto& [key, value] : keys.items()) names.push_back(key);
  EXPECT_EQ(names, (std::vector<std::string>{"lo", "vo", "so", "l", "v", "s", "vr", "sr", "va", "sa"}));

  // Each member mixes good and bad values: bad ones are dropped one by one, a member of the wrong
  // type counts as empty, and the unknown "extra" is ignored.
  const auto lenient = XtreamCategories::fromJson(
      R"({"lo":["A",1,null,"B"],"l":{"1":"A","2":3,"3":null},"vr":{"1":7,"2":"8","3":7.25},
          "va":{"1":1600000000.9,"2":"5","3":-2.5,"4":1e300},"s":[1,2],"extra":{"x":1}})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->liveOrder(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(lenient->liveByStream().size(), 1u);
  EXPECT_EQ(categoryOf(lenient->liveByStream(), "1"), "A");
  // The numbers 7 and 7.25 stay; "8" is text and is dropped, unlike in the panel's own answers,
  // where ratings may be text.
  EXPECT_EQ(lenient->vodRatings().size(), 2u);
  EXPECT_EQ(lenient->vodRatings().at("3"), 7.25);
  // Fractions are cut towards zero: 1600000000.9 becomes 1600000000 and, below, -2.5 becomes -2.
  EXPECT_EQ(lenient->vodAdded().at("1"), 1600000000);
  EXPECT_EQ(lenient->vodAdded().at("3"), -2);
  // 1e300 is far outside the range of a 64-bit integer, so the entry is left out instead of being
  // converted.
  EXPECT_EQ(lenient->vodAdded().count("4"), 0u);
  EXPECT_TRUE(lenient->seriesByTitle().empty());

  // Well-formed JSON that is no object reads as empty categories, while the text broken off at the
  // end of this test gives no value at all. Callers can tell the two apart.
  for (const std::string_view other : {"[]", "null", "7", "\"x\""}) {
    SCOPED_TRACE(other);
    const auto value = XtreamCategories::fromJson(other);
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->isEmpty());
    EXPECT_TRUE(value->order().empty());
  }
  EXPECT_FALSE(XtreamCategories::fromJson(R"({"lo":["A")"));
}

// A playlist of a panel at p.example with entries of every kind.
constexpr std::string_view kPanelList =
    "#EXTM3U url-tvg=\"http://p.example/xmltv.php\"\n"
    "#EXTINF:-1 tvg-id=\"n1\" group-title=\"Old News\",News One HD\n"
    "http://p.example/live/u/p/101.ts\n"
    "#EXTINF:-1 group-title=\"Sports\",Sport 1\n"
    "http://p.example/live/u/p/102.ts\n"
    "#EXTINF:-1 group-title=\"Misc\",Unlisted Live\n"
    "http://p.example/live/u/p/999.ts\n"
    "#EXTINF:-1 group-title=\"VOD\",Film A\n"
    "http://p.example/movie/u/p/201.mkv\n"
    "#EXTINF:-1 group-title=\"VOD\",Film B\n"
    "http://p.example/movie/u/p/202.mp4?x=1\n"
    "#EXTINF:-1,Film C without group\n"
    "http://p.example/movie/u/p/203.mkv\n"
    "#EXTINF:-1 group-title=\"Series\",The Office (US) S01E01\n"
    "http://p.example/series/u/p/301.mkv\n"
    "#EXTINF:-1 group-title=\"Series\",The Office (US) S01E02\n"
    "http://p.example/series/u/p/302.mkv\n"
    "#EXTINF:-1 group-title=\"Series\",the office us - 1x03\n"
    "http://p.example/series/u/p/303.mkv\n"
    "#EXTINF:-1 group-title=\"Series\",Unknown Show S02E01\n"
    "http://p.example/series/u/p/401.mkv\n"
    "#EXTINF:-1 group-title=\"Series\",Unknown Show S02E02\n"
    "http://p.example/series/u/p/402.mkv\n"
    "#EXTINF:-1 group-title=\"Elsewhere\",Not a panel stream\n"
    "http://other.example/stream.m3u8\n";

// Writes the whole catalog as one text, so that a single comparison covers categories, their order
// and their items. Series show their episode count after a slash, and a category without a name
// shows as "-".
std::string describe(const Catalog& catalog) {
  std::string out;
  const auto channels = [&](const char* title, const std::vector<ChannelCategory>& categories) {
    out += title;
    for (const ChannelCategory& category : categories) {
      out += " [" + category.name.value_or("-") + ":";
      for (const Channel* c : category.items) out += " " + std::string(c->name());
      out += "]";
    }
    out += "\n";
  };
  channels("live", catalog.liveCategories());
  channels("movies", catalog.movieCategories());
  out += "series";
  for (const SeriesCategory& category : catalog.seriesCategories()) {
    out += " [" + category.name.value_or("-") + ":";
    for (const Series* s : category.items)
      out += " " + std::string(s->title()) + "/" + std::to_string(s->episodes().size());
    out += "]";
  }
  return out;
}

TEST(RecategorizedTest, EntriesTakeTheirPanelCategories) {
  const XtreamCategories categories = Answers().build();
  const Playlist original = M3uParser().parse(kPanelList);
  const Playlist result = recategorized(original, categories);
  const ChannelList& before = original.channels();
  const ChannelList& after = result.channels();
  // The loop below indexes both lists with the same i, so a difference in length has to end the
  // test here.
  ASSERT_EQ(after.size(), before.size());

  struct Row {
    std::string_view name;
    std::optional<std::string_view> group;
    bool changed;
  };
  const Row rows[] = {
      {"News One HD", "News", true},
      {"Sport 1", "Sports", false},      // panel category equals the group: same object
      {"Unlisted Live", "Misc", false},  // the panel does not list the stream
      {"Film A", "Action", true},
      {"Film B", "Drama", true},
      {"Film C without group", "Action", true},
      {"The Office (US) S01E01", "Comedy", true},  // title without its episode mark
      {"The Office (US) S01E02", "Comedy", true},
      {"the office us - 1x03", "Comedy", true},  // loose key
      {"Unknown Show S02E01", "Series", false},
      {"Unknown Show S02E02", "Series", false},
      {"Not a panel stream", "Elsewhere", false},
  };
  // Rows are matched to entries by position, so a new entry in kPanelList needs a row at the same
  // place.
  ASSERT_EQ(std::size(rows), after.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(after[i].name(), row.name);
    EXPECT_EQ(after[i].group(), row.group);
    // Changed entries are copies that still share every text; unchanged
    // ones are the very same entry, group storage included.
    EXPECT_EQ(after[i].name().data(), before[i].name().data());
    // Compares storage and not text. "Sport 1" has the same group text before and after, and only
    // this check would notice that its group had been replaced by an equal one.
    EXPECT_EQ(after[i].sharedGroup().sameStorage(before[i].sharedGroup()), !row.changed);
    if (row.changed) {
      EXPECT_EQ(after[i].url(), before[i].url());
      EXPECT_EQ(after[i].tvgId(), before[i].tvgId());
    }
  }
  // The playlist takes over the panel's order, which the catalog below follows.
  EXPECT_EQ(result.order(), categories.order());
  EXPECT_EQ(result.epgUrls(), original.epgUrls());
  EXPECT_EQ(result.attributes(), original.attributes());
  // Categories known to the panel come first in its order; groups it does not know, such as Misc
  // and Elsewhere, follow. "Film C" had no group and lands in Action through its id. The two
  // spellings of The Office share a category but stay two series.
  EXPECT_EQ(describe(result.catalog()),
            "live [News: News One HD] [Sports: Sport 1] [Misc: Unlisted Live] [Elsewhere: Not a panel stream]\n"
            "movies [Action: Film A Film C without group] [Drama: Film B]\n"
            "series [Comedy: The Office (US)/2 the office us/1] [Series: Unknown Show/2]");
}

TEST(RecategorizedTest, SharesWhatDoesNotChange) {
  const Playlist original = M3uParser().parse(kPanelList);
  (void)original.catalog();

  // Empty categories: the very same playlist.
  const Playlist same = recategorized(original, XtreamCategories());
  // Compares addresses: with nothing to apply, neither the channel list nor the catalog may be
  // built again.
  EXPECT_EQ(same.sharedChannels().get(), original.sharedChannels().get());
  EXPECT_EQ(&same.catalog(), &original.catalog());

  // Categories that change no entry: a new playlist with the panel's order
  // over the same channel list.
  Answers unrelated;
  // Stream 102 is already in the group "Sports", so the categories are not empty and yet change no
  // entry.
  unrelated.liveCategories = parse(R"([{"category_id":"1","category_name":"Sports"}])");
  unrelated.liveStreams = parse(R"([{"stream_id":102,"category_id":"1"}])");
  unrelated.vodCategories = unrelated.vodStreams = unrelated.seriesCategories = unrelated.series = nullptr;
  const XtreamCategories categories = unrelated.build();
  ASSERT_FALSE(categories.isEmpty());
  const Playlist result = recategorized(original, categories);
  EXPECT_EQ(result.sharedChannels().get(), original.sharedChannels().get());
  EXPECT_EQ(result.order(), std::vector<std::string>{"Sports"});
  // The catalog depends on the order as well as on the channels, so the new playlist needs one of
  // its own even though the list is shared.
  EXPECT_NE(&result.catalog(), &original.catalog());
  // "Old News" comes first in the playlist text, so Sports at the front shows that the panel's
  // order is in effect.
  EXPECT_EQ(result.catalog().liveCategories().front().name, "Sports");
}

TEST(RecategorizedTest, RefinedParseGivesTheSameCatalog) {
  const XtreamCategories categories = Answers().build();
  PanelCategoryRefiner refiner(categories);
  // Here the group is replaced while each entry is parsed; the next line parses first and replaces
  // afterwards. Both ways must agree in catalog, order and every single entry.
  const Playlist refined = M3uParser().parse(kPanelList, &refiner);
  const Playlist later = recategorized(M3uParser().parse(kPanelList), categories);
  EXPECT_EQ(describe(refined.catalog()), describe(later.catalog()));
  EXPECT_EQ(refined.order(), later.order());
  ASSERT_EQ(refined.channels().size(), later.channels().size());
  for (std::size_t i = 0; i < refined.channels().size(); ++i) {
    EXPECT_EQ(refined.channels()[i], later.channels()[i]) << i;
  }
  // Empty categories give a null pointer instead of a refiner that would never change anything.
  EXPECT_EQ(makeCategoryRefiner(XtreamCategories()), nullptr);
  EXPECT_NE(makeCategoryRefiner(categories), nullptr);
}

TEST(PanelCategoryRefinerTest, AnswersOnlyChangesAndLooksEachTitleUpOnce) {
  const XtreamCategories categories = Answers().build();
  PanelCategoryRefiner refiner(categories);
  const auto refine = [&](std::optional<std::string_view> group, std::string_view name, std::string_view url) {
    const auto result = refiner.refine(group, name, url);
    // A result without a value means that the entry keeps its group; the marker makes that case
    // comparable as text.
    return result ? std::string(*result) : std::string("<keep>");
  };
  EXPECT_EQ(refine("Old", "N", "http://p.example/live/u/p/101.ts"), "News");
  // The panel's category equals the group already there, which counts as no change.
  EXPECT_EQ(refine("News", "N", "http://p.example/live/u/p/101.ts"), "<keep>");
  EXPECT_EQ(refine(std::nullopt, "N", "http://p.example/live/u/p/101.ts"), "News");
  // Removing the extension from ".mkv" leaves an empty id, and the group stays.
  EXPECT_EQ(refine("G", "F", "http://p.example/movie/u/p/.mkv"), "<keep>");  // no stream id
  // Host, path word and extension are in upper case and a fragment follows; the id 202 must still
  // be found.
  EXPECT_EQ(refine("G", "F", "http://P.EXAMPLE/MOVIE/u/p/202.MKV#t"), "Drama");
  // A title without an episode mark is used whole, and the blanks around it do not matter.
  EXPECT_EQ(refine("G", "  The Office (US)  ", "http://p.example/series/u/p/1.mkv"), "Comedy");
  EXPECT_EQ(refiner.order(), categories.order());

  // Episodes of one title cost one look-up, titles without a category too.
  PanelCategoryLookup lookup(categories);
  for (const std::string_view name :
       {"The Office (US) S01E01", "The Office (US) S01E02", "The Office (US) 2x05", "Nope S01E01", "Nope S01E02"}) {
    const SharedText category = lookup.categoryOf(name, "http://p.example/series/u/p/9.mkv");
    // rfind with start 0 tests the prefix: the "Nope" episodes expect an empty optional, the
    // others the series category.
    EXPECT_EQ(category.optional(),
              name.rfind("Nope", 0) == 0 ? std::nullopt : std::optional<std::string_view>("Comedy"));
  }
  // Five names come down to two titles, since "S01E01", "S01E02" and "2x05" are all cut from the
  // same one. The second is "Nope", so a title that was not found is remembered as well.
  EXPECT_EQ(lookup.memoizedTitles(), 2u);
}

}  // namespace
}  // namespace tavero
