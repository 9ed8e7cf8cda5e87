#include "util/cancel_token.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace tavero {
namespace {

TEST(CancelHook, PassesACancellationOnOnlyWhileItLives) {
  CancelToken outer;
  CancelToken inner;
  {
    CancelHook forward(&outer, [&inner] { inner.cancel(); });
    EXPECT_FALSE(inner.cancelled());
    std::thread([&outer] { outer.cancel(); }).join();
    EXPECT_TRUE(inner.cancelled());
  }

  // Gone before the outer token fires: the inner one stays as it is, and
  // a hook on a token that fired already runs at once.
  CancelToken later;
  CancelToken untouched;
  {
    CancelHook forward(&later, [&untouched] { untouched.cancel(); });
  }
  later.cancel();
  EXPECT_FALSE(untouched.cancelled());
  int runs = 0;
  {
    CancelHook late(&later, [&runs] { ++runs; });
  }
  EXPECT_EQ(runs, 1);

  // No token: nothing to hook, nothing runs.
  {
    CancelHook none(nullptr, [&runs] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
}

TEST(CancelHook, ALeftScopeRemovesItsWakerEvenOnAnException) {
  CancelToken outer;
  int runs = 0;
  try {
    CancelHook hook(&outer, [&runs] { ++runs; });
    throw std::runtime_error("the scope's work failed");
  } catch (const std::runtime_error&) {}
  outer.cancel();  // a waker left behind would run now, on a gone scope
  EXPECT_EQ(runs, 0);
}

TEST(LifetimeCancel, FiresAsItsOwnerGoesForTheWorkThatKeptIt) {
  std::shared_ptr<const CancelToken> kept;
  {
    LifetimeCancel stop;
    kept = stop.share();
    EXPECT_FALSE(kept->cancelled());
    EXPECT_EQ(&stop.token(), kept.get());
  }
  EXPECT_TRUE(kept->cancelled());
}

}  // namespace
}  // namespace tavero
