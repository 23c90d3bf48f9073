// Frame check sequence speed: EthernetCrc32 (folding where the CPU has it)
// and the table path, in GB/s over frames of a few typical lengths laid back
// to back in a buffer that stays in cache.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/Crc32.h"
#include "engine/Trace.h"

namespace {

template <class F>
double GigabytesPerSecond(F crc, const std::vector<uint8_t>& buf, int32_t len) {
  const size_t frames = buf.size() / size_t(len);
  uint32_t sink = 0;
  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    for (size_t i = 0; i < frames; ++i) sink ^= crc(buf.data() + i * size_t(len), len);
    bytes += frames * size_t(len);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (elapsed < 0.3);
  volatile uint32_t keep = sink;
  (void)keep;
  return double(bytes) / elapsed / 1e9;
}

}  // namespace

int main() {
  std::vector<uint8_t> buf(256 * 1024);
  uint32_t seed = 1;
  for (auto& b : buf) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  std::printf("{");
  const char* sep = "";
  for (int32_t len : {64, 590, 1514}) {
    std::printf("%s\"crc_%d_gbps\":%.2f,\"portable_%d_gbps\":%.2f", sep, len, GigabytesPerSecond(EthernetCrc32, buf, len),
                len, GigabytesPerSecond(EthernetCrc32Portable, buf, len));
    sep = ",";
  }
  std::printf("}\n");
}
