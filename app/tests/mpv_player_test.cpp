// A player's destruction: its handle goes and the hooks asked for run on the
// event loop, even when no thread can be started for the destruction.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "player/mpv_player.h"
#include "support/qt_wait.h"
#include "support/threads_cannot_start.h"

namespace tavero {
namespace {

TEST(MpvPlayerTest, APlayerIsDestroyedWhenNoThreadCanStart) {
  std::shared_ptr<MpvPlayer> player = MpvPlayer::create({{"vo", "null"}, {"ao", "null"}, {"idle", "yes"}});
  ASSERT_NE(player, nullptr);
  auto hookRan = std::make_shared<bool>(false);
  player->whenDestroyed([hookRan] { *hookRan = true; });
  {
    const test::ThreadsCannotStart refused;
    EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    player.reset();
  }
  EXPECT_TRUE(MpvPlayer::waitForDestroys(std::chrono::seconds(10)));
  EXPECT_EQ(MpvPlayer::pendingDestroys(), 0);
  EXPECT_TRUE(test::waitFor([&] { return *hookRan; }, 5000));
}

}  // namespace
}  // namespace tavero
