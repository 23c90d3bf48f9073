// Fast paths of the per-frame decode that must answer exactly what the plain
// forms answer: the frame check sequence at every alignment and tail length.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Trace.h"

namespace {

uint32_t BitwiseCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST(EthernetCrc32, SameResultAtEveryStartOffsetAndTailLength) {
  std::vector<uint8_t> buf(4096 + 64);
  uint32_t seed = 99;
  for (auto& b : buf) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  for (size_t offset = 0; offset < 8; ++offset) {
    for (int32_t len = 60; len <= 140; ++len)
      ASSERT_EQ(EthernetCrc32(buf.data() + offset, len), BitwiseCrc(buf.data() + offset, size_t(len)))
          << offset << " " << len;
    ASSERT_EQ(EthernetCrc32(buf.data() + offset, 4093), BitwiseCrc(buf.data() + offset, 4093)) << offset;
  }
}

}  // namespace
