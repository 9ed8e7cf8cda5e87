#pragma once
// A conversion component whose blocking operations are scripted for tests:
// the installed state, the release or problem a fetch gives, and an install
// that reports progress and, when asked to, waits for a cancel; a held
// fetch ends on its token as the real fetch does.

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "app/conversion_component.h"

namespace tavero::test {

struct FakeEngine {
  std::atomic<bool> installed{false};
  std::optional<EngineProblem> fetchProblem;
  std::optional<EngineProblem> installProblem;
  std::atomic<bool> installWaitsForCancel{false};
  std::atomic<bool> holdFetch{false};
  std::atomic<int> fetches{0};
  std::atomic<int> fetchesEnded{0};
  std::atomic<int> installs{0};

  ConversionComponent::Operations operations() {
    return {
        [this] { return installed.load(); },
        [this](const CancelToken* cancel) {
          ++fetches;
          struct Ended {
            std::atomic<int>& count;
            ~Ended() { ++count; }
          } ended{fetchesEnded};
          // A held fetch ends as the real one does when its token fires.
          while (holdFetch) {
            if (cancel != nullptr && cancel->cancelled()) throw EngineException(EngineProblem::cancelled);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          if (fetchProblem) throw EngineException(*fetchProblem);
          EngineRelease release;
          release.size = 1536 * 1024;
          return release;
        },
        [this](ConvertAbort* abort, const std::function<void(double)>& onProgress) {
          ++installs;
          for (int i = 1; i <= 200; ++i) onProgress(i / 400.0);
          if (installWaitsForCancel) {
            while (!abort->cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            throw EngineException(EngineProblem::cancelled);
          }
          if (installProblem) throw EngineException(*installProblem);
          onProgress(1.0);
          installed = true;
        },
        [this] { installed = false; },
    };
  }
};

}  // namespace tavero::test
