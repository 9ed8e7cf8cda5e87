/*
 * Turns options and a seed into entries, and the entries into M3U text or the JSON answers of a
 * panel. generateFakeEntries runs one Generator through live channels, films and series in that
 * order. The three steps share one random sequence and one stream id counter, so adding, removing
 * or reordering a draw changes what is generated after it. The rendering functions draw nothing
 * and only read the entries, which is why the list text and the JSON answers agree on ids and
 * groups.
 */
#include "support/fake_playlist.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace tavero::test {
namespace {

// splitmix64: tiny, fast and the same on every platform (the standard
// distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state moves on by a fixed step and a copy of it is mixed into the result. Unsigned 64-bit
  // arithmetic wraps by definition, so the overflow here is intended and gives the same values
  // everywhere.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be 0, since the remainder by zero is undefined; callers drawing
  // from a list therefore need a list with items in it.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // below(100) gives 0 to 99, so chance(2) is true for 0 and 1, chance(0) is never true and
  // chance(100) always is. One draw is used whatever the outcome.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

using Words = std::vector<std::string_view>;

// The code must consist of the letters A to Z, because live() lowers it letter by letter for the
// end of the tvg id. Neither word list may be empty, as both are drawn from with below(size).
struct Country {
  std::string_view code;
  Words themes;  // live group themes
  Words words;   // words for channel names
};

// The order and length of these lists are part of what a seed means: adding a country or a word
// changes the lists that existing seeds produce. Non-ASCII text is written as UTF-8 byte escapes.
// Some literals are split in two because a hex escape takes in every hex digit that follows, so a
// letter such as "d" or "c" straight after one would be read as part of it.
const std::vector<Country>& countries() {
  static const std::vector<Country> list = {
      {"UK",
       {"Entertainment", "News", "Sports", "Documentary", "Kids", "Music"},
       {"One", "Prime", "Sky", "Gold", "Drama", "Sport", "News", "Arena", "Central", "Channel"}},
      {"US",
       {"Local", "News", "Sports", "Movies", "Kids", "PPV"},
       {"ABC", "Fox", "Action", "Network", "Cinema", "Weather", "Family", "Plus", "Live", "East"}},
      {"FR",
       {"G\xC3\xA9n\xC3\xA9raliste", "Cin\xC3\xA9ma", "Sport", "Info", "Jeunesse"},
       {"Premi\xC3\xA8re", "S\xC3\xA9ries",
        "Com\xC3\xA9"
        "die",
        "Plan\xC3\xA8te", "Canal", "Sport", "Info"}},
      {"DE",
       {"Allgemein", "Sport", "Kino", "Nachrichten", "Doku"},
       {"Erste", "Zweite", "Sport", "Kino", "Welt", "M\xC3\xBCnchen", "Nord",
        "S\xC3\xBC"
        "d"}},
      {"ES",
       {"Generalistas", "Deportes",
        "Pel\xC3\xAD"
        "culas",
        "Infantil"},
       {"Uno", "Dos", "Deportes", "Cine", "Noticias",
        "Espa\xC3\xB1"
        "a",
        "Andaluc\xC3\xAD"
        "a"}},
      {"TR",
       {"Ulusal", "Spor", "Haber", "Sinema", "\xC3\x87ocuk"},
       {"Star",
        "\xC5\x9F"
        "ov",
        "Kanal", "Haber", "Spor", "D\xC3\xBCnya", "Ate\xC5\x9F",
        "\xC4\x9E"
        "\xC3\xBC"
        "ne\xC5\x9F"}},
      {"AR",
       {"\xD8\xA3\xD8\xAE\xD8\xA8\xD8\xA7\xD8\xB1", "\xD8\xB1\xD9\x8A\xD8\xA7\xD8\xB6\xD8\xA9",
        "\xD8\xA3\xD9\x81\xD9\x84\xD8\xA7\xD9\x85", "\xD8\xA3\xD8\xB7\xD9\x81\xD8\xA7\xD9\x84"},
       {"\xD8\xA7\xD9\x84\xD8\xAC\xD8\xB2\xD9\x8A\xD8\xB1\xD8\xA9",
        "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9", "\xD8\xB1\xD9\x88\xD8\xAA\xD8\xA7\xD9\x86\xD8\xA7",
        "\xD8\xA7\xD9\x84\xD8\xAD\xD9\x8A\xD8\xA7\xD8\xA9", "\xD9\x85\xD8\xB5\xD8\xB1", "\xD8\xAF\xD8\xA8\xD9\x8A"}},
      {"RU",
       {"\xD0\xA4\xD0\xB5\xD0\xB4\xD0\xB5\xD1\x80\xD0\xB0\xD0\xBB\xD1\x8C\xD0\xBD\xD1\x8B\xD0\xB5",
        "\xD0\xA1\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE",
        "\xD0\x94\xD0\xB5\xD1\x82\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB5"},
       {"\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9", "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F",
        "\xD0\x9C\xD0\xB0\xD1\x82\xD1\x87", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "\xD0\x94\xD0\xBE\xD0\xBC",
        "\xD0\x97\xD0\xB2\xD0\xB5\xD0\xB7\xD0\xB4\xD0\xB0"}},
      {"GR",
       {"\xCE\x95\xCE\xB8\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
        "\xCE\x91\xCE\xB8\xCE\xBB\xCE\xB7\xCF\x84\xCE\xB9\xCE\xBA\xCE\xAC"},
       {"\xCE\x95\xCE\xA1\xCE\xA4", "\xCE\x91\xCE\xBB\xCF\x86\xCE\xAC", "\xCE\xA3\xCE\xBA\xCE\xAC\xCE\xB9",
        "\xCE\x9A\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82"}},
      {"IL",
       {"\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA", "\xD7\xA1\xD7\xA4\xD7\x95\xD7\xA8\xD7\x98"},
       {"\xD7\x9B\xD7\x90\xD7\x9F", "\xD7\xA7\xD7\xA9\xD7\xAA", "\xD7\xA8\xD7\xA9\xD7\xAA",
        "\xD7\xA2\xD7\xA8\xD7\x95\xD7\xA5"}},
      {"IN",
       {"\xE0\xA4\xB8\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\x9A\xE0\xA4\xBE\xE0\xA4\xB0", "Sports", "Movies"},
       {"\xE0\xA4\xB8\xE0\xA5\x8B\xE0\xA4\xA8\xE0\xA5\x80", "\xE0\xA4\x86\xE0\xA4\x9C", "Star", "Zee", "Colors",
        "\xE0\xA4\xAD\xE0\xA4\xBE\xE0\xA4\xB0\xE0\xA4\xA4"}},
      {"CN",
       {"\xE6\x96\xB0\xE9\x97\xBB", "\xE4\xBD\x93\xE8\x82\xB2", "\xE7\x94\xB5\xE5\xBD\xB1"},
       {"\xE5\x8D\x8E\xE8\xA7\x86", "\xE5\x87\xA4\xE5\x87\xB0", "\xE4\xB8\xAD\xE5\xA4\xA9", "\xE6\x9D\xB1\xE6\xA3\xAE",
        "\xE5\x8F\xB0\xE8\xA7\x86"}},
  };
  return list;
}

const std::array<std::string_view, 6> kQualities = {"HD", "FHD", "SD", "4K", "HEVC", "HD+"};

const Words& titleWords() {
  static const Words words = {"The",
                              "Last",
                              "Night",
                              "Of",
                              "Secret",
                              "River",
                              "Storm",
                              "City",
                              "Dark",
                              "Kingdom",
                              "Blue",
                              "Lost",
                              "Empire",
                              "Hidden",
                              "Shadow",
                              "Winter",
                              "Fire",
                              "Road",
                              "Silent",
                              "Garden",
                              "Iron",
                              "Broken",
                              "Golden",
                              "Wild",
                              "House",
                              "Dream",
                              "Island",
                              "Ghost",
                              "Fallen",
                              "Legacy",
                              "Mission",
                              "Protocol",
                              "Echo",
                              "Horizon",
                              "Frontier",
                              "Signal",
                              "Paradise",
                              "Circle",
                              "Line",
                              "Heart",
                              "Amour",
                              "Cor\xC3\xA1"
                              "z\xC3\xB3n",
                              "Sue\xC3\xB1o",
                              "\xC3\x89t\xC3\xA9",
                              "F\xC3\xBC"
                              "r",
                              "A\xC5\x9Fk",
                              "\xD0\x9B\xD1\x8E\xD0\xB1\xD0\xBE\xD0\xB2\xD1\x8C",
                              "\xD8\xA7\xD9\x84\xD8\xAD\xD8\xA8",
                              "\xE7\x88\xB1",
                              "\xCE\x9D\xCF\x8D\xCF\x87\xCF\x84\xCE\xB1"};
  return words;
}

// A genre or scope must not contain "| " itself, because seriesList and vodInfo take the text
// after the first "| " of a group as its genre.
const std::array<std::string_view, 16> kFilmGenres = {
    "Action",          "Comedy",  "Drama", "Horror",  "Thriller", "Animation", "Documentary", "Family",
    "Science Fiction", "Romance", "Crime", "Western", "War",      "Music",     "Mystery",     "Adventure"};
// films() also uses the first two bytes of a scope as a name prefix ("FR VOD" gives "FR - "), so
// each scope needs at least two bytes and must begin with two ASCII characters, or the cut would
// split a character.
const std::array<std::string_view, 8> kFilmScopes = {"VOD",       "EN",      "FR VOD", "DE VOD",
                                                     "TR Sinema", "ES Cine", "4K UHD", "Multi-Sub"};
const std::array<std::string_view, 12> kSeriesScopes = {"Series",
                                                        "Netflix",
                                                        "Apple+",
                                                        "Amazon Prime",
                                                        "HBO",
                                                        "Disney+",
                                                        "Anime",
                                                        "Kdrama",
                                                        "T\xC3\xBCrk Dizileri",
                                                        "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB\xD1\x8B",
                                                        "\xD9\x85\xD8\xB3\xD9\x84\xD8\xB3\xD9\x84\xD8\xA7\xD8\xAA",
                                                        "Docuseries"};

std::string titleOf(Random& rng, std::size_t minWords, std::size_t maxWords) {
  const Words& words = titleWords();
  // With 1 and 4 this is 1 + below(4), so 1 to 4 words. maxWords must not be less than minWords,
  // since the unsigned subtraction would wrap. Words are drawn independently, so a title can
  // repeat a word and two entries can share a title.
  const std::size_t n = minWords + rng.below(maxWords - minWords + 1);
  std::string title;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) title += ' ';
    title += words[rng.below(words.size())];
  }
  return title;
}

std::string slugOf(Random& rng, std::size_t length) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string slug;
  // Each character costs one draw, so changing a slug's length also shifts everything generated
  // after it.
  for (std::size_t i = 0; i < length; ++i) slug += alphabet[rng.below(alphabet.size())];
  return slug;
}

// Category ids per kind, numbered in order of first appearance.
class CategoryIds {
 public:
  explicit CategoryIds(int first) : next_(first) {}
  std::string idOf(const std::string& group) {
    // try_emplace inserts only for a new group, so a number is used up once per group. Starting at
    // 100, the first group gets "100" each time it is asked for and the next new group gets "101".
    auto [it, inserted] = ids_.try_emplace(group, std::string());
    if (inserted) it->second = std::to_string(next_++);
    return it->second;
  }

 private:
  int next_;
  std::map<std::string, std::string> ids_;
};

struct Generator {
  // Held by reference, so the options must outlive the generator.
  const FakeListOptions& options;
  Random rng;
  std::vector<FakeEntry> out;
  // Shared by all three kinds, so a stream id is unique in the whole list and not just within its
  // kind. The ids must stay decimal numbers, because the JSON functions parse them with
  // std::stoll.
  std::size_t nextStreamId = 1000;
  // The countries offer 49 pairs of code and theme, and the adult group adds one more, so live ids
  // stay within 1 to 50, below the first film id.
  CategoryIds liveIds{1};
  CategoryIds vodIds{100};
  CategoryIds seriesIds{500};

  // Some names carry a stray Latin-1 "é" (0xE9), which is no UTF-8.
  void maybeBreakUtf8(std::string& name) {
    // The draw happens only when the option is on, so switching it on changes the rest of the list
    // too, not just the names that get the extra byte.
    if (options.invalidUtf8 && rng.chance(2)) name += " Caf\xE9";
  }
  void maybeUngroup(FakeEntry& entry) {
    // Group and category id are cleared together, so the list text and the JSON answers both show
    // the entry as ungrouped. Callers assign the category id first, so the group has its number
    // even if this entry leaves it. As above, the draw depends on the option.
    if (options.ungrouped && rng.chance(5)) {
      entry.group.clear();
      entry.categoryId.clear();
    }
  }

  void live(std::size_t count) {
    // Blocks of 100 to 400 entries per group, as panels list them.
    std::size_t done = 0;
    // Counts only the channels that get a number, across all groups, so the numbers run 1, 2, 3 in
    // list order with no gaps.
    int chno = 1;
    bool adult = false;
    while (done < count) {
      const Country& country = countries()[rng.below(countries().size())];
      std::string group(country.code);
      group += " | ";
      group += country.themes[rng.below(country.themes.size())];
      // The last block is cut to what is left: with 250 channels to go and a draw of 320, it holds
      // 250. A block has at least one entry, since done is below count here.
      const std::size_t block = std::min(count - done, 100 + rng.below(301));
      // Every list with live channels has an adult category, at the latest
      // in its last block.
      if (rng.chance(2) || (!adult && done + block == count)) {
        // Only the group changes; names and tvg ids still come from the drawn country. Adult
        // blocks share one category id because the group text is the same each time.
        group = std::string(kFakeAdultGroup);
        adult = true;
      }
      for (std::size_t i = 0; i < block; ++i, ++done) {
        FakeEntry e;
        e.kind = FakeKind::live;
        // One draw per statement: the operands of "+" are evaluated in an
        // unspecified order, which would make the output depend on the compiler.
        e.name = std::string(country.code) + ": ";
        e.name += country.words[rng.below(country.words.size())];
        e.name += ' ';
        e.name += country.words[rng.below(country.words.size())];
        if (rng.chance(40)) e.name += ' ' + std::to_string(1 + rng.below(9));
        e.name += ' ';
        e.name += rng.pick(kQualities);
        maybeBreakUtf8(e.name);
        if (!rng.chance(30)) {
          // Two draws in one statement are fine here: the length is an argument, so it is drawn
          // before slugOf begins to draw characters. The slug has 6 to 13 characters.
          e.tvgId = slugOf(rng, 6 + rng.below(8)) + '.';
          // Shifts each capital to its small letter, so a "UK" channel gets an id ending in ".uk".
          for (char c : country.code) e.tvgId += static_cast<char>(c - 'A' + 'a');
        }
        e.logo = "http://logos.example-cdn.net/picons/" + slugOf(rng, 10 + rng.below(10)) + ".png";
        e.catchup = rng.chance(15);
        if (rng.chance(10)) e.chno = chno++;
        if (rng.chance(3)) e.userAgent = "Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0)";
        if (rng.chance(1)) e.referrer = "http://portal.example-panel.net/";
        e.group = group;
        // Must come before maybeUngroup, which clears the id again for some entries.
        e.categoryId = liveIds.idOf(group);
        e.streamId = std::to_string(nextStreamId++);
        e.extension = rng.chance(80) ? ".ts" : ".m3u8";
        maybeUngroup(e);
        out.push_back(std::move(e));
      }
    }
  }

  void films(std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      std::string group(rng.pick(kFilmScopes));
      group += " | ";
      group += rng.pick(kFilmGenres);
      if (rng.chance(20)) group += " " + std::to_string(2015 + rng.below(10));
      // Film groups hold 500 to 2999 entries, except the last, which takes what is left.
      const std::size_t block = std::min(count - done, 500 + rng.below(2500));
      for (std::size_t i = 0; i < block; ++i, ++done) {
        FakeEntry e;
        e.kind = FakeKind::movie;
        // The prefix is drawn apart from the group, so a film in a "DE VOD" group can be named "FR
        // - ...". The name is then extended in separate statements to keep the order of the draws
        // fixed.
        if (rng.chance(25)) e.name = std::string(rng.pick(kFilmScopes).substr(0, 2)) + " - ";
        e.name += titleOf(rng, 1, 4);
        e.name += " (" + std::to_string(1960 + rng.below(65)) + ")";
        if (rng.chance(10)) e.name += " 4K";
        maybeBreakUtf8(e.name);
        e.logo = "http://img.example-cdn.net/t/p/w300/" + slugOf(rng, 27) + ".jpg";
        e.group = group;
        e.categoryId = vodIds.idOf(group);
        e.streamId = std::to_string(nextStreamId++);
        e.extension = rng.chance(70) ? ".mkv" : ".mp4";
        maybeUngroup(e);
        out.push_back(std::move(e));
      }
    }
  }

  // How one show writes its episode marks.
  static std::string episodeName(std::string_view show, int variant, int season, int episode) {
    // Pads to two digits: 7 gives "07" and 12 gives "12"; a longer number is kept whole.
    const auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::string dotted(show);
    // Used by variant 3 alone: "Dark City", season 2, episode 5 becomes "Dark.City.S02.E05".
    // Replacing bytes is fine for UTF-8, as no byte of a multi-byte character equals a space.
    for (char& c : dotted) {
      if (c == ' ') c = '.';
    }
    switch (variant) {
      case 0:
        return std::string(show) + " S" + two(season) + " E" + two(episode);
      case 1:
        return std::string(show) + " S" + two(season) + "E" + two(episode);
      case 2:
        return std::string(show) + " - S" + two(season) + "E" + two(episode);
      case 3:
        return dotted + ".S" + two(season) + ".E" + two(episode);
      case 4:
        // Here only the episode is padded, as in "Dark City 2x05"; variant 5 pads neither number.
        return std::string(show) + " " + std::to_string(season) + "x" + two(episode);
      case 5:
        return std::string(show) + ": S" + std::to_string(season) + " E" + std::to_string(episode);
      case 6:
        return std::string(show) + " | S" + two(season) + "E" + two(episode);
      case 7:
        return std::string(show) + " \xE2\x80\x93 S" + two(season) + "E" + two(episode);
      default:
        // The season is not shown, and episodes count from 1 again in each season, so a show with
        // two seasons has two entries named "Special 1". The stream id tells them apart.
        return std::string(show) + " Special " + std::to_string(episode);
    }
  }

  void series(std::size_t count) {
    std::size_t done = 0;
    // Runs on across groups, so a series id stands for one show in the whole list even when two
    // shows draw the same title.
    std::size_t nextSeriesId = 1;
    while (done < count) {
      std::string group(rng.pick(kSeriesScopes));
      group += " | ";
      group += rng.pick(kFilmGenres);
      // A group lists a few dozen shows.
      const std::size_t shows = 10 + rng.below(40);
      // Each of the three loops also checks done, so the total is exact and the last show may stop
      // in the middle of a season.
      for (std::size_t s = 0; s < shows && done < count; ++s) {
        std::string show = titleOf(rng, 1, 3);
        if (rng.chance(30)) show += " (" + std::to_string(1990 + rng.below(35)) + ")";
        // Mostly marked episodes in one of eight spellings; some shows carry no
        // marks at all (the second show of every list among them).
        int variant = rng.chance(3) ? 8 : static_cast<int>(rng.below(8));
        // Set after the draws above, so forcing the variant does not shift the random sequence. A
        // second show exists only if count is greater than the first show's episodes, which are at
        // most 5 seasons of 12, so 60.
        if (nextSeriesId == 2) variant = 8;
        // Drawn once per show, so all its episodes carry the same logo.
        const std::string logo = "http://img.example-cdn.net/t/p/w300/" + slugOf(rng, 27) + ".jpg";
        const std::string seriesId = std::to_string(nextSeriesId++);
        const int seasons = 1 + static_cast<int>(rng.below(5));
        for (int season = 1; season <= seasons && done < count; ++season) {
          const int episodes = 4 + static_cast<int>(rng.below(9));
          for (int episode = 1; episode <= episodes && done < count; ++episode, ++done) {
            FakeEntry e;
            e.kind = FakeKind::series;
            e.name = episodeName(show, variant, season, episode);
            e.show = show;
            e.seriesId = seriesId;
            // Unmarked shows leave season and episode unset; seriesInfo fills in numbers for them.
            if (variant != 8) {
              e.season = season;
              e.episode = episode;
            }
            e.logo = logo;
            e.group = group;
            // Series entries skip maybeUngroup, so they always have a category id and seriesList
            // can write it without a null case.
            e.categoryId = seriesIds.idOf(group);
            e.streamId = std::to_string(nextStreamId++);
            e.extension = rng.chance(80) ? ".mkv" : ".mp4";
            out.push_back(std::move(e));
          }
        }
      }
    }
  }
};

std::string_view kindWord(FakeKind kind) {
  switch (kind) {
    case FakeKind::movie:
      return "movie";
    case FakeKind::series:
      return "series";
    case FakeKind::live:
      // Live leaves the switch and shares the final return, so the function returns a word on
      // every path.
      break;
  }
  return "live";
}

// A rating 0..10 with one decimal, fixed per stream id.
std::string ratingOf(std::string_view id) {
  // A base-31 hash whose last digit is the whole part and whose second-last digit is the decimal,
  // so the highest rating is 9.9. The id "1000" sums to 1507423 and gives "3.2". Unsigned overflow
  // on long ids wraps and does no harm.
  unsigned sum = 0;
  for (char c : id) sum = sum * 31 + static_cast<unsigned char>(c);
  return std::to_string(sum % 10) + "." + std::to_string((sum / 10) % 10);
}

}  // namespace

std::vector<FakeEntry> generateFakeEntries(const FakeListOptions& options) {
  // Members are set in the order they are declared: options, random source, entries. The counters
  // and category ids keep their initial values.
  Generator g{options, Random(options.seed), {}};
  // Multiplying before dividing keeps the rounding small. 500 entries give 66 live channels, 266
  // films and 168 series episodes. With fewer than 8 entries the live share rounds down to 0.
  const std::size_t live = options.entries * 2 / 15;
  const std::size_t films = options.entries * 8 / 15;
  g.out.reserve(options.entries);
  g.live(live);
  g.films(films);
  // Series take the remainder, so the three shares add up to exactly the number asked for.
  g.series(options.entries - live - films);
  // out is a member, not a local variable, so without std::move the whole vector would be copied.
  return std::move(g.out);
}

// For stream 1000 the path is /live/, the username, the password and 1000.ts, each separated by a
// slash. The extension brings its own dot. Nothing is percent-encoded, so credentials with a slash
// or a question mark would change the shape of the URL.
std::string fakeStreamUrl(const FakeEntry& entry, const FakeListOptions& options) {
  std::string url = options.panelUrl;
  url += '/';
  url += kindWord(entry.kind);
  url += '/';
  url += options.username;
  url += '/';
  url += options.password;
  url += '/';
  url += entry.streamId;
  url += entry.extension;
  return url;
}

std::string renderFakeList(const std::vector<FakeEntry>& entries, const FakeListOptions& options) {
  const std::string_view eol = options.crlf ? "\r\n" : "\n";
  std::string out;
  // A rough size to avoid repeated growth; a longer list still renders in full.
  out.reserve(entries.size() * 290 + 256);
  // The byte order mark has to be the very first bytes, before the header.
  if (options.bom) out += "\xEF\xBB\xBF";
  out += "#EXTM3U";
  if (!options.plain) {
    out += " url-tvg=\"" + options.panelUrl + "/xmltv.php?username=" + options.username +
           "&password=" + options.password + "\" x-tvg-url=\"" + options.panelUrl + "/xmltv.php\" tvg-shift=\"0\"";
  }
  out += eol;
  for (const FakeEntry& e : entries) {
    // The plain style drops the tvg attributes, logo, channel number and catch-up data, and gives
    // the group a line of its own.
    if (options.plain) {
      out += "#EXTINF:-1,";
      out += e.name;
      out += eol;
      if (!e.group.empty()) {
        out += "#EXTGRP:";
        out += e.group;
        out += eol;
      }
    } else {
      out += "#EXTINF:-1 tvg-id=\"";
      out += e.tvgId;
      out += "\" tvg-name=\"";
      // Values are written without escaping, so a double quote in a name would end the attribute
      // early. The word lists contain none.
      out += e.name;
      out += "\" tvg-logo=\"";
      out += e.logo;
      out += '"';
      // An ungrouped entry has no attribute at all rather than an empty one.
      if (!e.group.empty()) {
        out += " group-title=\"";
        out += e.group;
        out += '"';
      }
      // The 7 days match tv_archive_duration in streams(); change them together.
      if (e.catchup) out += " catchup=\"default\" catchup-days=\"7\" catchup-source=\"?utc={utc}&lutc={lutc}\"";
      if (e.chno) out += " tvg-chno=\"" + std::to_string(*e.chno) + "\"";
      out += ',';
      out += e.name;
      out += eol;
    }
    // These option lines belong between #EXTINF and the URL, because the URL line ends the entry.
    // Both list styles write them.
    if (e.userAgent) {
      out += "#EXTVLCOPT:http-user-agent=";
      out += *e.userAgent;
      out += eol;
    }
    if (e.referrer) {
      out += "#EXTVLCOPT:http-referrer=";
      out += *e.referrer;
      out += eol;
    }
    out += fakeStreamUrl(e, options);
    out += eol;
  }
  return out;
}

std::string generateFakeList(const FakeListOptions& options) {
  return renderFakeList(generateFakeEntries(options), options);
}

std::string generateM3uPlus(std::size_t entries, std::uint64_t seed) {
  FakeListOptions options;
  options.entries = entries;
  options.seed = seed;
  return generateFakeList(options);
}

namespace fake_panel_answers {

using nlohmann::ordered_json;

std::string loginAccepted(const FakeListOptions& options) {
  // nlohmann turns a brace list into an object when every element is a pair that starts with a
  // string, and into an array otherwise, so the output formats become an array of two strings.
  // timestamp_now and time_now name the same moment in UTC; change them together.
  ordered_json answer = {{"user_info",
                          {{"username", options.username},
                           {"password", options.password},
                           {"message", ""},
                           {"auth", 1},
                           {"status", "Active"},
                           {"exp_date", "1893456000"},
                           {"is_trial", "0"},
                           {"active_cons", "0"},
                           {"created_at", "1600000000"},
                           {"max_connections", "1"},
                           {"allowed_output_formats", {"m3u8", "ts"}}}},
                         {"server_info",
                          {{"url", "line.example-panel.net"},
                           {"port", "8080"},
                           {"https_port", ""},
                           {"server_protocol", "http"},
                           {"timezone", "UTC"},
                           {"timestamp_now", 1700000000},
                           {"time_now", "2023-11-14 22:13:20"}}}};
  return answer.dump();
}

std::string categories(const std::vector<FakeEntry>& entries, FakeKind kind) {
  ordered_json list = ordered_json::array();
  std::map<std::string, bool> seen;
  for (const FakeEntry& e : entries) {
    // The order of the tests matters: emplace comes last, so only ids of the wanted kind are
    // marked as seen. Ungrouped entries are skipped, and categories come out in order of first
    // appearance.
    if (e.kind != kind || e.categoryId.empty() || !seen.emplace(e.categoryId, true).second) continue;
    list.push_back({{"category_id", e.categoryId}, {"category_name", e.group}, {"parent_id", 0}});
  }
  return list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string streams(const std::vector<FakeEntry>& entries, FakeKind kind) {
  ordered_json list = ordered_json::array();
  int num = 1;
  for (const FakeEntry& e : entries) {
    if (e.kind != kind) continue;
    ordered_json item = {{"num", num++},
                         {"name", e.name},
                         {"stream_type", std::string(kindWord(kind))},
                         {"stream_id", std::stoll(e.streamId)},
                         {"stream_icon", e.logo}};
    if (kind == FakeKind::live) {
      // A missing tvg id becomes null, not an empty string; the category id below is handled the
      // same way.
      item["epg_channel_id"] = e.tvgId.empty() ? ordered_json(nullptr) : ordered_json(e.tvgId);
      item["tv_archive"] = e.catchup ? 1 : 0;
      item["tv_archive_duration"] = e.catchup ? 7 : 0;
    } else {
      item["rating"] = ratingOf(e.streamId);
      // Drops the dot, so ".mkv" gives "mkv". The extension must not be empty, since substr(1)
      // would throw.
      item["container_extension"] = e.extension.substr(1);
    }
    // Derived from the id, so later entries look newer: stream 1000 gives "1600001000".
    item["added"] = std::to_string(1600000000 + std::stoll(e.streamId));
    item["category_id"] = e.categoryId.empty() ? ordered_json(nullptr) : ordered_json(e.categoryId);
    list.push_back(std::move(item));
  }
  // The replace handler is needed because dump throws on invalid UTF-8 by default, and names may
  // carry a stray 0xE9. Such a byte becomes U+FFFD here, while the M3U text keeps it raw.
  return list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string seriesList(const std::vector<FakeEntry>& entries) {
  ordered_json list = ordered_json::array();
  std::map<std::string, bool> seen;
  int num = 1;
  for (const FakeEntry& e : entries) {
    // One item per show, taken from its first episode. Shows are told apart by id, so two with the
    // same title both appear.
    if (e.kind != FakeKind::series || !seen.emplace(e.seriesId, true).second) continue;
    list.push_back({{"num", num++},
                    {"name", e.show},
                    {"series_id", std::stoll(e.seriesId)},
                    {"cover", e.logo},
                    {"plot", ""},
                    {"genre", e.group.substr(e.group.find("| ") == std::string::npos ? 0 : e.group.find("| ") + 2)},
                    {"releaseDate", "2019-01-01"},
                    {"last_modified", std::to_string(1650000000 + std::stoll(e.seriesId))},
                    {"rating", ratingOf(e.seriesId)},
                    {"category_id", e.categoryId}});
  }
  return list.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string vodInfo(const std::vector<FakeEntry>& entries, std::string_view vodId) {
  for (const FakeEntry& e : entries) {
    // Ids are compared as text, so "01000" does not find stream 1000.
    if (e.kind != FakeKind::movie || e.streamId != vodId) continue;
    // The id supplies the varying details: 1000 gives 1990 + 10, so a release in 2000, and a
    // duration_secs of 4600.
    const long long id = std::stoll(e.streamId);
    const ordered_json answer = {
        {"info",
         {{"movie_image", e.logo},
          {"plot", "The plot of " + e.name + "."},
          {"genre", e.group.substr(e.group.find("| ") == std::string::npos ? 0 : e.group.find("| ") + 2)},
          {"releasedate", std::to_string(1990 + id % 30) + "-03-01"},
          {"duration_secs", 3600 + id % 3600},
          {"duration", "01:30:00"},
          {"rating", ratingOf(e.streamId)}}},
        {"movie_data", {{"stream_id", id}, {"name", e.name}, {"container_extension", e.extension.substr(1)}}}};
    return answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  }
  // An unknown id gets arrays where a found film gets objects, so a client has to accept both
  // shapes.
  return R"({"info":[],"movie_data":[]})";
}

std::string seriesInfo(const std::vector<FakeEntry>& entries, std::string_view seriesId) {
  ordered_json seasons = ordered_json::object();
  std::string show;
  for (const FakeEntry& e : entries) {
    if (e.kind != FakeKind::series || e.seriesId != seriesId) continue;
    show = e.show;
    // Episodes of an unmarked show have no season and all go under "1".
    const std::string season = std::to_string(e.season.value_or(1));
    if (!seasons.contains(season)) seasons[season] = ordered_json::array();
    // Without an episode number, the position in the season is used: after 12 stored episodes the
    // next gets 13. The size is read before this episode is added.
    seasons[season].push_back({{"id", e.streamId},
                               {"episode_num", e.episode.value_or(static_cast<int>(seasons[season].size()) + 1)},
                               {"title", e.name},
                               {"container_extension", e.extension.substr(1)},
                               {"info",
                                {{"movie_image", "http://img.example-panel.net/still/" + e.streamId + ".jpg"},
                                 {"rating", ratingOf(e.streamId)},
                                 {"plot", "Episode " + e.streamId + "."}}}});
  }
  // A generated title has at least one word, so an empty show means that no entry matched the id.
  if (show.empty()) return R"({"info":[],"episodes":[]})";
  const ordered_json answer = {{"info", {{"name", show}, {"cast", "Cast of " + show}}}, {"episodes", seasons}};
  return answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace fake_panel_answers

}  // namespace tavero::test
