// Fast paths of the per-frame decode that must answer exactly what the plain
// forms answer: the frame check sequence at every alignment and tail length,
// the ones'-complement sum inside and at the end of the frame buffer, and the
// tree searches against the tree's own order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Crc32.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

namespace {

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Both paths (folding where the CPU has it, tables always) against the
// bitwise definition: every length around the cut-offs and the fold widths,
// every start alignment, the data ending at the end of its allocation so a
// read past it shows under the sanitizers. Outside 60..32767 the answer is 0.
TEST(EthernetCrc32, SameResultAtEveryStartOffsetAndTailLength) {
  std::vector<uint8_t> buf(32768 + 16);
  uint32_t seed = 99;
  for (auto& b : buf) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  std::vector<int32_t> lengths;
  for (int32_t len = 0; len <= 300; ++len) lengths.push_back(len);
  lengths.insert(lengths.end(), {1514, 4093, 32767, 32768});
  for (size_t offset = 0; offset < 16; ++offset) {
    for (int32_t len : lengths) {
      std::vector<uint8_t> exact(buf.begin(), buf.begin() + ptrdiff_t(offset) + len);
      const uint8_t* p = exact.data() + offset;
      const uint32_t want = len < 60 || len >= 32768 ? 0u : BitwiseCrc(p, size_t(len));
      ASSERT_EQ(EthernetCrc32(p, len), want) << offset << " " << len;
      ASSERT_EQ(EthernetCrc32Portable(p, len), want) << offset << " " << len;
    }
  }
}

// Words of Data[start..start+len-1], an odd last byte high, bytes past the
// buffer zero; folded to 16 bits.
uint16_t NaiveSum(int64_t start, int64_t len) {
  uint64_t sum = 0;
  auto at = [](int64_t k) -> uint32_t { return k >= 1 && k < int64_t(sizeof FrameRec.Data) ? FrameRec.Data[k] : 0; };
  for (int64_t i = 0; i < len; i += 2) sum += at(start + i) << 8 | (i + 1 < len ? at(start + i + 1) : 0);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(sum);
}

TEST(Checksum16, SameSumInsideAndAtTheEndOfTheBuffer) {
  uint32_t seed = 7;
  for (auto& b : FrameRec.Data) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  const int64_t end = int64_t(sizeof FrameRec.Data);
  struct TCase {
    int64_t start, len;
  } cases[] = {{1, 20}, {15, 21}, {16, 1}, {35, 1480}, {2, 65535}, {end - 10, 10}, {end - 9, 10}, {end - 3, 40},
               {end - 1, 2}, {40000 % end, 0}};
  for (const TCase& c : cases) {
    EXPECT_EQ(Checksum16(uint16_t(c.start), uint16_t(c.len), false), NaiveSum(c.start, c.len)) << c.start << " " << c.len;
    EXPECT_EQ(Checksum16(uint16_t(c.start), uint16_t(c.len), true), uint16_t(~NaiveSum(c.start, c.len)));
  }
  // Every alignment and every tail of the wide and narrow loops.
  for (int64_t start = 1; start <= 9; ++start)
    for (int64_t len = 0; len <= 1500; len += len < 200 ? 1 : 37)
      ASSERT_EQ(Checksum16(uint16_t(start), uint16_t(len), false), NaiveSum(start, len)) << start << " " << len;
  // All-zero words sum to 0 and all-ones to 0xFFFF: the two zeros of ones'
  // complement stay apart.
  for (const uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
    std::memset(FrameRec.Data, fill, sizeof FrameRec.Data);
    for (const int64_t len : {2, 64, 1460})
      EXPECT_EQ(Checksum16(3, uint16_t(len), false), fill ? 0xFFFF : 0) << len;
  }
  std::memset(FrameRec.Data, 0, sizeof FrameRec.Data);
}

// Keys of every length up to past the capacity (cut there), many sharing
// prefixes; every key inserted is found as the node the in-order walk holds,
// none other is, and a reset tree finds nothing and fills again.
TEST(TreeSearch, FindsExactlyTheNodesTheTreeHolds) {
  TNameTree tree;
  uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2; ++round) {
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < 3000; ++i) {
      std::vector<uint8_t> k(next() % 48);
      for (auto& b : k) b = uint8_t(next() % 3);  // few byte values: many shared prefixes
      keys.push_back(k);
      tree.Insert(k.data(), k.size());
    }
    std::vector<const TNameNode*> walked;
    tree.InOrder([&](TNameNode& n) { walked.push_back(&n); });
    ASSERT_EQ(int32_t(walked.size()), tree.Count());
    for (const TNameNode* n : walked) EXPECT_EQ(tree.Find(n->Key.Data(), n->Key.Size()), n);
    for (const auto& k : keys) {
      const TNameNode* n = tree.Find(k.data(), k.size());
      ASSERT_NE(n, nullptr);
      EXPECT_TRUE(n->Key.Equals(k.data(), std::min<size_t>(k.size(), TNameString::Capacity)));
    }
    const uint8_t absent[3] = {7, 7, 7};
    EXPECT_EQ(tree.Find(absent, 3), nullptr);
    tree.Reset();
    EXPECT_EQ(tree.Find(keys[0].data(), keys[0].size()), nullptr);
  }
}

}  // namespace
