/*
 * Swaps the process-wide default thread attributes for ones with a stack of 2^50 bytes and puts
 * the saved ones back on destruction.
 */
#include "support/threads_cannot_start.h"

#include <cstddef>

namespace tavero::test {

ThreadsCannotStart::ThreadsCannotStart() {
  pthread_getattr_default_np(&saved_);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
  pthread_setattr_default_np(&huge);
  pthread_attr_destroy(&huge);
}

ThreadsCannotStart::~ThreadsCannotStart() {
  pthread_setattr_default_np(&saved_);
  pthread_attr_destroy(&saved_);
}

}  // namespace tavero::test
