// ProcessFrame through the network and transport stages on generated traces
// of mixed IP (TCP, UDP, ICMP) and IPX (NCP, SPX) traffic, at two sizes:
// the cost per frame must stay flat as peers and transactions grow.
// Prints its figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>


#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"

using namespace frames;

namespace {

constexpr size_t kSlot = 80;  // bytes kept per frame

struct TTrace {
  std::vector<uint8_t> Bytes;  // kSlot per frame
  std::vector<uint16_t> Sizes;
};

// Kind fixes the traffic for the whole conversation: 0 and 1 are TCP, 2 UDP, 3 ICMP, 4 NCP and 5
// SPX, so about a third of them are TCP. Seq is the running counter that TCP, NCP and SPX frames
// draw on.
struct TConversation {
  uint32_t Client, Server;
  uint16_t Port;
  uint32_t Seq;
  int Kind;
};

TTrace Generate(size_t frames, uint32_t stations, uint32_t conversations, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<TConversation> conv(conversations);
  // The braces fix the order of the draws from left to right, so one seed gives one trace. Client
  // and Server are drawn independently and may be the same station.
  for (uint32_t c = 0; c < conversations; ++c)
    conv[c] = {uint32_t(rng() % stations), uint32_t(rng() % stations), uint16_t(1024 + rng() % 60000),
               uint32_t(rng()), int(rng() % 6)};
  TTrace t;
  t.Bytes.assign(frames * kSlot, 0);
  t.Sizes.resize(frames);
  for (size_t i = 0; i < frames; ++i) {
    TConversation& c = conv[rng() % conversations];
    // Every frame draws its direction afresh, so a reply can come before its request or several
    // requests in a row.
    const bool back = rng() % 2;
    const uint32_t a = back ? c.Server : c.Client, b = back ? c.Client : c.Server;
    const TMac ma = Mac(0x0200'0000'0000ull + a), mb = Mac(0x0200'0000'0000ull + b);
    TBytes f;
    TIpHeader ip;
    // The station number fills the low 24 bits of a 10.x address: station 4999 is 0x1387, which
    // gives 10.0.19.135.
    ip.Src = IpAddr(10, uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a));
    ip.Dst = IpAddr(10, uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b));
    ip.Id = uint16_t(i);
    switch (c.Kind) {
      case 0:
      case 1: {
        TTcpHeader h;
        h.SrcPort = back ? 80 : c.Port;
        h.DstPort = back ? c.Port : 80;
        // One counter serves both directions and moves on by the six payload bytes, so after a
        // segment at S the next one starts at S + 6, whichever side sends it.
        h.Seq = c.Seq;
        c.Seq += 6;
        f = EtherIp(IpTcp(ip, h, TBytes(6, 'd')), mb, ma);
        break;
      }
      case 2:
        f = EtherIp(IpUdp(ip, {uint16_t(back ? 53 : c.Port), uint16_t(back ? c.Port : 53)}, TBytes(12, 0)), mb, ma);
        break;
      case 3:
        f = EtherIp(IpIcmp(ip, back ? 0 : 8, 0, TBytes(12, 0), 1, uint16_t(i)), mb, ma);
        break;
      default: {
        TIpxHeader h;
        h.PacketType = c.Kind == 4 ? 17 : 5;
        // The network number follows from the station number (0x100 to 0x10F), so a station keeps
        // its network in all its IPX frames.
        h.SrcNet = 0x100 + (a % 16);
        h.DstNet = 0x100 + (b % 16);
        h.SrcNode = ma;
        h.DstNode = mb;
        h.SrcSocket = back ? 0x0451 : 0x4003;
        h.DstSocket = back ? 0x4003 : 0x0451;
        // Only the chosen branch runs, so Seq moves by one per frame. NCP takes its low 8 bits,
        // which repeat after 256 frames, and SPX its low 16.
        const TBytes body = c.Kind == 4 ? Ncp(back ? 0x3333 : 0x2222, uint8_t(c.Seq++), 0x48)
                                        : Spx(back ? 0x80 : 0, uint16_t(c.Port), 7, uint16_t(c.Seq++), 0);
        f = EtherIpx(Ipx(h, body), mb, ma);
        break;
      }
    }
    // A longer frame is cut to its slot. Run gives the cut size as both CapLen and Length, so the
    // decoder is not told of the cut.
    const size_t n = std::min(f.size(), kSlot);
    std::memcpy(&t.Bytes[i * kSlot], f.data(), n);
    t.Sizes[i] = uint16_t(n);
  }
  return t;
}

void Run(const char* label, size_t frames, uint32_t stations, uint32_t conversations) {
  // The whole trace is built before the clock starts, which leaves only copying and decoding in
  // the figure.
  const TTrace t = Generate(frames, stations, conversations, 7);
  BeginRead(mtEthernet);
  ResetNetworkDecoding();
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < frames; ++i) {
    const uint16_t n = t.Sizes[i];
    std::memcpy(FrameRec.Data + 1, &t.Bytes[i * kSlot], n);
    FrameRec.CapLen = FrameRec.Length = n;
    FrameRec.Status = 0;
    FrameRec.Timestamp = double(i) * 100.0;
    ProcessFrame(FrameNo);
  }
  // This pass over the finished trace is timed too, so its cost is spread over the frames in the
  // ns/frame figure.
  MarkServerPortTree();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-6s %9zu frames %6u stations %7u conversations: %7.1f ns/frame  (%d net stations, %d peers, %d transactions, %d packets)\n",
              label, frames, stations, conversations, secs * 1e9 / double(frames), NetTree.Count(),
              ObjectList.NetPeers.Count(), ObjectList.TransHeads.Count(), PacketList.Count());
}

}  // namespace

int main() {
  if (std::getenv("NET_BENCH_QUICK")) { Run("tiny", 200000, 20, 200); return 0; }
  // The same stations at both sizes: twice the frames, ten times the peers
  // and transactions. Station lookups are tree searches (logarithmic in the
  // stations); everything else is constant per frame.
  Run("small", 1000000, 5000, 10000);
  // An average conversation gets 20 frames here against 100 in the small run.
  Run("large", 2000000, 5000, 100000);
  return 0;
}
