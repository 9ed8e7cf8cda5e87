// The guide grid's QML (the real module's EpgGrid) over a controller with a
// small guide: the live block's tint, a channel playing in a pop-out window
// (its icon, second line and no taps), a channel without guide, a logo that
// fails, the day label at local midnight, Now going back to the anchor, and
// the mirrored grid in Arabic. Pictures of both go to the test artifacts.
#include <gtest/gtest.h>

#include <QDir>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <QPointer>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/net_image_provider.h"
#include "glue/qt_time.h"
#include "l10n/l10n.h"
#include "store/key_value_store.h"
#include "support/qt_wait.h"
#include "support/quick_items.h"
#include "support/scoped_time_zone.h"
#include "util/iso_time.h"
#include "widgets/epg_grid.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

const char* const kHarness = R"QML(
import QtQuick
import QtQuick.Window
import Tavero
Window {
    id: window
    width: 960
    height: 400
    visible: true
    required property EpgGridController controller
    property var chosen: []
    EpgGrid {
        objectName: "grid"
        anchors.fill: parent
        controller: window.controller
        onChosen: (row) => window.chosen = window.chosen.concat([row])
    }
}
)QML";

Instant at(const char* iso) { return *parseIsoDateTime(iso); }

class EpgGridQmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The range runs from 20:00 to the next day, across local midnight.
    const Instant start = at("2026-03-10T20:00:00Z");
    EpgGuide::ChannelMap channels;
    EpgGuide::ProgrammeMap programmes;
    for (const char* id : {"one", "two"}) {
      channels.put(id, EpgChannel{id, {id}, std::nullopt});
      EpgGuide::ProgrammeList list;
      for (int i = 0; i < 60; ++i) {
        list.push_back(Programme{start + i * 30min, start + (i + 1) * 30min, "Show " + std::to_string(i),
                                 GuideText("About show " + std::to_string(i)), {}, {}, false});
      }
      programmes.put(id, std::move(list));
    }
    guide_ = std::make_shared<EpgGuide>(std::move(channels), std::move(programmes));
    auto channel = [](const char* name, const char* tvgId, const char* url, const char* logo) {
      Channel::Fields fields;
      fields.tvgId = tvgId;
      if (logo != nullptr) fields.logo = logo;
      return Channel(name, url, fields);
    };
    channels_ = {channel("One", "one", "http://127.0.0.1:9/1.ts", "http://127.0.0.1:9/failing-logo.png"),
                 channel("Two", "two", "http://127.0.0.1:9/2.ts", nullptr),
                 channel("No guide", "none", "http://127.0.0.1:9/3.ts", nullptr)};
    controller_.setSpan(4h);
    controller_.setRange(start, start + 185'400s);
    anchor_ = start + 1h;
    controller_.setAnchorInstant(anchor_);
    controller_.setGuide(guide_, start + 1h + 45min);  // "Show 3" is live
    controller_.setChannels({&channels_[0], &channels_[1], &channels_[2]});
    controller_.setMarks("http://127.0.0.1:9/1.ts", {"http://127.0.0.1:9/2.ts"});

    l10n_ = std::make_unique<L10n>(store_);
    L10n::setInstance(l10n_.get());
    l10n_->choose(QStringLiteral("en"));
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    NetImageProvider::installOn(engine_.get());
    QQmlComponent component(engine_.get());
    component.setData(kHarness, QUrl(QStringLiteral("qrc:/tavero-test/EpgGridHarness.qml")));
    window_.reset(qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller_)}})));
    ASSERT_NE(window_, nullptr) << component.errorString().toStdString();
    ASSERT_TRUE(waitFor([&] { return controller_.visibleStart().isValid(); }));
  }
  void TearDown() override {
    window_.reset();
    engine_.reset();
    L10n::setInstance(nullptr);
  }

  static void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>& out) {
    if (root == nullptr) return;
    if (root->objectName() == name && root->isVisible()) out.push_back(root);
    for (QQuickItem* child : root->childItems()) collect(child, name, out);
  }
  QList<QQuickItem*> all(const QString& name) const {
    QList<QQuickItem*> out;
    collect(window_->contentItem(), name, out);
    return out;
  }
  QQuickItem* one(const QString& name) const {
    const auto items = all(name);
    return items.isEmpty() ? nullptr : items.front();
  }
  // The first visible item of that name inside another.
  static QQuickItem* inside(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> out;
    collect(root, name, out);
    return out.isEmpty() ? nullptr : out.front();
  }
  void tap(QQuickItem* item) {
    const QPointF p = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_.get(), &release);
    QCoreApplication::processEvents();
  }
  // The ruler's labels on screen keep apart (a date wider than a step hides
  // the times it would run over); at least one date is among them.
  void expectRulerLabelsApart() const {
    std::vector<std::pair<double, double>> spans;
    for (const QString& name : {QStringLiteral("epg-tick"), QStringLiteral("epg-day-tick")}) {
      for (QQuickItem* label : all(name)) {
        const double a = label->mapToScene(QPointF(0, 0)).x();
        const double b = label->mapToScene(QPointF(label->implicitWidth(), 0)).x();
        spans.emplace_back(std::min(a, b), std::max(a, b));
      }
    }
    EXPECT_NE(one(QStringLiteral("epg-day-tick")), nullptr);
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
      EXPECT_LE(spans[i - 1].second, spans[i].first)
          << "labels at " << spans[i - 1].first << " and " << spans[i].first << " overlap";
    }
  }
  QVariantList chosen() const { return window_->property("chosen").toList(); }
  void shot(const char* name) const {
    EXPECT_TRUE(test::saveShot(*window_,
                               QStringLiteral(TAVERO_TEST_ARTIFACTS "/epg-grid/") + QString::fromUtf8(name) + ".png"));
  }

  test::ScopedTimeZone zone_{"UTC0"};
  MemoryStore store_;
  std::unique_ptr<L10n> l10n_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;
  std::shared_ptr<const EpgGuide> guide_;
  std::vector<Channel> channels_;
  EpgGridController controller_;
  Instant anchor_{};
};

TEST_F(EpgGridQmlTest, RowsBlocksAndChannelCells) {
  // Rows one and two show their programmes; the live one is tinted.
  ASSERT_TRUE(waitFor([&] { return all("epg-block-live").size() == 2; }));
  QQuickItem* live = one("epg-block-live");
  const QColor tint = live->property("color").value<QColor>();
  EXPECT_EQ(tint.rgb() & 0xFFFFFF, 0xFF5FC8u);
  EXPECT_NEAR(tint.alphaF(), 0.16, 0.01);
  QQuickItem* plain = one("epg-block");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->property("color").value<QColor>(), QColor("#161A42"));
  // A block is live by now: 21:45 lies in 21:30-22:00 ("Show 3").
  const QPointF liveAt = live->mapToItem(one("epg-horizontal"), QPointF(0, 0));
  const double perHour = (960.0 - 190) / 4;
  EXPECT_NEAR(liveAt.x(), 190 + 0.5 * perHour, 1.5);  // anchored at 21:00

  // The row without a guide says so, and has no blocks.
  QQuickItem* empty = one("epg-empty-row");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->property("text").toString(), QStringLiteral("No info available"));

  // Row 0 (playing here): its logo fails, so the TV icon shows; an outline.
  QQuickItem* cell0 = one("epg-channel-0");
  ASSERT_NE(cell0, nullptr);
  ASSERT_TRUE(waitFor([&] { return inside(cell0, "epg-channel-icon") != nullptr; }));
  test::spin(300);
  EXPECT_EQ(inside(cell0, "epg-channel-logo"), nullptr);
  EXPECT_EQ(inside(cell0, "epg-channel-icon")->property("text").toString(), QStringLiteral("\u25A3"));

  // Row 1 plays in a pop-out window: the pop-out icon in the hint colour,
  // the second line, and neither the cell nor its blocks take taps.
  QQuickItem* cell1 = one("epg-channel-1");
  ASSERT_NE(cell1, nullptr);
  QQuickItem* popIcon = inside(cell1, "epg-channel-icon");
  ASSERT_NE(popIcon, nullptr);
  EXPECT_EQ(popIcon->property("text").toString(), QStringLiteral("\u2750"));
  EXPECT_EQ(popIcon->property("color").value<QColor>(), QColor("#7C6CFF"));
  QQuickItem* band1 = inside(cell1, "epg-channel-band");
  ASSERT_NE(band1, nullptr);
  bool saysOtherWindow = false;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->isVisible() && item->property("text").toString() == QStringLiteral("In another window"))
      saysOtherWindow = true;
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(band1);
  EXPECT_TRUE(saysOtherWindow);

  tap(cell1);
  QQuickItem* row1Block = inside(one("epg-row-1"), "epg-block");
  ASSERT_NE(row1Block, nullptr);
  tap(row1Block);
  EXPECT_TRUE(chosen().isEmpty());
  // Row 0's block and cell do take taps.
  tap(inside(one("epg-row-0"), "epg-block"));
  tap(cell0);
  // Taps are the row's: only one on a block chooses, not one on a row's
  // empty timeline.
  tap(empty);
  EXPECT_EQ(chosen(), (QVariantList{0, 0}));

  // The pointer resting on a block shows that block's tooltip (title, time
  // range and description), found by the row from the pointer's x.
  QQuickItem* next = nullptr;
  for (QQuickItem* block : all(QStringLiteral("epg-block"))) {
    if (block->parentItem() == plain->parentItem() && block->x() > plain->x() && (!next || block->x() < next->x()))
      next = block;
  }
  ASSERT_NE(next, nullptr);
  const QPointF over = next->mapToScene(QPointF(next->width() / 2, next->height() / 2));
  QMouseEvent move(QEvent::MouseMove, over, over, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window_.get(), &move);
  const QString tip =
      QStringLiteral("%1\n%2").arg(next->property("title").toString(), next->property("timeRange").toString());
  QQuickItem* root = window_->contentItem();  // the overlay of popups included
  bool tipShown = false;
  std::function<void(QQuickItem*)> findTip = [&](QQuickItem* item) {
    if (item->isVisible() && item->property("text").toString().startsWith(tip)) tipShown = true;
    for (QQuickItem* child : item->childItems()) findTip(child);
  };
  EXPECT_TRUE(waitFor([&] {
    findTip(root);
    return tipShown;
  })) << "no tooltip for "
      << next->property("title").toString().toStdString();
  shot("grid-en");
}

// A row handed to a channel without programmes hides its block items as
// spare slots (the row says it has no information instead) and shows the
// same items again for the next channel with programmes.
TEST_F(EpgGridQmlTest, ARowKeepsItsBlockItemsAcrossChannels) {
  auto blocksOf = [](QQuickItem* row) {
    QList<QQuickItem*> out;
    collect(row, QStringLiteral("epg-block"), out);
    collect(row, QStringLiteral("epg-block-live"), out);
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return !blocksOf(one("epg-row-0")).isEmpty(); }));
  QQuickItem* row = one("epg-row-0");
  const QList<QQuickItem*> shown = blocksOf(row);
  const std::vector<QPointer<QQuickItem>> kept(shown.begin(), shown.end());

  controller_.setChannels({&channels_[2], &channels_[1], &channels_[0]});
  ASSERT_TRUE(waitFor([&] { return inside(row, QStringLiteral("epg-empty-row")) != nullptr; }));
  EXPECT_EQ(one("epg-row-0"), row);
  EXPECT_TRUE(blocksOf(row).isEmpty());
  for (const QPointer<QQuickItem>& block : kept) {
    ASSERT_FALSE(block.isNull()) << "a block item of the row was destroyed";
    EXPECT_FALSE(block->isVisible());
    EXPECT_EQ(block->objectName(), QStringLiteral("epg-block-spare"));
    EXPECT_TRUE(block->property("title").toString().isEmpty());
  }

  controller_.setChannels({&channels_[0], &channels_[1], &channels_[2]});
  ASSERT_TRUE(waitFor([&] { return blocksOf(row).size() == shown.size(); }));
  EXPECT_EQ(inside(row, QStringLiteral("epg-empty-row")), nullptr);
  for (const QPointer<QQuickItem>& block : kept) {
    ASSERT_FALSE(block.isNull());
    EXPECT_TRUE(block->isVisible());
    EXPECT_TRUE(block->objectName().startsWith(QStringLiteral("epg-block")) &&
                block->objectName() != QStringLiteral("epg-block-spare"));
    EXPECT_TRUE(block->property("title").toString().startsWith(QStringLiteral("Show ")));
  }
  shot("grid-after-channel-round-trip");
}

TEST_F(EpgGridQmlTest, DayLabelNowAndTheMirroredGrid) {
  // Midnight (00:00 UTC on Wednesday 11 March) comes into view 3 h later.
  controller_.shiftBy(3h);
  ASSERT_TRUE(waitFor([&] { return one("epg-day-tick") != nullptr && !controller_.pendingTarget(); }));
  EXPECT_EQ(one("epg-day-tick")->property("text").toString(), QStringLiteral("Wed, Mar 11"));
  EXPECT_EQ(one("epg-day-tick")->property("color").value<QColor>(), QColor("#FF5FC8"));
  expectRulerLabelsApart();
  // The marker's label is hidden while now lies behind the channel column.
  EXPECT_EQ(one("epg-now-label"), nullptr);

  // Now: back to the anchor.
  controller_.goToInstant(anchor_);
  ASSERT_TRUE(waitFor([&] { return !controller_.pendingTarget(); }));
  EXPECT_EQ(controller_.visibleStart(), QDateTime::fromMSecsSinceEpoch(
                                            std::chrono::duration_cast<std::chrono::milliseconds>(
                                                anchor_.time_since_epoch())
                                                .count(),
                                            Qt::UTC));
  ASSERT_TRUE(waitFor([&] { return one("epg-now-label") != nullptr; }));
  EXPECT_EQ(one("epg-now-label")->property("text").toString(), QStringLiteral("21:45"));

  // Arabic: the channel column moves to the right edge, time runs leftwards.
  QQuickItem* cell = one("epg-channel-0");
  ASSERT_NE(cell, nullptr);
  EXPECT_LT(cell->mapToScene(QPointF(cell->width() / 2, 0)).x(), 480);
  l10n_->choose(QStringLiteral("ar"));
  ASSERT_TRUE(waitFor([&] { return cell->mapToScene(QPointF(cell->width() / 2, 0)).x() > 480; }));
  QQuickItem* live = one("epg-block-live");
  ASSERT_NE(live, nullptr);
  EXPECT_LT(live->mapToScene(QPointF(live->width(), 0)).x(), 960 - 190);
  test::spin(200);
  // The date follows the language, and hides the time it would run over.
  ASSERT_NE(one("epg-day-tick"), nullptr);
  EXPECT_EQ(one("epg-day-tick")->property("text").toString(), QStringLiteral("الأربعاء، 11 مارس"));
  expectRulerLabelsApart();
  shot("grid-ar");
}

// The grid's Flickable keeps its offset on whole pixels; the time at the
// left edge is still the one asked for, so the day and the shifts that
// follow do not drift. At 192.5 px an hour, 20 minutes is 64.17 px and
// local midnight (4 h 20 min) 834.17 px, both rounded down by the view.
TEST_F(EpgGridQmlTest, GoToAndShiftsLandOnTheTimeAskedForAtWholePixels) {
  const Instant start = at("2026-03-10T19:40:00Z");
  controller_.setRange(start, start + 185'400s);
  // The left edge stays at the anchor (now 1 h 20 min into the range).
  test::spin(50);
  ASSERT_EQ(controller_.visibleStart(), dateTimeOf(anchor_).toUTC());
  struct Case {
    Instant goTo;
    std::chrono::minutes shift;
    Instant expected;
  };
  const Case cases[] = {
      {at("2026-03-10T20:00:00Z"), 0min, at("2026-03-10T20:00:00Z")},
      {at("2026-03-11T00:00:00Z"), 0min, at("2026-03-11T00:00:00Z")},
      {at("2026-03-10T20:00:00Z"), 40min, at("2026-03-10T20:40:00Z")},
      {at("2026-03-10T22:00:00Z"), 120min, at("2026-03-11T00:00:00Z")},
  };
  for (const Case& c : cases) {
    controller_.goToInstant(c.goTo);
    ASSERT_TRUE(waitFor([&] { return !controller_.pendingTarget(); }));
    if (c.shift != 0min) {
      controller_.shiftBy(c.shift);
      ASSERT_TRUE(waitFor([&] { return !controller_.pendingTarget(); }));
    }
    test::spin(20);
    EXPECT_EQ(controller_.visibleStart().toString(Qt::ISODate).toStdString(),
              dateTimeOf(c.expected).toUTC().toString(Qt::ISODate).toStdString())
        << "go to " << dateTimeOf(c.goTo).toUTC().toString(Qt::ISODate).toStdString() << ", shift " << c.shift.count()
        << " min";
  }
}

}  // namespace
}  // namespace tavero
