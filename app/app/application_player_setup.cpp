/*
 * Holds the process-wide player setup behind a mutex and hands out copies, so readers use theirs
 * without holding the lock.
 */
#include "app/application_player_setup.h"

#include <mutex>

namespace tavero {

namespace {

std::mutex setupMutex;
ApplicationPlayerSetup currentSetup;

}  // namespace

ApplicationPlayerSetup applicationPlayerSetup() {
  std::lock_guard lock(setupMutex);
  return currentSetup;
}

void setApplicationPlayerSetup(const ApplicationPlayerSetup& setup) {
  std::lock_guard lock(setupMutex);
  currentSetup = setup;
}

}  // namespace tavero
