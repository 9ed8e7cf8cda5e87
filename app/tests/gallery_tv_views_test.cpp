// The gallery's TV forms over the real QML module and home state, in a
// window with the TV navigation root as the application has it: the
// featured row as a shelf of large tiles whose first card takes the focus,
// fixed tiles with their title bar, a see-all card closing category shelves,
// no chips and no arrows, select on release and a held select toggling the
// favourite once, arrows moving from shelf to shelf, and the tile pictures
// decoded at twice the tile width from a loopback server.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/app_mode.h"
#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "support/quick_items.h"
#include "support/scripted_http_server.h"
#include "widgets/gallery_models.h"

namespace tavero {
namespace {

using test::waitFor;

std::string pngOf(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Live: "News" 40 channels (a 16:9 logo, a 2:3 one, a missing one, then
// none), "Sport" 3; films "Drama" 5 with 2:3 posters.
std::string tvList(const std::string& wide, const std::string& tall, const std::string& missing) {
  std::string text = "#EXTM3U\n";
  int id = 1;
  auto add = [&](const std::string& group, const std::string& name, const std::string& kind, const std::string& logo) {
    text += "#EXTINF:-1 " + (logo.empty() ? std::string() : "tvg-logo=\"" + logo + "\" ") + "group-title=\"" + group +
            "\"," + name + "\nhttp://h.test/" + kind + "/u/p/" + std::to_string(id++) +
            (kind == "live" ? ".ts" : ".mkv") + "\n";
  };
  for (int i = 1; i <= 40; ++i) {
    add("News", "News " + std::to_string(i), "live", i == 1 ? wide : i == 2 ? tall : i == 3 ? missing : "");
  }
  for (int i = 1; i <= 3; ++i) add("Sport", "Sport " + std::to_string(i), "live", "");
  for (int i = 1; i <= 5; ++i) add("Drama", "Film " + std::to_string(i), "movie", tall);
  return text;
}

test::Route pictureRoute(std::string bytes) {
  test::Route route;
  route.headers = {{"Content-Type", "image/png"}};
  route.body = std::move(bytes);
  return route;
}

class GalleryTvViews : public test::HomeStateHarness {
 protected:
  void SetUp() override {
    server.route("/wide.png", pictureRoute(pngOf(320, 180, QColor(40, 90, 200))));
    server.route("/tall.png", pictureRoute(pngOf(200, 300, QColor(200, 120, 30))));
    server.start();
    startHome(tvList(server.url("/wide.png"), server.url("/tall.png"), server.url("/missing.png")));
    l10n = std::make_unique<L10n>(store);
    l10n->choose(QStringLiteral("en"));
    L10n::setInstance(l10n.get());
    // TV mode, as start-up sets it before the first view loads.
    AppMode::configure(false, true);
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    NetImageProvider::installOn(engine.get());
    engine->rootContext()->setContextProperty(QStringLiteral("home"), &state);
    state.gallery()->setTelevision(true);
    state.gallery()->setActive(true);
  }
  void TearDown() override {
    if (window) {
      window->close();
      window.release()->deleteLater();
    }
    test::spin(100);
    engine.reset();
    AppMode::configure(false, false);
    L10n::setInstance(nullptr);
  }

  QQuickWindow* open(int width, int height) {
    QQmlComponent component(engine.get());
    component.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Tavero\n"
        "Window {\n"
        "  property var opened: []\n"
        "  property var views: []\n"
        "  property int favourites: 0\n"
        "  color: AppTheme.window\n"
        "  LayoutMirroring.enabled: L10n.rightToLeft\n"
        "  LayoutMirroring.childrenInherit: true\n"
        "  Loader {\n"
        "    anchors.fill: parent\n"
        "    sourceComponent: TvFocusRoot { objectName: 'tv-root'; anchors.fill: parent }\n"
        "  }\n"
        "  property alias galleryLoader: galleryLoader\n"
        "  Loader {\n"
        "   id: galleryLoader\n"
        "   anchors.fill: parent\n"
        "   active: false\n"
        "   sourceComponent: Gallery {\n"
        "    objectName: 'gallery'\n"
        "    featured: home.gallery.featured\n"
        "    featuredTitle: home.gallery.featuredTitle\n"
        "    heroPages: home.gallery.heroPages\n"
        "    rows: home.gallery.rows\n"
        "    emptyText: home.gallery.emptyText\n"
        "    onOpen: (row, index) => opened = opened.concat([[row.count, index]])\n"
        "    onOpenView: view => views = views.concat([view])\n"
        "    onToggleFavorite: (row, index) => { favourites++; home.gallery.toggleFavoriteItem(row, index) }\n"
        "   }\n"
        "  }\n"
        "}\n",
        QUrl(QStringLiteral("qrc:/tavero-test/GalleryTvWindow.qml")));
    QObject* object = component.create();
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow*>(object));
    if (!window) return nullptr;
    window->resize(width, height);
    window->show();
    window->requestActivate();
    EXPECT_TRUE(waitFor([&] { return window->isExposed(); }));
    // The page comes once the navigation root holds the focus, as a route
    // comes below the root in the application.
    EXPECT_TRUE(waitFor([&] { return focused() == "tv-root"; })) << focused().toStdString();
    window->property("galleryLoader").value<QObject*>()->setProperty("active", true);
    return window.get();
  }
  QQuickItem* find(const QString& name) { return window ? test::findItem(window->contentItem(), name) : nullptr; }
  QQuickItem* find(const char* name) { return find(QString::fromUtf8(name)); }
  bool visible(const char* name) {
    QQuickItem* item = find(name);
    return item != nullptr && item->isVisible();
  }
  // The objectName of the focused item or its nearest named ancestor.
  QString focused() const {
    QQuickItem* item = window->activeFocusItem();
    while (item != nullptr && item->objectName().isEmpty()) item = item->parentItem();
    return item != nullptr ? item->objectName() : QString();
  }
  // The shelf (by its objectName) that holds the focused card.
  QString focusedShelf() const {
    for (QQuickItem* item = window->activeFocusItem(); item != nullptr; item = item->parentItem()) {
      if (item->objectName().startsWith(QStringLiteral("shelf-")) || item->objectName() == "gallery-hero") {
        return item->objectName();
      }
    }
    return {};
  }
  void key(QEvent::Type type, int code, bool repeat = false) {
    QKeyEvent event(type, code, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(window.get(), &event);
  }
  void tap(int code) {
    key(QEvent::KeyPress, code);
    key(QEvent::KeyRelease, code);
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

TEST_F(GalleryTvViews, FeaturedShelfTilesSeeAllCardAndNoDesktopParts) {
  ASSERT_NE(open(1280, 720), nullptr);
  QQuickItem* hero = nullptr;
  ASSERT_TRUE(waitFor([&] { return (hero = find("gallery-hero")) != nullptr && hero->isVisible(); }));
  // The featured row is a large shelf, not a carousel, and its first card
  // has the focus as soon as the page shows.
  EXPECT_TRUE(hero->property("large").toBool());
  EXPECT_FALSE(visible("hero-dots"));
  EXPECT_FALSE(visible("hero-pager"));
  ASSERT_TRUE(waitFor([&] { return focused() == "card-News 1"; })) << focused().toStdString();
  EXPECT_EQ(focusedShelf(), "gallery-hero");
  QQuickItem* large = window->activeFocusItem();
  EXPECT_EQ(large->width(), 200 + 14);
  EXPECT_EQ(large->height(), 300 + 14);

  ASSERT_TRUE(waitFor([&] { return find("shelf-News") != nullptr && find("shelf-Sport") != nullptr; }));
  QQuickItem* sport = find("card-Sport 1");
  ASSERT_NE(sport, nullptr);
  EXPECT_EQ(sport->width(), 130 + 14);
  EXPECT_EQ(sport->height(), 195 + 14);
  // No chips, no heading links and no arrows, although forty News cards
  // overflow the window; a plain heading instead.
  EXPECT_FALSE(visible("gallery-chips"));
  EXPECT_FALSE(visible("chip-News"));
  EXPECT_FALSE(visible("shelf-right-News"));
  EXPECT_FALSE(visible("shelf-left-News"));
  EXPECT_FALSE(visible("shelf-see-all-News"));
  EXPECT_TRUE(visible("shelf-title-News"));
  // Category shelves end with a see-all card; the featured one does not.
  QQuickItem* seeAll = find("shelf-see-all-card-Sport");
  ASSERT_NE(seeAll, nullptr);
  EXPECT_EQ(find(QStringLiteral("shelf-see-all-card-") + state.gallery()->featuredTitle()), nullptr);
  const double lastCardEnd = find("card-Sport 3")->mapToScene(QPointF(find("card-Sport 3")->width(), 0)).x();
  EXPECT_GT(seeAll->mapToScene(QPointF(0, 0)).x(), lastCardEnd) << "after the last card";
  const int sportView = find("shelf-Sport")->property("view").toInt();
  QMetaObject::invokeMethod(seeAll, "tapped");
  EXPECT_EQ(window->property("views").toList(), QVariantList{sportView});

  // Tile pictures: decoded at twice the tile width; the 2:3 logo covers,
  // the 16:9 one is fitted (not stretched), the missing one shows the icon.
  auto showing = [&](const char* card) {
    QQuickItem* tile = find(card);
    return tile != nullptr ? tile->property("showing").toString() : QString();
  };
  ASSERT_TRUE(waitFor([&] { return showing("card-News 1") == "fit"; }, 5000));
  test::spin(300);
  QQuickItem* picture = test::findItem(find("card-Sport 1"), QStringLiteral("tv-card-image"));
  ASSERT_NE(picture, nullptr);
  QQuickItem* newsPicture = test::findItem(find("card-News 1"), QStringLiteral("tv-card-image"));
  EXPECT_TRUE(newsPicture->property("source").toString().startsWith(QStringLiteral("image://net/400/")))
      << newsPicture->property("source").toString().toStdString();
  EXPECT_EQ(showing("card-News 3"), "icon");
  EXPECT_EQ(showing("card-Sport 1"), "icon");
  EXPECT_TRUE(test::findItem(find("card-Sport 1"), QStringLiteral("tv-card-icon"))->isVisible());
  // The featured shelf's titles are one bold line.
  QQuickItem* title = test::findItem(find("card-News 1"), QStringLiteral("tv-card-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->property("maximumLineCount").toInt(), 1);
  save("tv-wide");
}

TEST_F(GalleryTvViews, RemoteSelectOpensOnReleaseAndAHoldTogglesTheFavouriteOnce) {
  ASSERT_NE(open(1280, 720), nullptr);
  ASSERT_TRUE(waitFor([&] { return focused() == "card-News 1"; })) << focused().toStdString();
  auto* featured = state.gallery()->featured();

  // A short press opens the card on release, with the whole row.
  key(QEvent::KeyPress, Qt::Key_Return);
  EXPECT_TRUE(window->property("opened").toList().isEmpty()) << "not on the press";
  key(QEvent::KeyRelease, Qt::Key_Return);
  QVariantList opened = window->property("opened").toList();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toList(), (QVariantList{featured->rowCount(), 0}));

  // A hold: press, five repeats, release: one toggle, nothing opened.
  ASSERT_FALSE(state.gallery()->isFavoriteItem(featured, 0));
  key(QEvent::KeyPress, Qt::Key_Return);
  for (int i = 0; i < 5; ++i) key(QEvent::KeyPress, Qt::Key_Return, true);
  key(QEvent::KeyRelease, Qt::Key_Return);
  EXPECT_EQ(window->property("favourites").toInt(), 1);
  EXPECT_TRUE(state.gallery()->isFavoriteItem(featured, 0));
  EXPECT_EQ(window->property("opened").toList().size(), 1) << "a hold does not also open";
  // Held again: toggled back.
  key(QEvent::KeyPress, Qt::Key_Return);
  for (int i = 0; i < 3; ++i) key(QEvent::KeyPress, Qt::Key_Return, true);
  key(QEvent::KeyRelease, Qt::Key_Return);
  EXPECT_EQ(window->property("favourites").toInt(), 2);
  EXPECT_FALSE(state.gallery()->isFavoriteItem(featured, 0));

  // Arrows: along the featured shelf, then down into the next shelf and on
  // to the see-all card at the end of a short one.
  tap(Qt::Key_Right);
  EXPECT_EQ(focused(), "card-News 2");
  tap(Qt::Key_Down);
  EXPECT_TRUE(focused().startsWith(QStringLiteral("card-News "))) << focused().toStdString();
  EXPECT_EQ(focusedShelf(), "shelf-News");
  tap(Qt::Key_Down);
  EXPECT_EQ(focusedShelf(), "shelf-Sport");
  for (int i = 0; i < 5 && focused() != "shelf-see-all-card-Sport"; ++i) tap(Qt::Key_Right);
  EXPECT_EQ(focused(), "shelf-see-all-card-Sport");
  tap(Qt::Key_Return);
  EXPECT_EQ(window->property("views").toList().size(), 1) << "select on the see-all card opens the view";
  save("tv-focus-moved");
}

TEST_F(GalleryTvViews, ArabicKeepsTheTilesAndMirrorsTheShelves) {
  l10n->choose(QStringLiteral("ar"));
  state.languageChanged();
  ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }));
  ASSERT_NE(open(1280, 720), nullptr);
  ASSERT_TRUE(waitFor([&] { return focused() == "card-News 1"; })) << focused().toStdString();
  QQuickItem* first = window->activeFocusItem();
  EXPECT_GT(first->mapToScene(QPointF(first->width(), 0)).x(), 1280 - 40) << "the first tile at the right";
  // The physical Left arrow moves on along the mirrored shelf.
  tap(Qt::Key_Left);
  EXPECT_EQ(focused(), "card-News 2");
  test::spin(400);
  save("tv-arabic");
  l10n->choose(QStringLiteral("en"));
}

}  // namespace
}  // namespace tavero
