// The same five Ethernet frames written in every format of this group read
// to the same frames: the same bytes and time steps, with the lengths that
// each format documents (what it stores of the wire length and the FCS).
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"

namespace {

using namespace readkit;

TEST(SameFramesInEveryFormat, ReadAlike) {
  // Bytes of each original frame present in every format.
  const size_t kHeld[] = {42, 71, 60, 1514, 96};
  struct Case {
    const char* file;
    TTraceType type;
    double resolution;  // of the time stamps, microseconds
    std::vector<uint16_t> lengths;
  } cases[] = {
      {"pcap/eth.pcap", ttTcpdump, 1, {64, 75, 64, 1518, 1004}},
      {"pcap/eth-swapped.pcap", ttTcpdump, 1, {64, 75, 64, 1518, 1004}},
      {"pcap/eth.modpcap", ttTcpdump, 1, {64, 75, 64, 1518, 1004}},
      {"lanalyzer/eth.tr1", ttLanalyzer, 1, {46, 75, 64, 1518, 1004}},
      {"observer/eth-v3.bfr", ttObserver, 1000, {64, 75, 64, 1518, 100}},
      {"observer/eth-v5.bfr", ttObserver, 1000, {64, 75, 64, 1518, 1004}},
      {"observer/eth-v6.bfr", ttObserver, 1000, {64, 75, 64, 1518, 1004}},
      {"fireberd/eth.pkt", ttFireBerd, 1000, {46, 75, 64, 1518, 100}},
      {"fireberd/eth.s04", ttNetLens, 1000, {46, 75, 64, 1518, 100}},
      {"da30/eth.an1", ttDa30, 32, {46, 75, 64, 1518, 96}},
  };
  const TReadResult ref = ReadDetected(testenv::DataPath("pcap/eth.pcap"), ttTcpdump);
  ASSERT_EQ(ref.Frames.size(), 5u);
  for (const Case& c : cases) {
    const TReadResult r = ReadDetected(testenv::DataPath(c.file), c.type);
    EXPECT_EQ(int(MediaType), int(mtEthernet)) << c.file;
    ASSERT_EQ(r.Frames.size(), 5u) << c.file;
    for (size_t i = 0; i < 5; ++i) {
      const TSeenFrame& f = r.Frames[i];
      EXPECT_EQ(f.Length, c.lengths[i]) << c.file << " " << i;
      ASSERT_GE(f.Bytes.size(), kHeld[i]) << c.file << " " << i;
      EXPECT_TRUE(std::equal(f.Bytes.begin(), f.Bytes.begin() + long(kHeld[i]), ref.Frames[i].Bytes.begin()))
          << c.file << " " << i;
      const double step = f.Timestamp - r.Frames[0].Timestamp;
      const double refStep = ref.Frames[i].Timestamp - ref.Frames[0].Timestamp;
      EXPECT_NEAR(step, refStep, c.resolution) << c.file << " " << i;
    }
  }
}

}  // namespace
