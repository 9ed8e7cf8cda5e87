// A title's HTTP headers travel from the playlist to the download: the film
// list's rows and the playing title carry them, the download button's map
// hands them to the controller, and the loopback server receives them with
// the transfer. They never show up in a log line.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "app/download_controller.h"
#include "home_state_harness.h"
#include "support/qt_wait.h"
#include "support/scripted_http_server.h"
#include "util/log.h"
#include "widgets/home_list_model.h"

namespace tavero {
namespace {

using test::waitFor;

// Follows two films through one playlist, one with its own headers and one without, so that both
// delivery and leaking between titles can be seen. The home state parses the playlist into list
// rows, rowItem turns a row into the map given to the controller, and the controller downloads
// over real HTTP from a local server that records the requests. What was received, what was stored
// and what was logged are then compared. The server starts first, because the playlist contains
// its addresses.
class DownloadHeadersTest : public test::HomeStateHarness {};

// The map the film row's download button builds from its roles.
QVariantMap rowItem(HomeListModel& list, int row) {
  // The same map serves for requesting a download and for finding its record again, so both must
  // be built from the same row.
  const QModelIndex at = list.index(row);
  return {{QStringLiteral("name"), list.data(at, HomeListModel::NameRole)},
          {QStringLiteral("url"), list.data(at, HomeListModel::UrlRole)},
          {QStringLiteral("logo"), list.data(at, HomeListModel::LogoRole)},
          {QStringLiteral("group"), list.data(at, HomeListModel::GroupRole)},
          {QStringLiteral("headers"), list.data(at, HomeListModel::HeadersRole)}};
}

// Looks rows up by title, so the test does not depend on the list's order; -1 means not found and
// must be ruled out before use.
int rowNamed(HomeListModel& list, const QString& name) {
  for (int row = 0; row < list.rowCount(); ++row) {
    if (list.data(list.index(row), HomeListModel::NameRole).toString() == name) return row;
  }
  return -1;
}

TEST_F(DownloadHeadersTest, TheEntrysHeadersReachTheServerWithTheDownload) {
  test::ScriptedHttpServer server;
  for (const char* path : {"/movie/u/p/7.mp4", "/movie/u/p/8.mp4"}) {
    // The text route is only a short way to a 200 with 3000 bytes; its headers are replaced so the
    // answer counts as video.
    test::Route film = test::Route::text(200, std::string(3000, 'm'));
    film.headers = {{"Content-Type", "video/mp4"}};
    server.route(path, film);
  }
  server.start();
  // The token is the marker searched for in the log at the end, so it has to be a text that occurs
  // nowhere else.
  const std::string referer = "http://portal.test/watch?token=s3cretTok";
  // The option lines apply to the entry they stand in, between its title and its address. The
  // playlist's http-referrer comes out as the HTTP header name Referer.
  startHome(
      "#EXTM3U\n"
      "#EXTINF:-1 group-title=\"Action\",Header Film\n"
      "#EXTVLCOPT:http-user-agent=TaveroProbe/3.1\n"
      "#EXTVLCOPT:http-referrer=" +
      referer + "\n" + server.url("/movie/u/p/7.mp4") +
      "\n"
      "#EXTINF:-1 group-title=\"Action\",Plain Film\n" +
      server.url("/movie/u/p/8.mp4") + "\n");
  // The list shows the chosen tab, so the films can be found only after switching.
  state.browse()->setTab(static_cast<int>(HomeTab::movies));
  HomeListModel& list = *state.browse()->list();
  const int withHeaders = rowNamed(list, QStringLiteral("Header Film"));
  const int plain = rowNamed(list, QStringLiteral("Plain Film"));
  ASSERT_GE(withHeaders, 0);
  ASSERT_GE(plain, 0);
  const QVariantMap expected{{QStringLiteral("User-Agent"), QStringLiteral("TaveroProbe/3.1")},
                             {QStringLiteral("Referer"), QString::fromStdString(referer)}};
  EXPECT_EQ(list.data(list.index(withHeaders), HomeListModel::HeadersRole).toMap(), expected);
  EXPECT_TRUE(list.data(list.index(plain), HomeListModel::HeadersRole).toMap().isEmpty());

  // The information panel's button reads the playing title.
  state.browse()->activateRow(withHeaders);
  ASSERT_TRUE(waitFor([&] { return state.playback()->hasCurrent(); }));
  EXPECT_EQ(state.playback()->current().headers, expected);

  std::vector<std::string> lines;
  // Collects log lines from here on, so they cover the download and not the playlist loading
  // before it.
  const LogSink previous = setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  MemoryStore downloadsStore;
  {
    // No transfer is scripted here, so the controller uses its own and the requests really reach
    // the server.
    DownloadControllerParts parts;
    parts.store = &downloadsStore;
    parts.defaultFolder = folder.path();
    // Lives in an inner scope, so it is gone before the earlier log sink returns and the collected
    // lines are read.
    DownloadController controller(std::move(parts));
    EXPECT_EQ(controller.request(QStringLiteral("AAAA"), rowItem(list, withHeaders)), "");
    EXPECT_EQ(controller.request(QStringLiteral("AAAA"), rowItem(list, plain)), "");
    ASSERT_TRUE(waitFor([&] { return controller.activeCount() == 0; }, 20'000));
    EXPECT_EQ(controller.recordOf(QStringLiteral("AAAA"), rowItem(list, withHeaders)).value(QStringLiteral("status")),
              "done");
  }
  setLogSink(previous);

  // Holds pointers into requests, which therefore must stay unchanged while the map is used. If a
  // path was requested more than once, the last request counts.
  std::map<std::string, const test::RecordedRequest*> byPath;
  const std::vector<test::RecordedRequest> requests = server.requests();
  for (const auto& request : requests) byPath[request.path] = &request;
  ASSERT_TRUE(byPath.count("/movie/u/p/7.mp4"));
  ASSERT_TRUE(byPath.count("/movie/u/p/8.mp4"));
  EXPECT_EQ(byPath["/movie/u/p/7.mp4"]->header("user-agent"), "TaveroProbe/3.1");
  EXPECT_EQ(byPath["/movie/u/p/7.mp4"]->header("referer"), referer);
  // The plain film may send some User-Agent of the application's own, so only the other title's
  // value is ruled out; a Referer must be absent altogether.
  EXPECT_NE(byPath["/movie/u/p/8.mp4"]->header("user-agent"), "TaveroProbe/3.1") << "one title's headers stay its own";
  EXPECT_FALSE(byPath["/movie/u/p/8.mp4"]->header("referer"));

  // Kept with the record, so a resume after a restart sends them again.
  const auto stored = parseJson(downloadsStore.getString("downloads_v1").value_or(""));
  ASSERT_TRUE(stored && stored->is_array() && stored->size() == 2);
  bool kept = false;
  for (const auto& record : *stored) {
    // Asks for the key first, because a record without headers may lack it and reading a missing
    // key of a constant JSON object is not allowed. Either record may match, so their order does
    // not matter.
    kept = kept || (record.contains("headers") && record["headers"].value("User-Agent", "") == "TaveroProbe/3.1");
  }
  EXPECT_TRUE(kept);
  // With no lines at all the search below would pass without having checked anything.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.find("s3cretTok"), std::string::npos) << line;
}

}  // namespace
}  // namespace tavero
