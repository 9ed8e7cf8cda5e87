/*
 * Builds the text of a large playlist in one string, with its choices drawn from a single seeded
 * random source. generateM3uPlus splits the entry count into live, film and series shares, writes
 * the header line, then runs the three section writers in turn. They share the output string, the
 * Random object and the running stream id by reference, so each continues where the previous one
 * stopped. Adding, removing or moving a draw, or resizing a word list, can change all the bytes
 * that follow for the same seed.
 */
#include "m3u_generator.h"

#include <array>
#include <string_view>
#include <vector>

namespace tavero::bench {
namespace {

// splitmix64: tiny, fast and the same on every platform (the standard
// distributions are not).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must not be zero, since the remainder divides by it, so the lists drawn
  // from need at least one entry.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Uses up one draw whatever the outcome. below(100) gives 0 to 99, so chance(3) holds for 0, 1
  // and 2.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

using Words = std::vector<std::string_view>;

// One country's vocabulary. Neither list may be empty, because both are indexed with
// below(size()), and code must be upper-case ASCII, because generateLive lowers it by arithmetic.
// The views point at string literals, which live as long as the program.
struct Country {
  std::string_view code;
  Words themes;  // live group themes
  Words words;   // words for channel names
};

const std::vector<Country>& countries() {
  // Built once, on the first call. A hex escape takes in all the hex digits that follow it, so a
  // literal is split where the next letter is one: without the split before "die", its d would
  // join the escape.
  static const std::vector<Country> list = {
      {"UK", {"Entertainment", "News", "Sports", "Documentary", "Kids", "Music"},
       {"One", "Prime", "Sky", "Gold", "Drama", "Sport", "News", "Arena", "Central", "Channel"}},
      {"US", {"Local", "News", "Sports", "Movies", "Kids", "PPV"},
       {"ABC", "Fox", "Action", "Network", "Cinema", "Weather", "Family", "Plus", "Live", "East"}},
      {"FR", {"G\xC3\xA9n\xC3\xA9raliste", "Cin\xC3\xA9ma", "Sport", "Info", "Jeunesse"},
       {"Premi\xC3\xA8re", "S\xC3\xA9ries", "Com\xC3\xA9" "die", "Plan\xC3\xA8te", "Canal", "Sport", "Info"}},
      {"DE", {"Allgemein", "Sport", "Kino", "Nachrichten", "Doku"},
       {"Erste", "Zweite", "Sport", "Kino", "Welt", "M\xC3\xBCnchen", "Nord", "S\xC3\xBC" "d"}},
      {"ES", {"Generalistas", "Deportes", "Pel\xC3\xAD" "culas", "Infantil"},
       {"Uno", "Dos", "Deportes", "Cine", "Noticias", "Espa\xC3\xB1" "a", "Andaluc\xC3\xAD" "a"}},
      {"TR", {"Ulusal", "Spor", "Haber", "Sinema", "\xC3\x87ocuk"},
       {"Star", "\xC5\x9F" "ov", "Kanal", "Haber", "Spor", "D\xC3\xBCnya", "Ate\xC5\x9F", "\xC4\x9E" "\xC3\xBC" "ne\xC5\x9F"}},
      {"AR", {"\xD8\xA3\xD8\xAE\xD8\xA8\xD8\xA7\xD8\xB1", "\xD8\xB1\xD9\x8A\xD8\xA7\xD8\xB6\xD8\xA9",
              "\xD8\xA3\xD9\x81\xD9\x84\xD8\xA7\xD9\x85", "\xD8\xA3\xD8\xB7\xD9\x81\xD8\xA7\xD9\x84"},
       {"\xD8\xA7\xD9\x84\xD8\xAC\xD8\xB2\xD9\x8A\xD8\xB1\xD8\xA9", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9",
        "\xD8\xB1\xD9\x88\xD8\xAA\xD8\xA7\xD9\x86\xD8\xA7", "\xD8\xA7\xD9\x84\xD8\xAD\xD9\x8A\xD8\xA7\xD8\xA9",
        "\xD9\x85\xD8\xB5\xD8\xB1", "\xD8\xAF\xD8\xA8\xD9\x8A"}},
      {"RU", {"\xD0\xA4\xD0\xB5\xD0\xB4\xD0\xB5\xD1\x80\xD0\xB0\xD0\xBB\xD1\x8C\xD0\xBD\xD1\x8B\xD0\xB5",
              "\xD0\xA1\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE",
              "\xD0\x94\xD0\xB5\xD1\x82\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB5"},
       {"\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9", "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F",
        "\xD0\x9C\xD0\xB0\xD1\x82\xD1\x87", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "\xD0\x94\xD0\xBE\xD0\xBC",
        "\xD0\x97\xD0\xB2\xD0\xB5\xD0\xB7\xD0\xB4\xD0\xB0"}},
      {"GR", {"\xCE\x95\xCE\xB8\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", "\xCE\x91\xCE\xB8\xCE\xBB\xCE\xB7\xCF\x84\xCE\xB9\xCE\xBA\xCE\xAC"},
       {"\xCE\x95\xCE\xA1\xCE\xA4", "\xCE\x91\xCE\xBB\xCF\x86\xCE\xAC", "\xCE\xA3\xCE\xBA\xCE\xAC\xCE\xB9",
        "\xCE\x9A\xCF\x8C\xCF\x83\xCE\xBC\xCE\xBF\xCF\x82"}},
      {"IL", {"\xD7\x97\xD7\x93\xD7\xA9\xD7\x95\xD7\xAA", "\xD7\xA1\xD7\xA4\xD7\x95\xD7\xA8\xD7\x98"},
       {"\xD7\x9B\xD7\x90\xD7\x9F", "\xD7\xA7\xD7\xA9\xD7\xAA", "\xD7\xA8\xD7\xA9\xD7\xAA", "\xD7\xA2\xD7\xA8\xD7\x95\xD7\xA5"}},
      {"IN", {"\xE0\xA4\xB8\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\x9A\xE0\xA4\xBE\xE0\xA4\xB0", "Sports", "Movies"},
       {"\xE0\xA4\xB8\xE0\xA5\x8B\xE0\xA4\xA8\xE0\xA5\x80", "\xE0\xA4\x86\xE0\xA4\x9C", "Star", "Zee", "Colors",
        "\xE0\xA4\xAD\xE0\xA4\xBE\xE0\xA4\xB0\xE0\xA4\xA4"}},
      {"CN", {"\xE6\x96\xB0\xE9\x97\xBB", "\xE4\xBD\x93\xE8\x82\xB2", "\xE7\x94\xB5\xE5\xBD\xB1"},
       {"\xE5\x8D\x8E\xE8\xA7\x86", "\xE5\x87\xA4\xE5\x87\xB0", "\xE4\xB8\xAD\xE5\xA4\xA9", "\xE6\x9D\xB1\xE6\xA3\xAE",
        "\xE5\x8F\xB0\xE8\xA7\x86"}},
  };
  return list;
}

const std::array<std::string_view, 6> kQualities = {"HD", "FHD", "SD", "4K", "HEVC", "HD+"};

const Words& titleWords() {
  static const Words words = {
      "The",     "Last",     "Night",  "Of",      "Secret",  "River",   "Storm",    "City",   "Dark",    "Kingdom",
      "Blue",    "Lost",     "Empire", "Hidden",  "Shadow",  "Winter",  "Fire",     "Road",   "Silent",  "Garden",
      "Iron",    "Broken",   "Golden", "Wild",    "House",   "Dream",   "Island",   "Ghost",  "Fallen",  "Legacy",
      "Mission", "Protocol", "Echo",   "Horizon", "Frontier","Signal",  "Paradise", "Circle", "Line",    "Heart",
      "Amour",   "Cor\xC3\xA1" "z\xC3\xB3n", "Sue\xC3\xB1o", "\xC3\x89t\xC3\xA9", "F\xC3\xBC" "r", "A\xC5\x9Fk",
      "\xD0\x9B\xD1\x8E\xD0\xB1\xD0\xBE\xD0\xB2\xD1\x8C", "\xD8\xA7\xD9\x84\xD8\xAD\xD8\xA8",
      "\xE7\x88\xB1", "\xCE\x9D\xCF\x8D\xCF\x87\xCF\x84\xCE\xB1"};
  return words;
}

const std::array<std::string_view, 16> kFilmGenres = {
    "Action",  "Comedy", "Drama",       "Horror",      "Thriller", "Animation", "Documentary", "Family",
    "Science Fiction", "Romance", "Crime", "Western", "War", "Music", "Mystery", "Adventure"};
// generateFilms also takes the first two bytes of an entry as a name prefix, such as TR from "TR
// Sinema" or VO from "VOD", so an entry must begin with two ASCII characters or a character would
// be cut.
const std::array<std::string_view, 8> kFilmScopes = {"VOD",          "EN",           "FR VOD",      "DE VOD",
                                                     "TR Sinema",    "ES Cine",      "4K UHD",      "Multi-Sub"};
const std::array<std::string_view, 12> kSeriesScopes = {
    "Series",   "Netflix",  "Apple+", "Amazon Prime", "HBO",      "Disney+",
    "Anime",    "Kdrama",   "T\xC3\xBCrk Dizileri", "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB\xD1\x8B",
    "\xD9\x85\xD8\xB3\xD9\x84\xD8\xB3\xD9\x84\xD8\xA7\xD8\xAA", "Docuseries"};

constexpr std::string_view kPanel = "http://panel.example.net:8080";
constexpr std::string_view kUser = "user7788";
constexpr std::string_view kPass = "p4ss3344";

// Joins randomly chosen words with single spaces; a word may come twice. maxWords must not be
// below minWords, or the unsigned difference would wrap.
std::string titleOf(Random& rng, std::size_t minWords, std::size_t maxWords) {
  const Words& words = titleWords();
  // The + 1 makes both ends reachable: for 1 and 4 words, below(4) gives 0 to 3 and n is 1 to 4.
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
  for (std::size_t i = 0; i < length; ++i) slug += alphabet[rng.below(alphabet.size())];
  return slug;
}

// Writes the attribute line of one entry; appendUrl must follow to complete it. Values go in
// unescaped, so they must hold no double quote or line break. Attributes in extra bring their own
// leading space.
void appendInf(std::string& out, std::string_view tvgId, std::string_view name, std::string_view logo,
               std::string_view group, std::string_view extra) {
  out += "#EXTINF:-1 tvg-id=\"";
  out += tvgId;
  out += "\" tvg-name=\"";
  out += name;
  out += "\" tvg-logo=\"";
  out += logo;
  out += "\" group-title=\"";
  out += group;
  out += '"';
  out += extra;
  out += ',';
  out += name;
  out += '\n';
}

// The extension brings its own dot: id 1000 with ".mkv" ends the URL in /1000.mkv. The line break
// closes the entry.
void appendUrl(std::string& out, std::string_view kind, std::size_t id, std::string_view extension) {
  out += kPanel;
  out += '/';
  out += kind;
  out += '/';
  out += kUser;
  out += '/';
  out += kPass;
  out += '/';
  out += std::to_string(id);
  out += extension;
  out += '\n';
}

// Writes exactly count entries, and nothing for zero. The inner loop advances done together with
// i, so the outer loop draws a new group as soon as a block is full.
void generateLive(std::string& out, Random& rng, std::size_t count, std::size_t& nextId) {
  // Blocks of 100 to 400 entries per group, as panels list them.
  std::size_t done = 0;
  // Moves on only when a tvg-chno is written, so the numbers run 1, 2, 3 without gaps, across
  // group borders too.
  std::size_t chno = 1;
  while (done < count) {
    const Country& country = countries()[rng.below(countries().size())];
    std::string group(country.code);
    group += " | ";
    group += country.themes[rng.below(country.themes.size())];
    if (rng.chance(2)) group = "XXX | Adultos +18";
    // The last block is cut to what remains: with count 250 and draws of 180 and 300, the blocks
    // hold 180 and 70.
    const std::size_t block = std::min(count - done, 100 + rng.below(301));
    for (std::size_t i = 0; i < block; ++i, ++done) {
      std::string name(country.code);
      name += ": ";
      name += country.words[rng.below(country.words.size())];
      name += ' ';
      name += country.words[rng.below(country.words.size())];
      if (rng.chance(40)) {
        name += ' ';
        name += std::to_string(1 + rng.below(9));
      }
      name += ' ';
      name += rng.pick(kQualities);
      std::string tvgId;
      // About 30 percent keep an empty id. The others get 6 to 13 characters, a dot and the
      // country code in lower case, so a UK channel's id ends in ".uk".
      if (!rng.chance(30)) {
        tvgId = slugOf(rng, 6 + rng.below(8));
        tvgId += '.';
        for (char c : country.code) tvgId += static_cast<char>(c - 'A' + 'a');
      }
      std::string logo = "http://logos.example-cdn.net/picons/" + slugOf(rng, 10 + rng.below(10)) + ".png";
      std::string extra;
      if (rng.chance(15)) extra += " catchup=\"default\" catchup-days=\"7\" catchup-source=\"?utc={utc}&lutc={lutc}\"";
      if (rng.chance(10)) extra += " tvg-chno=\"" + std::to_string(chno++) + "\"";
      appendInf(out, tvgId, name, logo, group, extra);
      // Option lines must stand between the attribute line and the URL to belong to this entry.
      // The two draws are independent, so both lines may appear.
      if (rng.chance(3)) out += "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0)\n";
      if (rng.chance(1)) out += "#EXTVLCOPT:http-referrer=http://portal.example-panel.net/\n";
      appendUrl(out, "live", nextId++, rng.chance(80) ? ".ts" : ".m3u8");
    }
  }
}

void generateFilms(std::string& out, Random& rng, std::size_t count, std::size_t& nextId) {
  std::size_t done = 0;
  while (done < count) {
    std::string group(rng.pick(kFilmScopes));
    group += " | ";
    group += rng.pick(kFilmGenres);
    // About a fifth of the groups carry a year, from 2015 to 2024.
    if (rng.chance(20)) group += " " + std::to_string(2015 + rng.below(10));
    const std::size_t block = std::min(count - done, 500 + rng.below(2500));
    for (std::size_t i = 0; i < block; ++i, ++done) {
      std::string name;
      if (rng.chance(25)) name = std::string(rng.pick(kFilmScopes).substr(0, 2)) + " - ";
      name += titleOf(rng, 1, 4);
      name += " (" + std::to_string(1960 + rng.below(65)) + ")";
      if (rng.chance(10)) name += " 4K";
      const std::string logo = "http://img.example-cdn.net/t/p/w300/" + slugOf(rng, 27) + ".jpg";
      appendInf(out, "", name, logo, group, "");
      appendUrl(out, "movie", nextId++, rng.chance(70) ? ".mkv" : ".mp4");
    }
  }
}

// How one show writes its episode marks.
std::string episodeName(std::string_view show, int variant, int season, int episode) {
  // Pads to two digits: 5 becomes 05 and 12 stays 12. The std::string on the right makes the + a
  // concatenation.
  const auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  // Used by variant 3 alone: "The Night", season 1, episode 2 becomes "The.Night.S01.E02".
  std::string dotted(show);
  for (char& c : dotted) {
    if (c == ' ') c = '.';
  }
  // Variants 0 to 7 carry season and episode. Any other value reaches the default, which leaves
  // the season out, so episode 1 of two seasons gets the same name while the URL ids still differ.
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
      return std::string(show) + " " + std::to_string(season) + "x" + two(episode);
    case 5:
      return std::string(show) + ": S" + std::to_string(season) + " E" + std::to_string(episode);
    case 6:
      return std::string(show) + " | S" + two(season) + "E" + two(episode);
    case 7:
      return std::string(show) + " \xE2\x80\x93 S" + two(season) + "E" + two(episode);
    default:
      return std::string(show) + " Special " + std::to_string(episode);
  }
}

// Nests group, show, season and episode. Each level tests done < count, so the list may stop in
// the middle of a season and still hold exactly count entries.
void generateSeries(std::string& out, Random& rng, std::size_t count, std::size_t& nextId) {
  std::size_t done = 0;
  while (done < count) {
    std::string group(rng.pick(kSeriesScopes));
    group += " | ";
    group += rng.pick(kFilmGenres);
    // A group lists a few dozen shows.
    const std::size_t shows = 10 + rng.below(40);
    for (std::size_t s = 0; s < shows && done < count; ++s) {
      const std::string show = titleOf(rng, 1, 3) + (rng.chance(30) ? " (" + std::to_string(1990 + rng.below(35)) + ")" : "");
      // Chosen once per show, so all its episodes are marked the same way. The value 8 leads to
      // the default branch of episodeName.
      const int variant = rng.chance(3) ? 8 : static_cast<int>(rng.below(8));
      const std::string logo = "http://img.example-cdn.net/t/p/w300/" + slugOf(rng, 27) + ".jpg";
      const int seasons = 1 + static_cast<int>(rng.below(5));
      for (int season = 1; season <= seasons && done < count; ++season) {
        const int episodes = 4 + static_cast<int>(rng.below(9));
        for (int episode = 1; episode <= episodes && done < count; ++episode, ++done) {
          const std::string name = episodeName(show, variant, season, episode);
          appendInf(out, "", name, logo, group, "");
          appendUrl(out, "series", nextId++, rng.chance(80) ? ".mkv" : ".mp4");
        }
      }
    }
  }
}

}  // namespace

std::string generateM3uPlus(std::size_t entries, std::uint64_t seed) {
  Random rng(seed);
  // Integer division rounds down and the series share takes the rest, so the three add up to
  // entries: 100 gives 13, 53 and 34, and 1 gives 0, 0 and 1.
  const std::size_t live = entries * 2 / 15;
  const std::size_t films = entries * 8 / 15;
  const std::size_t series = entries - live - films;
  std::string out;
  // An estimate that spares repeated regrowth; the string still grows if the text turns out
  // longer.
  out.reserve(entries * 240 + 256);
  out += "#EXTM3U url-tvg=\"";
  out += kPanel;
  out += "/xmltv.php?username=";
  out += kUser;
  out += "&password=";
  out += kPass;
  out += "\" x-tvg-url=\"";
  out += kPanel;
  out += "/xmltv.php\" tvg-shift=\"0\"\n";
  // Runs on through all three sections, so no two entries share an id: with 100 entries, films
  // begin at 1013 and series at 1066.
  std::size_t nextId = 1000;
  generateLive(out, rng, live, nextId);
  generateFilms(out, rng, films, nextId);
  generateSeries(out, rng, series, nextId);
  return out;
}

}  // namespace tavero::bench
