// Synthetic Token Ring trace: a ring poll of eight stations (the active
// monitor changes once, so one station is a former monitor), soft-error
// reports of several kinds with their upstream neighbours, and TCP and NCP
// client/server traffic. Writes a snoop file (IEEE 802.5 data link).
//
//   gen_token_ring_trace [--seconds N] OUTPUT
//
// tests/data/tokenring/ring.snoop is its output with the defaults.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"


using namespace frames;

namespace {

constexpr int kStations = 8;

TMac Station(int n) { return Mac(0x1000'5A00'0000ull + uint64_t(n)); }
uint32_t IpOf(int n) { return IpAddr(10, 1, 0, uint8_t(n)); }

struct TFrame {
  uint64_t TimeUs;
  TBytes Bytes;
};

void Put32(TBytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

void WriteSnoop(const std::string& path, const std::vector<TFrame>& frames) {
  TBytes out = {'s', 'n', 'o', 'o', 'p', 0, 0, 0};
  Put32(out, 2);  // version
  Put32(out, 2);  // IEEE 802.5
  for (const TFrame& f : frames) {
    const uint32_t n = uint32_t(f.Bytes.size()), record = 24 + ((n + 3) & ~3u);
    Put32(out, n);
    Put32(out, n);
    Put32(out, record);
    Put32(out, 0);
    Put32(out, uint32_t(f.TimeUs / 1000000));
    Put32(out, uint32_t(f.TimeUs % 1000000));
    Append(out, f.Bytes);
    out.resize(out.size() + (record - 24 - n), 0);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 8;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
    else if (!a.empty() && a[0] != '-') output = a;
    else output.clear(), i = argc;
  }
  if (output.empty()) {
    std::fprintf(stderr, "usage: gen_token_ring_trace [--seconds N] OUTPUT\n");
    return 2;
  }

  std::vector<TFrame> frames;
  const uint64_t start = 1772442000ull * 1000000ull;  // 2026-03-02 09:00:00 UTC
  for (int sec = 0; sec < seconds; ++sec) {
    const uint64_t t0 = start + uint64_t(sec) * 1000000;
    // Ring poll every seven seconds: station 3 is the active monitor at
    // first, station 1 afterwards. Each station names its upstream one.
    if (sec % 7 == 0) {
      const int monitor = sec == 0 ? 3 : 1;
      for (int k = 0; k < kStations; ++k) {
        const int n = (monitor - 1 + k) % kStations + 1;
        const int upstream = (n + kStations - 2) % kStations + 1;
        frames.push_back({t0 + uint64_t(k) * 2000, MonitorPresent(n == monitor, Station(n), Station(upstream))});
      }
    }
    // Soft errors (counts by kind: abort, A/C, burst, frame copied,
    // frequency, internal, line, lost frame, congestion, token).
    if (sec % 5 == 2) {
      const struct {
        int From;
        std::array<uint8_t, 10> Counts;
      } reports[] = {
          {4, {0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},  // burst: fault domain 3 -> 4
          {6, {0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},  // line: fault domain 5 -> 6
          {2, {0, 0, 0, 0, 0, 0, 0, 0, 4, 0}},  // receiver congestion
          {7, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0}},  // abort and internal
          {5, {0, 1, 0, 1, 1, 0, 0, 1, 0, 1}},  // ring-wide kinds
      };
      uint64_t t = t0 + 30000;
      for (const auto& r : reports) {
        const int upstream = (r.From + kStations - 2) % kStations + 1;
        frames.push_back({t, ReportSoftError(kRingErrorMonitor, Station(r.From), r.Counts, Station(upstream))});
        t += 1500;
      }
    }
    // Clients 2..8 fetch from the server on station 1: TCP on ports 80 and
    // 139, NCP over IPX; a reply follows each request after a few ms.
    for (int c = 2; c <= kStations; ++c) {
      uint64_t t = t0 + 100000 + uint64_t(c) * 90000;
      const uint16_t port = c % 2 ? 80 : 139;
      const uint16_t clientPort = uint16_t(1024 + c);
      for (int exchange = 0; exchange < 2; ++exchange) {
        const uint32_t seq = uint32_t(sec * 1000 + exchange * 100);
        TIpHeader up{.Src = IpOf(c), .Dst = IpOf(1), .Protocol = 6};
        TIpHeader down{.Src = IpOf(1), .Dst = IpOf(c), .Protocol = 6};
        TTcpHeader request, reply;
        request.SrcPort = reply.DstPort = clientPort;
        request.DstPort = reply.SrcPort = port;
        request.Seq = request.Ack = reply.Seq = seq;
        reply.Ack = seq + 120;
        request.Flags = reply.Flags = kAckFlag | kPsh;
        frames.push_back({t, TokenRingSnap(Station(1), Station(c), 0x0800, IpTcp(up, request, TBytes(120, 0x41)))});
        t += 2000 + uint64_t(c) * 500;
        frames.push_back({t, TokenRingSnap(Station(c), Station(1), 0x0800, IpTcp(down, reply, TBytes(400, 0x42)))});
        t += 5000;
        TIpxHeader req{.DstNet = 0x100, .DstNode = Station(1), .DstSocket = 0x0451,
                       .SrcNet = 0x100, .SrcNode = Station(c), .SrcSocket = 0x4003};
        TIpxHeader rep{.DstNet = 0x100, .DstNode = Station(c), .DstSocket = 0x4003,
                       .SrcNet = 0x100, .SrcNode = Station(1), .SrcSocket = 0x0451};
        req.PacketType = rep.PacketType = 17;
        const uint8_t ncpSeq = uint8_t(sec * 4 + exchange);
        frames.push_back({t, TokenRingLlc(Station(1), Station(c), 0xE0, 0xE0, 0x03,
                                          Ipx(req, Ncp(0x2222, ncpSeq, 72, TBytes(40, 0))))});
        t += 1500;
        frames.push_back({t, TokenRingLlc(Station(c), Station(1), 0xE0, 0xE0, 0x03,
                                          Ipx(rep, Ncp(0x3333, ncpSeq, 0, TBytes(300, 0))))});
        t += 6000;
      }
    }
  }
  std::stable_sort(frames.begin(), frames.end(), [](const TFrame& a, const TFrame& b) { return a.TimeUs < b.TimeUs; });
  WriteSnoop(output, frames);
  std::printf("%zu frames\n", frames.size());
  return 0;
}
