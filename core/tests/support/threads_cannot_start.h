#pragma once
// While one of these lives, no new thread of the process can start: the
// default stack of a new thread is made too large to be mapped, so
// std::thread throws std::system_error as when the system refuses threads.

#include <pthread.h>

namespace tavero::test {

class ThreadsCannotStart {
 public:
  ThreadsCannotStart();
  ~ThreadsCannotStart();
  ThreadsCannotStart(const ThreadsCannotStart&) = delete;
  ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

 private:
  pthread_attr_t saved_;
};

}  // namespace tavero::test
