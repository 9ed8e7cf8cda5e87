#include <gtest/gtest.h>

#include <string>

#include "epg/epg_guide.h"
#include "epg/programme_list.h"
#include "epg/xmltv_parser.h"
#include "util/bulk_allocator.h"

namespace tavero {
namespace {

Programme programme(int hour, std::string title) {
  const Instant start = Instant{} + std::chrono::hours(hour);
  return Programme{start, start + std::chrono::hours(1), std::move(title), std::nullopt, std::nullopt, std::nullopt,
                   false};
}

// A half-hour programme starting `hour` hours into 2024 (months of 28 days).
std::string programmeXml(int channel, int hour, std::string_view title) {
  const int day = hour / 24;
  char line[200];
  std::snprintf(line, sizeof line,
                R"(<programme start="2024%02d%02d%02d0000 +0000" stop="2024%02d%02d%02d3000 +0000" channel="c%d">)",
                1 + day / 28, 1 + day % 28, hour % 24, 1 + day / 28, 1 + day % 28, hour % 24, channel);
  return line + ("<title>" + std::string(title) + "</title></programme>");
}

// Each channel's programmes one after another.
std::string feed(int channels, int perChannel) {
  std::string xml = "<tv>";
  for (int c = 0; c < channels; ++c) {
    for (int h = 0; h < perChannel; ++h) {
      // Out of order on purpose in channel 0: the guide sorts the packed list.
      const int hour = c == 0 ? perChannel - 1 - h : h;
      xml += programmeXml(c, hour, "P" + std::to_string(c) + "." + std::to_string(hour));
    }
  }
  return xml + "</tv>";
}

TEST(ProgrammeList, AParsedGuideKeepsItsListsInOneBlockUntilTheLastListGoes) {
  const std::size_t before = ProgrammeStore::liveCount();
  ProgrammeList copied;
  std::optional<EpgGuide> merged;
  {
    const EpgGuide guide = XmltvParser::parseBytes(feed(3, 50), {});
    EXPECT_EQ(ProgrammeStore::liveCount(), before + 1);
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
  EXPECT_EQ(ProgrammeStore::liveCount(), before + 1);
  EXPECT_EQ(merged->programmesFor("c2").back().title, "P2.49");
  merged.reset();
  EXPECT_EQ(ProgrammeStore::liveCount(), before);
  ASSERT_EQ(copied.size(), 50u);
  EXPECT_EQ(copied[7].title, "P0.7");
}

TEST(ProgrammeList, AParsedGuideHoldsLittleMoreThanItsProgrammes) {
  // Channels one after another, and channels taking turns hour by hour.
  std::string grouped = feed(4, 3000);
  std::string turns = "<tv>";
  for (int h = 0; h < 3000; ++h) {
    for (int c = 0; c < 4; ++c) turns += programmeXml(c, h, "T");
  }
  turns += "</tv>";
  for (const std::string* xml : {&grouped, &turns}) {
    SCOPED_TRACE(xml == &grouped ? "grouped" : "taking turns");
    const EpgGuide guide = XmltvParser::parseBytes(*xml, {});
    ASSERT_EQ(guide.programmeCount(), 12000u);
    const ProgrammeStore* store = guide.programmesFor("c0").get_allocator().store();
    ASSERT_NE(store, nullptr);
    for (const char* id : {"c1", "c2", "c3"}) EXPECT_EQ(guide.programmesFor(id).get_allocator().store(), store);
    const std::size_t needed = 12000 * sizeof(Programme);
    EXPECT_GE(store->heldBytes(), needed);
    EXPECT_LE(store->heldBytes(), needed + needed / 4);
  }
}

TEST(ProgrammeList, AStoreFillsItsPiecesInOrderAndUsesAdoptedMemory) {
  const std::size_t before = ProgrammeStore::liveCount();
  {
    ProgrammeStore* store = ProgrammeStore::create(3 * sizeof(Programme));
    const ProgrammeAllocator<Programme> allocator(store);
    store->release();
    ProgrammeList a(allocator);
    a.reserve(2);
    a.push_back(programme(1, "a1"));
    a.push_back(programme(2, "a2"));
    ProgrammeList b(allocator);
    b.push_back(programme(3, "b1"));  // the rest of the first piece
    EXPECT_EQ(b.data(), a.data() + 2);
    b.push_back(programme(4, "b2"));  // more than expected: a fresh piece
    EXPECT_TRUE(store->holds(b.data()));
    EXPECT_NE(b.data(), a.data() + 2);

    const std::size_t spare = 10 * sizeof(Programme);
    void* memory = allocateBulk(spare);
    store->adopt(memory, spare);
    ProgrammeList c(allocator);
    c.reserve(4);
    EXPECT_EQ(static_cast<void*>(c.data()), memory);
    c.push_back(programme(5, "c1"));

    ProgrammeList moved = std::move(b);
    EXPECT_EQ(moved.get_allocator(), allocator);
    EXPECT_EQ(a.back().title, "a2");
    EXPECT_EQ(moved.front().title, "b1");
    EXPECT_EQ(moved.back().title, "b2");
    EXPECT_EQ(c.front().title, "c1");
    EXPECT_FALSE(store->holds(&spare));
    EXPECT_EQ(ProgrammeStore::liveCount(), before + 1);
  }
  EXPECT_EQ(ProgrammeStore::liveCount(), before);
}

}  // namespace
}  // namespace tavero
