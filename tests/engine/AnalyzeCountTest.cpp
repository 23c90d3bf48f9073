// Transaction analysis: what is counted over a range of frames, and the
// throughput samples over the sliding window of packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "tests/common/builders/ConversationBuilder.h"

namespace {

using conv::IpKey;
using conv::kClient;
using conv::kRouter;
using conv::kServer;
using conv::TConversationBuilder;
using frames::TBytes;

constexpr uint16_t kCport = 1025, kSport = 80;

// Puts the line speed back for the tests that follow.
struct TLineSpeedGuard {
  int32_t Saved = LineSpeedMbps;
  ~TLineSpeedGuard() { LineSpeedMbps = Saved; }
};

// A TCP conversation of nine frames with distinct lengths:
//   1 C->S data, zero window       2 S->C ack            3 C->S data
//   4 S->C data                    5 ICMP error quoting frame 3 (a record after 3)
//   6 C->S data after a gap (a placeholder before it)   7 S->C ack
//   8 C->S data with reset         9 S->C ack
void BuildCountingConversation(TConversationBuilder& b) {
  b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 100, 0, 160, -1, 0);
  b.Tcp(kServer, kClient, kSport, kCport, 1, 1100, 0, 1000, 70);
  b.Tcp(kClient, kServer, kCport, kSport, 1100, 1, 100, 2000, 170);
  const TBytes quoted = b.LastDatagram();
  b.Tcp(kServer, kClient, kSport, kCport, 1, 1200, 50, 3000, 120);
  b.Unreachable(kRouter, kClient, quoted, 3500);
  b.Tcp(kClient, kServer, kCport, kSport, 1300, 51, 100, 5000, 180);
  b.Tcp(kServer, kClient, kSport, kCport, 51, 1400, 0, 6000, 90);
  b.Tcp(kClient, kServer, kCport, kSport, 1400, 51, 100, 7000, 190, frames::kRst | frames::kAckFlag);
  b.Tcp(kServer, kClient, kSport, kCport, 51, 1500, 0, 8000, 110);
}

TEST(AnalyzeCountTest, CountsCoverExactlyTheRealFramesOfTheRange) {
  struct TCase {
    int32_t First, Last;
    bool Throughput;
    int32_t FwdFrames;
    int64_t FwdBytes;
    int32_t RevFrames;
    int64_t RevBytes;
    int32_t Icmp, Resets, ZeroWindows;
  };
  const TCase cases[] = {
      {1, 9, false, 4, 700, 4, 390, 1, 1, 1},
      {3, 7, false, 2, 350, 2, 210, 1, 0, 0},
      {2, 5, false, 1, 170, 2, 190, 1, 0, 0},
      {6, 9, false, 2, 370, 2, 200, 0, 1, 0},
      {4, 4, false, 0, 0, 1, 120, 0, 0, 0},
      {1, 9, true, 4, 700, 0, 0, 1, 1, 1},
      {3, 7, true, 2, 350, 0, 0, 1, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << ".." << c.Last << (c.Throughput ? " throughput" : " latency"));
    TConversationBuilder b;
    BuildCountingConversation(b);
    int placeholders = 0, records = 0;
    for (int32_t i = 0; i < PacketList.Count(); ++i) {
      placeholders += IsPlaceholder(PacketList[i].FFlags) ? 1 : 0;
      records += !IsPlaceholder(PacketList[i].FFlags) && (PacketList[i].FFlags & pkIcmpError) ? 1 : 0;
    }
    ASSERT_EQ(placeholders, 1);
    ASSERT_EQ(records, 1);

    ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.RangeFirst = c.First;
    in.RangeLast = c.Last;
    in.LatencyMode = !c.Throughput;
    in.ThroughputMode = c.Throughput;
    in.IncludeAcks = true;
    RunAnalysis(in);
    EXPECT_EQ(FwdFrames, c.FwdFrames);
    EXPECT_EQ(FwdBytes, c.FwdBytes);
    EXPECT_EQ(RevFrames, c.RevFrames);
    EXPECT_EQ(RevBytes, c.RevBytes);
    EXPECT_EQ(IcmpErrorCount, c.Icmp);
    EXPECT_EQ(ResetCount, c.Resets);
    EXPECT_EQ(ZeroWindowCount, c.ZeroWindows);
    if (c.Throughput) {
      EXPECT_EQ(ThroughputFrames, c.FwdFrames);
      EXPECT_EQ(ThroughputBytes, c.FwdBytes);
    }
  }
}

TEST(AnalyzeCountTest, DurationRunsFromTheRangesFirstToItsLastPacket) {
  struct TCase {
    int32_t First, Last;
    double Duration;
  };
  const TCase cases[] = {{1, 9, 8000}, {3, 7, 4000}, {1, 8, 7000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << ".." << c.Last);
    TConversationBuilder b;
    BuildCountingConversation(b);
    ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.RangeFirst = c.First;
    in.RangeLast = c.Last;
    in.LatencyMode = true;
    RunAnalysis(in);
    EXPECT_EQ(AnalysisState, asOk);
    EXPECT_DOUBLE_EQ(AnalysisDuration, c.Duration);
  }
}

// The span ends where the real packets end. After the forward walk the
// reverse cursor goes on to the first reply after the range, which ends the
// span too; a placeholder (the time before a gap under the frame number
// after it) never bounds it.
TEST(AnalyzeCountTest, DurationEndsAtRealPacketsAndTheFirstReplyAfterTheRange) {
  // Two requests, the second answered by three replies, then traffic of
  // other stations so that the ranges below are sub-ranges of the trace.
  auto replies = [](TConversationBuilder& b) {
    b.NcpRequest(kClient, kServer, 1, 0);
    b.NcpReply(kServer, kClient, 1, 400);
    b.NcpRequest(kClient, kServer, 2, 1000);
    b.NcpReply(kServer, kClient, 2, 1500);
    b.NcpReply(kServer, kClient, 2, 2000);
    b.NcpReply(kServer, kClient, 2, 3000);
    b.NcpRequest(kRouter, kServer, 1, 9000);
  };
  // Requests 1 and 2, then 5 after a gap: a placeholder before request 5
  // and one before its reply.
  auto gap = [](TConversationBuilder& b) {
    b.NcpRequest(kClient, kServer, 1, 0);
    b.NcpReply(kServer, kClient, 1, 400);
    b.NcpRequest(kClient, kServer, 2, 1000);
    b.NcpReply(kServer, kClient, 2, 1400);
    b.NcpRequest(kClient, kServer, 5, 10000);
    b.NcpReply(kServer, kClient, 5, 10400);
  };
  struct TCase {
    const char* Name;
    void (*Build)(TConversationBuilder&);
    int32_t First, Last;
    double Duration;
  };
  const TCase cases[] = {
      {"range ends at the second reply", replies, 1, 4, 2000},
      {"range ends at the third reply", replies, 1, 5, 3000},
      {"range holds every reply", replies, 1, 6, 3000},
      {"range from the second request", replies, 3, 4, 1000},
      {"last request after a gap", gap, 1, 6, 10400},
      {"range ending at the request after the gap", gap, 1, 5, 10000},
      {"range from the request after the gap", gap, 5, 6, 400},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConversationBuilder b;
    c.Build(b);
    ASSERT_TRUE(conv::Select(conv::IpxKey(kClient), conv::IpxKey(kServer)));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.RangeFirst = c.First;
    in.RangeLast = c.Last;
    in.LatencyMode = true;
    RunAnalysis(in);
    EXPECT_EQ(AnalysisState, asOk);
    EXPECT_DOUBLE_EQ(AnalysisDuration, c.Duration);
  }
}

// ---------------------------------------------------------------------------
// Throughput

// n UDP datagrams of 100-byte frames, 1 ms apart; the ninth 0.5 ms after the eighth.
void BuildThroughputRun(TConversationBuilder& b, int n) {
  for (int i = 0; i < n; ++i) {
    const double t = i < 8 ? 1000.0 * i : 7000.0 + 500.0 + 1000.0 * (i - 8);
    b.Udp(kClient, kServer, 1025, 2049, 20, t, 100);
  }
}

TEST(AnalyzeThroughputTest, WindowOfEightSamplesFromTheEighthPacket) {
  const TLineSpeedGuard speedGuard;
  struct TCase {
    std::string Name;
    TMediaType Media;
    int32_t Speed;
    int Packets;
    double Min, Max;  // bytes per second; Max 0 = no sample
  };
  // 800 bytes over the window's span plus the oldest frame's transmission time.
  const double ethFirst = 800 / 0.007096, ethSecond = 800 / 0.006596;
  const double trFirst = 800 / 0.007050, trSecond = 800 / 0.006550;
  const std::vector<TCase> cases = {
      {"ethernet, seven packets", mtEthernet, 10, 7, kAnalysisStartMin, 0},
      {"ethernet, eight packets", mtEthernet, 10, 8, ethFirst, ethFirst},
      {"ethernet, nine packets", mtEthernet, 10, 9, ethFirst, ethSecond},
      {"token ring, seven packets", mtTokenRing, 16, 7, kAnalysisStartMin, 0},
      {"token ring, eight packets", mtTokenRing, 16, 8, trFirst, trFirst},
      {"token ring, nine packets", mtTokenRing, 16, 9, trFirst, trSecond},
      {"unknown line speed", mtEthernet, 0, 9, 800 / 0.007, 800 / 0.0065},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConversationBuilder b(c.Media);
    BuildThroughputRun(b, c.Packets);
    ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
    conv::ResetInputs();
    LineSpeedMbps = c.Speed;
    TAnalysisInput in = conv::Input();
    in.ThroughputMode = true;
    in.SampleWindow = 8;
    RunAnalysis(in);
    EXPECT_EQ(AnalysisState, asOk);
    EXPECT_EQ(ThroughputFrames, c.Packets);
    EXPECT_EQ(ThroughputBytes, 100 * c.Packets);
    EXPECT_EQ(PayloadBytes, 28 * c.Packets);  // UDP header and 20 bytes of data
    EXPECT_NEAR(ThroughputMin, c.Min, 1e-6 * c.Min);
    EXPECT_NEAR(ThroughputMax, c.Max, 1e-6 * c.Max);
  }
}

TEST(AnalyzeThroughputTest, OldestPacketsTransmissionTimeWidensTheSpan) {
  const TLineSpeedGuard speedGuard;
  // Window 4 over frames of 100 to 500 bytes, 1 ms apart: the samples end at
  // the fourth and fifth frame, and the frame that opens each window (100,
  // then 200 bytes) is the one whose time is added.
  struct TCase {
    TMediaType Media;
    int32_t Speed;
    double Overhead;  // bytes added to a frame's length
  };
  const TCase cases[] = {{mtEthernet, 10, 20}, {mtTokenRing, 16, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Media);
    TConversationBuilder b(c.Media);
    for (int i = 0; i < 5; ++i) b.Udp(kClient, kServer, 1025, 2049, 20, 1000.0 * i, 100 * (i + 1));
    ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
    conv::ResetInputs();
    LineSpeedMbps = c.Speed;
    TAnalysisInput in = conv::Input();
    in.ThroughputMode = true;
    in.SampleWindow = 4;
    RunAnalysis(in);
    const double first = 1000 / ((3000 + (100 + c.Overhead) * 8 / c.Speed) / 1e6);
    const double second = 1400 / ((3000 + (200 + c.Overhead) * 8 / c.Speed) / 1e6);
    EXPECT_NEAR(ThroughputMin, first, 1e-6 * first);
    EXPECT_NEAR(ThroughputMax, second, 1e-6 * second);
  }
}

TEST(AnalyzeThroughputTest, SampleWindowIsHeldToTheRing) {
  struct TCase {
    uint16_t Window;
    int Packets;
    bool Sampled;
  };
  const TCase cases[] = {{0, 3, false}, {0, 4, true},     {3, 3, false},    {3, 4, true},
                         {100, 99, false}, {100, 100, true}, {250, 99, false}, {250, 101, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.Window << ", " << c.Packets << " packets");
    TConversationBuilder b;
    for (int i = 0; i < c.Packets; ++i) b.Udp(kClient, kServer, 1025, 2049, 20, 1000.0 * i);
    ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.ThroughputMode = true;
    in.SampleWindow = c.Window;
    RunAnalysis(in);
    EXPECT_EQ(ThroughputMax > 0, c.Sampled);
  }
}

TEST(AnalyzeThroughputTest, PureAcknowledgementsOnlyWhenIncluded) {
  for (const bool include : {false, true}) {
    SCOPED_TRACE(include);
    TConversationBuilder b;
    b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 100, 0);
    b.Tcp(kClient, kServer, kCport, kSport, 1100, 1, 0, 1000);
    b.Tcp(kClient, kServer, kCport, kSport, 1100, 1, 100, 2000);
    ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.ThroughputMode = true;
    in.IncludeAcks = include;
    RunAnalysis(in);
    EXPECT_EQ(ThroughputFrames, include ? 3 : 2);
    EXPECT_EQ(FwdFrames, 3);
  }
}

}  // namespace
