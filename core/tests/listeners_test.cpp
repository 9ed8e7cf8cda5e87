/*
 * Checks that a listener list may be changed from inside its own callbacks, and that an observable
 * value calls its listeners only when it is set to something different.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/listeners.h"

namespace tavero {
namespace {

TEST(ListenerList, ListenersMayAddAndRemoveListenersWhileCalled) {
  ListenerList<int> list;
  std::vector<std::string> calls;
  ListenerId second = 0;
  ListenerId third = 0;
  list.add([&](int value) {
    calls.push_back("first " + std::to_string(value));
    list.remove(second);  // not called in this round any more
    // A listener added during a round is first called in the next one. Each round adds another, so
    // round 2 calls only the one from round 1.
    list.add([&](int later) { calls.push_back("added " + std::to_string(later)); });
  });
  second = list.add([&](int value) { calls.push_back("second " + std::to_string(value)); });
  third = list.add([&](int value) {
    calls.push_back("third " + std::to_string(value));
    list.remove(third);  // removing itself is safe
  });
  list.notify(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "third 1"}));
  calls.clear();
  list.notify(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first 2", "added 2"}));
}

TEST(Observable, NotifiesOnlyOnChange) {
  Observable<std::string> value("a");
  std::vector<std::string> seen;
  const ListenerId id = value.listen([&](const std::string& now) { seen.push_back(now); });
  // The result tells whether the value changed, whether or not anyone is listening.
  EXPECT_FALSE(value.set("a"));
  EXPECT_TRUE(value.set("b"));
  value.unlisten(id);
  EXPECT_TRUE(value.set("c"));
  EXPECT_EQ(seen, std::vector<std::string>{"b"});
  EXPECT_EQ(value.value(), "c");
}

}  // namespace
}  // namespace tavero
