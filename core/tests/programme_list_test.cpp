#include <gtest/gtest.h>

#include <string>

#include "epg/epg_guide.h"
#include "epg/programme_list.h"
#include "epg/xmltv_parser.h"

namespace tavero {
namespace {

Programme programme(int hour, std::string title) {
  const Instant start = Instant{} + std::chrono::hours(hour);
  return Programme{start, start + std::chrono::hours(1), std::move(title), std::nullopt, std::nullopt, std::nullopt,
                   false};
}

std::string feed(int channels, int perChannel) {
  std::string xml = "<tv>";
  for (int c = 0; c < channels; ++c) {
    for (int h = 0; h < perChannel; ++h) {
      char line[200];
      // Out of order on purpose in channel 0: the guide sorts the packed list.
      const int hour = c == 0 ? perChannel - 1 - h : h;
      std::snprintf(line, sizeof line,
                    R"(<programme start="202405%02d%02d0000 +0000" stop="202405%02d%02d3000 +0000" channel="c%d">)"
                    "<title>P%d.%d</title></programme>",
                    1 + hour / 24, hour % 24, 1 + hour / 24, hour % 24, c, c, hour);
      xml += line;
    }
  }
  return xml + "</tv>";
}

TEST(ProgrammeList, AParsedGuideKeepsItsListsInOneBlockUntilTheLastListGoes) {
  const std::size_t before = ProgrammeBlock::liveCount.load();
  ProgrammeList copied;
  std::optional<EpgGuide> merged;
  {
    const EpgGuide guide = XmltvParser::parseBytes(feed(3, 50), {});
    EXPECT_EQ(ProgrammeBlock::liveCount.load(), before + 1);
    ASSERT_EQ(guide.programmeCount(), 150u);
    const ProgrammeList& first = guide.programmesFor("c0");
    const ProgrammeList& last = guide.programmesFor("c2");
    ASSERT_EQ(first.size(), 50u);
    EXPECT_EQ(first.front().title, "P0.0");  // sorted by start
    EXPECT_EQ(first.back().title, "P0.49");
    EXPECT_EQ(first.capacity(), 50u);
    // Packed back to back in map order.
    EXPECT_EQ(first.get_allocator(), last.get_allocator());
    EXPECT_EQ(guide.programmesFor("c1").data(), first.data() + 50);
    EXPECT_EQ(last.data(), first.data() + 100);

    copied = first;  // a copy lives on the heap
    EXPECT_NE(copied.get_allocator(), first.get_allocator());
    merged.emplace(EpgGuide().merge(guide));  // shares the lists
  }
  EXPECT_EQ(ProgrammeBlock::liveCount.load(), before + 1);
  EXPECT_EQ(merged->programmesFor("c2").back().title, "P2.49");
  merged.reset();
  EXPECT_EQ(ProgrammeBlock::liveCount.load(), before);
  ASSERT_EQ(copied.size(), 50u);
  EXPECT_EQ(copied[7].title, "P0.7");
}

TEST(ProgrammeList, ListsOfABlockGrowOntoTheHeapWhenItIsFull) {
  const std::size_t before = ProgrammeBlock::liveCount.load();
  {
    ProgrammeBlock* block = ProgrammeBlock::create(3 * sizeof(Programme));
    const ProgrammeAllocator<Programme> allocator(block);
    block->release();
    ProgrammeList a(allocator);
    a.reserve(2);
    a.push_back(programme(1, "a1"));
    a.push_back(programme(2, "a2"));
    ProgrammeList b(allocator);
    b.push_back(programme(3, "b1"));  // the last slot of the block
    EXPECT_TRUE(block->holds(b.data()));
    b.push_back(programme(4, "b2"));  // no room left: moves to the heap
    EXPECT_FALSE(block->holds(b.data()));
    a.push_back(programme(5, "a3"));
    EXPECT_FALSE(block->holds(a.data()));
    ProgrammeList moved = std::move(b);
    EXPECT_EQ(moved.get_allocator(), allocator);
    EXPECT_EQ(a.back().title, "a3");
    EXPECT_EQ(a.front().title, "a1");
    EXPECT_EQ(moved.back().title, "b2");
    EXPECT_EQ(moved.front().title, "b1");
    EXPECT_EQ(ProgrammeBlock::liveCount.load(), before + 1);
  }
  EXPECT_EQ(ProgrammeBlock::liveCount.load(), before);
}

}  // namespace
}  // namespace tavero
