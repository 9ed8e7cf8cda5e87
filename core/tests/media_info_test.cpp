// Film and series details: reading panel objects, the vod-info and series
// list answers, the JSON form, and the HTTP loader's failures.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/media_info.h"
#include "sources/media_info_loader.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"

namespace tavero {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// json::parse throws on malformed text, so a typing error in a row ends the test with an
// exception, not with a mismatch.
MediaInfo details(const char* object) { return mediaInfoFromPanelObject(json::parse(object)); }

TEST(MediaInfoFromPanelTest, ImagePrecedence) {
  struct Row {
    const char* object;
    std::optional<std::string> image;
  };
  const Row rows[] = {
      {R"({"cover_big":"http://a/big.jpg","movie_image":"http://a/m.jpg","cover":"http://a/c.jpg"})",
       "http://a/big.jpg"},
      {R"({"movie_image":"HTTPS://a/m.jpg","cover":"http://a/c.jpg"})", "HTTPS://a/m.jpg"},
      // Texts that are no web address are passed over.
      {R"({"cover_big":"/img/big.jpg","movie_image":"","cover":" http://a/c.jpg "})", "http://a/c.jpg"},
      {R"({"cover_big":"ftp://a/b.jpg","cover":"data:image/png;base64,xx"})", std::nullopt},
      {R"({"cover_big":12,"cover":null})", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.object);
    EXPECT_EQ(details(row.object).image, row.image);
  }
}

// Each row sets a few keys and states all three results, so it also proves that the fields it does
// not feed stay empty. Genres are split at slash, comma and bar, then trimmed, and empty pieces
// are dropped.
TEST(MediaInfoFromPanelTest, GenresYearRuntimeAndTexts) {
  struct Row {
    const char* object;
    std::vector<std::string> genres;
    std::optional<std::int64_t> year;
    std::optional<std::chrono::seconds> runtime;
  };
  // A year is the first plausible four-digit group, even inside a longer run: "120190" skips 1201
  // and gives 2019, while 1850 is refused. For the runtime a zero or malformed value lets the next
  // key try, so "1:5:00" with its one-digit minutes yields to episode_run_time. Hours may exceed
  // two digits, but a number too large to hold gives no runtime. The row about 2003 needs the j
  // delimiter because its text contains a bracket followed by a quote, which would end a plain raw
  // string.
  const Row rows[] = {
      {R"({"genre":"Drama / Crime, Thriller|  Sci-Fi ,, "})", {"Drama", "Crime", "Thriller", "Sci-Fi"}, {}, {}},
      {R"({"genre":" , / "})", {}, {}, {}},
      {R"({"genre":"Acción"})", {"Acción"}, {}, {}},
      {R"({"releasedate":"2019-03-01"})", {}, 2019, {}},
      {R"({"releaseDate":"01/03/1987"})", {}, 1987, {}},
      {R"j({"release_date":"c. 2003 (remastered 2011)"})j", {}, 2003, {}},
      {R"({"year":2021})", {}, 2021, {}},
      {R"({"year":"1850"})", {}, std::nullopt, {}},
      // The first present key decides; later keys are not tried.
      {R"({"releasedate":"unknown","year":"2019"})", {}, std::nullopt, {}},
      {R"({"releasedate":"","year":"2019"})", {}, 2019, {}},
      {R"({"releasedate":"120190"})", {}, 2019, {}},
      {R"({"duration_secs":6300,"duration":"00:10:00"})", {}, {}, 6300s},
      {R"({"duration_secs":"0","duration":"01:45:00"})", {}, {}, 105min},
      {R"({"duration":"0:00:00","episode_run_time":"45"})", {}, {}, 45min},
      {R"({"duration":"1:5:00","episode_run_time":45})", {}, {}, 45min},
      {R"({"duration":"125:00:30"})", {}, {}, 125h + 30s},
      {R"({"duration":" 02:00:00 "})", {}, {}, 2h},
      {R"({"duration":"99999999999999999999:00:00"})", {}, {}, std::nullopt},
      {R"({"duration_secs":6300.5,"episode_run_time":"-3"})", {}, {}, std::nullopt},
      {R"({"episode_run_time":"90 min"})", {}, {}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.object);
    const MediaInfo info = details(row.object);
    EXPECT_EQ(info.genres, row.genres);
    EXPECT_EQ(info.year, row.year);
    EXPECT_EQ(info.runtime, row.runtime);
  }

  // Blank texts count as missing, so plot falls through to description, and the texts that are
  // kept are trimmed.
  const MediaInfo info = details(
      R"({"plot":"  ","description":"A plot.","actors":"A, B","director":" D ","country":"ES","rating":"0",
          "rating_5based":"3.5"})");
  EXPECT_EQ(info.plot, "A plot.");
  EXPECT_EQ(info.cast, "A, B");
  EXPECT_EQ(info.director, "D");
  EXPECT_EQ(info.country, "ES");
  // A rating of "0" means not rated, so the five-point value is used and doubled: 3.5 becomes 7.0.
  EXPECT_EQ(info.rating, 7.0);
  // With both keys present, cast wins over actors.
  EXPECT_EQ(details(R"({"cast":"X","actors":"Y","rating":11})").cast, "X");
  // Ratings above the ten-point scale are cut to 10, not dropped.
  EXPECT_EQ(details(R"({"rating":11})").rating, 10.0);
  // Keys that carry no details leave the object empty, which is how the parsers below can tell
  // that there is nothing to show.
  EXPECT_TRUE(details(R"({"name":"only a name","stream_id":5})").isEmpty());
}

TEST(ParseVodInfoTest, DetailsOfTheInfoObject) {
  const auto film = parseVodInfo(json::parse(
      R"({"info":{"movie_image":"http://i/p.jpg","plot":"P","releasedate":"2019-03-01","duration":"01:45:00",
                  "genre":"Drama"},"movie_data":{"stream_id":1}})"));
  // The lines below dereference the result, so the test has to stop here if it is empty.
  ASSERT_TRUE(film);
  EXPECT_EQ(film->image, "http://i/p.jpg");
  EXPECT_EQ(film->year, 2019);
  EXPECT_EQ(film->runtime, 105min);
  // The stream_id in movie_data must not be taken for a series id.
  EXPECT_FALSE(film->seriesId);
  // An info object with only blank values, an info of the wrong type and a root that is no object
  // give an empty result, not an exception.
  for (const char* nothing :
       {R"({"info":{"plot":"","genre":" ","cover_big":""}})", R"({"info":[]})", R"({"movie_data":{}})", "[]", "null"}) {
    SCOPED_TRACE(nothing);
    EXPECT_FALSE(parseVodInfo(json::parse(nothing)));
  }
}

// A title is stored under its lower-case name and, where that differs, under a loose key of
// letters and digits only. "The Office (US)" therefore gives "the office (us)" and
// "loose:theofficeus". A key that is already taken is not overwritten, so the order of the list
// matters.
TEST(ParseSeriesListTest, FirstItemOfATitleWinsUnderEveryKey) {
  const MediaInfoMap map = parseSeriesList(json::parse(
      R"j([{"name":"The Office (US)","series_id":12,"plot":"Paper.","cover":"http://i/o.jpg"},
          {"name":"the office us","series_id":"99","plot":"Other."},
          {"name":"Dark","series_id":13.0,"genre":"Sci-Fi"},
          {"name":"Empty","series_id":14},
          {"name":"  ","plot":"no name"},
          {"name":5,"plot":"name not a string"},
          {"name":"No id","plot":"x","series_id":null},
          {"name":"Bool id","plot":"x","series_id":true},
          {"name":"Text id","plot":"x","series_id":" 0042 "},
          7])j"));
  ASSERT_TRUE(map.count("the office (us)"));
  EXPECT_EQ(map.at("the office (us)")->seriesId, "12");
  EXPECT_EQ(map.at("the office (us)")->plot, "Paper.");
  // The loose key was taken by the first title; the second title keeps its
  // own first key.
  EXPECT_EQ(map.at("loose:theofficeus").get(), map.at("the office (us)").get());
  EXPECT_EQ(map.at("the office us")->plot, "Other.");
  // An id that is a JSON number is kept as its JSON text, so 13.0 is not shortened to 13.
  EXPECT_EQ(map.at("dark")->seriesId, "13.0");
  EXPECT_EQ(map.count("empty"), 0u);  // no details besides its id
  // Neither the blank name nor the numeric name may create an entry under an empty key.
  EXPECT_EQ(map.count(""), 0u);
  // A null id does not discard the item: its plot is enough to keep it, only without a series id.
  EXPECT_FALSE(map.at("no id")->seriesId);
  EXPECT_EQ(map.at("bool id")->seriesId, "true");
  EXPECT_EQ(map.at("text id")->seriesId, " 0042 ");  // a string as written
  // The root has to be an array; an object holding series as its values is not searched.
  EXPECT_TRUE(parseSeriesList(json::parse(R"({"a":{"name":"X","plot":"y"}})")).empty());
}

TEST(MediaInfoJsonTest, ShortKeysInOrderAndStrictReading) {
  MediaInfo info;
  info.seriesId = "7";
  info.image = "http://i/x.jpg";
  info.plot = "P";
  info.genres = {"A", "B"};
  info.rating = 7.5;
  info.year = 2001;
  info.cast = "C";
  info.director = "D";
  info.runtime = 5430s;
  info.country = "N";
  const OrderedJson written = info.toJson();
  // The comparison is on the dumped text, so the order of the keys is part of the stored form. The
  // runtime is written as a whole number of seconds.
  EXPECT_EQ(
      written.dump(),
      R"({"p":"P","g":["A","B"],"r":7.5,"y":2001,"c":"C","d":"D","t":5430,"n":"N","i":"http://i/x.jpg","sid":"7"})");
  // Reading back what was written has to restore each field, so a new field needs both directions.
  EXPECT_EQ(MediaInfo::fromJson(written), info);
  EXPECT_EQ(MediaInfo().toJson().dump(), "{}");
  // The rating is a floating-point value, so a whole 3 is written as 3.0.
  MediaInfo rated;
  rated.rating = 3;
  EXPECT_EQ(rated.toJson().dump(), R"({"r":3.0})");

  // Reading does not convert types: a field of the wrong type is left out while the others are
  // still read. The number 2001.0 is no integer and so no year, and the text "7" is no rating.
  // Inside the genre list only the wrong elements are dropped.
  const MediaInfo loose = MediaInfo::fromJson(OrderedJson::parse(
      R"({"p":5,"g":["A",1,null,"B"],"r":"7","y":2001.0,"t":"60","c":"C","n":null,"i":["x"],"sid":12,"x":"?"})"));
  EXPECT_FALSE(loose.plot);
  EXPECT_EQ(loose.genres, (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(loose.rating);
  EXPECT_FALSE(loose.year);
  EXPECT_FALSE(loose.runtime);
  EXPECT_EQ(loose.cast, "C");
  EXPECT_FALSE(loose.country);
  EXPECT_FALSE(loose.image);
  EXPECT_FALSE(loose.seriesId);
  // An integer is accepted as a rating, unlike the text "7" above.
  EXPECT_EQ(MediaInfo::fromJson(OrderedJson::parse(R"({"r":8,"y":1999,"t":-5})")).rating, 8.0);
  EXPECT_TRUE(MediaInfo::fromJson(OrderedJson::parse("[1]")).isEmpty());
}

// ---------------------------------------------------------------------------

using test::Route;
using test::ScriptedHttpServer;

// Turns the outcome into a text so that a row can compare it. Only MediaInfoException is caught;
// another exception type escapes and fails the test.
std::string movieFailure(const HttpMediaInfoLoader& loader, const XtreamApi& api) {
  try {
    (void)loader.movie(api, "55");
    return "no failure";
  } catch (const MediaInfoException& e) {
    return e.what();
  }
}

// The same for the series request, which takes no id.
std::string seriesFailure(const HttpMediaInfoLoader& loader, const XtreamApi& api) {
  try {
    (void)loader.series(api);
    return "no failure";
  } catch (const MediaInfoException& e) {
    return e.what();
  }
}

TEST(HttpMediaInfoLoaderTest, FailuresHaveTheirTexts) {
  struct Row {
    const char* name;
    Route route;
    const char* failure;
  };
  // The 800 ms delay must stay well above the 300 ms timeouts set below, or this row would receive
  // a valid answer.
  Route slow = Route::text(200, "{}");
  slow.headDelay = 800ms;
  // The body is much longer than the 5 at which the connection closes, so the loader has to report
  // a lost connection and not invalid JSON.
  Route cut = Route::text(200, R"({"info":{"plot":"long enough to be cut"}})");
  cut.closeAfter = 5;
  // The two status rows carry valid JSON, which shows that the status alone decides. The row with
  // the lone byte E9 uses an ordinary literal because a raw string would not turn the escape into
  // that byte.
  const Row rows[] = {
      {"status 404", Route::text(404, "{}"), "El servidor respondió 404."},
      {"status 512", Route::text(512, "[]"), "El servidor respondió 512."},
      {"slow", slow, "El servidor tardó demasiado."},
      {"cut", cut, "Sin conexión con el servidor."},
      {"html", Route::text(200, "<html></html>"), "Respuesta no válida del servidor."},
      {"empty", Route::text(200, ""), "Respuesta no válida del servidor."},
      {"not UTF-8", Route::text(200, "[{\"name\":\"Caf\xE9\",\"plot\":\"x\"}]"), "Respuesta no válida del servidor."},
      {"cut-off JSON", Route::text(200, "[{\"name\":\"A\",\"plot\":\"x\"},"), "Respuesta no válida del servidor."},
  };
  HttpMediaInfoLoader::Options options;
  options.movieTimeout = 300ms;
  options.seriesTimeout = 300ms;
  const HttpMediaInfoLoader loader(options);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new server for each row keeps one row's route from answering the next.
    ScriptedHttpServer server;
    server.route("/player_api.php", row.route);
    server.start();
    const XtreamApi api(server.url(""), "u", "p");
    // Both requests go to the same path and must fail with the same text.
    EXPECT_EQ(movieFailure(loader, api), row.failure);
    EXPECT_EQ(seriesFailure(loader, api), row.failure);
  }
  // Nobody listening.
  const test::RefusingPort closed;
  const XtreamApi api(closed.url(""), "u", "p");
  EXPECT_EQ(movieFailure(loader, api), "Sin conexión con el servidor.");
}

TEST(HttpMediaInfoLoaderTest, RequestsAndAnswers) {
  ScriptedHttpServer server;
  // Both requests share one path, so the handler tells them apart by the action in the query.
  server.route("/panel/player_api.php", Route::dynamic([](const test::RecordedRequest& request) {
                 Route route;
                 if (request.target.find("action=get_vod_info") != std::string::npos) {
                   route = Route::text(200, R"({"info":{"plot":"Film plot","duration_secs":"5400"}})");
                 } else {
                   route = Route::text(
                       200, R"([{"name":"Show","series_id":"3","plot":"Series plot"},{"name":"Other","cover":"x"}])");
                   // The small chunk size splits names and values across pieces, so the loader
                   // must join the body before parsing it.
                   route.chunkSize = 3;
                 }
                 return route;
               }));
  server.start();
  const XtreamApi api(server.url("/panel"), "user", "");
  const HttpMediaInfoLoader loader;
  const auto film = loader.movie(api, "77");
  ASSERT_TRUE(film);
  EXPECT_EQ(film->plot, "Film plot");
  // The seconds arrive as text: "5400" is 90 minutes.
  EXPECT_EQ(film->runtime, 90min);
  const MediaInfoMap series = loader.series(api);
  // "Other" has only a cover that is no web address, so it has no details and no entry. "Show"
  // adds no loose key, because that would only repeat its plain one.
  EXPECT_EQ(series.size(), 1u);
  EXPECT_EQ(series.at("show")->seriesId, "3");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // An empty password is sent as a bare key without an equals sign, and the base path of the panel
  // is kept before the script name.
  EXPECT_EQ(requests[0].target, "/panel/player_api.php?username=user&password&action=get_vod_info&vod_id=77");
  EXPECT_EQ(requests[1].target, "/panel/player_api.php?username=user&password&action=get_series");
  for (const auto& request : requests) EXPECT_EQ(request.header("user-agent"), "Tavero/0.1");

  // A series answer that is JSON but no list has no series.
  server.route("/panel/player_api.php", Route::text(200, R"({"user_info":{"auth":1}})"));
  EXPECT_TRUE(loader.series(api).empty());
}

}  // namespace
}  // namespace tavero
