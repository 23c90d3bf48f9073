// ProcessFrame over generated frames: frames per second and cost per frame of
// the data-link and station stages. The frames are of families that the
// network stage does not take (no IP or IPX), so the figures hold whether or
// not that stage is linked in. Prints its figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// The test frame builder has no test-framework dependency; compiling it in
// keeps this program on the engine alone.

#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "tests/common/builders/FrameBuilder.h"

using namespace frames;

namespace {

struct TFrame {
  TBytes Bytes;
  uint16_t Length;
  uint16_t Status;
};

TMac StationMac(uint32_t i) { return Mac(0x0200'0000'0000ull + i); }

// A mix of encapsulations, group frames and errors among `stations` stations,
// each talking to a handful of peers.
std::vector<TFrame> EthernetFrames(size_t count, uint32_t stations, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TFrame> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t s = rng() % stations;
    const uint32_t d = (s + 1 + rng() % 8) % stations;
    const TMac src = StationMac(s);
    const TMac dst = rng() % 20 == 0 ? kBroadcast : StationMac(d);
    const int len = 64 + int(rng() % 1455);
    TBytes f;
    switch (rng() % 6) {
      case 0: f = EthernetII(dst, src, 0x6003, TBytes(size_t(len - 14), 0)); break;  // DECnet
      case 1: f = EthernetII(dst, src, 0x6004, TBytes(size_t(len - 14), 0)); break;  // LAT
      case 2: f = EthernetLlc(dst, src, 0x04, 0x04, 0x03, TBytes(size_t(len - 17), 0)); break;  // SNA
      case 3: f = EthernetSnap(dst, src, 0x809B, TBytes(40, 0)); break;
      case 4: f = EthernetLlc(dst, src, 0x42, 0x42, 0x03, TBytes(40, 0)); break;  // BPDU
      default: f = EthernetII(dst, src, 0x0806, TBytes(28, 0)); break;
    }
    const bool bad = rng() % 200 == 0;
    const int wire = bad && rng() % 2 ? 60 : std::max<int>(len, int(f.size()));
    out.push_back({f, uint16_t(wire), uint16_t(bad ? fsFcsError : 0)});
  }
  return out;
}

std::vector<TFrame> TokenRingFrames(size_t count, uint32_t stations, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TFrame> out;
  out.reserve(count);
  const TBytes route = RoutingField({0x0011, 0x0022});
  for (size_t i = 0; i < count; ++i) {
    const uint32_t s = rng() % stations;
    const TMac src = StationMac(s);
    const TMac dst = StationMac((s + 1 + rng() % 8) % stations);
    TBytes f;
    switch (rng() % 10) {
      case 0: f = MonitorPresent(rng() % 8 == 0, src, StationMac((s + stations - 1) % stations)); break;
      case 1: {
        std::array<uint8_t, 10> counts{};
        counts[rng() % 10] = uint8_t(1 + rng() % 3);
        f = ReportSoftError(kRingErrorMonitor, src, counts, StationMac((s + stations - 1) % stations));
        break;
      }
      case 2: case 3: f = TokenRingSnap(dst, src, 0x809B, TBytes(200, 0), route); break;
      default: f = TokenRingLlc(dst, src, 0x04, 0x04, 0x03, TBytes(100 + rng() % 1000, 0)); break;  // SNA
    }
    out.push_back({f, uint16_t(f.size()), 0});
  }
  return out;
}

// Loads frames as the reader framework delivers them (bytes past the stored
// ones zeroed up to what the previous frame wrote) and decodes them.
double Run(const std::vector<TFrame>& frames, TMediaType media, size_t total) {
  BeginRead(media);
  size_t high = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < total; ++i) {
    const TFrame& f = frames[i % frames.size()];
    const size_t n = f.Bytes.size();
    std::memcpy(FrameRec.Data + 1, f.Bytes.data(), n);
    if (high > n) std::memset(FrameRec.Data + 1 + n, 0, high - n);
    high = std::max<size_t>(n, f.Length);
    FrameRec.Length = f.Length;
    FrameRec.CapLen = uint16_t(n);
    FrameRec.Status = f.Status;
    FrameRec.Timestamp = double(i) * 200.0;  // 5000 frames per second
    ProcessFrame(FrameNo);
  }
  CloseSlice();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* name, const std::vector<TFrame>& frames, TMediaType media, size_t total) {
  const double secs = Run(frames, media, total);
  std::printf("%-34s %9zu frames %7.3f s %12.0f frames/s %8.1f ns/frame  stations %d  DLC peers %d\n", name, total,
              secs, double(total) / secs, secs * 1e9 / double(total), StationCount, ObjectList.DlcPeers.Count());
}

}  // namespace

int main() {
  const size_t total = 2'000'000;
  Report("Ethernet, 100 stations", EthernetFrames(200'000, 100, 1), mtEthernet, total);
  Report("Ethernet, 20000 stations", EthernetFrames(200'000, 20'000, 2), mtEthernet, total);
  Report("Token Ring, 250 stations", TokenRingFrames(200'000, 250, 3), mtTokenRing, total);
  Report("Token Ring, 5000 stations", TokenRingFrames(200'000, 5000, 4), mtTokenRing, total);
  return 0;
}
