/*
 * Runs the conversion flow against a scripted engine, then the component on its own, over the same
 * fake and over a real engine with a loopback site. A flow that finds nothing installed fetches
 * the release, asks, and installs only after a yes; each run tested here ends in finished(bool),
 * with a notice only for a problem met while the view still lives. Most results arrive through the
 * event loop, so the tests set the fake's switches first, start, and wait before they read what
 * the signals recorded.
 */
#include "widgets/conversion_flow.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "app/conversion_component.h"
#include "support/engine_site.h"
#include "support/fake_engine_operations.h"
#include "support/qt_wait.h"
#include "support/temp_dir.h"

namespace tavero {
namespace {

using test::waitFor;

using test::FakeEngine;

class ConversionFlowTest : public ::testing::Test {
 protected:
  FakeEngine fake;
  // Built from the fake's operations and pointed to by the flow, so the order fake, component,
  // flow matters: members are destroyed in reverse, and the flow goes before the component it
  // uses.
  ConversionComponent component{fake.operations()};
  ConversionFlow flow;
  // Held by pointer so that a test can destroy the view in the middle of a flow; start() is given
  // only the raw pointer.
  std::unique_ptr<QObject> view = std::make_unique<QObject>();
  // Empty until finished arrives, which keeps "not over yet" apart from "ended with false".
  std::optional<bool> result;
  std::vector<QString> notices;
  std::vector<ConversionFlow::Stage> stages;

  void SetUp() override {
    flow.setComponent(&component);
    QObject::connect(&flow, &ConversionFlow::finished, [this](bool ready) { result = ready; });
    QObject::connect(&flow, &ConversionFlow::notice, [this](const QString& key) { notices.push_back(key); });
    // The signal carries no stage, so the current one is read as it fires. The list also keeps
    // stages the flow has already left.
    QObject::connect(&flow, &ConversionFlow::stageChanged, [this] { stages.push_back(flow.stage()); });
  }

  // Looks at the current stage only, so it suits stages that last, such as Asking, which stays
  // until answer() is called.
  bool reach(ConversionFlow::Stage stage) {
    return waitFor([&] { return flow.stage() == stage; });
  }
  // Searches the whole history, so a test that runs several flows has to clear stages between
  // them.
  bool everAsked() const {
    return std::find(stages.begin(), stages.end(), ConversionFlow::Stage::Asking) != stages.end();
  }
};

TEST_F(ConversionFlowTest, InstalledComponentIsReadyWithoutAsking) {
  fake.installed = true;
  ASSERT_TRUE(flow.start(view.get()));
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(fake.fetches, 0);
  EXPECT_FALSE(everAsked());
  EXPECT_TRUE(component.installed());
}

TEST_F(ConversionFlowTest, FetchProblemsBecomeOneNoticeAndNoDialog) {
  const std::pair<EngineProblem, const char*> cases[] = {
      {EngineProblem::notPublished, "downloadEngineNotPublished"},
      {EngineProblem::network, "downloadEngineFailed"},
      {EngineProblem::signature, "downloadEngineFailed"},
  };
  for (const auto& [problem, key] : cases) {
    SCOPED_TRACE(key);
    fake.fetchProblem = problem;
    // The fixture is shared by the three cases: a result left from the first would satisfy the
    // next wait at once, before the second fetch had ended.
    result.reset();
    notices.clear();
    stages.clear();
    ASSERT_TRUE(flow.start(view.get()));
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(notices, std::vector<QString>{QString::fromLatin1(key)});
    EXPECT_FALSE(everAsked());
  }
  EXPECT_EQ(fake.installs, 0);
}

TEST_F(ConversionFlowTest, AskShowsTheSizeAndOnlyYesInstalls) {
  ASSERT_TRUE(flow.start(view.get()));
  ASSERT_TRUE(reach(ConversionFlow::Stage::Asking));
  EXPECT_EQ(flow.releaseSize(), 1536 * 1024);
  // 1536 * 1024 is 1572864 bytes, and divided by 1024 * 1024 that gives 1.5, so the text counts in
  // binary megabytes.
  EXPECT_EQ(flow.releaseSizeText(), "1.5 MB");
  EXPECT_FALSE(flow.start(view.get()));  // one flow at a time
  // A refusal ends the flow inside this call, which is why the result is checked without waiting.
  // It is a choice and not a problem, so no notice follows.
  flow.answer(false);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(fake.installs, 0);
  EXPECT_TRUE(notices.empty());

  result.reset();
  ASSERT_TRUE(flow.start(view.get()));
  ASSERT_TRUE(reach(ConversionFlow::Stage::Asking));
  flow.answer(true);
  // The stage and installing() change within answer() itself, before the event loop turns again.
  EXPECT_EQ(flow.stage(), ConversionFlow::Stage::Installing);
  EXPECT_TRUE(component.installing());
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_TRUE(component.installed());
  EXPECT_FALSE(component.installing());
  EXPECT_EQ(component.progress(), 1.0);
  EXPECT_EQ(flow.stage(), ConversionFlow::Stage::Idle);  // the progress dialog closes
  EXPECT_TRUE(notices.empty());
}

TEST_F(ConversionFlowTest, CancelDuringTheInstallEndsSilently) {
  fake.installWaitsForCancel = true;
  ASSERT_TRUE(flow.start(view.get()));
  ASSERT_TRUE(reach(ConversionFlow::Stage::Asking));
  flow.answer(true);
  // Progress above zero proves that the install is under way, so the cancel meets a running one.
  ASSERT_TRUE(waitFor([&] { return component.progress() > 0.0; }));
  EXPECT_LE(component.progress(), 0.5);
  flow.cancelInstall();
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_TRUE(notices.empty());
  EXPECT_FALSE(component.installed());
  EXPECT_FALSE(component.installing());
}

TEST_F(ConversionFlowTest, InstallProblemIsANoticeWhileTheViewLives) {
  fake.installProblem = EngineProblem::integrity;
  ASSERT_TRUE(flow.start(view.get()));
  ASSERT_TRUE(reach(ConversionFlow::Stage::Asking));
  flow.answer(true);
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_EQ(notices, std::vector<QString>{"downloadEngineFailed"});
}

TEST_F(ConversionFlowTest, ViewGoneDuringTheFetchEndsWithoutDialogOrNotice) {
  fake.holdFetch = true;
  ASSERT_TRUE(flow.start(view.get()));
  // The view may go only once the fetch has begun; destroyed earlier, it would test a different
  // case.
  ASSERT_TRUE(waitFor([&] { return fake.fetches.load() == 1; }));
  view.reset();
  fake.holdFetch = false;
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_FALSE(everAsked());
  EXPECT_TRUE(notices.empty());

  // Gone with a failing fetch: no notice either.
  result.reset();
  fake.fetchProblem = EngineProblem::network;
  fake.holdFetch = true;
  auto other = std::make_unique<QObject>();
  ASSERT_TRUE(flow.start(other.get()));
  // The fake counts fetches across both runs, so the second one brings the total to 2.
  ASSERT_TRUE(waitFor([&] { return fake.fetches.load() == 2; }));
  other.reset();
  fake.holdFetch = false;
  ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_TRUE(notices.empty());
}

// The size asked before an install waits on the component site; a
// component that goes meanwhile ends that wait at once instead of leaving a
// worker behind it.
TEST(ConversionComponentLifetime, AComponentGoneDuringASizeQuestionEndsItsFetch) {
  FakeEngine fake;
  fake.holdFetch = true;
  auto component = std::make_unique<ConversionComponent>(fake.operations());
  component->peek();
  ASSERT_TRUE(waitFor([&] { return fake.fetches.load() == 1; }));
  component.reset();
  // The fetch is still held here, so only the component's destruction can end it. As an EXPECT, a
  // failure still lets the next line release the worker.
  EXPECT_TRUE(waitFor([&] { return fake.fetchesEnded.load() == 1; }, 5000)) << "the held fetch still waits";
  fake.holdFetch = false;
  ASSERT_TRUE(waitFor([&] { return fake.fetchesEnded.load() == 1; }));
}

// The component object over a real engine and a loopback site.
TEST(ConversionComponentTest, InstallsFromASignedSiteAndRefusesAParallelInstall) {
  test::TempDir temp;
  test::EngineSite site(temp / "engine");
  const std::string wrapper = test::lgplWrapperScript("component");
  site.publish(site.plainEntry("ffmpeg-lgpl-test", wrapper));
  test::Route slow;
  slow.body = wrapper;
  slow.chunkSize = 64;
  // Small delayed chunks stretch the install, so that the second install() meets a running one and
  // several progress values are seen.
  slow.chunkDelay = std::chrono::milliseconds(5);
  site.serveFile("ffmpeg-lgpl-test", slow);
  ConversionEngine engine(site.settings());
  ConversionComponent component(ConversionComponent::operationsOf(engine));
  std::vector<double> progress;
  QObject::connect(&component, &ConversionComponent::changed, [&] {
    if (component.installing()) progress.push_back(component.progress());
  });
  std::optional<QString> problem;
  QObject::connect(&component, &ConversionComponent::installFinished, [&](const QString& p) { problem = p; });
  std::optional<qint64> size;
  QObject::connect(&component, &ConversionComponent::peeked, [&](qint64 s) { size = s; });

  component.peek();
  ASSERT_TRUE(waitFor([&] { return size.has_value(); }));
  EXPECT_EQ(*size, static_cast<qint64>(wrapper.size()));
  ASSERT_TRUE(component.install());
  EXPECT_FALSE(component.install());
  ASSERT_TRUE(waitFor([&] { return problem.has_value(); }));
  EXPECT_EQ(*problem, QString());
  EXPECT_TRUE(component.installed());
  EXPECT_FALSE(component.installing());
  EXPECT_GT(progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // 0 to 100 percent makes 101 values, so the bound leaves room for one repeat, which the sorted
  // check also accepts.
  EXPECT_LE(progress.size(), 102u);  // whole percents only

  bool removed = false;
  QObject::connect(&component, &ConversionComponent::removed, [&] { removed = true; });
  component.remove();
  ASSERT_TRUE(waitFor([&] { return removed; }));
  EXPECT_FALSE(component.installed());
  EXPECT_FALSE(engine.isInstalled());

  // A build without keys: notPublished, and no request reaches the site.
  EngineSettings keyless = site.settings();
  keyless.keys.clear();
  ConversionEngine unpublished(keyless);
  ConversionComponent none(ConversionComponent::operationsOf(unpublished));
  std::optional<QString> peekProblem;
  QObject::connect(&none, &ConversionComponent::peekFailed, [&](const QString& p) { peekProblem = p; });
  // Counted just before the peek, since the install above has already made requests to this site.
  const std::size_t before = site.server().requestCount();
  none.peek();
  ASSERT_TRUE(waitFor([&] { return peekProblem.has_value(); }));
  EXPECT_EQ(*peekProblem, "notPublished");
  EXPECT_EQ(site.server().requestCount(), before);
}

}  // namespace
}  // namespace tavero
