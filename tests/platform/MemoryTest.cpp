#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Memory.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

uint8_t Pattern(size_t block, size_t i) { return uint8_t(block * 37 + i * 13 + (i >> 12)); }

// All blocks live at once and each filled to its last byte: a block mapped
// short, or two blocks sharing pages, shows as a fault or a wrong byte.
TEST(AllocateBlockTest, BlocksOfEverySizeAreWholeSeparateAndAligned) {
  const size_t sizes[] = {0, 1, 100, kMiB - 1, kMiB, kMiB * 7 / 4, 2 * kMiB, 2 * kMiB + 1, 5 * kMiB + 3};
  std::vector<uint8_t*> blocks;
  for (size_t b = 0; b < std::size(sizes); ++b) {
    auto* p = static_cast<uint8_t*>(AllocateBlock(sizes[b]));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << sizes[b];
    if (sizes[b] >= kMiB) {
      // Fresh mappings: zeroed, and on a span that huge pages can back.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 * kMiB), 0u) << sizes[b];
      for (size_t i = 0; i < sizes[b]; i += 4093) ASSERT_EQ(p[i], 0) << sizes[b] << " @" << i;
      ASSERT_EQ(p[sizes[b] - 1], 0);
    }
    for (size_t i = 0; i < sizes[b]; ++i) p[i] = Pattern(b, i);
    blocks.push_back(p);
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (size_t i = 0; i < sizes[b]; ++i)
      if (blocks[b][i] != Pattern(b, i)) FAIL() << "block of " << sizes[b] << " changed at " << i;
    FreeBlock(blocks[b], sizes[b]);
  }
}

TEST(AllocateBlockTest, SizesNoMappingCanHoldRaise) {
  EXPECT_THROW(AllocateBlock(SIZE_MAX), std::bad_alloc);
  EXPECT_THROW(AllocateBlock(SIZE_MAX - kMiB), std::bad_alloc);
  TBlockAllocator<uint64_t> a;
  EXPECT_THROW(a.allocate(SIZE_MAX / 4), std::bad_alloc);
}

// A table growing through the mapped sizes keeps its contents at each move.
TEST(AllocateBlockTest, VectorGrowsAcrossTheMappedSizes) {
  std::vector<uint32_t, TBlockAllocator<uint32_t>> v;
  for (uint32_t i = 0; i < 3 * kMiB; ++i) v.push_back(i * 2654435761u);
  for (uint32_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i * 2654435761u) << i;
  v.clear();
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 0u);
}

}  // namespace
