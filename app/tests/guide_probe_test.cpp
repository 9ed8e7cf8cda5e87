// The channel panel (the real module's) on the generated 300,000-entry
// list with a heartbeat on the GUI thread:
// - its all-channels view (40,000 channels) switched to guide mode with a
//   2,000-channel, 7-day guide: the time from the switch to the first frame
//   with programme blocks, then the rows scrolled (a stretch of small steps,
//   then jumps over all 40,000) and the whole range scrolled sideways in
//   small steps on rows full of blocks;
// - the films panel of the all-films view (160,000 films) scrolled the same
//   way.
// The figures are printed and recorded; the bounds catch work that has no
// place on the GUI thread (a whole-view pass, rows rebuilt wholesale at
// each step).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/net_image_provider.h"
#include "home_state_harness.h"
#include "l10n/l10n.h"
#include "support/fake_playlist.h"
#include "support/gui_heartbeat.h"
#include "support/quick_items.h"
#include "widgets/epg_grid.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using test::findVisibleItem;
using test::waitFor;

void collectIn(QQuickItem* item, const QString& prefix, std::vector<QPointer<QQuickItem>>& out) {
  if (item == nullptr || !item->isVisible()) return;
  if (item->objectName().startsWith(prefix)) out.emplace_back(item);
  for (QQuickItem* child : item->childItems()) collectIn(child, prefix, out);
}

// Hidden ones too.
int countAllIn(QQuickItem* item, const QString& prefix) {
  if (item == nullptr) return 0;
  int n = item->objectName().startsWith(prefix) ? 1 : 0;
  for (QQuickItem* child : item->childItems()) n += countAllIn(child, prefix);
  return n;
}

int countIn(QQuickItem* item, const QString& prefix) {
  if (item == nullptr || !item->isVisible()) return 0;
  int n = item->objectName().startsWith(prefix) ? 1 : 0;
  for (QQuickItem* child : item->childItems()) n += countIn(child, prefix);
  return n;
}

/// Hands out one ready guide, as a feed download would.
class FixedGuideLoader final : public EpgLoader {
 public:
  explicit FixedGuideLoader(EpgGuide guide) : guide_(std::move(guide)) {}
  EpgGuide load(const std::vector<std::string>&, const EpgFilter&, const CancelToken*,
                const EpgLoadProgressCallback&) const override {
    return guide_;
  }

 private:
  EpgGuide guide_;
};

/// A guide for every 20th live entry of the list that carries a guide id
/// not yet taken (2,000 channels), from two days back to five days on, programmes of 15
/// to 120 minutes.
EpgGuide sevenDayGuide(const std::vector<test::FakeEntry>& entries) {
  EpgGuide::ChannelMap channels;
  EpgGuide::ProgrammeMap programmes;
  const Instant start = std::chrono::floor<std::chrono::hours>(
                            std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now())) -
                        48h;
  const Instant end = start + 7 * 24h;
  int live = 0;
  unsigned seed = 7;
  std::set<std::string> ids;
  for (const test::FakeEntry& entry : entries) {
    if (entry.kind != test::FakeKind::live || entry.tvgId.empty()) continue;
    if (live++ % 20 != 0 || !ids.insert(entry.tvgId).second) continue;
    if (channels.size() == 2000) break;
    channels.put(entry.tvgId, EpgChannel{entry.tvgId, {entry.name}, std::nullopt});
    EpgGuide::ProgrammeList list;
    int n = 0;
    for (Instant t = start; t < end; ++n) {
      seed = seed * 1103515245u + 12345u;
      const Instant stop = t + std::chrono::minutes(15 * (1 + (seed >> 16) % 8));
      list.push_back(Programme{t,
                               stop,
                               entry.name + " show " + std::to_string(n),
                               GuideText("What happens in show " + std::to_string(n)),
                               {},
                               {},
                               false});
      t = stop;
    }
    programmes.put(entry.tvgId, std::move(list));
  }
  return EpgGuide(std::move(channels), std::move(programmes));
}

class GuideProbe : public test::HomeStateHarness {
 protected:
  void start(bool withGuide) {
    test::FakeListOptions options;
    options.entries = 300'000;
    std::vector<test::FakeEntry> entries = test::generateFakeEntries(options);
    for (test::FakeEntry& entry : entries) entry.logo.clear();  // no picture from outside the machine
    if (withGuide) {
      auto loader = std::make_shared<FixedGuideLoader>(sevenDayGuide(entries));
      adjustParts = [loader](AppControllerParts& p) { p.guideLoader = loader; };
    }
    startHome(test::renderFakeList(entries, options));
    ASSERT_EQ(app->channelCount(), 300'000);
    l10n = std::make_unique<L10n>(store);
    l10n->choose(QStringLiteral("en"));
    L10n::setInstance(l10n.get());
    engine = std::make_unique<QQmlEngine>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    NetImageProvider::installOn(engine.get());
    engine->rootContext()->setContextProperty(QStringLiteral("home"), &state);
    engine->rootContext()->setContextProperty(QStringLiteral("appController"), app.get());
  }
  void show(const char* panel) {
    QQmlComponent component(engine.get());
    component.setData(QByteArray("import QtQuick\nimport QtQuick.Controls\nimport Tavero\n"
                                 "ApplicationWindow { width: 1280; height: 720; visible: true; color: AppTheme.window\n"
                                 "  ") +
                          panel + " }\n",
                      QUrl(QStringLiteral("qrc:/tavero-test/GuideProbe.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
    test::spin(300);
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
    engine.reset();
    L10n::setInstance(nullptr);
  }
  QQuickItem* item(const char* name) const { return findVisibleItem(window->contentItem(), QString::fromUtf8(name)); }

  // Scrolls `view` along `property` ("contentY" or "contentX"): `steps`
  // small steps of `step` pixels a frame apart, then, when `jumps`, on to
  // the end in up to 200 jumps (told to the heartbeat as their own phase).
  // Gives the number of moves made.
  int scroll(test::GuiHeartbeat& heartbeat, QQuickItem* view, const char* property, const char* size,
                    const char* origin, int steps, double step, bool jumps) {
    const bool vertical = std::string(property) == "contentY";
    auto end = [&] {
      return view->property(size).toDouble() - (vertical ? view->height() : view->width()) +
             view->property(origin).toDouble();
    };
    int moves = 0;
    for (int i = 0; i < steps; ++i, ++moves) {
      const double at = view->property(property).toDouble();
      if (at >= end() - 1) return moves;
      view->setProperty(property, std::min(end(), at + step));
      test::spin(16);
    }
    if (!jumps) return moves;
    enter(heartbeat, std::string(property) + " jumps");
    for (int i = 0; i < 200; ++i, ++moves) {
      const double at = view->property(property).toDouble();
      if (at >= end() - 1) break;
      view->setProperty(property, std::min(end(), at + std::max(step * 10, end() / 200)));
      test::spin(40);
    }
    return moves;
  }

  // A phase of the run begins: its beats are the heartbeat's from here.
  void enter(test::GuiHeartbeat& heartbeat, const std::string& phase) {
    heartbeat.setPhase(phase);
    phases.emplace_back(phase, heartbeat.stalls().size());
    phaseCpuMs.push_back(threadCpuMs());
    // Marks the phase among Qt's render-loop timings (on the same stream).
    std::fprintf(stderr, "[probe] phase %s at %.3f s\n", phase.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
  }
  // The longest stall of each phase and how many went over 16 ms.
  std::string byPhase(const test::GuiHeartbeat& heartbeat) const {
    const std::vector<double>& stalls = heartbeat.stalls();
    std::string out;
    for (std::size_t i = 0; i < phases.size(); ++i) {
      const std::size_t end = i + 1 < phases.size() ? phases[i + 1].second : stalls.size();
      double longest = 0;
      int over = 0;
      for (std::size_t b = phases[i].second; b < end; ++b) {
        longest = std::max(longest, stalls[b]);
        over += stalls[b] > 16 ? 1 : 0;
      }
      // This thread's own processor time in the phase: its work, apart
      // from the waits for the render thread.
      const double cpu = (i + 1 < phaseCpuMs.size() ? phaseCpuMs[i + 1] : threadCpuMs()) - phaseCpuMs[i];
      char part[160];
      std::snprintf(part, sizeof part, "%s%s %.1f ms (%d over 16; busy %.0f ms)", i > 0 ? ", " : "",
                    phases[i].first.c_str(), longest, over, cpu);
      out += part;
    }
    return out;
  }

  static double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }

  std::vector<std::pair<std::string, std::size_t>> phases;
  std::vector<double> phaseCpuMs;
  std::unique_ptr<L10n> l10n;
  std::unique_ptr<QQmlEngine> engine;
  std::unique_ptr<QQuickWindow> window;
};

TEST_F(GuideProbe, GuideModeOfFortyThousandChannelsOpensAndScrollsWithoutStallingTheGuiThread) {
  ASSERT_NO_FATAL_FAILURE(start(true));
  ASSERT_TRUE(waitFor([&] { return app->epgPhase() == AppControllerObject::EpgState::EpgReady; }, 60'000));
  ASSERT_GT(app->guideChannelCount(), 1000);
  ASSERT_NO_FATAL_FAILURE(show("ChannelPanel { anchors.fill: parent; homeState: home.browse; app: appController }"));
  ASSERT_EQ(state.browse()->list()->rowCount(), 40'000);
  QObject* listButton = item("guide-mode-list");
  QObject* guideButton = item("guide-mode-guide");
  ASSERT_NE(listButton, nullptr);
  ASSERT_NE(guideButton, nullptr);
  QMetaObject::invokeMethod(listButton, "clicked");
  ASSERT_TRUE(waitFor([&] { return item("channel-list") != nullptr; }));
  test::spin(300);

  test::GuiHeartbeat heartbeat(4);
  heartbeat.start();
  enter(heartbeat, "switch");
  bool blocksShown = false;
  double firstFrameMs = -1;
  QElapsedTimer switching;
  const auto frames = QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
    if (firstFrameMs < 0 && blocksShown) firstFrameMs = static_cast<double>(switching.nsecsElapsed()) / 1e6;
  });
  switching.start();
  QMetaObject::invokeMethod(guideButton, "clicked");
  QQuickItem* rows = nullptr;
  ASSERT_TRUE(waitFor([&] {
    rows = item("epg-rows");
    blocksShown = rows != nullptr && countIn(rows, QStringLiteral("epg-block")) > 0;
    return firstFrameMs >= 0;
  }));
  QObject::disconnect(frames);
  const double switchStall = heartbeat.longestStallMs();
  QQuickItem* sideways = item("epg-horizontal");
  ASSERT_NE(sideways, nullptr);
  const int blocksAtStart = countIn(rows, QStringLiteral("epg-block"));
  std::vector<QPointer<QQuickItem>> firstBlocks;
  collectIn(rows, QStringLiteral("epg-block"), firstBlocks);

  enter(heartbeat, "rows");
  const int rowMoves = scroll(heartbeat, rows, "contentY", "contentHeight", "originY", 150, 36, true);
  const bool rowsAtEnd = rows->property("atYEnd").toBool();
  // Rows are handed to other channels on the way down and keep their block
  // items as spare slots; what the view lets go of is deleted, as the
  // application's own event loop deletes it. The block items alive are
  // those of the rows the view holds, never one per block scrolled past.
  test::spin(100);
  const auto firstBlocksLeft = static_cast<std::size_t>(
      std::count_if(firstBlocks.begin(), firstBlocks.end(), [](const auto& block) { return !block.isNull(); }));
  const int rowsAlive = countAllIn(rows, QStringLiteral("epg-row-"));
  const int blocksAlive = countAllIn(rows, QStringLiteral("epg-block"));
  std::printf("[guide] %zu of the %zu first blocks alive after the rows; %d rows and %d block items alive\n",
              firstBlocksLeft, firstBlocks.size(), rowsAlive, blocksAlive);
  // Back to rows with a guide (every 20th channel has one) for the
  // sideways scroll: the first rows.
  rows->setProperty("contentY", 0);
  test::spin(200);
  enter(heartbeat, "range");
  const double rangeWidth = sideways->property("contentWidth").toDouble();
  sideways->setProperty("contentX", 0);
  test::spin(200);
  const int rangeMoves = scroll(heartbeat, sideways, "contentX", "contentWidth", "originX", 2000, 24, false);
  const bool rangeAtEnd = sideways->property("atXEnd").toBool();
  enter(heartbeat, "idle");
  test::spin(300);
  heartbeat.stop();

  std::printf("[guide] longest stall by phase: %s\n", byPhase(heartbeat).c_str());
  std::printf(
      "[guide] first frame %.1f ms after the switch (stall %.1f ms), %d blocks; %d row moves, %d sideways moves "
      "over %.0f px; beats %d, longest stall %.1f ms (%s), %d stalls over 16 ms, %d over 50 ms\n",
      firstFrameMs, switchStall, blocksAtStart, rowMoves, rangeMoves, rangeWidth, heartbeat.beats(),
      heartbeat.longestStallMs(), heartbeat.longestPhase().c_str(), heartbeat.stallsOverMs(16),
      heartbeat.stallsOverMs(50));
  RecordProperty("first_frame_ms", std::to_string(firstFrameMs));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  RecordProperty("stalls_over_16_ms", std::to_string(heartbeat.stallsOverMs(16)));
  EXPECT_GT(blocksAtStart, 10);
  // About ten rows show and two more are kept above and below.
  EXPECT_LE(rowsAlive, 40);
  EXPECT_LE(blocksAlive, rowsAlive * (EpgGridRow::kMaxSpareSlots + 16)) << "block items piled up in the rows";
  EXPECT_TRUE(rowsAtEnd);
  EXPECT_TRUE(rangeAtEnd);
  // Targets: 150 ms and no stall over 16 ms. The probe draws as the
  // application does, on Qt's render thread, so what holds this thread up
  // is our work (rows handed to other channels on a jump, their programmes
  // fetched and blocks placed, text laid out) and the wait while the render
  // thread takes the frame over (sync): the painted blocks that came or
  // changed size and the rows' new texts are drawn then, with this thread
  // blocked. On a shared machine the figures run higher (see the printed
  // ones); these bounds catch a pass over the 40,000 rows or all rows'
  // blocks rebuilt at once. Before rows changed only the blocks that came
  // or went, the sideways scroll alone held the thread up for 250 ms and
  // more, over 150 times; before a row handed to another channel kept its
  // block items, each jump destroyed and made them all again.
  EXPECT_LT(firstFrameMs, 500.0);
  EXPECT_LT(heartbeat.longestStallMs(), 400.0) << "the GUI thread was held up in " << heartbeat.longestPhase();
  EXPECT_LT(heartbeat.stallsOverMs(50), 120);
}

TEST_F(GuideProbe, FilmsPanelOfAHundredAndSixtyThousandScrollsWithoutStallingTheGuiThread) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  state.browse()->setTab(1);
  ASSERT_NO_FATAL_FAILURE(show("MoviePanel { anchors.fill: parent; homeState: home.browse }"));
  ASSERT_EQ(state.browse()->rows()->rowCount(), 160'000);
  QQuickItem* rows = item("movie-list");
  ASSERT_NE(rows, nullptr);

  test::GuiHeartbeat heartbeat(4);
  heartbeat.start();
  enter(heartbeat, "rows");
  const int moves = scroll(heartbeat, rows, "contentY", "contentHeight", "originY", 150, 38, true);
  const bool atEnd = rows->property("atYEnd").toBool();
  enter(heartbeat, "idle");
  test::spin(300);
  heartbeat.stop();

  std::printf("[films] longest stall by phase: %s\n", byPhase(heartbeat).c_str());
  std::printf("[films] %d moves; beats %d, longest stall %.1f ms (%s), %d stalls over 16 ms, %d over 50 ms\n", moves,
              heartbeat.beats(), heartbeat.longestStallMs(), heartbeat.longestPhase().c_str(),
              heartbeat.stallsOverMs(16), heartbeat.stallsOverMs(50));
  RecordProperty("longest_stall_ms", std::to_string(heartbeat.longestStallMs()));
  RecordProperty("stalls_over_16_ms", std::to_string(heartbeat.stallsOverMs(16)));
  EXPECT_TRUE(atEnd);
  // A row rebound on a jump carries no hidden download forms, menus or
  // tooltips (they are made where they show, when opened or hovered);
  // while every row held them the jumps stalled for up to 390 ms under load.
  EXPECT_LT(heartbeat.longestStallMs(), 250.0) << "the GUI thread was held up in " << heartbeat.longestPhase();
}

}  // namespace
}  // namespace tavero
