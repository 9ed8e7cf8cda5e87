// Playlist snapshots: the exact format, round trips of generated playlists,
// damaged files, keys and file names, private modes, the clean-up of a
// source's files, concurrent writers and a writer killed halfway.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "net/http_client.h"
#include "sources/playlist_source.h"
#include "store/app_directories.h"
#include "support/catalog_compare.h"
#include "support/fake_playlist.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "support/threads_cannot_start.h"
#include "util/atomic_file.h"
#include "util/gzip.h"
#include "util/utf8.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using test::FakeListOptions;
using test::TempDir;

// The generated bytes pass through the lenient decode before the parser sees them, so even a list
// made with invalidUtf8 reaches the parser as decoded text. A test that needs raw broken bytes in
// a channel has to build the channel by hand.
Playlist generated(FakeListOptions options) {
  return M3uParser().parse(decodeUtf8Lenient(test::generateFakeList(options)));
}

// Entry count and seed are set here and the other options keep their defaults. Tests that compare
// several lists vary the seed, so two lists differ in content as well as in length.
FakeListOptions listOf(std::size_t entries, std::uint64_t seed = 1) {
  FakeListOptions o;
  o.entries = entries;
  o.seed = seed;
  return o;
}

// A small playlist with one entry of every shape the format knows.
Playlist handMade() {
  // The order of the four entries matters: the expected text and the damage tests refer to them by
  // index, 0 for the news channel, 1 for the film, 2 for the episode and 3 for the bare one.
  // Changing a field here means changing kHandMadeJson and the byte patterns of the binary damage
  // test too.
  ChannelList channels;
  Channel::Fields news;
  news.tvgId = "a.b";
  news.tvgName = "News HD";
  news.logo = "http://l/1.png";
  news.group = "News";
  news.number = 5;
  channels.emplace_back("News HD", "http://h/live/u/p/1.ts", news);
  Channel::Fields film;
  film.group = "Action";
  film.headers = std::make_shared<const StringMap>(StringMap{{"User-Agent", "Foo/1"}});
  // The quotes and the backslash in the name must come out escaped in the JSON text, while the
  // binary form counts the raw name, which is 12 bytes long.
  channels.emplace_back("Film \"Q\" \\ 2", "http://h/movie/u/p/2.mkv", film);
  Channel::Fields show;
  show.logo = "http://l/s.png";
  show.group = "Drama";
  show.catchup = CatchupInfo{"default", 7, std::nullopt};
  // "S01E02" in the name is what turns this entry into a series: the catalog holds "Show" with
  // season 1, episode 2, and takes the series logo and category from this one entry.
  channels.emplace_back("Show S01E02", "http://h/series/u/p/3.mp4", show);
  // An entry without any fields: its columns after the URL are null, and it is listed as live
  // under the category without a name. The tab and the byte 0x01 need escapes in JSON, while 0x7F
  // is written as it is.
  channels.emplace_back("Tab\tname\x01\x7F", "http://h/x.ts");
  return Playlist(std::move(channels), {"http://h/epg.xml"}, StringMap{{"url-tvg", "http://h/epg.xml"}}, {});
}

// A row of "ch" is name, URL, tvg-id, tvg-name, logo, group and number, then an extras object when
// the entry has headers ("h") or catch-up ("cu"). The catalog lists hold indices into "ch", and
// "seriesCats" holds indices into "series". The episode [2,1,2] is entry 2, season 1, episode 2.
// The fourth row is an ordinary literal, not a raw one, because it needs a real 0x7F byte.
constexpr std::string_view kHandMadeJson =
    R"({"v":1,"epg":["http://h/epg.xml"],"attrs":{"url-tvg":"http://h/epg.xml"},"order":[],"ch":[)"
    R"(["News HD","http://h/live/u/p/1.ts","a.b","News HD","http://l/1.png","News",5],)"
    R"(["Film \"Q\" \\ 2","http://h/movie/u/p/2.mkv",null,null,null,"Action",null,{"h":{"User-Agent":"Foo/1"}}],)"
    R"(["Show S01E02","http://h/series/u/p/3.mp4",null,null,"http://l/s.png","Drama",null,{"cu":["default",7,null]}],)"
    "[\"Tab\\tname\\u0001\x7F\",\"http://h/x.ts\",null,null,null,null,null]],"
    R"("live":[0,3],"liveCats":[["News",[0]],[null,[3]]],"movies":[1],"movieCats":[["Action",[1]]],)"
    R"("series":[["Show",["Drama"],"http://l/s.png",[[2,1,2]]]],"seriesCats":[["Drama",[0]]]})";

// The writer hands its text over in pieces through the callback, and each piece is copied into the
// string at once, so no view outlives its call.
std::string jsonOf(const Playlist& p) {
  std::string text;
  writePlaylistJson(p, [&text](std::string_view piece) { text.append(piece); });
  return text;
}

// Binary mode keeps the bytes exact, and truncation lets a test put a shorter damaged file over a
// longer one without leaving an old tail.
void writeBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file as the snapshot writer seals it around these bytes.
void writeSealed(const fs::path& path, std::string_view bytes) { writeBytes(path, test::testSeal()->seal(bytes)); }

// Every catalog pointer lies in the playlist's own channel list.
void expectOwnChannels(const Playlist& p) {
  // The valid range is half open, from the first channel up to but not including the end. For an
  // empty playlist both ends are equal, so a single catalog pointer already fails. A pointer into
  // another playlist's list would dangle once that playlist is gone, which a comparison by value
  // would not show.
  const Channel* first = p.channels().data();
  const Channel* end = first + p.channels().size();
  const auto inside = [&](const Channel* c) { return c >= first && c < end; };
  const Catalog& catalog = p.catalog();
  for (const Channel* c : catalog.live()) ASSERT_TRUE(inside(c));
  for (const Channel* c : catalog.movies()) ASSERT_TRUE(inside(c));
  for (const auto& cat : catalog.liveCategories()) {
    for (const Channel* c : cat.items) ASSERT_TRUE(inside(c));
  }
  for (const auto& cat : catalog.movieCategories()) {
    for (const Channel* c : cat.items) ASSERT_TRUE(inside(c));
  }
  // A series refers to channels through its episodes, so the check goes one level deeper here than
  // for live and movies.
  for (const auto& s : catalog.series()) {
    for (const auto& e : s.episodes()) ASSERT_TRUE(inside(e.channel));
  }
}

// The sizes are compared first because the loop indexes both lists with one counter. An ASSERT in
// a helper like this leaves the helper alone and not the calling test, so the checks of the caller
// that follow still run.
void expectSamePlaylist(const Playlist& a, const Playlist& b) {
  ASSERT_EQ(a.channels().size(), b.channels().size());
  for (std::size_t i = 0; i < a.channels().size(); ++i) {
    // Stopping at the first entry that differs keeps a shifted list from printing thousands of
    // failures; the index and name say where the two lists part.
    ASSERT_TRUE(a.channels()[i] == b.channels()[i]) << "entry " << i << ": " << a.channels()[i].name();
  }
  EXPECT_EQ(a.epgUrls(), b.epgUrls());
  EXPECT_EQ(a.attributes(), b.attributes());
  EXPECT_EQ(a.order(), b.order());
  test::expectSameCatalog(a.catalog(), b.catalog());
}

// Both ways of making the text must agree byte for byte with the stored literal, so a changed key
// order, spacing or escape shows up here even if the reader would still accept it.
TEST(PlaylistSnapshotFormat, ExactText) {
  const Playlist p = handMade();
  EXPECT_EQ(jsonOf(p), kHandMadeJson);
  // The streamed text is what the JSON library writes for the same value.
  EXPECT_EQ(dumpJson(playlistToJson(p)), kHandMadeJson);
}

TEST(PlaylistSnapshotFormat, StreamedTextMatchesTheJsonLibraryOnGeneratedLists) {
  FakeListOptions options = listOf(3'000);
  // Ungrouped entries bring null groups and categories without a name into the comparison, next to
  // the ordinary ones.
  options.ungrouped = true;
  const Playlist p = generated(options);
  const std::string text = jsonOf(p);
  EXPECT_EQ(dumpJson(playlistToJson(p)), text);
}

TEST(PlaylistSnapshotFormat, InvalidUtf8IsWrittenAsReplacementCharacters) {
  ChannelList channels;
  // The name goes straight into the channel and so skips the decoding in generated(). The byte
  // 0xE9 opens a three-byte character, but a space follows, so it is broken by itself and becomes
  // one replacement character, EF BF BD.
  channels.emplace_back("Caf\xE9 TV", "http://h/live/u/p/1.ts");
  const Playlist p(std::move(channels));
  const std::string text = jsonOf(p);
  EXPECT_TRUE(isValidUtf8(text));
  const auto back = parsePlaylistJson(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channels()[0].name(), "Caf\xEF\xBF\xBD TV");
}

// Every row goes through text and back and is then compared entry by entry and through the
// catalog. The pointer check comes first, since equal catalogs could still point into the wrong
// list.
TEST(PlaylistSnapshotFormat, ReadsBackTheSamePlaylistAndCatalog) {
  struct Row {
    const char* name;
    FakeListOptions options;
  };
  // Each variant starts from the same 2,500 entries with seed 7 and changes only the named
  // options, so a failing row points at that option.
  const auto with = [](auto change) {
    FakeListOptions o = listOf(2'500, 7);
    change(o);
    return o;
  };
  const std::vector<Row> rows = {
      {"m3u_plus", listOf(2'500, 7)},
      {"plain", with([](FakeListOptions& o) { o.plain = true; })},
      {"ungrouped, BOM, CRLF", with([](FakeListOptions& o) { o.ungrouped = o.bom = o.crlf = true; })},
      {"invalid UTF-8", with([](FakeListOptions& o) { o.invalidUtf8 = true; })},
      {"other seed", listOf(1'000, 99)},
      {"no entries", listOf(0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Playlist p = generated(row.options);
    const auto back = parsePlaylistJson(jsonOf(p));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->hasCatalog());  // read back, not rebuilt
    expectOwnChannels(*back);
    expectSamePlaylist(p, *back);
  }
  const Playlist hand = handMade();
  // The hand-made list takes the other route, through a JSON value instead of text, so
  // playlistFromJson is covered apart from the text parser.
  const auto back = playlistFromJson(playlistToJson(hand));
  ASSERT_TRUE(back);
  expectSamePlaylist(hand, *back);
}

TEST(PlaylistSnapshotFormat, KeepsAnOrderedCatalog) {
  // A panel order ranks categories; the stored catalog keeps that ranking.
  const Playlist base = generated(listOf(600, 3));
  // The names are collected from last to first, which gives an order that differs from the one the
  // base catalog has by itself. With the natural order the test would pass even if the ranking
  // were lost.
  std::vector<std::string> order;
  for (auto it = base.catalog().liveCategories().rbegin(); it != base.catalog().liveCategories().rend(); ++it) {
    // The category of ungrouped channels has no name and cannot be named in an order, so it is
    // skipped.
    if (it->name) order.push_back(*it->name);
  }
  // The new playlist is built on the channel list of the base and differs from it only in the
  // order.
  const Playlist p(base.sharedChannels(), base.epgUrls(), base.attributes(), order);
  const auto back = parsePlaylistJson(jsonOf(p));
  ASSERT_TRUE(back);
  expectSamePlaylist(p, *back);
  EXPECT_EQ(back->order(), order);
}

TEST(PlaylistSnapshotFormat, DamagedTextReadsAsNone) {
  const std::string good(kHandMadeJson);
  // The undamaged text has to read, otherwise a reader that refuses everything would pass every
  // row below.
  ASSERT_TRUE(parsePlaylistJson(good));
  // Replaces the first occurrence only. If the pattern is not found, the expectation names it and
  // the replace then throws out_of_range, so a stale pattern cannot turn into a row that tests the
  // undamaged text.
  const auto replaced = [&good](std::string_view from, std::string_view to) {
    std::string text = good;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Row {
    const char* name;
    std::string text;
  };
  // Indices are chosen just past the end: there are four entries, so 4 is the first bad entry
  // index, and one series, so 1 is the first bad series index. In the "ch not an array" row the
  // added brace at the end keeps the text well-formed JSON: "ch" becomes an object that takes in
  // the keys after it, so the refusal must come from the shape and not from the syntax.
  const std::vector<Row> rows = {
      {"version 2", replaced(R"("v":1)", R"("v":2)")},
      {"version as text", replaced(R"("v":1)", R"("v":"1")")},
      {"version as real", replaced(R"("v":1)", R"("v":1.0)")},
      {"no version", replaced(R"("v":1,)", "")},
      {"missing seriesCats", replaced(R"(,"seriesCats":[["Drama",[0]]])", "")},
      {"episode index beyond ch", replaced("[[2,1,2]]", "[[4,1,2]]")},
      {"negative index", replaced(R"("live":[0,3])", R"("live":[-1,3])")},
      {"real index", replaced(R"("movies":[1])", R"("movies":[1.5])")},
      {"index as text", replaced(R"("movies":[1])", R"("movies":["1"])")},
      {"series index beyond series", replaced(R"(["Drama",[0]]]})", R"(["Drama",[1]]]})")},
      {"category name as number", replaced(R"([["Action",[1]]])", R"([[7,[1]]])")},
      {"channel name as number", replaced(R"(["News HD","http)", R"([12,"http)")},
      {"channel number as text", replaced(R"("News",5])", R"("News","5"])")},
      {"season as real", replaced("[[2,1,2]]", "[[2,1.0,2]]")},
      {"header value as number", replaced(R"("Foo/1")", "1")},
      {"extras not an object", replaced(R"({"h":{"User-Agent":"Foo/1"}})", R"([{"User-Agent":"Foo/1"}])")},
      {"catch-up days as text", replaced(R"(["default",7,null])", R"(["default","7",null])")},
      {"short row", replaced(R"("News",5])", R"("News"])")},
      {"ch not an array", replaced(R"("ch":[)", R"("ch":{"x":[)") + "}"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"trailing garbage", good + "x"},
      {"two values", good + good},
      {"not an object", "[" + good + "]"},
      {"invalid UTF-8", replaced("Show S01E02", "Show S01E02\xFF")},
      {"lone surrogate escape", replaced("Show S01E02", R"(Show \ud800)")},
      {"empty", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(parsePlaylistJson(row.text));
  }
}

TEST(PlaylistSnapshotFormat, ToleratesKeyOrderUnknownKeysAndEscapes) {
  // The same snapshot with "ch" last, an unknown key and escaped text.
  std::string text(kHandMadeJson);
  // Cuts out the "ch" member without its trailing comma: the end is the comma before "live".
  const std::size_t chStart = text.find(R"("ch":[)");
  const std::size_t chEnd = text.find(R"(,"live":)");
  const std::string ch = text.substr(chStart, chEnd - chStart);
  // The extra one takes that comma along, so the members on either side of the gap stay correctly
  // separated.
  text.erase(chStart, chEnd - chStart + 1);
  // Inserting before the last character puts both members inside the closing brace. The catalog
  // indices now come before the list they point into, so the reader can check them against the
  // entry count only once it has read "ch".
  text.insert(text.size() - 1, "," + ch + R"(,"extra":{"a":[1,2.5,true,null,"\u00e9"]})");
  text.replace(text.find("News HD"), 7, R"(N\u0065ws\u0020HD)");
  const auto back = parsePlaylistJson(text);
  ASSERT_TRUE(back);
  expectSamePlaylist(handMade(), *back);
}

TEST(PlaylistSnapshotFiles, DamagedFilesReadAsNone) {
  TempDir dir;
  // The damage is done to the compressed bytes and the result is sealed afterwards. The seal
  // therefore opens, and the refusal has to come from the gzip or JSON layer behind it.
  const std::string gz = gzipCompress(kHandMadeJson, 6);
  struct Row {
    const char* name;
    std::string bytes;
  };
  // A gzip member ends with eight bytes of checksum and length, so cutting nine also takes the
  // last byte of the compressed data. The first six characters of the JSON are the brace, the
  // version key and the 1, so the text from position 6 on can follow a new start with version 2.
  const std::vector<Row> rows = {
      {"truncated gzip", gz.substr(0, gz.size() - 9)},
      {"gzip without its end", gz.substr(0, gz.size() / 2)},
      {"flipped byte",
       [&] {
         // XOR with a value other than zero changes the byte whatever it was, so the row is
         // damaged for any compressor output.
         std::string b = gz;
         b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x55);
         return b;
       }()},
      {"plain JSON", std::string(kHandMadeJson)},
      {"empty file", ""},
      {"version 2", gzipCompress(std::string(R"({"v":2)") + std::string(kHandMadeJson.substr(6)), 6)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
    writeSealed(path, row.bytes);
    EXPECT_FALSE(readPlaylistSnapshotSync(path, *test::testSeal()));
  }
  // A file that is not there reads as none, like a damaged one; the caller gets no exception in
  // either case.
  EXPECT_FALSE(readPlaylistSnapshotSync(dir / "missing.json.gz", *test::testSeal()));
  EXPECT_FALSE(readPlaylistSnapshotSync(dir.path(), *test::testSeal()));  // a folder

  // Any gzip writer's file reads, also at another level.
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  writeSealed(path, gz);
  const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(back);
  expectSamePlaylist(handMade(), *back);
}

// Large rows, then rows too small to hold their entries, then large rows
// again: the file reader stores entries over rows it has read, so rows of
// every size in a row must read back intact.
Playlist rowsOfMixedSizes() {
  ChannelList channels;
  // Adds the entries of a half-open range, so the three calls below number the list from 0 to 1199
  // without a gap or a repeat.
  const auto add = [&](int from, int to, bool large) {
    for (int i = from; i < to; ++i) {
      const std::string id = std::to_string(i);
      if (large) {
        // The quotes around HD are escaped in the JSON text, so the reader has to shorten the name
        // while it decodes it.
        const std::string name = "A rather long channel name number " + id + " \"HD\"";
        channels.emplace_back(name, "http://panel.example.net/live/u/p/" + id + ".ts",
                              Channel::Fields{.tvgId = "id." + id,
                                              .tvgName = name,
                                              .logo = "http://l/" + id + ".png",
                                              .group = SharedText("A long category name | " + id)});
      } else {
        // No fields are set, so the row is little more than two short texts and five nulls.
        channels.emplace_back("c" + id, "u" + id);
      }
    }
  };
  add(0, 300, true);
  add(300, 900, false);
  add(900, 1200, true);
  return Playlist(std::move(channels));
}

TEST(PlaylistSnapshotFiles, ReadRebuildsListsOfEveryShape) {
  TempDir dir;
  // All rows write to this one path, so from the second row on each write also replaces the
  // snapshot of the row before.
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  struct Row {
    const char* name;
    Playlist playlist;
  };
  // Seed 5 with broken bytes and missing groups is a second source of odd input beside the
  // hand-made playlist.
  FakeListOptions odd = listOf(1'500, 5);
  odd.invalidUtf8 = odd.ungrouped = true;
  const std::vector<Row> rows = {
      {"generated", generated(listOf(3'000, 11))},
      {"generated with odd names", generated(odd)},
      {"plain",
       [] {
         FakeListOptions o = listOf(800, 2);
         o.plain = true;
         return generated(o);
       }()},
      {"hand made", handMade()},
      {"rows of mixed sizes", rowsOfMixedSizes()},
      {"no entries", Playlist(ChannelList{})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(writePlaylistSnapshotSync(path, row.playlist, *test::testSeal()));
    const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->hasCatalog());
    expectOwnChannels(*back);
    expectSamePlaylist(row.playlist, *back);
  }

  // A file of two gzip members (another writer's way) reads the same.
  const std::string json = jsonOf(rowsOfMixedSizes());
  // The cut at half the length ignores row borders, so a row or even a text may continue in the
  // second member. A reader that stopped after the first member would see only half of the JSON
  // and return none.
  writeSealed(path, gzipCompress(json.substr(0, json.size() / 2), 6) + gzipCompress(json.substr(json.size() / 2), 6));
  const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(back);
  expectSamePlaylist(rowsOfMixedSizes(), *back);
}

TEST(PlaylistSnapshotFiles, WriteIsSealedBinaryFormAndPrivate) {
  TempDir dir;
  const fs::path folder = dir / "cache" / "playlists";
  const fs::path path = folder / "playlist_S_0123456789ab.json.gz";
  // The folder lies two levels below the temporary one and neither level exists yet, so the first
  // write has to create both.
  const Playlist p = generated(listOf(800));
  ASSERT_TRUE(writePlaylistSnapshotSync(path, p, *test::testSeal()));

  // The string is not const because the seal is opened in this very buffer. The two checks on the
  // sealed bytes therefore come before the open, and bytes has to stay alive as long as the plain
  // view is used.
  std::optional<std::string> bytes = readFileIfExists(path, 1u << 30);
  ASSERT_TRUE(bytes);
  ASSERT_FALSE(isBinaryPlaylistSnapshot(*bytes));
  EXPECT_EQ(bytes->find("http"), std::string::npos);  // no stream URL in the clear
  const std::optional<std::string_view> plain = test::testSeal()->openInPlace(bytes->data(), bytes->size());
  ASSERT_TRUE(plain);
  // The opened content equals the output of playlistSnapshotBytes, so the file adds nothing to the
  // binary form except the seal.
  EXPECT_EQ(*plain, playlistSnapshotBytes(p));

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: read and write for
  // the owner and nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A snapshot folder that exists with a wider mode is narrowed.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(writePlaylistSnapshotSync(path, p, *test::testSeal()));
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PlaylistSnapshotFiles, FailuresAndCancellationLeaveThePreviousFile) {
  TempDir dir;
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  const Playlist first = generated(listOf(300, 1));
  ASSERT_TRUE(writePlaylistSnapshotSync(path, first, *test::testSeal()));

  // The token is cancelled before the write begins, so the result does not depend on timing. The
  // other playlist has 500 entries against 300, so a write that went through would show when the
  // file is read back below.
  CancelToken cancelled;
  cancelled.cancel();
  EXPECT_FALSE(writePlaylistSnapshotSync(path, generated(listOf(500, 2)), *test::testSeal(), &cancelled));

  // A folder where the file should go: the write fails without throwing.
  fs::create_directories(dir / "blocked" / "playlist_S_0123456789ab.json.gz");
  EXPECT_FALSE(
      writePlaylistSnapshotSync(dir / "blocked" / "playlist_S_0123456789ab.json.gz", first, *test::testSeal()));
  // A file where the folder should go.
  writeBytes(dir / "file", "x");
  // Here a parent of the path is a regular file, so the folder cannot be created and the write
  // reports false.
  EXPECT_FALSE(writePlaylistSnapshotSync(dir / "file" / "playlist_S_0123456789ab.json.gz", first, *test::testSeal()));

  const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(back);
  expectSamePlaylist(first, *back);
  // The search is recursive because one of the failed writes was aimed into the "blocked" folder,
  // and a temporary file could be left there as well as at the top.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

TEST(PlaylistSnapshotFiles, CacheKeysAndFileNames) {
  // Each byte outside the allowed set becomes one underscore. That is counted in bytes and not in
  // characters: the two bytes of the accented letter below give two underscores.
  EXPECT_EQ(safeSnapshotId("a/b c"), "a_b_c");
  // Letters, digits, dash, dot and underscore stay, and so does the case.
  EXPECT_EQ(safeSnapshotId("0A1B-2c.d_E"), "0A1B-2c.d_E");
  EXPECT_EQ(safeSnapshotId("caf\xC3\xA9"), "caf__");

  const M3uUrlSource m3u("a/b c", "List", "  host/list.m3u ");
  EXPECT_EQ(playlistCacheKey(m3u), "a_b_c_34cf5135eba9");
  EXPECT_EQ(playlistSnapshotFileName(playlistCacheKey(m3u)), "playlist_a_b_c_34cf5135eba9.json.gz");
  const XtreamSource panel("X", "Panel", "http://panel.example:8080//", "u", "p");
  // For a panel the address parts come from the source's own fields, but the key has the same form
  // as for a list address.
  EXPECT_EQ(playlistCacheKey(panel), "X_5cb68a633078");
  // A new address gives a new key; the id alone keys nothing.
  EXPECT_NE(playlistCacheKey(M3uUrlSource("a/b c", "List", "host/other.m3u")), playlistCacheKey(m3u));
}

TEST(PlaylistSnapshotFiles, FilesOfASourceAreMatchedExactly) {
  struct Row {
    std::string name;
    std::string id;
    bool belongs;
  };
  // Matching is by the whole name and not by a prefix: after "playlist_A_" the name with "A_B"
  // still has "B_0123456789ab" left, which is not twelve hex digits. The hash is lower case, while
  // the random part of a temporary name is upper case, and such a name also starts with a dot.
  // Eleven or thirteen digits are refused, and an empty id leaves two underscores in a row.
  const std::vector<Row> rows = {
      {"playlist_A_0123456789ab.json.gz", "A", true},
      {"playlist_A_B_0123456789ab.json.gz", "A", false},  // the files of "A_B"
      {"playlist_A_B_0123456789ab.json.gz", "A_B", true},
      {"playlist_A_B_0123456789ab.json.gz", "A/B", true},  // same safe id
      {"playlist_A_0123456789AB.json.gz", "A", false},     // the hash is lower case
      {"playlist_A_0123456789a.json.gz", "A", false},
      {"playlist_A_0123456789abc.json.gz", "A", false},
      {"playlist_A_0123456789ab.json", "A", false},
      {"playlist__0123456789ab.json.gz", "", true},
      {".playlist_A_0123456789ab.json.gz.0A1B2C3D4E5F.tmp", "A", true},
      {".playlist_A_B_0123456789ab.json.gz.0A1B2C3D4E5F.tmp", "A", false},
      {".playlist_A_0123456789ab.json.gz.0a1b2c3d4e5f.tmp", "A", false},
      {"playlist_A_0123456789ab.json.gz.tmp", "A", false},
      {"other.txt", "A", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name + " / " + row.id);
    EXPECT_EQ(isPlaylistSnapshotFileOf(row.name, row.id), row.belongs);
  }
}

void touch(const fs::path& path, std::chrono::seconds age = std::chrono::seconds(0)) {
  // The content is no snapshot at all, so the clean-up tests show that files are picked by their
  // names and not by what they hold.
  writeBytes(path, "old");
  // The time is set after the write, because writing sets it to the present again.
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(PlaylistSnapshotFiles, WriteCleansUpExactlyTheSourcesOtherFiles) {
  TempDir dir;
  // The hash parts are made of the letters a, b and c, which are hex digits, so these names match
  // the pattern of real snapshots.
  const fs::path oldUrl = dir / "playlist_A_aaaaaaaaaaaa.json.gz";
  const fs::path otherSource = dir / "playlist_A_B_bbbbbbbbbbbb.json.gz";
  const fs::path staleTemp = dir / ".playlist_A_aaaaaaaaaaaa.json.gz.0123456789AB.tmp";
  const fs::path youngTemp = dir / ".playlist_A_cccccccccccc.json.gz.0123456789AB.tmp";
  const fs::path otherStaleTemp = dir / ".playlist_A_B_bbbbbbbbbbbb.json.gz.0123456789AB.tmp";
  const fs::path unrelated = dir / "notes.txt";
  // This file is brand new and must still go: the age counts for temporary files, not for a
  // finished snapshot under an old key.
  touch(oldUrl);
  touch(otherSource);
  // 120 seconds is well past the minute after which a temporary file counts as abandoned.
  touch(staleTemp, std::chrono::seconds(120));
  touch(youngTemp);  // may be another writer's, still at work
  // Old enough to be removed, but it belongs to "A_B", so the owner decides before the age does.
  touch(otherStaleTemp, std::chrono::seconds(120));
  touch(unrelated, std::chrono::seconds(120));

  const fs::path path = dir / "playlist_A_0123456789ab.json.gz";
  // The write itself does the clean-up. The file it has just made matches source A too, so the
  // clean-up has to spare that one name.
  ASSERT_TRUE(writePlaylistSnapshotSync(path, handMade(), *test::testSeal()));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(oldUrl));
  EXPECT_FALSE(fs::exists(staleTemp));
  EXPECT_TRUE(fs::exists(youngTemp));
  EXPECT_TRUE(fs::exists(otherSource));
  EXPECT_TRUE(fs::exists(otherStaleTemp));
  EXPECT_TRUE(fs::exists(unrelated));
}

TEST(PlaylistSnapshotFiles, RemoveDeletesOnlyThatSourcesFiles) {
  TempDir dir;
  touch(dir / "playlist_A_aaaaaaaaaaaa.json.gz");
  touch(dir / "playlist_A_bbbbbbbbbbbb.json.gz");
  // This temporary file has no age, and removal takes it anyway. Here removal differs from the
  // clean-up after a write, which leaves young temporary files alone.
  touch(dir / ".playlist_A_aaaaaaaaaaaa.json.gz.0123456789AB.tmp");
  touch(dir / "playlist_A_B_cccccccccccc.json.gz");
  // "AB" shares its first letter with "A" but has no underscore after it, so it is another source.
  touch(dir / "playlist_AB_cccccccccccc.json.gz");
  touch(dir / "notes.txt");
  removePlaylistSnapshotsSync(dir.path(), "A");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  // A directory iterator returns entries in no fixed order, so the names are sorted before they
  // are compared. "playlist_AB" comes before "playlist_A_B" because "B" has a smaller byte value
  // than the underscore.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "playlist_AB_cccccccccccc.json.gz",
                                            "playlist_A_B_cccccccccccc.json.gz"}));
  // A folder that does not exist: nothing happens.
  removePlaylistSnapshotsSync(dir / "missing", "A");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A source's snapshot where the application keeps it: in the "playlists"
// folder of the cache folder (made by the first write), named by the key of
// the source's address as written, read back, and gone once the source is
// removed while the files of source "A_B" stay.
TEST(PlaylistSnapshotFiles, ASourcesSnapshotInTheCacheFolderFromWriteToRemoval) {
  TempDir dir;
  const fs::path folder = playlistSnapshotsDir(dir.path());
  const M3uUrlSource source("A", "a", "http://host/list.m3u");
  // The path is put together from the same three functions for folder, key and file name, so the
  // literal below pins their combined result.
  const fs::path path = folder / playlistSnapshotFileName(playlistCacheKey(source));
  EXPECT_EQ(path, dir / "playlists" / "playlist_A_34cf5135eba9.json.gz");
  EXPECT_FALSE(readPlaylistSnapshotSync(path, *test::testSeal()));  // nothing yet

  ChannelList channels;
  channels.emplace_back("One", "http://host/live/u/p/1.ts");
  ASSERT_TRUE(writePlaylistSnapshotSync(path, Playlist(std::move(channels)), *test::testSeal()));
  const fs::path other = folder / "playlist_A_B_0123456789ab.json.gz";
  // This write runs the clean-up for "A_B" after the file of "A" exists, so the read that follows
  // also shows that it leaves the other source alone. An empty playlist is a valid snapshot to
  // write.
  ASSERT_TRUE(writePlaylistSnapshotSync(other, Playlist(), *test::testSeal()));
  const auto snapshot = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->channels().at(0).name(), "One");

  removePlaylistSnapshotsSync(folder, "A");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(readPlaylistSnapshotSync(path, *test::testSeal()));
}

TEST(PlaylistSnapshotFiles, ConcurrentWritersNeverLeaveACorruptFile) {
  TempDir dir;
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  std::vector<Playlist> versions;
  // The sizes are 550, 700, 850 and 1,000 entries, all different, so the entry count together with
  // the last channel tells the reader which version it has.
  for (std::uint64_t seed = 1; seed <= 4; ++seed) versions.push_back(generated(listOf(400 + 150 * seed, seed)));
  // The first version is in place before the reader starts. From then on a read that returns none
  // is an error, since a replacement must never leave a moment without a file.
  ASSERT_TRUE(writePlaylistSnapshotSync(path, versions[0], *test::testSeal()));

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> badReads{0};
  // Reads without a pause while the writers replace the file, and counts a read as bad if it
  // matches none of the four versions. Counting instead of asserting keeps the loop going until
  // the writers are done.
  std::thread reader([&] {
    while (writing) {
      const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
      ++reads;
      bool known = false;
      for (const auto& v : versions) {
        known = known || (back && back->channels().size() == v.channels().size() &&
                          back->channels().back() == v.channels().back());
      }
      if (!known) ++badReads;
    }
  });
  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < versions.size(); ++w) {
    // The index is captured by value because the loop changes it while the thread runs; the rest
    // is captured by reference and outlives the threads, which are joined below.
    writers.emplace_back([&, w] {
      // Each writer starts at its own version and goes round: writer 2 writes versions 2, 3, 0, 1
      // and 2. At any time the threads therefore tend to write different content.
      for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(writePlaylistSnapshotSync(path, versions[(w + i) % versions.size()], *test::testSeal()));
    });
  }
  for (auto& t : writers) t.join();
  // The flag is cleared only after all writers are joined, so the reader covers the whole time of
  // writing, and only then can its own join return.
  writing = false;
  reader.join();
  // Without at least one read, a count of zero bad reads would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_TRUE(readPlaylistSnapshotSync(path, *test::testSeal()));
  // The single file left is the snapshot, so all twenty writes have either renamed or removed
  // their temporary files.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), path.filename());
  }
}

TEST(PlaylistSnapshotFiles, AWriterKilledHalfwayLeavesThePreviousSnapshot) {
  TempDir dir;
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  const Playlist previous = generated(listOf(500, 1));
  ASSERT_TRUE(writePlaylistSnapshotSync(path, previous, *test::testSeal()));
  // The list is large so that its write takes long enough for the parent to catch it with a partly
  // filled temporary file.
  const Playlist big = generated(listOf(60'000, 2));

  // The pipe lets the parent wait until the child really runs, before the time limit for finding
  // the temporary file starts.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not leave this block, or two processes would run the rest of the test and clean
  // up the same folder. If its write ends early it sleeps in pause() until the signal comes.
  if (child == 0) {
    ::close(ready[0]);
    (void)::write(ready[1], "go", 2);
    (void)writePlaylistSnapshotSync(path, big, *test::testSeal());
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char buffer[2];
  // The parent has closed its own writing end, so if the child died before it wrote, the read
  // would return 0 and the test would fail instead of waiting forever.
  ASSERT_EQ(::read(ready[0], buffer, 2), 2);
  ::close(ready[0]);
  // Kill it while its temporary file is being written.
  bool halfway = false;
  // The limit is there for a child that never makes a temporary file. The loop then ends with
  // halfway still false, and the assertion after the clean-up reports it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!halfway && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      // A size above zero means that writing has begun; a file that was only created would not
      // show a write broken off in the middle.
      if (entry.path().extension() == ".tmp" && entry.file_size() > 0) halfway = true;
    }
    if (!halfway) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(child, SIGKILL);
  // The child is reaped before the assertions, since a failing one leaves the test at once and
  // would leave the process behind.
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(halfway);
  // Confirms that the signal ended the child and not an exit of its own.
  ASSERT_TRUE(WIFSIGNALED(status));

  // The dead writer never reached its rename: the previous snapshot is
  // there, whole.
  const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(back);
  expectSamePlaylist(previous, *back);
  // The next write still works; the dead writer's young temporary file stays
  // until it is a minute old.
  ASSERT_TRUE(writePlaylistSnapshotSync(path, previous, *test::testSeal()));
  EXPECT_TRUE(readPlaylistSnapshotSync(path, *test::testSeal()));
}

TEST(PlaylistSnapshotFiles, WriteAndReadWorkWhenNoThreadCanStart) {
  TempDir dir;
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  // More pieces than the writer keeps in memory at once, whatever the cores.
  ChannelList channels;
  // This makes 17 * 8192 + 1 = 139,265 entries. Every third one is in "Sport" and the others are
  // in "News".
  for (std::size_t i = 0; i < 17 * 8192 + 1; ++i) {
    channels.emplace_back("Channel " + std::to_string(i), "http://h/live/u/p/" + std::to_string(i) + ".ts",
                          Channel::Fields{.group = SharedText(i % 3 ? "News" : "Sport")});
  }
  // The catalog is asked for right after this, while threads can still start, so that step is not
  // part of what the worker has to do without helpers.
  const Playlist playlist(std::move(channels));
  (void)playlist.catalog();

  // The worker is started first; it writes and reads while no helper of
  // its own can get a thread.
  std::promise<void> go;
  // The worker hands its result over through a promise because the main thread needs a wait with a
  // time limit, which joining a thread does not offer.
  std::promise<std::optional<Playlist>> done;
  std::future<std::optional<Playlist>> result = done.get_future();
  // The worker waits on the go signal first. It has to exist before threads are refused, and it
  // must not begin to write before they are.
  std::thread worker([&, ready = go.get_future()]() mutable {
    ready.wait();
    // Both ways out set the promise, so a failed write comes back as an empty result at once
    // instead of running into the time limit.
    if (!writePlaylistSnapshotSync(path, playlist, *test::testSeal())) {
      done.set_value(std::nullopt);
      return;
    }
    done.set_value(readPlaylistSnapshotSync(path, *test::testSeal()));
  });
  // Declared outside the block, because the refusal ends with the block and the outcome is needed
  // after it.
  bool finished = false;
  {
    const test::ThreadsCannotStart refused;
    // Proves that the refusal is in force: the thread constructor has to throw. If a thread did
    // start, the join would end it properly and the expectation would fail.
    EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    go.set_value();
    // A writer that waits for a helper which never started would hang here; twenty seconds turn
    // that into a failure.
    finished = result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }
  if (!finished) {
    // Joining would hang the test as well, and destroying a thread that is still joinable would
    // end the whole process, so it is let go.
    worker.detach();  // stuck for good
    FAIL() << "the snapshot write never finished";
  }
  worker.join();
  const std::optional<Playlist> back = result.get();
  ASSERT_TRUE(back);
  expectSamePlaylist(playlist, *back);
}

// Lists of about a MB: large enough that the reader splits the entry list
// into several parts, read by several threads.
constexpr std::size_t kSplitEntries = 2'000;

// Every name and tvg-name ends in "],[", so the text is full of places that
// look like the start of a row but lie inside a string.
Playlist namesThatLookLikeRowStarts(std::size_t entries) {
  // In the JSON text the closing quote follows the name directly, so each name ends in the same
  // four characters that stand between two rows: bracket, comma, bracket, quote. A split that
  // searches for them must notice that it is inside a string. The 150 filler letters appear in
  // both name and tvg-name and bring each row to more than 300 bytes.
  ChannelList channels;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::string id = std::to_string(i);
    const std::string name = "Channel " + id + " " + std::string(150, 'x') + "],[";
    channels.emplace_back(name, "http://h/live/u/p/" + id + ".ts",
                          Channel::Fields{.tvgName = name, .group = SharedText(i % 2 ? "A],[" : "B")});
  }
  return Playlist(std::move(channels));
}

TEST(PlaylistSnapshotFiles, LargeListsReadOnSeveralThreadsAsOnOne) {
  TempDir dir;
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  // The count is taken before the block and compared after it. The inner braces end the life of
  // every playlist made in between, so a chunk still counted afterwards has been leaked.
  const std::size_t chunksBefore = ChannelArena::liveChunks();
  {
    struct Row {
      const char* name;
      Playlist playlist;
    };
    FakeListOptions odd = listOf(kSplitEntries, 5);
    odd.invalidUtf8 = odd.ungrouped = true;
    const std::vector<Row> rows = {
        {"generated", generated(listOf(kSplitEntries, 21))},
        {"generated with odd names", generated(odd)},
        {"names that look like row starts", namesThatLookLikeRowStarts(kSplitEntries)},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string json = jsonOf(row.playlist);
      // 400 << 10 is 409,600 bytes. The check keeps the test honest: a shorter text might be read
      // in one part, and the split would go untested.
      ASSERT_GT(json.size(), std::size_t{400} << 10);
      ASSERT_TRUE(writePlaylistSnapshotSync(path, row.playlist, *test::testSeal()));
      const auto viaFile = readPlaylistSnapshotSync(path, *test::testSeal());
      ASSERT_TRUE(viaFile);
      expectOwnChannels(*viaFile);
      expectSamePlaylist(row.playlist, *viaFile);
      // The same content is read a second time straight from text, without seal and compression,
      // and written again: it must give the same bytes.
      const auto viaText = parsePlaylistJson(json);
      ASSERT_TRUE(viaText);
      expectOwnChannels(*viaText);
      EXPECT_EQ(jsonOf(*viaText), json);
    }
    // A member after the catalog that looks like the end of the entry list
    // misleads the split; the text still reads as what it says.
    const Playlist& playlist = rows[0].playlist;
    std::string json = jsonOf(playlist);
    // Inserted before the closing brace. Inside "zz" the characters after the 1 are the same as
    // those that end the real entry list, so a search from the back would find the wrong place.
    json.insert(json.size() - 1, R"(,"zz":{"a":[1],"live":[2]})");
    const auto viaText = parsePlaylistJson(json);
    ASSERT_TRUE(viaText);
    expectSamePlaylist(playlist, *viaText);
    writeSealed(path, gzipCompress(json, 1));
    const auto viaFile = readPlaylistSnapshotSync(path, *test::testSeal());
    ASSERT_TRUE(viaFile);
    expectSamePlaylist(playlist, *viaFile);
  }
  // Every arena chunk, the shared text included, is gone with the playlists.
  EXPECT_EQ(ChannelArena::liveChunks(), chunksBefore);
}

TEST(PlaylistSnapshotFiles, DamageAnywhereInALargeListReadsAsNone) {
  TempDir dir;
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  const std::string json = jsonOf(generated(listOf(kSplitEntries, 23)));
  // These two positions enclose the entry list: listEnd is the closing bracket of "ch", and the
  // key "live" follows it.
  const std::size_t listStart = json.find("\"ch\":[");
  const std::size_t listEnd = json.find("],\"live\":[");
  ASSERT_NE(listStart, std::string::npos);
  ASSERT_NE(listEnd, std::string::npos);
  // The "[" of the first row after a share of the entry list.
  const auto rowAt = [&](double share) {
    const auto from = listStart + static_cast<std::size_t>(static_cast<double>(listEnd - listStart) * share);
    // The match starts at the closing bracket of the row before, so adding 2 skips that bracket
    // and the comma. The opening quote of the name is then at +1, and the separating comma is at
    // -1.
    return json.find("],[\"", from) + 2;
  };
  // Works on a fresh copy, so the rows do not add up their damage. A length of 0 inserts without
  // removing anything.
  const auto edited = [&](std::size_t at, std::size_t length, std::string_view by) {
    std::string text = json;
    text.replace(at, length, by);
    return text;
  };
  struct Row {
    const char* name;
    std::string text;
  };
  // The index 4294967296 is 2 to the power of 32: cut down to 32 bits it would be 0, a valid
  // entry, so it must be refused before it is narrowed. For the list that is never closed, the two
  // characters of bracket and comma become a comma alone, so the list runs on into the catalog.
  std::vector<Row> rows = {
      {"truncated in the middle of the entry list", json.substr(0, rowAt(0.5) + 40)},
      {"truncated near the end of the entry list", json.substr(0, rowAt(0.97) + 10)},
      {"truncated right after a row", json.substr(0, rowAt(0.6) - 1)},
      {"version 2", edited(json.find("\"v\":1"), 5, "\"v\":2")},
      {"a list that is never closed", edited(listEnd, 2, ",")},
      {"an index past the entry list", edited(json.find("\"live\":[") + 8, 0, "999999,")},
      {"an index beyond 32 bits", edited(json.find("\"movies\":[") + 10, 0, "4294967296,")},
      {"a second, empty entry list after the catalog", edited(json.size() - 1, 0, ",\"ch\":[]")},
  };
  // The same three kinds of damage are placed early and close to the end of the list, so they fall
  // into different parts of a split read and a fault found in a late part must void the whole.
  for (const double share : {0.3, 0.99}) {
    // Inserting "7," after the bracket makes the number the first column, where the name belongs,
    // and pushes the real name to the second.
    rows.push_back({"a name that is a number", edited(rowAt(share) + 1, 0, "7,")});
    // Offset 3 is the second byte of the name, after the bracket, the quote and the first byte.
    // 0xFF occurs nowhere in valid UTF-8.
    rows.push_back({"a byte that is not UTF-8", edited(rowAt(share) + 3, 1, "\xFF")});
    rows.push_back({"rows without a separator", edited(rowAt(share) - 1, 1, "")});
  }
  const std::size_t chunksBefore = ChannelArena::liveChunks();
  ASSERT_TRUE(parsePlaylistJson(json));  // the text as written reads
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(parsePlaylistJson(row.text));
    writeSealed(path, gzipCompress(row.text, 1));
    EXPECT_FALSE(readPlaylistSnapshotSync(path, *test::testSeal()));
  }
  // Parts that were read before the damage was found are given back too, so the count is the same
  // as before the first row.
  EXPECT_EQ(ChannelArena::liveChunks(), chunksBefore);
}

// The binary form.

std::string binaryOf(const Playlist& p) { return playlistSnapshotBytes(p); }

std::uint64_t u64At(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  // The number is stored with its low byte first, so the loop runs from the last byte to the
  // first: 04 followed by seven zeros gives 4. The cast to unsigned char stops a byte such as 0xFF
  // from being widened to a negative value. The caller makes sure that eight bytes exist at the
  // position.
  for (std::size_t i = 8; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The string is taken by value, so the caller's good bytes stay as they are. The length does not
// change; the eight bytes at the position are overwritten, low byte first, as u64At reads them.
std::string withU64(std::string bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[at + i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

// The bytes with the size at their end (the last eight) set to their
// length, so a reader must find the damage elsewhere.
std::string withSizeField(std::string bytes) {
  // The size is read before the string is moved away. At least eight bytes are needed, or size - 8
  // would wrap round.
  const std::size_t size = bytes.size();
  return withU64(std::move(bytes), size - 8, size);
}

// Where the directory of the pieces starts.
std::size_t directoryOf(std::string_view bytes) { return static_cast<std::size_t>(u64At(bytes, bytes.size() - 16)); }

std::size_t findIn(const std::string& bytes, std::string_view what) {
  const std::size_t at = bytes.find(what);
  EXPECT_NE(at, std::string::npos);
  // A second match would mean that the damage may land in the wrong record and be refused for
  // another reason than the row says, so the pattern has to be unique.
  EXPECT_EQ(bytes.find(what, at + 1), std::string::npos) << "ambiguous pattern";
  return at;
}

// Larger than one piece of the writer, so the list is written and read in
// several pieces on several threads.
constexpr std::size_t kSeveralPieces = 20'000;

TEST(PlaylistSnapshotBinary, ReadsBackWhatTheJsonFormReadsBack) {
  struct Row {
    const char* name;
    Playlist playlist;
  };
  FakeListOptions odd = listOf(2'500, 5);
  odd.invalidUtf8 = odd.ungrouped = odd.bom = odd.crlf = true;
  FakeListOptions plain = listOf(800, 2);
  plain.plain = true;
  const Playlist base = generated(listOf(600, 3));
  std::vector<std::string> order;
  for (auto it = base.catalog().liveCategories().rbegin(); it != base.catalog().liveCategories().rend(); ++it) {
    if (it->name) order.push_back(*it->name);
  }
  // Counted after base is built, because base lives on beyond the block and its chunks belong to
  // both counts.
  const std::size_t chunksBefore = ChannelArena::liveChunks();
  {
    const std::vector<Row> rows = {
        {"hand made", handMade()},
        {"generated", generated(listOf(3'000, 11))},
        {"generated with odd names", generated(odd)},
        {"plain", generated(plain)},
        {"rows of mixed sizes", rowsOfMixedSizes()},
        {"names that look like JSON rows", namesThatLookLikeRowStarts(300)},
        {"ordered categories", Playlist(base.sharedChannels(), base.epgUrls(), base.attributes(), order)},
        {"several pieces", generated(listOf(kSeveralPieces, 21))},
        {"no entries", Playlist(ChannelList{})},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::string bytes = binaryOf(row.playlist);
      ASSERT_TRUE(isBinaryPlaylistSnapshot(bytes));
      const auto back = parsePlaylistSnapshot(bytes);
      ASSERT_TRUE(back);
      ASSERT_TRUE(back->hasCatalog());  // read back, not rebuilt
      expectOwnChannels(*back);
      expectSamePlaylist(row.playlist, *back);
      // Everything the JSON form holds, catalog included, comes back the same.
      EXPECT_EQ(jsonOf(*back), jsonOf(row.playlist));
      // Writing what was read gives the same bytes again, also for the list of several pieces, so
      // the result does not depend on which thread finishes first.
      EXPECT_EQ(binaryOf(*back), bytes);
    }
  }
  EXPECT_EQ(ChannelArena::liveChunks(), chunksBefore);
}

TEST(PlaylistSnapshotBinary, InvalidUtf8IsWrittenAsReplacementCharacters) {
  ChannelList channels;
  channels.emplace_back("Caf\xE9 TV", "http://h/live/u/p/1.ts", Channel::Fields{.group = SharedText("Gr\xFF")});
  // A text that ends inside a character, and the next one that holds its rest.
  channels.emplace_back("Cut \xC3", "\xA9http://h/live/u/p/2.ts");
  const Playlist p(std::move(channels));
  const auto back = parsePlaylistSnapshot(binaryOf(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channels()[0].name(), "Caf\xEF\xBF\xBD TV");
  EXPECT_EQ(back->channels()[0].group(), "Gr\xEF\xBF\xBD");
  EXPECT_EQ(back->channels()[1].name(), "Cut \xEF\xBF\xBD");
  EXPECT_EQ(back->channels()[1].url(), "\xEF\xBF\xBDhttp://h/live/u/p/2.ts");
}

TEST(PlaylistSnapshotBinary, DamagedBytesReadAsNone) {
  const std::string good = binaryOf(handMade());
  ASSERT_TRUE(parsePlaylistSnapshot(good));
  // Overwrites as many bytes as are given and so keeps the length. Size field and directory still
  // agree, and the reader has to notice the change in the field itself.
  const auto at = [&good](std::size_t offset, std::string_view by) {
    std::string bytes = good;
    return bytes.replace(offset, by.size(), by);
  };
  // The records of three entries, found by their flags and first lengths.
  const std::size_t news = findIn(good, std::string("\x9D\x07\0\0\0\x16\0\0\0", 9));
  const std::size_t film = findIn(good, std::string("\x28\x0C\0\0\0", 5));
  const std::size_t show = findIn(good, std::string("\x4C\x0B\0\0\0", 5));
  // The list of live entries: the count 2, then the indices 0 and 3, four bytes each. The last
  // index is therefore at live + 8, where the row below puts a 4.
  const std::size_t live = findIn(good, std::string("\x02\0\0\0\0\0\0\0\x03\0\0\0", 12));
  // Name and tvg-name of this entry are equal, yet the text is found only once: it is not stored a
  // second time.
  const std::size_t name = findIn(good, "News HD");
  const std::size_t directory = directoryOf(good);
  // Right before the first piece, which starts with its three groups.
  const std::size_t entryCount = findIn(good, std::string("\x03\0\0\0\x04\0\0\0News", 12)) - 8;
  ASSERT_EQ(u64At(good, entryCount), 4u);
  // The directory begins with the number of pieces, 1, and the entry count of the first piece, 4;
  // the length of that piece follows at directory + 8.
  ASSERT_EQ(good.substr(directory, 8), std::string("\x01\0\0\0\x04\0\0\0", 8));
  // The last eight bytes hold the size of the file, and the eight before them the place of the
  // directory, which the rows reach as total - 8.
  const std::size_t total = good.size() - 8;
  struct Row {
    const char* name;
    std::string bytes;
  };
  // Each row breaks one rule and keeps the others where it can. The extra byte before the
  // directory, for example, moves both end fields by one, so size and directory place are set anew
  // and only the gap is left to find. 0x9F is the flag byte 0x9D with 0x02 added. FF FF FF 0F
  // reads as 268,435,455, far more than the bytes could hold. The first entry's group is at +17
  // and there are three groups, so 9 names none.
  const std::vector<Row> rows = {
      {"another magic", at(0, "X")},
      {"version 3", at(8, std::string("\x03", 1))},
      {"a flag of the file", at(12, std::string("\x01", 1))},
      {"a size one short", withU64(good, total, good.size() - 1)},
      {"one byte more", good + "x"},
      {"one byte more, counted in the size", withSizeField(good + "x")},
      {"a byte more before the directory, counted",
       withU64(withSizeField(std::string(good).insert(directory, "x")), total + 1 - 8, directory + 1)},
      {"the directory one byte early", withU64(good, total - 8, directory - 1)},
      {"the directory one byte late", withU64(good, total - 8, directory + 1)},
      {"the directory past the end", withU64(good, total - 8, good.size())},
      {"the JSON form", jsonOf(handMade())},
      {"empty", ""},
      {"both tvg-name flags", at(news, std::string("\x9F", 1))},
      {"an unknown group", at(news + 17, std::string("\x09\0\0\0", 4))},
      {"a name longer than its texts", at(news + 1, std::string("\x08", 1))},
      {"a name longer than all texts", at(news + 1, std::string("\xFF\xFF\0\0", 4))},
      {"an unknown header map", at(film + 13, std::string("\x01\0\0\0", 4))},
      {"an unknown catch-up flag", at(show + 17, std::string("\x08", 1))},
      {"more entries than the pieces hold", at(entryCount, std::string("\x05", 1))},
      {"a piece count beyond the bytes", at(directory, "\xFF\xFF\xFF\x0F")},
      {"a piece entry count beyond its bytes", at(directory + 4, "\xFF\xFF\xFF\x0F")},
      {"a piece longer than the bytes", at(directory + 8, "\xFF\xFF\xFF\x0F")},
      {"a piece one byte short", withU64(good, directory + 8, u64At(good, directory + 8) - 1)},
      {"an index past the entry list", at(live + 8, std::string("\x04", 1))},
      {"a byte that is not UTF-8", at(name + 6, "\xFF")},
      // Valid as a run of bytes, but the name ends inside a character whose
      // rest starts the URL.
      {"a character cut between two texts", at(name + 6, "\xC3\xA9")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(parsePlaylistSnapshot(row.bytes));
  }
  // Cut anywhere, even with a size field that agrees, it reads as nothing.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(parsePlaylistSnapshot(good.substr(0, cut)));
    // Below eight bytes there is no room for the size field.
    if (cut >= 8) {
      EXPECT_FALSE(parsePlaylistSnapshot(withSizeField(good.substr(0, cut))));
    }
  }
}

TEST(PlaylistSnapshotBinary, DamageInAnyPieceOfALargeListReadsAsNone) {
  const Playlist p = generated(listOf(kSeveralPieces, 23));
  const std::string good = binaryOf(p);
  ASSERT_TRUE(parsePlaylistSnapshot(good));
  const std::size_t chunksBefore = ChannelArena::liveChunks();
  for (const double share : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(share);
    // A stream URL's scheme, a text of the entry list at that share.
    const std::size_t url = good.find("http://", static_cast<std::size_t>(static_cast<double>(good.size()) * share));
    ASSERT_NE(url, std::string::npos);
    std::string notUtf8 = good;
    // One byte is swapped for another, so all lengths still agree and only the UTF-8 check of the
    // piece can refuse it.
    notUtf8[url + 1] = '\xFF';
    EXPECT_FALSE(parsePlaylistSnapshot(notUtf8));
    // The cut is at the same place with a size field that matches, so the end of the file is now
    // ordinary entry data read as a directory place.
    EXPECT_FALSE(parsePlaylistSnapshot(withSizeField(good.substr(0, url))));
  }
  EXPECT_EQ(ChannelArena::liveChunks(), chunksBefore);
}

TEST(PlaylistSnapshotFiles, AFileOfTheJsonFormReadsAndTheNextWriteIsBinary) {
  TempDir dir;
  const fs::path path = dir / "playlist_S_0123456789ab.json.gz";
  const Playlist p = generated(listOf(kSplitEntries, 31));
  // Builds the file by hand in the older form, gzip over JSON inside the seal, since the writer
  // itself produces the binary form.
  writeSealed(path, gzipCompress(jsonOf(p), kPlaylistSnapshotGzipLevel));
  const auto old = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(old);
  expectSamePlaylist(p, *old);

  // The playlist read from the JSON form is the one written here, which shows that it is complete
  // enough to be stored again.
  ASSERT_TRUE(writePlaylistSnapshotSync(path, *old, *test::testSeal()));
  std::optional<std::string> bytes = readFileIfExists(path, 1u << 30);
  ASSERT_TRUE(bytes);
  const std::optional<std::string_view> plain = test::testSeal()->openInPlace(bytes->data(), bytes->size());
  ASSERT_TRUE(plain);
  // The name still ends in ".json.gz", so the form is recognised by the content and not by the
  // file name.
  EXPECT_TRUE(isBinaryPlaylistSnapshot(*plain));
  const auto back = readPlaylistSnapshotSync(path, *test::testSeal());
  ASSERT_TRUE(back);
  expectSamePlaylist(p, *back);

  // A sealed binary snapshot cut short, or with a byte changed, is refused
  // by its seal before the binary reader sees it.
  const std::string binary = binaryOf(p);
  for (const std::string& damaged : {test::testSeal()->seal(binary).substr(0, binary.size() / 2), [&] {
                                       std::string sealed = test::testSeal()->seal(binary);
                                       // A single flipped bit is the smallest damage there is, and
                                       // it is made to the sealed bytes and not to the snapshot
                                       // inside.
                                       sealed[sealed.size() / 2] = static_cast<char>(sealed[sealed.size() / 2] ^ 1);
                                       return sealed;
                                     }()}) {
    // Written as it is: writeSealed would put a new, valid seal round the damaged bytes and the
    // seal would no longer be what is tested.
    writeBytes(path, damaged);
    EXPECT_FALSE(readPlaylistSnapshotSync(path, *test::testSeal()));
  }
}

}  // namespace
}  // namespace tavero
