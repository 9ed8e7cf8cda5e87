#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util/bulk_allocator.h"

namespace tavero {
namespace {

std::string_view view(const BulkBytes& bytes) { return {bytes.data(), bytes.size()}; }

// A text of `size` bytes whose every byte depends on its position, so a
// byte copied to the wrong place or lost in a move shows.
std::string pattern(std::size_t size, char salt) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(salt)) % 251);
  return text;
}

TEST(BulkBytes, AppendsAcrossGrowthFromSmallToMappedBlocks) {
  // Pieces of many sizes, growing the buffer from nothing through heap
  // blocks past the 1 MiB where blocks are mapped, with and without room
  // reserved first.
  struct Case {
    std::size_t reserved;
    std::size_t piece;
    std::size_t pieces;
  };
  const Case cases[] = {{0, 1, 3000}, {0, 7, 500}, {0, 16 * 1024, 300}, {0, 3 << 20, 2}, {5 << 20, 64 * 1024, 70}};
  for (const Case& c : cases) {
    BulkBytes bytes;
    bytes.reserve(c.reserved);
    std::string expected;
    for (std::size_t i = 0; i < c.pieces; ++i) {
      const std::string piece = pattern(c.piece, static_cast<char>(i));
      bytes.append(piece.data(), piece.size());
      expected += piece;
    }
    ASSERT_EQ(bytes.size(), expected.size()) << c.piece;
    EXPECT_GE(bytes.capacity(), bytes.size());
    EXPECT_TRUE(view(bytes) == expected) << "piece " << c.piece << " x " << c.pieces;
  }
}

TEST(BulkBytes, KeepsItsMemoryForTheNextBytesAndMovesWhole) {
  BulkBytes bytes;
  bytes.reserve(3 << 20);
  // A mapped block is whole huge pages: asking again for a little more than
  // the first request finds room without a new block.
  const std::size_t roomy = bytes.capacity();
  EXPECT_GE(roomy, std::size_t{4} << 20);
  const char* block = bytes.data();
  bytes.reserve((3 << 20) + 4096);
  EXPECT_EQ(bytes.data(), block);

  const std::string first = pattern(2 << 20, 'a');
  bytes.append(first.data(), first.size());
  bytes.truncate(1000);
  EXPECT_TRUE(view(bytes) == std::string_view(first).substr(0, 1000));
  bytes.truncate(5000);  // never longer than what is held
  EXPECT_EQ(bytes.size(), 1000U);

  bytes.clear();
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(bytes.capacity(), roomy);
  const std::string second = pattern(1 << 20, 'b');
  bytes.append(second.data(), second.size());
  EXPECT_EQ(bytes.data(), block);
  EXPECT_TRUE(view(bytes) == second);

  BulkBytes moved(std::move(bytes));
  EXPECT_EQ(moved.data(), block);
  EXPECT_TRUE(view(moved) == second);
  EXPECT_EQ(bytes.size(), 0U);      // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  EXPECT_EQ(bytes.capacity(), 0U);  // NOLINT(bugprone-use-after-move)
  BulkBytes assigned;
  const std::string small = pattern(10, 'c');
  assigned.append(small.data(), small.size());
  assigned = std::move(moved);
  EXPECT_TRUE(view(assigned) == second);
}

TEST(BulkVector, TrimSpareMovesOnlyWhenThatFreesMemory) {
  // Entries of 16 bytes: 65,536 of them fill the 1 MiB from which buffers
  // are mapped.
  struct Case {
    const char* label;
    std::size_t reserved;
    std::size_t size;
    bool moves;
  };
  const Case cases[] = {
      {"mapped, a quarter spare or less", 200'000, 160'000, false},
      {"mapped, both sizes mapped", 500'000, 100'000, false},
      {"mapped room, a list that fits in the heap", 500'000, 1'000, true},
      {"heap, much spare", 5'000, 100, true},
      {"heap, little spare", 1'000, 900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BulkVector<std::pair<std::uint64_t, std::uint64_t>> list;
    list.reserve(c.reserved);
    for (std::size_t i = 0; i < c.size; ++i) list.emplace_back(i, i * 7);
    const auto* before = list.data();
    const std::size_t capacity = list.capacity();
    trimSpare(list);
    EXPECT_EQ(list.data() != before, c.moves);
    if (c.moves) {
      EXPECT_EQ(list.capacity(), list.size());
    } else {
      EXPECT_EQ(list.capacity(), capacity);
    }
    ASSERT_EQ(list.size(), c.size);
    for (std::size_t i = 0; i < c.size; i += 997)
      EXPECT_EQ(list[i], std::make_pair(std::uint64_t{i}, std::uint64_t{i * 7}));
  }
}

}  // namespace
}  // namespace tavero
