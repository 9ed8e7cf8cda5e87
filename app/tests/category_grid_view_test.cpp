// The category grid over the real QML module and home state: a see-all
// opens the grid of that view; the all-items view opens searching with the
// field focused; typing filters, the menu sorts, the toggle switches to the
// list; a short window scrolls header and content together and hides the
// header while searching. Screenshots wide and narrow, English and Arabic.

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "m3u/m3u_parser.h"
#include "support/quick_items.h"
#include "widgets/card_pacer.h"
#include "widgets/category_grid_model.h"
#include "widgets/gallery_geometry.h"

namespace tavero {
namespace {

using test::waitFor;

// Films: "Drama" 57 numbered films and three whose titles hold "mar" in
// some case; live: "News" 20 channels.
std::string gridList() {
  std::string text = "#EXTM3U\n";
  int id = 1;
  auto add = [&](const std::string& group, const std::string& name, const std::string& kind) {
    text += "#EXTINF:-1 group-title=\"" + group + "\"," + name + "\nhttp://h.test/" + kind + "/u/p/" +
            std::to_string(id++) + (kind == "live" ? ".ts" : ".mkv") + "\n";
  };
  for (int i = 1; i <= 20; ++i) add("News", "News " + std::to_string(i), "live");
  add("Drama", "Zeta Mars", "movie");
  for (int i = 1; i <= 57; ++i) add("Drama", "Film " + std::to_string(i), "movie");
  add("Drama", "Omar", "movie");
  add("Drama", "The MARBLE", "movie");
  return text;
}

class GridViews : public test::HomeStateHarness {
 protected:
  void SetUp() override {
    startHome(gridList());
    l10n = std::make_unique<L10n>(store);
    l10n->choose(QStringLiteral("en"));
    L10n::setInstance(l10n.get());
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    NetImageProvider::installOn(engine.get());
    engine->rootContext()->setContextProperty(QStringLiteral("home"), &state);
    state.gallery()->setActive(true);
    state.gallery()->gotoTab(1);
  }
  void TearDown() override {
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
        "  color: AppTheme.window\n"
        "  LayoutMirroring.enabled: L10n.rightToLeft\n"
        "  LayoutMirroring.childrenInherit: true\n"
        "  onWidthChanged: home.gallery.windowWidth = width\n"
        "  onHeightChanged: home.gallery.windowHeight = height\n"
        "  Gallery {\n"
        "    anchors.fill: parent\n"
        "    featured: home.gallery.featured\n"
        "    heroPages: home.gallery.heroPages\n"
        "    rows: home.gallery.rows\n"
        "    grid: home.gallery.grid\n"
        "    gridShown: home.gallery.viewPage\n"
        "    onOpenView: view => home.gallery.openFullView(view)\n"
        "  }\n"
        "}\n",
        QUrl(QStringLiteral("qrc:/tavero-test/GridWindow.qml")));
    QObject* object = component.create();
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    window.reset(qobject_cast<QQuickWindow*>(object));
    if (!window) return nullptr;
    window->resize(width, height);
    window->show();
    EXPECT_TRUE(waitFor([&] { return window->isExposed(); }));
    return window.get();
  }
  static void cardsIn(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (item == nullptr) return;
    if (item->objectName().startsWith(QStringLiteral("card-")) && item->property("cardWidth").isValid()) {
      if (item->isVisible()) out.push_back(item);
      return;
    }
    for (QQuickItem* child : item->childItems()) cardsIn(child, out);
  }
  QQuickItem* find(const QString& name) { return window ? test::findItem(window->contentItem(), name) : nullptr; }
  bool shown(const QString& name) {
    QQuickItem* item = find(name);
    return item != nullptr && item->isVisible() && item->height() > 0;
  }
  // The cards on screen in reading order (rows, then along each row).
  std::vector<std::string> cardTitles() {
    std::vector<QQuickItem*> cards;
    cardsIn(find(QStringLiteral("grid-cells")), cards);
    const bool rtl = l10n->rightToLeft();
    std::sort(cards.begin(), cards.end(), [&](QQuickItem* a, QQuickItem* b) {
      const QPointF pa = a->mapToScene(QPointF(0, 0));
      const QPointF pb = b->mapToScene(QPointF(0, 0));
      if (std::abs(pa.y() - pb.y()) > 1) return pa.y() < pb.y();
      return rtl ? pa.x() > pb.x() : pa.x() < pb.x();
    });
    std::vector<std::string> out;
    for (QQuickItem* c : cards) out.push_back(c->property("title").toString().toStdString());
    return out;
  }
  void click(const QString& name) {
    QQuickItem* item = find(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, window->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, window->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &release);
    test::spin(30);
  }
  void key(int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(window.get(), &release);
  }
  // Letters and spaces, as typed.
  void type(const QString& text) {
    for (const QChar c : text) {
      key(c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.toUpper().unicode() - 'A'), QString(c));
    }
  }
  int viewNamed(const char* label) {
    const auto& views = state.browse()->views();
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (views[i].label == label) return static_cast<int>(i);
    }
    return -1;
  }
  void save(const char* name) {
    // Cards handed other items take their lines within a few turns: the
    // picture shows them once they have.
    // The pacer is looked up on every turn: the grid's cells can be made
    // anew, pacer and all, while the test waits.
    if (window->findChild<CardPacer*>() != nullptr) {
      EXPECT_TRUE(waitFor([&] {
        CardPacer* pacer = window->findChild<CardPacer*>();
        return pacer == nullptr || pacer->idle();
      })) << name;
      test::spin(50);
    }
    EXPECT_TRUE(
        test::saveShot(*window, QStringLiteral(TAVERO_TEST_ARTIFACTS "/grid/") + QString::fromUtf8(name) + ".png"));
  }

  std::unique_ptr<L10n> l10n;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(GridViews, SeeAllOpensTheGridOfThatViewWithCardsForVisibleCellsOnly) {
  ASSERT_NE(open(1280, 720), nullptr);
  QQuickItem* seeAll = nullptr;
  ASSERT_TRUE(waitFor([&] { return (seeAll = find(QStringLiteral("shelf-see-all-Drama"))) != nullptr; }));
  click(QStringLiteral("shelf-see-all-Drama"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-cells")); }));
  EXPECT_EQ(find(QStringLiteral("grid-title"))->property("text").toString(), QStringLiteral("Drama"));
  EXPECT_FALSE(shown(QStringLiteral("gallery-list")));
  // A category opens without the search; the panel shows the first card.
  EXPECT_FALSE(shown(QStringLiteral("grid-search-field")));
  ASSERT_TRUE(shown(QStringLiteral("grid-info")));
  // A film: the film panel (title, details, download button) of the first
  // card in the panel.
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-info-vod")); }));
  EXPECT_FALSE(shown(QStringLiteral("grid-info-title")));
  QQuickItem* vodTitle = test::findItem(find(QStringLiteral("grid-info")), QStringLiteral("vod-title"));
  ASSERT_NE(vodTitle, nullptr);
  EXPECT_EQ(vodTitle->property("text").toString(), QStringLiteral("Zeta Mars"));
  ASSERT_TRUE(waitFor([&] { return !cardTitles().empty(); }));
  const auto titles = cardTitles();
  EXPECT_EQ(titles.front(), "Zeta Mars");
  EXPECT_LT(titles.size(), 60U);  // 60 items, cards for the cells in view
  // Back closes the grid: the shelves again.
  EXPECT_TRUE(state.gallery()->back());
  EXPECT_TRUE(waitFor([&] { return shown(QStringLiteral("gallery-list")); }));
  EXPECT_EQ(state.gallery()->grid()->rowCount(), 0);
  save("closed");
  // A live channel: its poster, title and group, no film panel.
  state.gallery()->gotoTab(0);
  state.gallery()->openFullView(viewNamed("News"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-info-title")); }));
  EXPECT_EQ(find(QStringLiteral("grid-info-title"))->property("text").toString(), QStringLiteral("News 1"));
  EXPECT_FALSE(shown(QStringLiteral("grid-info-vod")));
}

TEST_F(GridViews, CardsHandedOtherItemsShowTheirLetterFirstThenTheirOwnLinesAFewPerTurn) {
  ASSERT_NE(open(1280, 720), nullptr);
  state.gallery()->openFullView(viewNamed("Drama"));
  ASSERT_TRUE(waitFor([&] { return cardTitles().size() >= 3; }));
  QQuickItem* cells = find(QStringLiteral("grid-cells"));
  ASSERT_NE(cells, nullptr);
  CardPacer* pacer = window->findChild<CardPacer*>();
  ASSERT_NE(pacer, nullptr);
  // One card per turn, so that each step can be seen.
  pacer->setBudgetMs(0);
  // Each card on screen: whether it shows its own first line ("card-" and
  // the title: films have no programme on now), another item's, or none.
  struct Shown {
    int own = 0;
    int blank = 0;
    int other = 0;
  };
  const auto shownLines = [&] {
    std::vector<QQuickItem*> cards;
    cardsIn(cells, cards);
    Shown s;
    for (QQuickItem* card : cards) {
      QQuickItem* line = test::findItem(card, QStringLiteral("grid-card-line"));
      const QString text = line != nullptr ? line->property("text").toString() : QString();
      if (line == nullptr || !line->isVisible()) {
        ++s.blank;
      } else if (QStringLiteral("card-") + text == card->objectName()) {
        ++s.own;
      } else {
        ++s.other;
      }
    }
    return s;
  };
  ASSERT_TRUE(waitFor([&] { return pacer->idle() && shownLines().blank == 0; }));
  const Shown before = shownLines();
  EXPECT_GE(before.own, 10);
  EXPECT_EQ(before.other, 0);
  // A jump to the end: the cards handed other items show their letter, no
  // line, and none shows the line of the item it had.
  const int turns = pacer->turns();
  const int readied = pacer->readied();
  const double end = cells->property("contentHeight").toDouble() - cells->height() +
                     cells->property("originY").toDouble() + cells->property("bottomMargin").toDouble();
  ASSERT_GT(end, cells->height());
  cells->setProperty("contentY", end);
  const Shown jumped = shownLines();
  EXPECT_GE(jumped.blank, 10);
  EXPECT_EQ(jumped.other, 0);
  EXPECT_FALSE(pacer->idle());
  // Then each its own line, one card per turn.
  ASSERT_TRUE(waitFor([&] { return pacer->idle(); }));
  const Shown after = shownLines();
  EXPECT_EQ(after.blank, 0);
  EXPECT_EQ(after.other, 0);
  EXPECT_GE(after.own, jumped.blank);
  EXPECT_GE(pacer->readied() - readied, jumped.blank);
  EXPECT_EQ(pacer->turns() - turns, pacer->readied() - readied);
  const auto titles = cardTitles();
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), "The MARBLE");
}

TEST_F(GridViews, AllItemsViewSearchesTypedFilterSortAndListMode) {
  ASSERT_NE(open(1280, 720), nullptr);
  state.gallery()->openFullKind(QStringLiteral("all"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-search-field")); }));
  QQuickItem* field = find(QStringLiteral("grid-search-field"));
  ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
  type(QStringLiteral(" MAR "));
  ASSERT_TRUE(waitFor([&] { return state.gallery()->grid()->rowCount() == 3; }));
  ASSERT_TRUE(waitFor([&] { return cardTitles().size() == 3; }));
  EXPECT_EQ(cardTitles(), (std::vector<std::string>{"Zeta Mars", "Omar", "The MARBLE"}));
  save("search-wide");
  // Name order, Z to A, from the menu.
  ASSERT_TRUE(waitFor([&] { return state.gallery()->grid()->sortReady(); }));
  click(QStringLiteral("grid-sort"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-sort-2")); }));
  // Without ratings or added times the menu has the three first orders.
  EXPECT_EQ(find(QStringLiteral("grid-sort-3")), nullptr);
  EXPECT_EQ(find(QStringLiteral("grid-sort-4")), nullptr);
  click(QStringLiteral("grid-sort-2"));
  ASSERT_TRUE(waitFor([&] {
    return cardTitles() == std::vector<std::string>{"Zeta Mars", "The MARBLE", "Omar"};
  })) << cardTitles().size();
  // A query that matches nothing says so (the menu took the focus).
  click(QStringLiteral("grid-search-field"));
  key(Qt::Key_End);
  type(QStringLiteral("zzz"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-empty")); }));
  EXPECT_EQ(find(QStringLiteral("grid-empty"))->property("text").toString(),
            QString::fromUtf8(currentL10n().libraryNoMovieMatches().data()));
  EXPECT_FALSE(shown(QStringLiteral("grid-info")));
  for (int i = 0; i < 3; ++i) key(Qt::Key_Backspace);
  ASSERT_TRUE(waitFor([&] { return state.gallery()->grid()->rowCount() == 3; }));
  // The list presentation.
  click(QStringLiteral("grid-view"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-list")); }));
  EXPECT_FALSE(shown(QStringLiteral("grid-cells")));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-row-Omar")); }));
  EXPECT_LT(find(QStringLiteral("grid-row-The MARBLE"))->mapToScene(QPointF(0, 0)).y(),
            find(QStringLiteral("grid-row-Omar"))->mapToScene(QPointF(0, 0)).y());
  save("list-wide");
  // Closing the search clears the query.
  click(QStringLiteral("grid-search"));
  ASSERT_TRUE(waitFor([&] { return state.gallery()->grid()->rowCount() == 60; }));
  EXPECT_FALSE(shown(QStringLiteral("grid-search-field")));
}

TEST_F(GridViews, ShortWindowScrollsHeaderAndContentTogetherAndHidesTheHeaderWhileSearching) {
  ASSERT_NE(open(900, 200), nullptr);
  state.gallery()->openFullView(viewNamed("Drama"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-cells")); }));
  QQuickItem* page = find(QStringLiteral("grid-page"));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->property("interactive").toBool());
  // Panel 250, header 56 and a 240 px box scroll together: the header
  // lies below the window until the page scrolls.
  EXPECT_DOUBLE_EQ(find(QStringLiteral("grid-cells"))->height(), 240);
  EXPECT_TRUE(shown(QStringLiteral("grid-header")));
  EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("grid-header"))->mapToScene(QPointF(0, 0)).y() >= 200; }))
      << find(QStringLiteral("grid-header"))->mapToScene(QPointF(0, 0)).y();
  EXPECT_FALSE(shown(QStringLiteral("grid-search-close")));
  page->setProperty("contentY", 250);
  test::spin(100);
  EXPECT_LT(find(QStringLiteral("grid-header"))->mapToScene(QPointF(0, 0)).y(), 10);
  click(QStringLiteral("grid-search"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-search-field")); }));
  EXPECT_FALSE(shown(QStringLiteral("grid-header")));
  ASSERT_TRUE(shown(QStringLiteral("grid-search-close")));
  test::spin(200);
  click(QStringLiteral("grid-search-field"));
  type(QStringLiteral("omar"));
  ASSERT_TRUE(waitFor([&] { return state.gallery()->grid()->rowCount() == 1; }));
  save("short");
  click(QStringLiteral("grid-search-close"));
  ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-header")); }));
  EXPECT_EQ(state.gallery()->grid()->query(), QString());
  EXPECT_EQ(state.gallery()->grid()->rowCount(), 60);
  // A taller window: the page no longer scrolls, the box fills the height.
  window->resize(900, 700);
  ASSERT_TRUE(waitFor([&] { return !page->property("interactive").toBool(); }));
}

TEST_F(GridViews, ScreenshotsWideAndNarrowInEnglishAndArabic) {
  for (const char* language : {"en", "ar"}) {
    l10n->choose(QString::fromLatin1(language));
    state.languageChanged();
    ASSERT_TRUE(waitFor([&] { return state.browse()->ready(); }));
    state.gallery()->gotoTab(1);
    for (const auto& [width, height, form] : {std::tuple{1280, 720, "wide"}, std::tuple{520, 860, "narrow"}}) {
      ASSERT_NE(open(width, height), nullptr);
      state.gallery()->openFullView(viewNamed(language == std::string("en") ? "Drama" : "Drama"));
      ASSERT_TRUE(waitFor([&] { return cardTitles().size() >= 3; }));
      const auto titles = cardTitles();
      EXPECT_EQ(titles.front(), "Zeta Mars") << language << " " << form;
      // The first card stands at the start edge: the right in Arabic.
      QQuickItem* first = find(QStringLiteral("card-Zeta Mars"));
      ASSERT_NE(first, nullptr);
      const double left = first->mapToScene(QPointF(0, 0)).x();
      if (std::string(language) == "ar") {
        EXPECT_GT(left + first->width(), width - 40) << form;
      } else {
        EXPECT_LT(left, 40) << form;
      }
      EXPECT_EQ(shown(QStringLiteral("grid-info")), width >= 600) << form;
      // The header mirrors with the cells: the title at the start edge,
      // the buttons at the end edge; the panel's title beside its poster.
      const auto edges = [&](const char* name) {
        QQuickItem* item = find(QString::fromLatin1(name));
        const QPointF at = item != nullptr ? item->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
        return std::pair<double, double>{at.x(), at.x() + (item != nullptr ? item->width() : 0)};
      };
      const auto [titleLeft, titleRight] = edges("grid-title");
      const auto [sortLeft, sortRight] = edges("grid-sort");
      const bool rtl = std::string(language) == "ar";
      if (rtl) {
        EXPECT_GT(titleRight, width - 40) << form;
        EXPECT_LT(sortRight, titleLeft) << form;
        EXPECT_LT(sortLeft, width / 2) << form;
      } else {
        EXPECT_LT(titleLeft, 40) << form;
        EXPECT_GT(sortLeft, titleRight) << form;
        EXPECT_GT(sortRight, width / 2) << form;
      }
      if (width >= 600) {
        QQuickItem* info = find(QStringLiteral("grid-info"));
        ASSERT_TRUE(waitFor([&] { return test::findItem(info, QStringLiteral("vod-poster")) != nullptr; }));
        QQuickItem* poster = test::findItem(info, QStringLiteral("vod-poster"));
        QQuickItem* title = test::findItem(info, QStringLiteral("vod-title"));
        ASSERT_NE(poster, nullptr);
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(waitFor([&] { return title->width() > 0; }));
        const double posterLeft = poster->mapToScene(QPointF(0, 0)).x();
        const double posterRight = posterLeft + poster->width();
        const double textLeft = title->mapToScene(QPointF(0, 0)).x();
        const double textRight = textLeft + title->width();
        if (rtl) {
          EXPECT_GT(posterRight, width - 40) << form;
          EXPECT_LT(textRight, posterLeft) << form;
          EXPECT_GT(textRight, posterLeft - 40) << form;
        } else {
          EXPECT_LT(posterLeft, 40) << form;
          EXPECT_GT(textLeft, posterRight) << form;
          EXPECT_LT(textLeft, posterRight + 40) << form;
        }
      }
      test::spin(300);
      save((std::string(language) + "-" + form).c_str());
      state.gallery()->back();
      window->close();
      window.release()->deleteLater();
      test::spin(50);
    }
  }
  l10n->choose(QStringLiteral("en"));
}

// A row of the list shows the poster's sign (a film or a television), the
// title on at most two lines, then the watched mark and the rating badge;
// in Arabic the same, mirrored. The model makes every value the row shows.
TEST_F(GridViews, ListRowsShowTitleOnTwoLinesWatchedMarkAndBadgeInEnglishAndArabic) {
  const std::string longTitle =
      "A film whose title runs on and on, far longer than two lines of a list row can hold, so that the row "
      "ends its second line with an ellipsis and shows nothing of a third";
  const std::string list =
      "#EXTM3U\n#EXTINF:-1 group-title=\"Drama\",Mars Attack\nhttp://h.test/movie/u/p/1.mkv\n"
      "#EXTINF:-1 group-title=\"Drama\"," +
      longTitle +
      "\nhttp://h.test/movie/u/p/2.mkv\n"
      "#EXTINF:-1 group-title=\"News\",News One\nhttp://h.test/live/u/p/3.ts\n";
  auto index = std::make_shared<ChannelIndex>(M3uParser().parse(list));
  index->prepareAll();
  HomeView view;
  view.label = "Mixed";
  std::vector<const Channel*> items(index->movies().front().items.begin(), index->movies().front().items.end());
  items.push_back(index->live().front().items.front());
  auto owned = std::make_shared<const std::vector<const Channel*>>(std::move(items));
  view.channels = std::span<const Channel* const>(owned->data(), owned->size());
  view.ownedChannels = std::move(owned);
  XtreamCategories::Fields fields;
  fields.vodRatings["1"] = 7.25;
  GalleryItemInputs inputs;
  // The long film is watched to its end.
  inputs.progressOf = [](const Channel& channel) -> std::optional<WatchProgress> {
    if (channel.url() != "http://h.test/movie/u/p/2.mkv") return std::nullopt;
    WatchProgress p;
    p.position = p.duration = std::chrono::minutes(90);
    p.completed = true;
    return p;
  };
  CategoryGridModel rowsModel;
  CategoryGridModel::Texts texts;
  texts.key = "grid-rows";
  texts.title = "Mixed";
  texts.sortLabels = {"a", "b", "c", "d", "e"};
  rowsModel.setView(index, std::make_shared<NameSearchCache>(), view, XtreamCategories(fields), inputs, texts, false);
  rowsModel.setListMode(true);
  engine->rootContext()->setContextProperty(QStringLiteral("rowsModel"), &rowsModel);

  for (const char* language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    const bool rtl = std::string(language) == "ar";
    l10n->choose(QString::fromLatin1(language));
    QQmlComponent component(engine.get());
    component.setData(
        "import QtQuick\nimport QtQuick.Window\nimport Tavero\n"
        "Window { width: 700; height: 600; color: AppTheme.window\n"
        "  LayoutMirroring.enabled: L10n.rightToLeft; LayoutMirroring.childrenInherit: true\n"
        "  CategoryGrid { anchors.fill: parent; model: rowsModel } }\n",
        QUrl(QStringLiteral("qrc:/tavero-test/GridRowsWindow.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("grid-row-News One")); }));
    EXPECT_FALSE(shown(QStringLiteral("grid-cells")));

    const QString longName = QStringLiteral("grid-row-") + QString::fromStdString(longTitle);
    struct Case {
      QString row;
      QString title;
      QString sign;  // the poster's placeholder: a film or a television
      int lines;
      bool truncated;
      bool watched;
      QString rating;  // the badge's text, "" without one
    };
    const std::vector<Case> cases{
        {"grid-row-Mars Attack", "Mars Attack", QStringLiteral("\u25B6"), 1, false, false, "7.3"},
        {longName, QString::fromStdString(longTitle), QStringLiteral("\u25B6"), 2, true, true, ""},
        {"grid-row-News One", "News One", QStringLiteral("\u25A3"), 1, false, false, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.row.toStdString());
      QQuickItem* row = find(c.row);
      ASSERT_NE(row, nullptr);
      QQuickItem* title = test::findItem(row, QStringLiteral("row-title"));
      QQuickItem* sign = test::findItem(row, QStringLiteral("row-poster-sign"));
      QQuickItem* poster = test::findItem(row, QStringLiteral("row-poster"));
      ASSERT_NE(title, nullptr);
      ASSERT_NE(sign, nullptr);
      EXPECT_EQ(title->property("text").toString(), c.title);
      EXPECT_EQ(title->property("lineCount").toInt(), c.lines);
      EXPECT_EQ(title->property("truncated").toBool(), c.truncated);
      EXPECT_EQ(sign->property("text").toString(), c.sign);
      QQuickItem* watched = test::findItem(row, QStringLiteral("card-watched"));
      EXPECT_EQ(watched != nullptr && watched->isVisible(), c.watched);
      QQuickItem* badge = test::findItem(row, QStringLiteral("card-rating"));
      ASSERT_EQ(badge != nullptr, !c.rating.isEmpty());
      // The poster at the start edge, the title beside it, the marks at the
      // end edge.
      const double posterX = poster->mapToScene(QPointF(0, 0)).x();
      const double titleX = title->mapToScene(QPointF(0, 0)).x();
      EXPECT_EQ(rtl, posterX > titleX) << posterX << " " << titleX;
      // A Latin title in the Arabic row stands beside the poster too.
      EXPECT_EQ(title->property("effectiveHorizontalAlignment").toInt(), rtl ? Qt::AlignRight : Qt::AlignLeft);
      if (rtl) {
        EXPECT_GT(posterX + poster->width(), window->width() - 60);
      } else {
        EXPECT_LT(posterX, 60);
      }
      if (badge != nullptr) {
        EXPECT_EQ(badge->property("label").toString(), c.rating);
        EXPECT_EQ(badge->property("color").value<QColor>(), galleryRatingColor(7.25));
        const double badgeX = badge->mapToScene(QPointF(0, 0)).x();
        EXPECT_EQ(rtl, badgeX < titleX) << badgeX << " " << titleX;
      }
      if (watched != nullptr) {
        EXPECT_EQ(rtl, watched->mapToScene(QPointF(0, 0)).x() < titleX);
      }
    }
    test::spin(300);
    save((std::string("list-rows-") + language).c_str());
    window->close();
    window.release()->deleteLater();
    test::spin(50);
  }
  l10n->choose(QStringLiteral("en"));
}

}  // namespace
}  // namespace tavero
