// The category grid: its orders (names by UTF-16 code units of the
// lower-cased titles, recent and rating with absent values as 0, the view's
// own order restored), which orders the menu offers, the filter through the
// folded names, the selection's fallback and the text of an empty grid.

#include "widgets/category_grid_model.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <algorithm>
#include <set>

#include "m3u/m3u_parser.h"
#include "support/qt_wait.h"
#include "widgets/gallery_geometry.h"

namespace tavero {
namespace {

using test::waitFor;

std::vector<std::string> titlesIn(const GridSortKeys& keys, const std::vector<std::string>& titles,
                                  const std::vector<std::uint32_t>& order) {
  std::vector<std::string> out;
  for (const std::uint32_t i : order) out.push_back(titles.at(i));
  (void)keys;
  return out;
}

GridSortKeys keysOf(const std::vector<std::string>& titles, const std::vector<std::optional<double>>& ratings = {},
                    const std::vector<std::optional<std::int64_t>>& added = {}) {
  return GridSortKeys(titles.size(), [&](std::size_t i) {
    return GridSortKeys::Item{titles[i], i < ratings.size() ? ratings[i] : std::nullopt,
                              i < added.size() ? added[i] : std::nullopt};
  });
}

TEST(GridSorts, NamesCompareLowerCasedUtf16CodeUnits) {
  // Lower-cased: "B" sorts with "b". Code units, not code points: U+1F600
  // is a surrogate pair (0xD83D …), below U+FF5E; and no collation: "ä"
  // (0xE4) comes after "z", "é" (0xE9) after "ä".
  const std::vector<std::string> titles{
      "z", "\xEF\xBD\x9E", "B", "\xC3\xA9t\xC3\xA9", "a", "\xF0\x9F\x98\x80", "\xC3\x84rger", "\xCE\xA9mega", "c"};
  const GridSortKeys keys = keysOf(titles);
  EXPECT_EQ(titlesIn(keys, titles, gridOrder(keys, GridSort::nameAsc)),
            (std::vector<std::string>{"a", "B", "c", "z", "\xC3\x84rger", "\xC3\xA9t\xC3\xA9", "\xCE\xA9mega",
                                      "\xF0\x9F\x98\x80", "\xEF\xBD\x9E"}));
  EXPECT_EQ(titlesIn(keys, titles, gridOrder(keys, GridSort::nameDesc)),
            (std::vector<std::string>{"\xEF\xBD\x9E", "\xF0\x9F\x98\x80", "\xCE\xA9mega", "\xC3\xA9t\xC3\xA9",
                                      "\xC3\x84rger", "z", "c", "B", "a"}));
  EXPECT_EQ(keys.name(2), u"b");
  EXPECT_EQ(keys.name(6), u"\u00E4rger");
}

TEST(GridSorts, TurkishAndArabicTitlesSortByTheirLowerCasedCodeUnits) {
  // "I" lower-cases to "i" (no Turkish rules); "İ" (0x130) has no lower
  // case of one code point and stays, so it sorts after "z" and before the
  // dotless "ı" (0x131); the Arabic letters (0x6xx) come last, hamza-on-alif
  // (0x623) before ain (0x639). No collation puts "ş" beside "s".
  const std::vector<std::string> titles{"\xD8\xB9\xD9\x85\xD8\xB1",  // عمر
                                        "\xC4\xB1s\xC4\xB1k",        // ısık
                                        "I\xC5\x9F\xC4\xB1k",        // Işık
                                        "Zebra",
                                        "\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF",  // أحمد
                                        "\xC4\xB0stanbul",                   // İstanbul
                                        "ipek"};
  const GridSortKeys keys = keysOf(titles);
  const std::vector<std::string> ascending{titles[6], titles[2], titles[3], titles[5], titles[1], titles[4], titles[0]};
  EXPECT_EQ(titlesIn(keys, titles, gridOrder(keys, GridSort::nameAsc)), ascending);
  EXPECT_EQ(titlesIn(keys, titles, gridOrder(keys, GridSort::nameDesc)),
            std::vector<std::string>(ascending.rbegin(), ascending.rend()));
  EXPECT_EQ(keys.name(5), u"\u0130stanbul");
  EXPECT_EQ(keys.name(2), u"i\u015F\u0131k");
}

// A view large enough to be keyed and sorted in parts on several threads:
// every order must be what one plain sort of the whole view gives. The
// titles share long beginnings (past the packed prefix), repeat, are empty
// or hold pairs of surrogates, so the merged parts and the tie-breaks on
// whole names are both exercised.
TEST(GridSorts, LargeViewKeyedAndSortedInPartsMatchesAPlainSort) {
  const std::vector<std::string> stems{"the matrix ",
                                       "The Matrix Re",
                                       "\xC4\xB0stanbul ",
                                       "\xD8\xB9\xD9\x85\xD8\xB1 ",
                                       "",
                                       "\xF0\x9F\x98\x80 smile",
                                       "a",
                                       "Zz"};
  std::vector<std::string> titles;
  std::vector<std::optional<double>> ratings;
  std::vector<std::optional<std::int64_t>> added;
  std::uint64_t state = 7;
  const std::size_t count = 50'001;  // parts of unequal sizes, an odd number of runs to merge
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto r = static_cast<unsigned>(state >> 33);
    std::string title = stems[r % stems.size()];
    if (r % 3 != 0) title += std::to_string(r % 5000);
    titles.push_back(title);
    ratings.push_back(r % 4 == 0 ? std::nullopt : std::optional<double>((r >> 4) % 101 / 10.0));
    added.push_back(r % 5 == 0 ? std::nullopt : std::optional<std::int64_t>((r >> 3) % 100'000));
  }
  const GridSortKeys keys = keysOf(titles, ratings, added);
  ASSERT_EQ(keys.size(), count);
  // Each item keyed as if alone.
  for (std::size_t i = 0; i < count; i += 97) {
    const GridSortKeys alone = keysOf({titles[i]}, {ratings[i]}, {added[i]});
    ASSERT_EQ(keys.name(i), alone.name(0)) << i;
    ASSERT_EQ(keys.rating(i), ratings[i].value_or(0.0)) << i;
    ASSERT_EQ(keys.added(i), added[i].value_or(0)) << i;
  }
  EXPECT_EQ(keys.name(count - 1), keysOf({titles.back()}).name(0));

  std::vector<std::u16string> names;
  for (std::size_t i = 0; i < count; ++i) names.emplace_back(keys.name(i));
  std::vector<std::u16string> sortedNames = names;
  std::sort(sortedNames.begin(), sortedNames.end());
  std::vector<double> sortedRatings(count);
  std::vector<std::int64_t> sortedAdded(count);
  for (std::size_t i = 0; i < count; ++i) {
    sortedRatings[i] = keys.rating(i);
    sortedAdded[i] = keys.added(i);
  }
  std::sort(sortedRatings.rbegin(), sortedRatings.rend());
  std::sort(sortedAdded.rbegin(), sortedAdded.rend());

  const auto isPermutation = [&](const std::vector<std::uint32_t>& order) {
    std::vector<char> seen(count, 0);
    for (const std::uint32_t i : order) {
      if (i >= count || seen[i] != 0) return false;
      seen[i] = 1;
    }
    return order.size() == count;
  };
  for (const GridSort sort : {GridSort::nameAsc, GridSort::nameDesc, GridSort::recent, GridSort::rating}) {
    SCOPED_TRACE(static_cast<int>(sort));
    const std::vector<std::uint32_t> order = gridOrder(keys, sort);
    ASSERT_TRUE(isPermutation(order));
    for (std::size_t k = 0; k < count; ++k) {
      switch (sort) {
        case GridSort::nameAsc:
          ASSERT_EQ(names[order[k]], sortedNames[k]) << k;
          break;
        case GridSort::nameDesc:
          ASSERT_EQ(names[order[k]], sortedNames[count - 1 - k]) << k;
          break;
        case GridSort::recent:
          ASSERT_EQ(keys.added(order[k]), sortedAdded[k]) << k;
          break;
        default:
          ASSERT_EQ(keys.rating(order[k]), sortedRatings[k]) << k;
          break;
      }
    }
  }
}

// Large views whose packed prefixes, ratings or added times are nearly all
// the same: the parts are split by a sample of those, so one value can fill
// a part or the whole view. The orders still match a plain sort.
TEST(GridSorts, LargeViewsOfOneRepeatedKeyMatchAPlainSort) {
  struct Case {
    const char* what;
    std::string stem;              // every title starts so
    std::size_t distinct;          // titles differ after the stem in this many ways
    std::optional<double> rating;  // all but every 1000th item
  };
  const std::vector<Case> cases{
      {"one prefix, names differ after it", "the same long beginning ", 7919, 5.0},
      {"one title for all", "same", 1, std::nullopt},
      {"short titles, one rating", "x", 3, 0.0},
  };
  const std::size_t count = 40'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> titles;
    std::vector<std::optional<double>> ratings;
    std::vector<std::optional<std::int64_t>> added;
    for (std::size_t i = 0; i < count; ++i) {
      titles.push_back(c.distinct > 1 ? c.stem + std::to_string((i * 104'729) % c.distinct) : c.stem);
      ratings.push_back(i % 1000 == 0 ? std::optional<double>(static_cast<double>(i % 7)) : c.rating);
      added.push_back(i % 1000 == 0 ? std::optional<std::int64_t>(static_cast<std::int64_t>(i)) : std::nullopt);
    }
    const GridSortKeys keys = keysOf(titles, ratings, added);
    std::vector<std::u16string> sortedNames;
    std::vector<double> sortedRatings;
    std::vector<std::int64_t> sortedAdded;
    for (std::size_t i = 0; i < count; ++i) {
      sortedNames.emplace_back(keys.name(i));
      sortedRatings.push_back(keys.rating(i));
      sortedAdded.push_back(keys.added(i));
    }
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedRatings.rbegin(), sortedRatings.rend());
    std::sort(sortedAdded.rbegin(), sortedAdded.rend());
    const std::vector<std::uint32_t> asc = gridOrder(keys, GridSort::nameAsc);
    const std::vector<std::uint32_t> desc = gridOrder(keys, GridSort::nameDesc);
    const std::vector<std::uint32_t> byRating = gridOrder(keys, GridSort::rating);
    const std::vector<std::uint32_t> byRecent = gridOrder(keys, GridSort::recent);
    for (const auto* order : {&asc, &desc, &byRating, &byRecent}) {
      ASSERT_EQ(order->size(), count);
      ASSERT_EQ(std::set<std::uint32_t>(order->begin(), order->end()).size(), count);
    }
    for (std::size_t k = 0; k < count; ++k) {
      ASSERT_EQ(keys.name(asc[k]), sortedNames[k]) << k;
      ASSERT_EQ(keys.name(desc[k]), sortedNames[count - 1 - k]) << k;
      ASSERT_EQ(keys.rating(byRating[k]), sortedRatings[k]) << k;
      ASSERT_EQ(keys.added(byRecent[k]), sortedAdded[k]) << k;
    }
  }
}

TEST(GridSorts, AbsentRatingsAndTimesCountAsZeroAndComeLast) {
  const std::vector<std::string> titles{"none", "seven", "zero", "nine", "five"};
  const GridSortKeys keys =
      keysOf(titles, {std::nullopt, 7.0, 0.0, 9.5, 5.0}, {100, std::nullopt, 300, std::nullopt, 200});
  struct Case {
    GridSort sort;
    std::vector<std::string> head;
    std::set<std::string> tail;  // tied at 0: any order among them
  };
  const std::vector<Case> cases{
      {GridSort::rating, {"nine", "seven", "five"}, {"none", "zero"}},
      {GridSort::recent, {"zero", "five", "none"}, {"seven", "nine"}},
  };
  for (const Case& c : cases) {
    const auto sorted = titlesIn(keys, titles, gridOrder(keys, c.sort));
    ASSERT_EQ(sorted.size(), titles.size());
    EXPECT_EQ(std::vector<std::string>(sorted.begin(), sorted.begin() + 3), c.head) << static_cast<int>(c.sort);
    EXPECT_EQ(std::set<std::string>(sorted.begin() + 3, sorted.end()), c.tail) << static_cast<int>(c.sort);
  }
  EXPECT_EQ(gridOrder(keys, GridSort::original), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(keys.anyRating());
  EXPECT_TRUE(keys.anyAdded());
}

TEST(GridSorts, MenuOffersRecentAndRatingOnlyWhenTheViewHasThem) {
  struct Case {
    bool added;
    bool rating;
    std::vector<GridSort> offered;
  };
  const std::vector<Case> cases{
      {false, false, {GridSort::original, GridSort::nameAsc, GridSort::nameDesc}},
      {true, false, {GridSort::original, GridSort::nameAsc, GridSort::nameDesc, GridSort::recent}},
      {false, true, {GridSort::original, GridSort::nameAsc, GridSort::nameDesc, GridSort::rating}},
      {true, true, {GridSort::original, GridSort::nameAsc, GridSort::nameDesc, GridSort::recent, GridSort::rating}},
  };
  for (const Case& c : cases) EXPECT_EQ(gridSortsOffered(c.added, c.rating), c.offered);
  const GridSortKeys bare = keysOf({"a", "b"});
  EXPECT_FALSE(bare.anyRating());
  EXPECT_FALSE(bare.anyAdded());
}

TEST(GridShown, MatchesFollowTheOrderAndTheViewsOwnOrderWithoutOrders) {
  const std::vector<std::string> titles{"d", "b", "a", "c"};
  const GridOrders orders = GridOrders::make(titles.size(), [&](std::size_t i) {
    return GridSortKeys::Item{titles[i], std::nullopt, std::nullopt};
  });
  const std::vector<std::uint32_t> matches{0, 2, 3};  // d, a, c
  struct Case {
    GridSort sort;
    const std::vector<std::uint32_t>* matches;
    const GridOrders* orders;
    std::vector<std::uint32_t> shown;
  };
  const std::vector<Case> cases{
      {GridSort::original, nullptr, &orders, {0, 1, 2, 3}},
      {GridSort::nameAsc, nullptr, &orders, {2, 1, 3, 0}},
      {GridSort::nameDesc, nullptr, &orders, {0, 3, 1, 2}},
      {GridSort::nameAsc, &matches, &orders, {2, 3, 0}},
      {GridSort::nameDesc, &matches, &orders, {0, 3, 2}},
      {GridSort::original, &matches, &orders, {0, 2, 3}},
      // Not offered (no ratings): the view's order.
      {GridSort::rating, &matches, &orders, {0, 2, 3}},
      // Orders not made yet: the view's order.
      {GridSort::nameAsc, nullptr, nullptr, {0, 1, 2, 3}},
      {GridSort::nameAsc, &matches, nullptr, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gridShown(titles.size(), c.matches, c.sort, c.orders), c.shown)
        << static_cast<int>(c.sort) << (c.matches ? " filtered" : "") << (c.orders ? "" : " no orders");
  }
}

TEST(GridSelection, StoredItemWhileShownElseFirstElseNone) {
  const std::vector<std::uint32_t> shown{7, 3, 9};
  struct Case {
    std::vector<std::uint32_t> shown;
    std::optional<std::uint32_t> stored;
    std::optional<std::size_t> row;
  };
  const std::vector<Case> cases{
      {shown, 9, 2},         {shown, 3, 1},
      {shown, 4, 0},         {shown, std::nullopt, 0},
      {{}, 3, std::nullopt}, {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gridSelectedRow(c.shown, c.stored), c.row);
}

TEST(GridMessage, NoMatchOnlyWithAQueryAndItems) {
  struct Case {
    std::size_t viewSize;
    std::size_t shown;
    std::string query;
    GridMessage message;
  };
  const std::vector<Case> cases{
      {5, 0, "mar", GridMessage::noMatch}, {5, 0, "  mar  ", GridMessage::noMatch}, {0, 0, "mar", GridMessage::empty},
      {0, 0, "", GridMessage::empty},      {5, 0, "   ", GridMessage::empty},       {5, 2, "mar", GridMessage::none},
      {5, 5, "", GridMessage::none},
  };
  for (const Case& c : cases) EXPECT_EQ(gridMessage(c.viewSize, c.shown, c.query), c.message) << c.query;
}

// ---------------------------------------------------------------------------
// The model over a real index and its folded names

struct Film {
  std::string title;
  std::optional<double> rating;
  std::optional<std::int64_t> added;
  std::string logo = {};
  /// The panel's stream id; empty: one from the film's place in the list.
  std::string id = {};
};

class GridModelTest : public ::testing::Test {
 protected:
  void show(const std::vector<Film>& films, bool withCategories = true, bool startSearching = false,
            const QString& key = "grid-s-movies-0") {
    std::string text = "#EXTM3U\n";
    XtreamCategories::Fields fields;
    for (std::size_t i = 0; i < films.size(); ++i) {
      const std::string id = films[i].id.empty() ? std::to_string(100 + i) : films[i].id;
      const std::string logo = films[i].logo.empty() ? "" : " tvg-logo=\"" + films[i].logo + "\"";
      text += "#EXTINF:-1" + logo + " group-title=\"Drama\"," + films[i].title + "\nhttp://h.test/movie/u/p/" + id +
              ".mkv\n";
      if (films[i].rating) fields.vodRatings[id] = *films[i].rating;
      if (films[i].added) fields.vodAdded[id] = *films[i].added;
    }
    auto index = std::make_shared<ChannelIndex>(M3uParser().parse(text));
    index->prepareAll();
    HomeView all;
    all.label = "All movies";
    if (!index->movies().empty()) all.channels = index->movies().front().items;
    CategoryGridModel::Texts texts;
    texts.key = key;
    texts.title = "All movies";
    texts.emptyText = "No movies";
    texts.noMatchText = "No movie matches";
    texts.sortLabels = {"Default", "A-Z", "Z-A", "Recent", "Rating"};
    model.setView(index, std::make_shared<NameSearchCache>(), all,
                  withCategories ? std::optional<XtreamCategories>(XtreamCategories(fields)) : std::nullopt,
                  GalleryItemInputs{}, texts, startSearching);
    ASSERT_TRUE(waitFor([&] { return model.sortReady(); }));
  }
  std::vector<std::string> shownTitles() const {
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row) {
      out.push_back(model.data(model.index(row), CategoryGridModel::TitleRole).toString().toStdString());
    }
    return out;
  }
  std::vector<int> offeredSorts() const {
    std::vector<int> out;
    for (const QVariant& e : model.sortEntries()) out.push_back(e.toMap().value("sort").toInt());
    return out;
  }
  CategoryGridModel model;
};

// A favourites or history view holds a list of its own, rebuilt with every
// change; a new list can land where a freed one was, with the same length.
// The filter reads the list shown now, never the names of the one before
// (here the same storage, refilled, stands for the reused address).
TEST(GridModel, AnOwnedListIsSearchedAsItIsNow) {
  auto index = std::make_shared<ChannelIndex>(M3uParser().parse(
      "#EXTM3U\n#EXTINF:-1,Alpha\nhttp://h.test/movie/u/p/1.mkv\n#EXTINF:-1,Bravo\nhttp://h.test/movie/u/p/2.mkv\n"));
  index->prepareAll();
  const Channel* alpha = index->movies().front().items[0];
  const Channel* bravo = index->movies().front().items[1];
  auto storage = std::make_shared<std::vector<const Channel*>>(std::vector<const Channel*>{alpha, bravo});
  const auto search = std::make_shared<NameSearchCache>();
  CategoryGridModel::Texts texts;
  texts.key = "grid-s-movies-1";
  texts.sortLabels = {"Default", "A-Z", "Z-A", "Recent", "Rating"};
  CategoryGridModel model;
  for (const bool alphaFirst : {true, false, true}) {
    SCOPED_TRACE(alphaFirst ? "Alpha first" : "Bravo first");
    const std::vector<const Channel*> order =
        alphaFirst ? std::vector<const Channel*>{alpha, bravo} : std::vector<const Channel*>{bravo, alpha};
    std::copy(order.begin(), order.end(), storage->begin());  // same storage, new contents
    HomeView favourites;
    favourites.kind = HomeViewKind::favorites;
    favourites.label = "Favorites";
    favourites.channels = std::span<const Channel* const>(storage->data(), storage->size());
    favourites.ownedChannels = storage;
    model.setView(index, search, favourites, std::nullopt, GalleryItemInputs{}, texts, true);
    model.setQuery("alpha");
    ASSERT_TRUE(waitFor([&] { return model.sortReady(); }));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0), CategoryGridModel::TitleRole).toString(), "Alpha");
  }
}

TEST_F(GridModelTest, RatingSortThenOriginalRestoresTheViewsOrder) {
  show({{"Delta", 6.0, 10}, {"alpha", std::nullopt, 30}, {"Charlie", 0.0, std::nullopt}, {"bravo", 8.5, 20}});
  EXPECT_EQ(offeredSorts(), (std::vector<int>{0, 1, 2, 3, 4}));
  model.setSort(static_cast<int>(GridSort::rating));
  const auto rated = shownTitles();
  ASSERT_EQ(rated.size(), 4U);
  EXPECT_EQ(std::vector<std::string>(rated.begin(), rated.begin() + 2), (std::vector<std::string>{"bravo", "Delta"}));
  EXPECT_EQ(std::set<std::string>(rated.begin() + 2, rated.end()), (std::set<std::string>{"alpha", "Charlie"}));
  model.setSort(static_cast<int>(GridSort::recent));
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"alpha", "bravo", "Delta", "Charlie"}));
  model.setSort(static_cast<int>(GridSort::nameAsc));
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"alpha", "bravo", "Charlie", "Delta"}));
  model.setSort(static_cast<int>(GridSort::original));
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"Delta", "alpha", "Charlie", "bravo"}));
}

// What a card shows comes made from the model, so the card binds plain
// values: its name, lines, letter, badge text and the picture's address
// for the decode width the grid sets (following a new width at once).
TEST_F(GridModelTest, CardsReadTheirShownValuesFromTheModel) {
  const std::string logo = "http://img.test/a b/1.png?x=1&y=%2F";
  show({{"Mars Attack", 7.25, std::nullopt, logo},
        {"  42 days", std::nullopt, std::nullopt},
        {"Local", 2.0, std::nullopt, "file:///etc/passwd"}});
  const auto role = [&](int row, int r) { return model.data(model.index(row), r).toString(); };
  EXPECT_EQ(role(0, CategoryGridModel::PictureRole), QString());  // no width yet: nothing asked
  model.setPictureWidth(240);
  struct Case {
    int row;
    QString cardName, titleLine, subtitle, initial, ratingText;
    bool picture;
  };
  const std::vector<Case> cases{
      {0, "card-Mars Attack", "Mars Attack", "Drama", "M", "7.3", true},
      {1, "card-42 days", "42 days", "Drama", "4", "", false},
      {2, "card-Local", "Local", "Drama", "L", "2.0", false},  // not a web address: no picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(role(c.row, CategoryGridModel::CardNameRole), c.cardName);
    // The list's row: its name from the title as the card's, its poster
    // under the same rule.
    EXPECT_EQ(role(c.row, CategoryGridModel::RowNameRole), "grid-row-" + c.cardName.mid(5));
    EXPECT_EQ(!role(c.row, CategoryGridModel::RowPictureRole).isEmpty(), c.picture);
    EXPECT_EQ(role(c.row, CategoryGridModel::TitleLineRole), c.titleLine);
    EXPECT_EQ(role(c.row, CategoryGridModel::SubtitleRole), c.subtitle);
    EXPECT_EQ(role(c.row, CategoryGridModel::InitialRole), c.initial);
    EXPECT_EQ(role(c.row, CategoryGridModel::RatingTextRole), c.ratingText);
    EXPECT_LT(model.data(model.index(c.row), CategoryGridModel::BarValueRole).toDouble(), 0.0);
    EXPECT_EQ(!role(c.row, CategoryGridModel::PictureRole).isEmpty(), c.picture);
  }
  // The address carries the width and the whole (web-encoded) picture
  // address, encoded so that the provider reads it back unchanged.
  const QString prefix = QStringLiteral("image://net/240/");
  const QString picture = role(0, CategoryGridModel::PictureRole);
  ASSERT_TRUE(picture.startsWith(prefix)) << picture.toStdString();
  EXPECT_FALSE(picture.mid(prefix.size()).contains('/'));
  EXPECT_EQ(QUrl::fromPercentEncoding(picture.mid(prefix.size()).toUtf8()).toStdString(),
            "http://img.test/a%20b/1.png?x=1&y=%2F");
  EXPECT_EQ(model.data(model.index(0), CategoryGridModel::RatingColorRole).value<QColor>(), galleryRatingColor(7.25));
  // The row's 44 × 62 poster is asked at twice its size, rounded, whatever
  // the cards' width.
  const QString rowPrefix = QStringLiteral("image://net/88x124r16/");
  const QString rowPicture = role(0, CategoryGridModel::RowPictureRole);
  ASSERT_TRUE(rowPicture.startsWith(rowPrefix)) << rowPicture.toStdString();
  EXPECT_EQ(QUrl::fromPercentEncoding(rowPicture.mid(rowPrefix.size()).toUtf8()).toStdString(),
            "http://img.test/a%20b/1.png?x=1&y=%2F");

  std::vector<QList<int>> changed;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) { changed.push_back(roles); });
  model.setPictureWidth(360);
  ASSERT_EQ(changed.size(), 1U);
  EXPECT_EQ(changed.front(), QList<int>{CategoryGridModel::PictureRole});
  EXPECT_TRUE(role(0, CategoryGridModel::PictureRole).startsWith(QStringLiteral("image://net/360/")));
}

TEST_F(GridModelTest, ViewWithoutRatingsOrTimesOffersThreeOrders) {
  for (const bool withCategories : {false, true}) {
    show({{"b", std::nullopt, std::nullopt}, {"a", std::nullopt, std::nullopt}}, withCategories);
    EXPECT_EQ(offeredSorts(), (std::vector<int>{0, 1, 2})) << withCategories;
  }
  show({{"b", std::nullopt, 5}, {"a", std::nullopt, std::nullopt}});
  EXPECT_EQ(offeredSorts(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(GridModelTest, TrimmedQueryFindsTitlesInAnyCaseKeepingTheOrder) {
  show({{"Mars Attack", 5.0, 1}, {"Moon", 6.0, 2}, {"Omar", 7.0, 3}, {"The MARBLE", 8.0, 4}, {"Bear", 9.0, 5}});
  model.setSort(static_cast<int>(GridSort::rating));
  model.setQuery("  MAR ");
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"The MARBLE", "Omar", "Mars Attack"}));
  EXPECT_EQ(model.message(), QString());
  model.setQuery("zzz");
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.message(), "No movie matches");
  model.setQuery("   ");
  EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(GridModelTest, EmptyViewSaysItsEmptyTextWhateverTheQuery) {
  show({});
  model.setSearching(true);
  model.setQuery("mar");
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.message(), "No movies");
  EXPECT_EQ(model.selectedRow(), -1);
}

TEST_F(GridModelTest, SelectionFallsBackToTheFirstShownAndGoesWithAnEmptyResult) {
  show({{"Alpha", std::nullopt, std::nullopt},
        {"Beta", std::nullopt, std::nullopt},
        {"Gamma", std::nullopt, std::nullopt}});
  EXPECT_EQ(model.selectedRow(), 0);
  model.select(2);
  EXPECT_EQ(model.selected().value("title").toString(), "Gamma");
  model.setQuery("a");  // all three still
  EXPECT_EQ(model.selected().value("title").toString(), "Gamma");
  model.setQuery("et");  // Gamma gone: the first shown
  EXPECT_EQ(model.selectedRow(), 0);
  EXPECT_EQ(model.selected().value("title").toString(), "Beta");
  model.setQuery("nothing");
  EXPECT_EQ(model.selectedRow(), -1);
  EXPECT_TRUE(model.selected().isEmpty());  // no panel
  model.setQuery("");
  EXPECT_EQ(model.selected().value("title").toString(), "Gamma");  // the stored one again
}

TEST_F(GridModelTest, SelectedFilmCarriesWhatTheFilmPanelDescribes) {
  show({{"Alpha", 7.0, std::nullopt}, {"Beta", std::nullopt, std::nullopt}});
  model.select(1);
  const QVariantMap selected = model.selected();
  EXPECT_TRUE(selected.value("vod").toBool());
  const QVariantMap current = selected.value("current").toMap();
  EXPECT_EQ(current.value("name").toString(), "Beta");
  EXPECT_EQ(current.value("url").toString(), "http://h.test/movie/u/p/101.mkv");
  EXPECT_EQ(current.value("kind").toString(), "movie");
  EXPECT_EQ(current.value("group").toString(), "Drama");
  EXPECT_EQ(current.value("seriesTitle").toString(), QString());
}

TEST_F(GridModelTest, SameKeyKeepsTheStateAndAnotherKeyStartsAfresh) {
  show({{"b", 1.0, std::nullopt}, {"a", 2.0, std::nullopt}}, true, true);
  EXPECT_TRUE(model.searching());
  model.setQuery("a");
  model.setListMode(true);
  model.setSort(static_cast<int>(GridSort::nameAsc));
  model.setSearching(false);  // closing the search clears the query
  EXPECT_EQ(model.query(), QString());
  EXPECT_TRUE(model.listMode());
  show({{"b", 1.0, std::nullopt}, {"a", 2.0, std::nullopt}});  // same key, other index
  EXPECT_TRUE(model.listMode());
  EXPECT_EQ(model.sort(), static_cast<int>(GridSort::nameAsc));
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"a", "b"}));
}

// A reload of the list brings the same view with its items elsewhere: the
// selection stays on its film, or goes when the film has gone (the first
// card is then the one shown selected).
TEST_F(GridModelTest, TheSelectionFollowsItsFilmThroughAReload) {
  const Film a{"a", std::nullopt, std::nullopt, "", "1"};
  const Film b{"b", std::nullopt, std::nullopt, "", "2"};
  const Film c{"c", std::nullopt, std::nullopt, "", "3"};
  show({a, b, c});
  model.select(1);
  ASSERT_EQ(model.itemAt(model.selectedRow())->title, "b");
  show({c, a, b});
  ASSERT_GE(model.selectedRow(), 0);
  EXPECT_EQ(model.selectedRow(), 2);
  EXPECT_EQ(model.itemAt(model.selectedRow())->title, "b");
  show({c, a});
  EXPECT_EQ(model.selectedRow(), 0);  // none chosen: the first
  show({c, a, b});
  EXPECT_EQ(model.selectedRow(), 0) << "a film that comes back is not chosen again";
}

// Another view starts in the grid: the list view gives up the model and the
// grid view takes it and reads its rows at the mode's change. The rows it is
// told of then are those of the view shown now, never the last view's.
TEST_F(GridModelTest, AnotherKeyTellsOfTheModeOnlyWithTheNewViewsRows) {
  show({{"a", std::nullopt, std::nullopt}, {"b", std::nullopt, std::nullopt}, {"c", std::nullopt, std::nullopt}});
  model.setListMode(true);
  int rowsSeen = -1;
  int itemsSeen = -1;
  QObject::connect(&model, &CategoryGridModel::modeChanged, [&] {
    rowsSeen = model.rowCount();
    itemsSeen = model.viewCount();
  });
  show({{"z", std::nullopt, std::nullopt}}, true, false, "grid-s-movies-1");
  EXPECT_FALSE(model.listMode());
  EXPECT_EQ(itemsSeen, 1);
  EXPECT_EQ(rowsSeen, 1);
  EXPECT_EQ(shownTitles(), (std::vector<std::string>{"z"}));
}

}  // namespace
}  // namespace tavero
