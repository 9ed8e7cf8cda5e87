// The gallery side of the home state against the real controllers (scripted
// playlist and player): rows as models updated in place, pages, back order
// and the zap list of a card. Then the gallery's views over the real QML
// module and that state: shelf arrows and paging, the hero carousel, and
// card pictures from a loopback server, with screenshots wide, compact and
// in Arabic.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "models/content_keys.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"
#include "widgets/gallery_geometry.h"
#include "widgets/gallery_models.h"

namespace tavero {
namespace {

using test::waitFor;

// Live: "News" 40 channels, "Sport" 3, "XXX Adults" 2; films "Drama" 35;
// the logos given by `logo` (channel number to URL, "" for none).
std::string galleryList(const std::function<std::string(int)>& logo = {}) {
  std::string text = "#EXTM3U\n";
  int id = 1;
  auto add = [&](const std::string& group, const std::string& name, const std::string& kind) {
    const std::string picture = logo ? logo(id) : std::string();
    text += "#EXTINF:-1 " + (picture.empty() ? std::string() : "tvg-logo=\"" + picture + "\" ") + "group-title=\"" +
            group + "\"," + name + "\nhttp://h.test/" + kind + "/u/p/" + std::to_string(id) +
            (kind == "live" ? ".ts" : ".mkv") + "\n";
    ++id;
  };
  for (int i = 1; i <= 40; ++i) add("News", "News " + std::to_string(i), "live");
  for (int i = 1; i <= 3; ++i) add("Sport", "Sport " + std::to_string(i), "live");
  for (int i = 1; i <= 2; ++i) add("XXX Adults", "Hot " + std::to_string(i), "live");
  for (int i = 1; i <= 35; ++i) add("Drama", "Film " + std::to_string(i), "movie");
  return text;
}

class GalleryState : public test::HomeStateHarness {
 protected:
  void SetUp() override {
    startHome(galleryList());
    gallery()->setActive(true);
  }
  HomeGalleryState* gallery() { return state.gallery(); }
  int rowTitled(const char* title) {
    GalleryRowsModel* rows = gallery()->rows();
    for (int r = 0; r < rows->rowCount(); ++r) {
      if (rows->data(rows->index(r), GalleryRowsModel::TitleRole).toString() == QString::fromUtf8(title)) return r;
    }
    return -1;
  }
  // The index of the browse view with this label, or -1.
  int viewNamed(const char* label) {
    const auto& views = state.browse()->views();
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (views[i].label == label) return static_cast<int>(i);
    }
    return -1;
  }
  int cardTitled(GalleryItemsModel* cards, const char* title) {
    for (int r = 0; r < cards->rowCount(); ++r) {
      if (cards->itemAt(r)->title == title) return r;
    }
    return -1;
  }
  std::string currentName() const {
    const auto& current = state.session().current();
    return current ? std::string(current->name()) : std::string();
  }
};

TEST_F(GalleryState, RowsAreCappedAndRefreshInPlace) {
  GalleryRowsModel* rows = gallery()->rows();
  EXPECT_EQ(gallery()->featured()->rowCount(), 12);
  EXPECT_EQ(gallery()->heroPages()->rowCount(), 6);
  EXPECT_EQ(gallery()->featuredView(), 0);
  ASSERT_EQ(rows->rowCount(), 3) << "News, Sport, XXX Adults";
  EXPECT_EQ(rows->builtRows(), 0) << "no shelf built, no card made";
  GalleryItemsModel* news = rows->cardsFor(rowTitled("News"));
  ASSERT_NE(news, nullptr);
  EXPECT_EQ(news->rowCount(), 30);
  EXPECT_EQ(rows->builtRows(), 1);
  EXPECT_EQ(rows->chips().size(), 3);

  // The minute tick, a favourite and the lock change roles, never reset.
  int resets = 0;
  int changed = 0;
  for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(rows), static_cast<QAbstractItemModel*>(news),
                                    static_cast<QAbstractItemModel*>(gallery()->featured())}) {
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
  }
  QObject::connect(news, &QAbstractItemModel::dataChanged, [&] { ++changed; });
  Q_EMIT app->nowChanged();
  library->core().toggleFavorite("AAAA", contentKey(*news->itemAt(2)->channel));
  ASSERT_TRUE(waitFor([&] { return news->data(news->index(2), GalleryItemsModel::FavoriteRole).toBool(); }));
  EXPECT_GE(changed, 1);
  EXPECT_EQ(rows->cardsFor(rowTitled("News")), news) << "the same shelf model";

  bool enabled = false;
  parental->enable(QStringLiteral("1234"), [&] { enabled = true; });
  ASSERT_TRUE(waitFor([&] { return enabled && parental->locked(); }));
  EXPECT_EQ(rowTitled("XXX Adults"), -1) << "a locked category makes no shelf";
  EXPECT_EQ(rows->rowCount(), 2);
  EXPECT_EQ(rows->cardsFor(rowTitled("News")), news);
  EXPECT_EQ(resets, 0);

  // The films tab: a featured row from "all", one shelf capped at 30.
  gallery()->gotoTab(1);
  EXPECT_EQ(gallery()->featured()->rowCount(), 12);
  EXPECT_TRUE(gallery()->featured()->poster());
  ASSERT_EQ(rows->rowCount(), 1);
  EXPECT_EQ(rows->cardsFor(0)->rowCount(), 30);
  EXPECT_EQ(resets, 0);
}

// An adult category's page stays open when the lock closes again over it
// (the unlock window ends, or the lock button): it then shows the lock, not
// an empty grid, and the PIN opens its grid again.
TEST_F(GalleryState, AnAdultPageShowsTheLockWhenTheLockClosesOverIt) {
  bool enabled = false;
  parental->enable(QStringLiteral("1234"), [&] { enabled = true; });
  ASSERT_TRUE(waitFor([&] { return enabled && parental->locked(); }));
  const auto unlock = [&] {
    bool unlocked = false;
    parental->unlock(QStringLiteral("1234"), [&](const PinCheck&) { unlocked = true; });
    ASSERT_TRUE(waitFor([&] { return unlocked && !parental->locked(); }));
  };
  const auto adultView = [&] {
    const auto& views = state.browse()->views();
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (views[i].label == "XXX Adults") return static_cast<int>(i);
    }
    return -1;
  };
  unlock();
  ASSERT_GE(adultView(), 0);
  gallery()->openFullView(adultView());
  ASSERT_TRUE(gallery()->viewPage());
  EXPECT_FALSE(gallery()->viewLocked());
  EXPECT_EQ(gallery()->grid()->rowCount(), 2);

  int asked = 0;
  QObject::connect(&state, &HomeScreenState::pinRequested, [&](const QString&) { ++asked; });
  parental->lock();
  ASSERT_TRUE(waitFor([&] { return gallery()->viewLocked(); }));
  EXPECT_TRUE(gallery()->viewPage());
  EXPECT_EQ(gallery()->grid()->rowCount(), 0) << "nothing of the category shows under the lock";
  EXPECT_EQ(asked, 0);

  // The lock's button asks for the PIN; a right one shows the grid again.
  gallery()->openFullView(state.browse()->viewIndex());
  EXPECT_EQ(asked, 1);
  unlock();
  state.pinFinished(true);
  ASSERT_TRUE(waitFor([&] { return !gallery()->viewLocked() && gallery()->grid()->rowCount() == 2; }));
  EXPECT_TRUE(gallery()->viewPage());
  EXPECT_EQ(state.browse()->views()[static_cast<std::size_t>(state.browse()->viewIndex())].label, "XXX Adults");

  // Other pages never show the lock.
  gallery()->openFullView(0);
  parental->lock();
  test::spin(50);
  EXPECT_TRUE(gallery()->viewPage());
  EXPECT_FALSE(gallery()->viewLocked());
}

// Channel up and down in an open view walk that view's live channels; a
// view of films has none to walk; playing a shelf's card walks its row.
TEST_F(GalleryState, OpenViewZapsThroughItsLiveChannels) {
  const auto zapNames = [&] {
    std::vector<std::string> names;
    for (const Channel* c : gallery()->zapList()) names.emplace_back(c->name());
    return names;
  };
  gallery()->openFullView(viewNamed("Sport"));
  ASSERT_TRUE(gallery()->viewPage());
  EXPECT_EQ(zapNames(), (std::vector<std::string>{"Sport 1", "Sport 2", "Sport 3"}));
  gallery()->gotoTab(1);
  gallery()->openFullView(viewNamed("Drama"));
  ASSERT_TRUE(gallery()->viewPage());
  EXPECT_TRUE(zapNames().empty());
  gallery()->gotoTab(0);
  gallery()->openItem(gallery()->rows()->cardsFor(rowTitled("News")), 0);
  EXPECT_EQ(zapNames().size(), 30U) << "the shelf's cards";
}

TEST_F(GalleryState, LiveCardPlaysAndZapWalksItsRowFilmCardOpensItsDetail) {
  GalleryItemsModel* sport = gallery()->rows()->cardsFor(rowTitled("Sport"));
  ASSERT_NE(sport, nullptr);
  gallery()->openItem(sport, 1);
  clock.runDue();
  EXPECT_EQ(currentName(), "Sport 2");
  EXPECT_FALSE(gallery()->detailOpen());
  state.playback()->zap(1);
  clock.runDue();
  EXPECT_EQ(currentName(), "Sport 3");
  state.playback()->zap(1);
  clock.runDue();
  EXPECT_EQ(currentName(), "Sport 1") << "wraps within the row, not the whole category list";

  gallery()->gotoTab(1);
  GalleryItemsModel* films = gallery()->featured();
  gallery()->openItem(films, 0);
  EXPECT_TRUE(gallery()->detailOpen());
  EXPECT_FALSE(gallery()->detailSeries());
  EXPECT_EQ(gallery()->detailTitle(), QStringLiteral("Film 1"));
  EXPECT_EQ(gallery()->detailKey(), QStringLiteral("detail-http://h.test/movie/u/p/46.mkv"));
  EXPECT_EQ(gallery()->headerTitle(), QStringLiteral("Movies"));
  EXPECT_EQ(currentName(), "Sport 1") << "a film card plays nothing";
}

// The detail page's star, as a QML binding reads it, follows a favourite
// changed elsewhere: the player's star for the film the page started.
TEST_F(GalleryState, TheDetailPageStarFollowsThePlayersStar) {
  gallery()->gotoTab(1);
  gallery()->openItem(gallery()->featured(), 0);
  GalleryDetailState* page = gallery()->detailPage();
  ASSERT_NE(page, nullptr);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(
      "import QtQml\n"
      "QtObject { property QtObject page; readonly property bool star: page ? page.favorite : false }\n",
      QUrl(QStringLiteral("qrc:/tavero-test/DetailStar.qml")));
  std::unique_ptr<QObject> star(
      component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue<QObject*>(page)}}));
  ASSERT_NE(star, nullptr) << component.errorString().toStdString();
  EXPECT_FALSE(star->property("star").toBool());
  page->play();
  clock.runDue();
  ASSERT_EQ(currentName(), "Film 1");
  for (const bool starred : {true, false}) {
    state.playback()->toggleCurrentFavorite();
    ASSERT_EQ(gallery()->detailPage(), page);
    EXPECT_EQ(page->favorite(), starred);
    EXPECT_EQ(star->property("star").toBool(), starred);
  }
}

TEST_F(GalleryState, BackClosesDetailThenHistoryThenLeaves) {
  gallery()->openHistory();
  EXPECT_TRUE(gallery()->historyPage());
  EXPECT_EQ(gallery()->barIndex(), 4);
  EXPECT_EQ(gallery()->headerTitle(), QStringLiteral("History"));
  EXPECT_EQ(gallery()->historyRows()->rowCount(), 0) << "nothing watched yet";

  // Watch a film: the history page lists it under Movies.
  gallery()->gotoTab(1);
  GalleryItemsModel* films = gallery()->featured();
  library->core().recordWatched("AAAA", contentKey(*films->itemAt(3)->channel));
  gallery()->openHistory();
  ASSERT_TRUE(waitFor([&] { return gallery()->historyRows()->rowCount() == 1; }));
  EXPECT_EQ(gallery()->historyRows()->data(gallery()->historyRows()->index(0), GalleryRowsModel::TitleRole),
            QStringLiteral("Movies"));
  EXPECT_EQ(gallery()->historyRows()->data(gallery()->historyRows()->index(0), GalleryRowsModel::ViewRole), -1);
  GalleryItemsModel* watched = gallery()->historyRows()->cardsFor(0);
  gallery()->openItem(watched, 0);
  ASSERT_TRUE(gallery()->detailOpen());
  EXPECT_TRUE(gallery()->headerBackShown());

  EXPECT_TRUE(gallery()->back());
  EXPECT_FALSE(gallery()->detailOpen());
  EXPECT_TRUE(gallery()->historyPage());
  EXPECT_TRUE(gallery()->back());
  EXPECT_FALSE(gallery()->historyPage());
  EXPECT_FALSE(gallery()->headerBackShown());
  EXPECT_FALSE(gallery()->back()) << "nothing open: back may leave the home";
}

// A film of a category's grid opens its detail page with that film's state,
// as a shelf's card does; another film then gets a page of its own.
TEST_F(GalleryState, GridFilmOpensItsOwnDetailPage) {
  gallery()->gotoTab(1);
  gallery()->openFullKind(QStringLiteral("all"));
  CategoryGridModel* grid = gallery()->grid();
  ASSERT_TRUE(waitFor([&] { return grid->rowCount() == 35; }));
  for (const int row : {0, 4}) {
    const std::string title = grid->itemAt(row)->title;
    grid->open(row);
    ASSERT_TRUE(gallery()->detailOpen());
    EXPECT_EQ(gallery()->detailTitle().toStdString(), title);
    ASSERT_NE(gallery()->detailPage(), nullptr) << title << ": the detail page has no state to show";
    EXPECT_EQ(gallery()->detailPage()->title().toStdString(), title);
    ASSERT_NE(gallery()->detailPage()->primary(), nullptr);
    EXPECT_EQ(gallery()->detailPage()->primary()->name(), title);
    EXPECT_TRUE(gallery()->back());
    EXPECT_FALSE(gallery()->detailOpen());
    EXPECT_TRUE(gallery()->viewPage()) << "back returns to the grid";
  }
}

// Taking the star off a card of the favourites page takes the card off the
// page at once; the model never speaks of a row it no longer has.
TEST_F(GalleryState, UnstarringAFavouritesGridCardDropsItsRow) {
  gallery()->gotoTab(1);
  GalleryItemsModel* films = gallery()->featured();
  ASSERT_GE(films->rowCount(), 2);
  const std::string first = contentKey(*films->itemAt(0)->channel);
  const std::string second = contentKey(*films->itemAt(1)->channel);
  struct Case {
    std::vector<std::string> starred;
    int row;  // the card unstarred
  };
  for (const Case& c : {Case{{first}, 0}, Case{{first, second}, 1}, Case{{first, second}, 0}}) {
    SCOPED_TRACE(testing::Message() << c.starred.size() << " favourites, row " << c.row);
    gallery()->gotoTab(1);
    for (const std::string& key : c.starred) library->core().toggleFavorite("AAAA", key);
    gallery()->openFullKind(QStringLiteral("favorites"));
    CategoryGridModel* grid = gallery()->grid();
    const int before = static_cast<int>(c.starred.size());
    ASSERT_TRUE(waitFor([&] { return grid->rowCount() == before; }));
    std::vector<int> stray;
    const auto connection =
        QObject::connect(grid, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
          if (!from.isValid() || !to.isValid() || to.row() >= grid->rowCount()) stray.push_back(to.row());
        });
    grid->toggleFavorite(c.row);
    QObject::disconnect(connection);
    EXPECT_TRUE(stray.empty()) << "dataChanged for row " << stray.front() << " of " << grid->rowCount();
    EXPECT_EQ(grid->rowCount(), before - 1);
    for (int r = 0; r < grid->rowCount(); ++r) {
      EXPECT_TRUE(grid->data(grid->index(r), GalleryCardRoles::FavoriteRole).toBool());
    }
    // Clear what is left for the next case.
    for (const std::string& key : c.starred) {
      if (library->core().isFavorite("AAAA", key)) library->core().toggleFavorite("AAAA", key);
    }
  }
}

TEST_F(GalleryState, NavigationOpensViewsGuideAndTabs) {
  gallery()->setWindowWidth(1024);
  gallery()->setWindowHeight(560);
  auto railKeys = [&] {
    QStringList keys;
    for (const QVariant& e : gallery()->railEntries()) keys << e.toMap().value(QStringLiteral("key")).toString();
    return keys;
  };
  EXPECT_FALSE(railKeys().contains(QStringLiteral("rail-guide")));
  gallery()->setWindowHeight(700);
  EXPECT_TRUE(railKeys().contains(QStringLiteral("rail-guide")));
  EXPECT_TRUE(gallery()->wide());
  EXPECT_FALSE(gallery()->headerSearchShown());
  gallery()->setWindowWidth(719);
  EXPECT_FALSE(gallery()->wide());
  EXPECT_TRUE(gallery()->headerSearchShown());

  gallery()->chooseBar(3);
  EXPECT_TRUE(gallery()->viewPage());
  EXPECT_EQ(state.browse()->viewKind(), QStringLiteral("favorites"));
  EXPECT_EQ(gallery()->barIndex(), 3);
  gallery()->openFullView(
      gallery()->rows()->data(gallery()->rows()->index(rowTitled("Sport")), GalleryRowsModel::ViewRole).toInt());
  EXPECT_EQ(state.browse()->viewLabel(), QStringLiteral("Sport"));
  EXPECT_EQ(gallery()->barIndex(), 0);
  gallery()->headerBack();
  EXPECT_FALSE(gallery()->viewOpen());

  gallery()->gotoTab(2);
  gallery()->chooseRail(QStringLiteral("rail-guide"));
  EXPECT_EQ(state.browse()->tab(), 0) << "the guide is the live tab's";
  EXPECT_TRUE(gallery()->guidePage());
  EXPECT_EQ(gallery()->guideKey(), QStringLiteral("guide-AAAA"));
  EXPECT_EQ(gallery()->headerTitle(), QStringLiteral("TV guide"));
  gallery()->gotoTab(1);
  EXPECT_FALSE(gallery()->guideOpen());
  EXPECT_EQ(state.browse()->viewIndex(), 0);
  EXPECT_TRUE(state.browse()->viewId().isEmpty() || state.browse()->viewId() == QStringLiteral("all"));
}

// A channel picked on the guide page after a shelf's card played: channel
// up and down walk the guide's channels, not the row of that earlier card.
TEST_F(GalleryState, GuidePageZapsThroughItsOwnChannelsAfterACardPlayed) {
  gallery()->openItem(gallery()->rows()->cardsFor(rowTitled("Sport")), 0);
  clock.runDue();
  ASSERT_EQ(currentName(), "Sport 1");
  gallery()->openGuide();
  ASSERT_TRUE(gallery()->guidePage());
  HomeListModel* list = state.browse()->list();
  const auto rowNamed = [&](const char* name) {
    for (int r = 0; r < list->rowCount(); ++r) {
      if (const Channel* c = list->channelAt(r); c != nullptr && c->name() == name) return r;
    }
    return -1;
  };
  ASSERT_GE(rowNamed("News 5"), 0);
  state.browse()->activateRow(rowNamed("News 5"));
  clock.runDue();
  ASSERT_EQ(currentName(), "News 5");
  for (const auto& [step, expected] : {std::pair{1, "News 6"}, std::pair{-1, "News 5"}, std::pair{-1, "News 4"}}) {
    state.playback()->zap(step);
    clock.runDue();
    EXPECT_EQ(currentName(), expected) << "step " << step;
  }
}

// The list reloads after a live card played (or a category opened): channel
// up and down still walk the channels of that row, which stay alive as long
// as the zap list holds them, also once a film card opened its detail page.
TEST_F(GalleryState, ZapListOutlivesAReloadAndALaterDetailPage) {
  struct Case {
    const char* name;
    std::function<void()> start;
    std::vector<std::string> zap;
  };
  const std::vector<Case> cases = {
      {"shelf card",
       [&] { gallery()->openItem(gallery()->rows()->cardsFor(rowTitled("Sport")), 1); },
       {"Sport 1", "Sport 2", "Sport 3"}},
      {"grid card",
       [&] {
         gallery()->openFullView(viewNamed("Sport"));
         ASSERT_TRUE(waitFor([&] { return gallery()->grid()->rowCount() == 3; }));
         gallery()->grid()->open(1);
       },
       {"Sport 1", "Sport 2", "Sport 3"}},
      {"open category", [&] { gallery()->openFullView(viewNamed("Sport")); }, {"Sport 1", "Sport 2", "Sport 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gallery()->gotoTab(0);
    c.start();
    clock.runDue();
    const std::weak_ptr<const ChannelIndex> before = state.browse()->index();
    app->reload();
    ASSERT_TRUE(waitFor([&] { return state.browse()->ready() && state.browse()->index() != before.lock(); }));
    gallery()->gotoTab(1);
    gallery()->openItem(gallery()->featured(), 0);
    ASSERT_TRUE(gallery()->detailOpen());
    if (before.expired()) {
      ADD_FAILURE() << "the zap list's channels were freed with the list they came from";
      gallery()->back();
      continue;
    }
    std::vector<std::string> names;
    for (const Channel* ch : gallery()->zapList()) names.emplace_back(ch->name());
    EXPECT_EQ(names, c.zap);
    gallery()->back();
  }
  // Channel up from the row's second card plays its third.
  gallery()->gotoTab(0);
  gallery()->openItem(gallery()->rows()->cardsFor(rowTitled("Sport")), 1);
  clock.runDue();
  const std::weak_ptr<const ChannelIndex> before = state.browse()->index();
  app->reload();
  ASSERT_TRUE(waitFor([&] { return state.browse()->ready() && state.browse()->index() != before.lock(); }));
  gallery()->gotoTab(1);
  gallery()->openItem(gallery()->featured(), 0);
  ASSERT_FALSE(before.expired());
  state.playback()->zap(1);
  clock.runDue();
  EXPECT_EQ(currentName(), "Sport 3");
}

// Another playlist chosen in the header while a page of the one left is
// open: that page closes, and nothing of the list left stays to be played,
// starred or zapped through under the new one.
class GalleryTwoSources : public GalleryState {
 protected:
  void SetUp() override {
    startHome(galleryList(), {{"AAAA", "First"}, {"BBBB", "Second"}});
    gallery()->setActive(true);
  }
};

TEST_F(GalleryTwoSources, ChoosingAnotherPlaylistClosesThePagesOfTheOneLeft) {
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const std::vector<Case> cases = {
      {"film detail",
       [&] {
         gallery()->gotoTab(1);
         gallery()->openItem(gallery()->featured(), 0);
       }},
      {"category page",
       [&] {
         gallery()->openFullView(
             gallery()->rows()->data(gallery()->rows()->index(rowTitled("Sport")), GalleryRowsModel::ViewRole).toInt());
       }},
      {"history page", [&] { gallery()->openHistory(); }},
  };
  const QString sources[] = {QStringLiteral("BBBB"), QStringLiteral("AAAA")};
  std::size_t next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A live card played first leaves its row to zap through.
    gallery()->gotoTab(0);
    gallery()->openItem(gallery()->rows()->cardsFor(rowTitled("Sport")), 0);
    clock.runDue();
    ASSERT_FALSE(gallery()->zapList().empty());
    c.open();
    ASSERT_TRUE(gallery()->detailOpen() || gallery()->viewPage() || gallery()->historyPage());

    app->selectSource(sources[next++ % 2]);
    ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }));
    EXPECT_FALSE(gallery()->detailOpen());
    EXPECT_EQ(gallery()->detailPage(), nullptr);
    EXPECT_FALSE(gallery()->viewOpen());
    EXPECT_FALSE(gallery()->historyOpen());
    EXPECT_TRUE(gallery()->zapList().empty()) << "the row of the list left";
  }
}

// A card's values are made by its row's model, once per card, and follow
// the card when a refresh changes it in place.
TEST(GalleryItemsModelValues, CardValuesFollowTheCardsInPlace) {
  const auto card = [](const char* title, const char* image) {
    GalleryItem item;
    item.title = title;
    item.image = image;
    return item;
  };
  GalleryItem film = card("élan vital", "http://pics.test/a b.png?x=1&y=2");
  film.poster = true;
  film.rating = 7.25;
  film.group = "Drama";
  GalleryItem live = card("News 24", "");
  live.nowTitle = "Evening news";
  live.nowProgress = 0.4;
  GalleryItem resumed = card("!!", "file:///etc/hostname");
  resumed.progress = 1.3;
  resumed.rating = 5.49;
  GalleryItemsModel model;
  model.setItems({film, live, resumed});

  struct Expected {
    const char* cardName;
    const char* titleLine;
    const char* subtitle;
    const char* initial;
    const char* pictureKey;
    const char* ratingText;
    QColor ratingColor;
    double barValue;
    QColor barColor;
  };
  const QColor none(Qt::transparent);
  const Expected expected[] = {
      {"card-élan vital", "élan vital", "Drama", "É", "http%3A%2F%2Fpics.test%2Fa%2520b.png%3Fx%3D1%26y%3D2", "7.3",
       galleryRatingColor(7.25), -1, galleryBarColor(false)},
      {"card-News 24", "Evening news", "News 24", "N", "", "", none, 0.4, galleryBarColor(true)},
      {"card-!!", "!!", "", "?", "", "5.5", galleryRatingColor(5.49), 1.0, galleryBarColor(false)},
  };
  const auto check = [&](int row, const Expected& e) {
    SCOPED_TRACE(e.cardName);
    const QModelIndex at = model.index(row);
    EXPECT_EQ(model.data(at, GalleryItemsModel::CardNameRole).toString(), QString::fromUtf8(e.cardName));
    EXPECT_EQ(model.data(at, GalleryItemsModel::TitleLineRole).toString(), QString::fromUtf8(e.titleLine));
    EXPECT_EQ(model.data(at, GalleryItemsModel::SubtitleRole).toString(), QString::fromUtf8(e.subtitle));
    EXPECT_EQ(model.data(at, GalleryItemsModel::InitialRole).toString(), QString::fromUtf8(e.initial));
    EXPECT_EQ(model.data(at, GalleryItemsModel::PictureKeyRole).toString(), QString::fromUtf8(e.pictureKey));
    EXPECT_EQ(model.data(at, GalleryItemsModel::RatingTextRole).toString(), QString::fromUtf8(e.ratingText));
    EXPECT_EQ(model.data(at, GalleryItemsModel::RatingColorRole).value<QColor>(), e.ratingColor);
    EXPECT_DOUBLE_EQ(model.data(at, GalleryItemsModel::BarValueRole).toDouble(), e.barValue);
    EXPECT_EQ(model.data(at, GalleryItemsModel::BarColorRole).value<QColor>(), e.barColor);
  };
  for (int row = 0; row < 3; ++row) check(row, expected[row]);
  // The roles QML binds by name.
  const QHash<int, QByteArray> names = model.roleNames();
  for (const char* name : {"cardName", "titleLine", "subtitle", "initial", "pictureKey", "ratingText", "ratingColor",
                           "barValue", "barColor"}) {
    EXPECT_TRUE(names.values().contains(QByteArray(name))) << name;
  }

  // A refresh that changes the middle card in place (its programme ended,
  // a picture came): its values are made again, the others stay.
  int changedRow = -1;
  QObject::connect(&model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& first, const QModelIndex& last) {
                     if (first == last) changedRow = first.row();
                   });
  live.nowTitle.reset();
  live.nowProgress.reset();
  live.group = "Live";
  live.image = "https://pics.test/n.png";
  model.setItems({film, live, resumed});
  EXPECT_EQ(changedRow, 1);
  check(0, expected[0]);
  check(1, {"card-News 24", "News 24", "Live", "N", "https%3A%2F%2Fpics.test%2Fn.png", "", none, -1,
            galleryBarColor(false)});
  check(2, expected[2]);
  // A shorter row drops the values of the cards it lost.
  model.setItems({resumed});
  check(0, expected[2]);
  EXPECT_FALSE(model.data(model.index(1), GalleryItemsModel::CardNameRole).isValid());
}

// --- The views over the real QML module ------------------------------------

std::string pngOf(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

test::Route pictureRoute(std::string bytes) {
  test::Route route;
  route.headers = {{"Content-Type", "image/png"}};
  route.body = std::move(bytes);
  return route;
}

class GalleryViews : public test::HomeStateHarness {
 protected:
  void SetUp() override {
    server.route("/square.png", pictureRoute(pngOf(300, 300, QColor(30, 160, 90))));
    server.route("/wide.png", pictureRoute(pngOf(320, 180, QColor(40, 90, 200))));
    server.route("/tall.png", pictureRoute(pngOf(200, 300, QColor(200, 120, 30))));
    test::Route stall = pictureRoute(pngOf(320, 180, QColor(0, 0, 0)));
    stall.stallAfter = 20;
    server.route("/stall.png", stall);
    server.route("/huge.png", pictureRoute(std::string(50u * 1024 * 1024, 'x')));
    server.start();
    // News 1..7 carry the seven kinds of picture; films the 2:3 one.
    const std::string kinds[] = {server.url("/square.png"),  server.url("/wide.png"),  server.url("/tall.png"),
                                 server.url("/missing.png"), server.url("/stall.png"), server.url("/huge.png"),
                                 "file:///etc/hostname"};
    startHome(galleryList([&](int id) {
      if (id <= 7) return kinds[id - 1];
      if (id > 45) return server.url("/tall.png");
      return std::string();
    }));
    l10n = std::make_unique<L10n>(store);
    l10n->choose(QStringLiteral("en"));
    L10n::setInstance(l10n.get());
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    NetImageProvider::installOn(engine.get());
    engine->rootContext()->setContextProperty(QStringLiteral("home"), &state);
    state.gallery()->setActive(true);
  }
  void TearDown() override {
    // Deferred: delegates and their running animations go with the events
    // that are still queued for them.
    if (window) {
      window->close();
      window.release()->deleteLater();
    }
    test::spin(100);
    engine.reset();
    L10n::setInstance(nullptr);
  }

  QQuickWindow* open(int width, int height) {
    QQmlComponent component(engine.get());
    component.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Tavero\n"
        "Window {\n"
        "  property var opened: []\n"
        "  color: AppTheme.window\n"
        "  LayoutMirroring.enabled: L10n.rightToLeft\n"
        "  LayoutMirroring.childrenInherit: true\n"
        "  onWidthChanged: home.gallery.windowWidth = width\n"
        "  onHeightChanged: home.gallery.windowHeight = height\n"
        "  Gallery {\n"
        "    objectName: 'gallery'\n"
        "    anchors.fill: parent\n"
        "    anchors.bottomMargin: bar.visible ? bar.height : 0\n"
        "    featured: home.gallery.featured\n"
        "    heroPages: home.gallery.heroPages\n"
        "    rows: home.gallery.rows\n"
        "    emptyText: home.gallery.emptyText\n"
        "    onOpen: (row, index) => opened = [row.count, index]\n"
        "  }\n"
        "  GalleryBottomBar {\n"
        "    id: bar\n"
        "    visible: !home.gallery.wide\n"
        "    anchors.bottom: parent.bottom\n"
        "    width: parent.width\n"
        "    labels: home.gallery.barLabels\n"
        "    currentIndex: home.gallery.barIndex\n"
        "    onChosen: index => home.gallery.chooseBar(index)\n"
        "  }\n"
        "}\n",
        QUrl(QStringLiteral("qrc:/tavero-test/GalleryWindow.qml")));
    QObject* object = component.create();
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow*>(object));
    if (!window) return nullptr;
    window->resize(width, height);
    window->show();
    EXPECT_TRUE(waitFor([&] { return window->isExposed(); }));
    return window.get();
  }
  QQuickItem* find(const QString& name) { return window ? test::findItem(window->contentItem(), name) : nullptr; }
  QQuickItem* shelfList(const char* title) {
    QQuickItem* shelf = find(QStringLiteral("shelf-") + QString::fromUtf8(title));
    return shelf ? shelf->property("cardList").value<QQuickItem*>() : nullptr;
  }
  bool visible(const QString& name) {
    QQuickItem* item = find(name);
    return item != nullptr && item->isVisible();
  }
  void save(const char* name) {
    EXPECT_TRUE(
        test::saveShot(*window, QStringLiteral(TAVERO_TEST_ARTIFACTS "/gallery/") + QString::fromUtf8(name) + ".png"));
  }

  test::ScriptedHttpServer server;
  std::unique_ptr<L10n> l10n;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(GalleryViews, ShelfArrowsFollowTheLayoutAndPagingStopsAtTheEnd) {
  ASSERT_NE(open(1280, 900), nullptr);
  ASSERT_TRUE(waitFor([&] { return shelfList("Sport") != nullptr && shelfList("News") != nullptr; }));
  // Three cards fit in 1280 px: no arrows. Forty do not: only the forward
  // one at the start.
  EXPECT_FALSE(visible(QStringLiteral("shelf-left-Sport")));
  EXPECT_FALSE(visible(QStringLiteral("shelf-right-Sport")));
  EXPECT_FALSE(visible(QStringLiteral("shelf-left-News")));
  EXPECT_TRUE(visible(QStringLiteral("shelf-right-News")));
  EXPECT_TRUE(visible(QStringLiteral("chip-News")));
  EXPECT_TRUE(visible(QStringLiteral("shelf-see-all-News")));
  EXPECT_FALSE(visible(QStringLiteral("gallery-empty")));

  // Narrowed, the three Sport cards overflow: the arrow comes without any
  // scrolling.
  window->resize(420, 900);
  ASSERT_TRUE(waitFor([&] { return visible(QStringLiteral("shelf-right-Sport")); }));
  EXPECT_FALSE(visible(QStringLiteral("shelf-left-Sport")));

  // Paging News to its end: 0.85 of the viewport at a time, exactly to the
  // end, where only the back arrow is left.
  window->resize(1280, 900);
  QQuickItem* list = shelfList("News");
  QQuickItem* shelf = find(QStringLiteral("shelf-News"));
  ASSERT_TRUE(waitFor([&] { return !visible(QStringLiteral("shelf-right-Sport")); }));
  const double viewport = list->width();
  const double maxExtent = shelf->property("maxExtent").toDouble();
  ASSERT_GT(maxExtent, viewport);
  QMetaObject::invokeMethod(shelf, "page", Q_ARG(QVariant, 1));
  ASSERT_TRUE(waitFor([&] { return std::abs(shelf->property("offset").toDouble() - 0.85 * viewport) < 0.5; }, 3000));
  EXPECT_TRUE(visible(QStringLiteral("shelf-left-News")));
  for (int i = 0; i < 40 && visible(QStringLiteral("shelf-right-News")); ++i) {
    QMetaObject::invokeMethod(shelf, "page", Q_ARG(QVariant, 1));
    test::spin(320);
  }
  EXPECT_FALSE(visible(QStringLiteral("shelf-right-News")));
  EXPECT_TRUE(visible(QStringLiteral("shelf-left-News")));
  EXPECT_NEAR(shelf->property("offset").toDouble(), maxExtent, 0.5);

  // A refresh (the minute tick) keeps the shelf where it is.
  Q_EMIT app->nowChanged();
  test::spin(50);
  EXPECT_NEAR(shelf->property("offset").toDouble(), maxExtent, 0.5);
}

TEST_F(GalleryViews, HeroShowsSixPagesAndATapHandsTheWholeRow) {
  ASSERT_NE(open(1280, 720), nullptr);
  QQuickItem* hero = nullptr;
  ASSERT_TRUE(waitFor([&] { return (hero = find(QStringLiteral("gallery-hero"))) != nullptr; }));
  EXPECT_EQ(hero->property("pageCount").toInt(), 6);
  EXPECT_TRUE(visible(QStringLiteral("hero-dots")));
  QQuickItem* page = nullptr;
  ASSERT_TRUE(waitFor([&] { return (page = find(QStringLiteral("hero-page-0"))) != nullptr; }));
  QQuickItem* title = test::findItem(page, QStringLiteral("hero-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_NEAR(title->mapToScene(QPointF(0, 0)).x(), page->mapToScene(QPointF(0, 0)).x() + 24, 1);
  QMetaObject::invokeMethod(page, "tapped");
  const QVariantList opened = window->property("opened").toList();
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[0].toInt(), 12) << "all twelve featured cards, not the six pages";
  EXPECT_EQ(opened[1].toInt(), 0);

  // One card: no dots.
  GalleryItemsModel single;
  GalleryItem item;
  item.title = "Only";
  single.setItems({item});
  hero->setProperty("pages", QVariant::fromValue(&single));
  ASSERT_TRUE(waitFor([&] { return hero->property("pageCount").toInt() == 1; }));
  EXPECT_FALSE(visible(QStringLiteral("hero-dots")));
  hero->setProperty("pages", QVariant());
}

TEST_F(GalleryViews, PicturesEndCoveredFittedOrAsTheLetter) {
  ASSERT_NE(open(1280, 900), nullptr);
  QQuickItem* list = nullptr;
  ASSERT_TRUE(waitFor([&] { return (list = shelfList("News")) != nullptr; }));
  auto showing = [&](const char* card) {
    QQuickItem* item = find(QStringLiteral("card-") + QString::fromUtf8(card));
    if (item == nullptr) return QString();
    QQuickItem* image = test::findItem(item, QStringLiteral("card-image"));
    return image ? image->property("showing").toString() : QString();
  };
  struct Row {
    const char* card;
    const char* ends;
  };
  const Row rows[] = {{"News 1", "fit"},    {"News 2", "cover"},  {"News 3", "fit"},   {"News 4", "letter"},
                      {"News 5", "letter"}, {"News 6", "letter"}, {"News 7", "letter"}};
  // The pictures that load arrive; the 404, the 50 MB body and the file: URL
  // never show (the stalled one shows its letter meanwhile).
  ASSERT_TRUE(waitFor(
      [&] { return showing("News 1") == "fit" && showing("News 2") == "cover" && showing("News 3") == "fit"; }));
  test::spin(500);
  for (const Row& row : rows) EXPECT_EQ(showing(row.card), QString::fromUtf8(row.ends)) << row.card;
  for (const auto& request : server.requests()) EXPECT_NE(request.path, "/etc/hostname");
  // The decode width is the card's width times the pixel ratio.
  QQuickItem* card = find(QStringLiteral("card-News 2"));
  QQuickItem* image = test::findItem(card, QStringLiteral("card-image"));
  EXPECT_EQ(image->property("decodeWidth").toInt(), qRound(image->width() * window->devicePixelRatio()));
  save("wide");

  // Films: 2:3 posters cover.
  state.gallery()->gotoTab(1);
  ASSERT_TRUE(waitFor([&] { return showing("Film 1") == "cover"; }));
  test::spin(400);
  save("wide-films");
  // Narrow: the 60 px bottom bar, its labels fitted to five slots.
  window->resize(360, 800);
  QQuickItem* bar = nullptr;
  ASSERT_TRUE(waitFor([&] { return (bar = find(QStringLiteral("gallery-bottom-bar"))) && bar->isVisible(); }));
  EXPECT_EQ(bar->height(), 60);
  EXPECT_EQ(bar->property("currentIndex").toInt(), 1);
  const double labelSize = bar->property("labelSize").toDouble();
  EXPECT_GE(labelSize, 8);
  EXPECT_LE(labelSize, 12);
  test::spin(400);
  save("compact-films");
  QQuickItem* history = find(QStringLiteral("bar-4"));
  ASSERT_NE(history, nullptr);
  bar->metaObject()->invokeMethod(bar, "chosen", Q_ARG(int, 4));
  EXPECT_TRUE(state.gallery()->historyPage());
  EXPECT_EQ(bar->property("currentIndex").toInt(), 4);
}

TEST_F(GalleryViews, ArabicMirrorsTheShelves) {
  l10n->choose(QStringLiteral("ar"));
  state.languageChanged();
  ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }));
  ASSERT_NE(open(1280, 720), nullptr);
  QQuickItem* list = nullptr;
  ASSERT_TRUE(waitFor([&] { return (list = shelfList("News")) != nullptr; }));
  // The back arrow stands at the right edge, hidden at the start; the
  // forward one at the left.
  QQuickItem* forward = nullptr;
  ASSERT_TRUE(waitFor([&] {
    forward = find(QStringLiteral("shelf-right-News"));
    return forward != nullptr && forward->isVisible();
  }));
  EXPECT_LT(forward->mapToScene(QPointF(0, 0)).x(), 100);
  EXPECT_FALSE(visible(QStringLiteral("shelf-left-News")));
  // The first card sits at the right.
  QQuickItem* first = find(QStringLiteral("card-News 1"));
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->mapToScene(QPointF(first->width(), 0)).x(), 1280 - 40);
  QQuickItem* image = test::findItem(find(QStringLiteral("card-News 2")), QStringLiteral("card-image"));
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(waitFor([&] { return image->property("showing").toString() == QStringLiteral("cover"); }));
  // The hero's Latin title stands at the reading side: its line, drawn
  // left to right as written, ends at the right margin of the page.
  QQuickItem* page = find(QStringLiteral("hero-page-0"));
  QQuickItem* title = test::findItem(page, QStringLiteral("hero-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("News 1"));
  EXPECT_EQ(title->property("effectiveHorizontalAlignment").toInt(), Qt::AlignLeft);
  const double inkRight =
      title->mapToScene(QPointF(std::min(title->width(), title->property("contentWidth").toDouble()), 0)).x();
  const double pageRight = page->mapToScene(QPointF(page->width(), 0)).x();
  EXPECT_NEAR(inkRight, pageRight - 24, 1);
  test::spin(600);
  save("arabic");
  // The films page, wide and narrow: posters cover, mirrored.
  state.gallery()->gotoTab(1);
  QQuickItem* poster = nullptr;
  ASSERT_TRUE(waitFor([&] {
    poster = test::findItem(find(QStringLiteral("card-Film 1")), QStringLiteral("card-image"));
    return poster != nullptr && poster->property("showing").toString() == QStringLiteral("cover");
  }));
  test::spin(400);
  save("arabic-films");
  window->resize(360, 800);
  ASSERT_TRUE(waitFor([&] { return visible(QStringLiteral("gallery-bottom-bar")); }));
  test::spin(600);
  save("arabic-compact-films");
  l10n->choose(QStringLiteral("en"));
}

// A mirrored shelf whose cards change width in place (another tab's row at
// the same place, a window that narrows or widens) stays at its start: the
// first card's right edge on the shelf's right edge, only the forward arrow
// (at the left) shown. Cards of another width once shifted the whole shelf
// by the difference, the first card partly off the right edge.
TEST_F(GalleryViews, ArabicShelvesStayAtTheirStartWhenTheirCardsChangeWidth) {
  l10n->choose(QStringLiteral("ar"));
  state.languageChanged();
  ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }));
  ASSERT_NE(open(1280, 720), nullptr);
  ASSERT_TRUE(waitFor([&] { return shelfList("News") != nullptr; }));
  struct Step {
    const char* what;
    int tab;  // -1: the tab stays
    int width;
    const char* shelf;
    const char* first;
    const char* file;
  };
  // Each step also checks that the first card is this row's: a slot taken
  // from another row's shelf once kept that row's card.
  const Step steps[] = {
      {"films tab", 1, 1280, "Drama", "Film 1", "arabic-start-films"},
      {"narrowed", -1, 360, "Drama", "Film 1", "arabic-start-films-narrow"},
      {"widened", -1, 1000, "Drama", "Film 1", "arabic-start-films-wider"},
      {"live tab", 0, 1000, "News", "News 1", "arabic-start-live"},
      {"films tab again", 1, 1000, "Drama", "Film 1", "arabic-start-films-again"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.tab >= 0) state.gallery()->gotoTab(step.tab);
    if (step.width != window->width()) window->resize(step.width, 720);
    QQuickItem* list = nullptr;
    QQuickItem* first = nullptr;
    const QString title = QString::fromUtf8(step.shelf);
    const auto rightEdge = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width(), 0)).x(); };
    // Settled: the cards made, the first of them and the forward arrow shown.
    ASSERT_TRUE(waitFor([&] {
      list = shelfList(step.shelf);
      first = find(QStringLiteral("card-") + QString::fromUtf8(step.first));
      return list != nullptr && first != nullptr && first->isVisible() && list->width() == window->width() &&
             visible(QStringLiteral("shelf-right-") + title);
    })) << "first card "
        << (first != nullptr) << ", forward arrow " << visible(QStringLiteral("shelf-right-") + title);
    test::spin(300);
    EXPECT_NEAR(rightEdge(first), rightEdge(list), 1.0);
    EXPECT_NEAR(rightEdge(list), window->width(), 1.0);
    EXPECT_NEAR(find(QStringLiteral("shelf-") + title)->property("offset").toDouble(), 0.0, 1.0);
    QQuickItem* forward = find(QStringLiteral("shelf-right-") + title);
    ASSERT_NE(forward, nullptr);
    EXPECT_TRUE(forward->isVisible());
    EXPECT_LT(forward->mapToScene(QPointF(0, 0)).x(), window->width() / 2.0) << "the forward arrow stands at the left";
    EXPECT_FALSE(visible(QStringLiteral("shelf-left-") + title));
    save(step.file);
  }
  l10n->choose(QStringLiteral("en"));
}

// A shelf paged away from its start keeps the card that stood at its start
// edge there when its cards change width (the window resized), in either
// reading direction, and stays away from its start: the back arrow shown.
TEST_F(GalleryViews, APagedShelfKeepsTheCardAtItsStartEdgeWhenItsCardsChangeWidth) {
  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    l10n->choose(QString::fromUtf8(language));
    state.languageChanged();
    ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }));
    ASSERT_NE(open(1280, 720), nullptr);
    const bool mirrored = std::string(language) == "ar";
    QQuickItem* shelf = nullptr;
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitFor([&] {
      shelf = find(QStringLiteral("shelf-News"));
      list = shelfList("News");
      return list != nullptr && visible(QStringLiteral("shelf-right-News"));
    }));
    test::spin(300);
    const auto left = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
    const auto right = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width(), 0)).x(); };
    // The start edge: the left one, or the right one when mirrored.
    const auto startOf = [&](QQuickItem* item) { return mirrored ? right(item) : left(item); };
    // The card that covers the list's start edge.
    const auto cardAtStart = [&]() -> QString {
      for (int n = 1; n <= 40; ++n) {
        const QString name = QStringLiteral("card-News %1").arg(n);
        QQuickItem* card = test::findItem(list, name);
        if (card == nullptr || !card->isVisible()) continue;
        const bool covers = mirrored ? right(card) >= right(list) - 1 && left(card) < right(list) - 1
                                     : left(card) <= left(list) + 1 && right(card) > left(list) + 1;
        if (covers) return name;
      }
      return {};
    };
    QMetaObject::invokeMethod(shelf, "page", Q_ARG(QVariant, 1));
    ASSERT_TRUE(waitFor([&] { return visible(QStringLiteral("shelf-left-News")); }));
    test::spin(500);  // the page turn runs 260 ms
    const QString kept = cardAtStart();
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_NE(kept, QStringLiteral("card-News 1"));
    const double pagedWidth = test::findItem(list, kept)->width();
    // 1000 px keeps the cards' width (the shelf does not move); 360 px is
    // the compact layout with smaller cards; 1280 px brings the first ones
    // back.
    for (const int width : {1000, 360, 1280}) {
      SCOPED_TRACE(width);
      window->resize(width, 720);
      ASSERT_TRUE(waitFor([&] { return list->width() == width; }));
      test::spin(300);
      QQuickItem* card = test::findItem(list, kept);
      ASSERT_NE(card, nullptr) << kept.toStdString();
      EXPECT_EQ(cardAtStart().toStdString(), kept.toStdString());
      // Cards of another width: the kept card starts at the start edge.
      if (card->width() != pagedWidth) {
        EXPECT_NEAR(startOf(card), startOf(list), 1.0) << kept.toStdString();
      }
      EXPECT_GT(shelf->property("offset").toDouble(), 1.0);
      EXPECT_TRUE(visible(QStringLiteral("shelf-left-News")));
    }
    save(mirrored ? "paged-resized-arabic" : "paged-resized");
    window->close();
    window.release()->deleteLater();
    test::spin(100);
  }
  l10n->choose(QStringLiteral("en"));
}

}  // namespace
}  // namespace tavero
