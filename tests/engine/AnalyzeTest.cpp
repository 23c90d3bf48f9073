// Transaction analysis over small conversations decoded through ProcessFrame:
// result states, the first exchange, latency pairing and its filters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "tests/common/builders/ConversationBuilder.h"

namespace {

using conv::IpKey;
using conv::IpxKey;
using conv::kClient;
using conv::kRouter;
using conv::kServer;
using conv::TConversationBuilder;
using frames::TBytes;

// Builds short TCP, UDP, echo, IGMP and NCP conversations frame by frame, runs the transaction
// analysis on one direction and compares states, frame counts and latencies with worked values.
// Frames go in first; conv::Select then picks the station pair, conv::ResetInputs puts the
// settings back, and conv::Input supplies an input whose flags are changed before the run.
// Outcomes are read from the returned TAnalysisResult and from output globals such as
// AnalysisState and LatencyCount. Those globals outlive a run, so the order of runs within a test
// matters. Times are microseconds.
constexpr uint16_t kCport = 1025, kSport = 80;

// Puts the line speed back for the tests that follow.
struct TLineSpeedGuard {
  // Read when the guard is constructed, so the guard has to be declared before the test first
  // assigns LineSpeedMbps.
  int32_t Saved = LineSpeedMbps;
  // Also runs when a failed ASSERT returns early from the test body, so a changed speed does not
  // reach later tests.
  ~TLineSpeedGuard() { LineSpeedMbps = Saved; }
};

// Runs the analysis on the first transaction from src to dst over every frame.
void Analyze(const TBytes& src, const TBytes& dst, bool latency = true) {
  // ASSERT_TRUE needs a function returning void, so this helper hands nothing back and its callers
  // read the output globals instead.
  ASSERT_TRUE(conv::Select(src, dst));
  conv::ResetInputs();
  TAnalysisInput in = conv::Input();
  in.LatencyMode = latency;
  RunAnalysis(in);
}

// Scans the whole packet list, so placeholders of both directions are counted together.
int CountPlaceholders() {
  int n = 0;
  for (int32_t i = 0; i < PacketList.Count(); ++i) n += IsPlaceholder(PacketList[i].FFlags) ? 1 : 0;
  return n;
}

TEST(AnalyzeStateTest, EveryStateTheRoutineSets) {
  struct TCase {
    std::string Name;
    std::function<void(TConversationBuilder&)> Build;
    bool Ipx = false;
    bool Latency = true, Problem = false, Throughput = false;
    TAnalysisState State;
    bool OneWay;
  };
  // The frames go both ways, so a missing answer cannot be the cause of asUnsupported. The same
  // frames give asOk in throughput mode, which shows that the refusal depends on the mode as well
  // as the protocol.
  auto igmp = [](TConversationBuilder& b) {
    frames::TIpHeader ip;
    ip.Src = conv::IpOf(kClient);
    ip.Dst = conv::IpOf(kServer);
    ip.Protocol = 2;
    b.Ip(kClient, kServer, frames::Ipv4(ip, TBytes(8, 0)), 0);
    ip.Src = conv::IpOf(kServer);
    ip.Dst = conv::IpOf(kClient);
    b.Ip(kServer, kClient, frames::Ipv4(ip, TBytes(8, 0)), 100);
  };
  const std::vector<TCase> cases = {
      {"tcp data answered",
       [](TConversationBuilder& b) {
         // The segment covers sequence 1000 to 1099, so the acknowledgement number 1100 in the
         // next frame answers it exactly.
         b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 100, 0);
         b.Tcp(kServer, kClient, kSport, kCport, 1, 1100, 0, 1000);
       },
       false, true, false, false, asOk, false},
      {"echo answered",
       [](TConversationBuilder& b) {
         b.Echo(kClient, kServer, true, 3, 0);
         b.Echo(kServer, kClient, false, 3, 1000);
       },
       false, true, false, false, asOk, false},
      {"other ip protocol in latency mode", igmp, false, true, false, false, asUnsupported, false},
      {"other ip protocol in problem mode", igmp, false, false, true, false, asUnsupported, false},
      {"other ip protocol in throughput mode", igmp, false, false, false, true, asOk, false},
      {"destination never sent",
       [](TConversationBuilder& b) {
         // Both datagrams leave the client; the server never appears as a sender, so there is no
         // direction back to look in.
         b.Udp(kClient, kServer, 1025, 53, 20, 0);
         b.Udp(kClient, kServer, 1025, 53, 20, 100);
       },
       false, true, false, false, asOneWay, true},
      {"destination sent only to another station",
       [](TConversationBuilder& b) {
         // The server does send here, but to the router. Sending at all is not enough: without
         // traffic from server to client the result is still one-way.
         b.Udp(kClient, kServer, 1025, 53, 20, 0);
         b.Udp(kServer, kRouter, 1025, 53, 20, 100);
       },
       false, true, false, false, asOneWay, true},
      {"no transaction back",
       [](TConversationBuilder& b) {
         // The server does send to the client, so OneWay stays false, but ports 2000 to 3000 do
         // not mirror 1025 to 53 and no matching transaction is found.
         b.Udp(kClient, kServer, 1025, 53, 20, 0);
         b.Udp(kServer, kClient, 2000, 3000, 20, 100);
       },
       false, true, false, false, asNoResponse, false},
      {"no echo request",
       [](TConversationBuilder& b) {
         // The client's direction holds only an echo reply. The request with sequence 4 runs the
         // other way and does not count as one of the client's.
         b.Echo(kClient, kServer, false, 3, 0);
         b.Echo(kServer, kClient, true, 4, 100);
       },
       false, true, false, false, asNoEchoRequest, false},
      {"tcp acknowledgements only",
       [](TConversationBuilder& b) {
         // Both client segments have length 0. The server's 50 bytes do not help, because the data
         // must lie in the selected direction.
         b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 0, 0);
         b.Tcp(kServer, kClient, kSport, kCport, 1, 1000, 50, 100);
         b.Tcp(kClient, kServer, kCport, kSport, 1000, 51, 0, 200);
       },
       false, true, false, false, asNoTcpData, false},
      {"ncp replies only",
       [](TConversationBuilder& b) {
         // The roles are swapped: the client sends a reply and the server a request, so the
         // selected direction has no command to start from.
         b.NcpReply(kClient, kServer, 1, 0);
         b.NcpRequest(kServer, kClient, 1, 100);
       },
       true, true, false, false, asNoCommand, false},
      {"tcp data never acknowledged",
       [](TConversationBuilder& b) {
         // The client's data ends at 1100 but the server acknowledges only 900. Traffic back
         // exists, so the state is asNoTcpAck and not asNoResponse.
         b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 100, 0);
         b.Tcp(kServer, kClient, kSport, kCport, 1, 900, 20, 100);
       },
       false, true, false, false, asNoTcpAck, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConversationBuilder b;
    c.Build(b);
    // The NCP row runs over IPX, and its stations are looked up by IPX key; the other rows use the
    // IP keys of the same two machines.
    const TBytes src = c.Ipx ? IpxKey(kClient) : IpKey(kClient);
    const TBytes dst = c.Ipx ? IpxKey(kServer) : IpKey(kServer);
    ASSERT_TRUE(conv::Select(src, dst));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.LatencyMode = c.Latency;
    in.ProblemMode = c.Problem;
    in.ThroughputMode = c.Throughput;
    const TAnalysisResult r = RunAnalysis(in);
    EXPECT_EQ(AnalysisState, c.State);
    EXPECT_EQ(r.State, c.State);
    EXPECT_EQ(r.OneWay, c.OneWay);
    // An unsupported run counts no frames. The other states, failures included, are reached with
    // at least one forward frame counted.
    if (c.State == asUnsupported) {
      EXPECT_EQ(FwdFrames, 0);
    } else {
      EXPECT_GE(FwdFrames, 1);
    }
  }
}

// The conversation has a valid reply after 500 us, so the zero counts come from the OneWay request
// alone and not from missing traffic.
TEST(AnalyzeStateTest, CallerAskingForOneWayGetsNoReverseDirection) {
  TConversationBuilder b;
  b.NcpRequest(kClient, kServer, 1, 0);
  b.NcpReply(kServer, kClient, 1, 500);
  ASSERT_TRUE(conv::Select(IpxKey(kClient), IpxKey(kServer)));
  conv::ResetInputs();
  TAnalysisInput in = conv::Input();
  in.LatencyMode = true;
  in.OneWay = true;
  const TAnalysisResult r = RunAnalysis(in);
  EXPECT_EQ(AnalysisState, asOneWay);
  EXPECT_TRUE(r.OneWay);
  EXPECT_EQ(LatencyCount, 0);
  EXPECT_EQ(RevFrames, 0);
}

TEST(AnalyzeStateTest, TransactionWithoutPacketsGivesAStateNotACrash) {
  TConversationBuilder b;
  b.NcpRequest(kClient, kServer, 1, 0);
  ASSERT_TRUE(conv::Select(IpxKey(kClient), IpxKey(kServer)));
  // A head added by hand has a protocol but no packet chained to it, a condition the frame builder
  // does not produce by itself.
  const int32_t empty = ObjectList.TransHeads.Add();
  ObjectList.TransHeads[empty].FProtocol = pcNcp;
  // Three kinds of bad index: a head without packets, the NoLink marker, and a number past the end
  // of the list. Each must end in asNoCommand with zero frames and duration.
  for (const int32_t convIndex : {empty, NoLink, ObjectList.TransHeads.Count() + 5}) {
    SCOPED_TRACE(convIndex);
    TAnalysisInput in;
    in.Source = SelSource;
    in.Peer = FwdPeer;
    in.Conv = convIndex;
    in.RangeFirst = 1;
    in.RangeLast = 1;
    in.LatencyMode = true;
    // Calls the core routine directly with an input filled by hand, so the odd index reaches it as
    // given.
    const TAnalysisResult r = AnalyzeTransactionCore(in);
    EXPECT_EQ(r.State, asNoCommand);
    EXPECT_EQ(r.FwdFrames, 0);
    EXPECT_EQ(r.Duration, 0);
  }
}

// Three runs follow one another and share the output globals. ResetInputs is called only inside
// Analyze for the first run; calling it again would clear the busy flag whose survival is checked
// at the end.
TEST(AnalyzeStateTest, DurationSurvivesUnsupportedAndBusyStaysUntilCleared) {
  TConversationBuilder b;
  b.NcpRequest(kClient, kServer, 1, 0);
  b.Ipx(kServer, kClient, conv::kNcpSocket, conv::kClientSocket, frames::Ncp(0x9999, 1, 0, TBytes(8, 0)), 400);
  b.NcpReply(kServer, kClient, 1, 3000);
  frames::TIpHeader ip;
  ip.Src = conv::IpOf(kClient);
  ip.Dst = conv::IpOf(kServer);
  ip.Protocol = 2;
  b.Ip(kClient, kServer, frames::Ipv4(ip, TBytes(8, 0)), 9000);

  // The server's direction holds the busy reply.
  Analyze(IpxKey(kServer), IpxKey(kClient), false);
  EXPECT_TRUE(NcpBusySeen);
  // The server's chain holds the busy reply at 400 and the real reply at 3000, so the duration is
  // 3000 - 400 = 2600.
  EXPECT_DOUBLE_EQ(AnalysisDuration, 2600);

  // An unsupported run keeps the duration; a run without busy replies keeps the flag.
  ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
  // The pair's single frame is IP protocol 2, which latency mode does not support.
  TAnalysisInput in = conv::Input();
  in.LatencyMode = true;
  RunAnalysis(in);
  EXPECT_EQ(AnalysisState, asUnsupported);
  EXPECT_DOUBLE_EQ(AnalysisDuration, 2600);
  ASSERT_TRUE(conv::Select(IpxKey(kClient), IpxKey(kServer)));
  in = conv::Input();
  in.LatencyMode = false;  // the busy reply is on the reverse chain: not visited
  RunAnalysis(in);
  EXPECT_EQ(AnalysisState, asOk);
  EXPECT_TRUE(NcpBusySeen);
}

// The client's latency run, as the client/server grid makes it, notes the
// server's busy reply on the reverse chain; other runs leave the flag alone.
TEST(AnalyzeStateTest, LatencyRunNotesTheServersBusyReply) {
  // Five exchanges start 10 ms apart, each answered after 2 ms. The busy reply shares sequence 3
  // but comes at 32500, after the real reply at 32000.
  TConversationBuilder b;
  for (uint8_t seq = 1; seq <= 5; ++seq) {
    const double t = 10000.0 * seq;
    b.NcpRequest(kClient, kServer, seq, t);
    b.NcpReply(kServer, kClient, seq, t + 2000);
    if (seq == 3)  // a busy reply that answers no request of its own
      b.Ipx(kServer, kClient, conv::kNcpSocket, conv::kClientSocket, frames::Ncp(0x9999, 3, 0, TBytes(8, 0)),
            t + 2500);
  }
  struct TCase {
    const char* Name;
    bool Latency, Throughput;
    bool Busy;
  };
  const TCase cases[] = {
      {"latency run", true, false, true},
      {"throughput run", false, true, false},
      {"plain run", false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(conv::Select(IpxKey(kClient), IpxKey(kServer)));
    // The latency row sets NcpBusySeen and the rows after it expect false, so the flag has to be
    // cleared before each run.
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.LatencyMode = c.Latency;
    in.ThroughputMode = c.Throughput;
    // Keeps the reply's time on the wire in the latency, so the expected value is the plain 2000
    // between the stamps.
    in.IncludeMediaTime = true;
    RunAnalysis(in);
    EXPECT_EQ(AnalysisState, asOk);
    EXPECT_EQ(NcpBusySeen, c.Busy);
    if (c.Latency) {
      // Five pairs with equal minimum and maximum show that the busy reply was noted but not
      // measured as a sixth answer.
      EXPECT_EQ(LatencyCount, 5);
      EXPECT_DOUBLE_EQ(LatencyMin, 2000);
      EXPECT_DOUBLE_EQ(LatencyMax, 2000);
    }
  }
}

// ---------------------------------------------------------------------------
// First exchange and pairing

TEST(AnalyzeLatencyTest, TcpFirstExchangeFollowsLeadingPureAcknowledgements) {
  // The first two segments carry no data and are passed over as requests. The data sent at 2000
  // ends at 1100 and is acknowledged at 2600, giving 600. The empty segments still count in
  // FwdFrames.
  TConversationBuilder b;
  b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 0, 0);
  b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 0, 1000);
  b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 100, 2000);
  b.Tcp(kServer, kClient, kSport, kCport, 1, 1100, 0, 2600);
  Analyze(IpKey(kClient), IpKey(kServer));
  EXPECT_EQ(AnalysisState, asOk);
  EXPECT_EQ(LatencyCount, 1);
  EXPECT_DOUBLE_EQ(LatencyMin, 600);
  EXPECT_EQ(FwdFrames, 3);
  EXPECT_EQ(RevFrames, 1);
}

// Total: the packets both ways the latency note counts, every real packet
// of both chains in the range (placeholders and ICMP error records aside).
TEST(AnalyzeLatencyTest, PairingRules) {
  struct TCase {
    std::string Name;
    std::function<void(TConversationBuilder&)> Build;
    bool Ipx;
    int32_t Count;
    double Min, Max;
    int32_t Total;
  };
  const std::vector<TCase> cases = {
      {"cumulative acknowledgement answers only the last segment",
       [](TConversationBuilder& b) {
         // The segments end at 1100 and 1200, and the single acknowledgement of 1200 matches the
         // second one: 5000 - 1000 = 4000. Measuring the first as well would add a latency of
         // 5000.
         b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 100, 0);
         b.Tcp(kClient, kServer, kCport, kSport, 1100, 1, 100, 1000);
         b.Tcp(kServer, kClient, kSport, kCport, 1, 1200, 0, 5000);
       },
       false, 1, 4000, 4000, 3},
      {"each segment acknowledged on its own",
       [](TConversationBuilder& b) {
         // Acknowledgements 1100 and 1200 each match the end of one segment, giving 700 - 0 = 700
         // and 1300 - 1000 = 300.
         b.Tcp(kClient, kServer, kCport, kSport, 1000, 1, 100, 0);
         b.Tcp(kServer, kClient, kSport, kCport, 1, 1100, 0, 700);
         b.Tcp(kClient, kServer, kCport, kSport, 1100, 1, 100, 1000);
         b.Tcp(kServer, kClient, kSport, kCport, 1, 1200, 0, 1300);
       },
       false, 2, 300, 700, 4},
      {"udp datagram repeated with the same identification is measured once",
       [](TConversationBuilder& b) {
         // Both datagrams carry identification 7. Only the first is timed, 1000 - 0; timing the
         // repeat would bring the minimum down to 900. The repeat still counts in the total of 3.
         b.Udp(kClient, kServer, 1025, 53, 20, 0, 0, 7);
         b.Udp(kClient, kServer, 1025, 53, 20, 100, 0, 7);
         b.Udp(kServer, kClient, 53, 1025, 40, 1000);
       },
       false, 1, 1000, 1000, 3},
      {"icmp error record is no request",
       [](TConversationBuilder& b) {
         b.Udp(kClient, kServer, 1025, 53, 20, 0, 0, 7);
         // Has to be taken before another frame is built, since the error must quote the client's
         // request.
         const TBytes quoted = b.LastDatagram();
         b.Unreachable(kRouter, kClient, quoted, 500);
         b.Udp(kServer, kClient, 53, 1025, 40, 2000);
       },
       false, 1, 2000, 2000, 2},
      // A request after a gap pairs with its real reply, not with the
      // placeholder before it (same sequence number, the earlier time).
      {"placeholders are neither requests nor replies",
       [](TConversationBuilder& b) {
         // Sequence 6 is missing in both directions, and two placeholders are expected for it. The
         // measured pairs are 1000 - 0 and 10400 - 10000 = 400.
         b.NcpRequest(kClient, kServer, 5, 0);
         b.NcpReply(kServer, kClient, 5, 1000);
         b.NcpRequest(kClient, kServer, 7, 10000);
         b.NcpReply(kServer, kClient, 7, 10400);
         EXPECT_EQ(CountPlaceholders(), 2);
       },
       true, 2, 400, 1000, 4},
      // A router on the segment sends the request on again, one hop further:
      // that copy is no request of its own.
      {"locally routed copy of a request is not measured",
       [](TConversationBuilder& b) {
         b.NcpRequest(kClient, kServer, 3, 0);
         // The copy comes 2 us later with a hop count of 1. Measuring it would give a second
         // latency of 998.
         b.NcpRequest(kClient, kServer, 3, 2, 0, 0x17, 1);
         b.NcpReply(kServer, kClient, 3, 1000);
         // The reply is the last entry in the list, so the copy is the one before it.
         EXPECT_NE(PacketList[PacketList.Count() - 2].FFlags & pkLocallyRouted, 0u);
       },
       true, 1, 1000, 1000, 3},
      {"echo pairs by sequence",
       [](TConversationBuilder& b) {
         // The replies come back in reverse order. Matching by sequence gives 900 - 100 = 800 and
         // 1500 - 0 = 1500; matching by arrival would give 900 and 1400.
         b.Echo(kClient, kServer, true, 1, 0);
         b.Echo(kClient, kServer, true, 2, 100);
         b.Echo(kServer, kClient, false, 2, 900);
         b.Echo(kServer, kClient, false, 1, 1500);
       },
       false, 2, 800, 1500, 4},
      // Both packets are counted: the query and the reply that answers it.
      {"dns query and its reply",
       [](TConversationBuilder& b) {
         b.Udp(kClient, kServer, 1025, 53, 20, 0);
         b.Udp(kServer, kClient, 53, 1025, 40, 1500);
       },
       false, 1, 1500, 1500, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConversationBuilder b;
    c.Build(b);
    Analyze(c.Ipx ? IpxKey(kClient) : IpKey(kClient), c.Ipx ? IpxKey(kServer) : IpKey(kServer));
    EXPECT_EQ(AnalysisState, asOk);
    EXPECT_EQ(LatencyCount, c.Count);
    if (c.Count > 0) {
      EXPECT_DOUBLE_EQ(LatencyMin, c.Min);
      EXPECT_DOUBLE_EQ(LatencyMax, c.Max);
    }
    EXPECT_EQ(FwdFrames + RevFrames, c.Total);
  }
}

TEST(AnalyzeLatencyTest, ResponseSizeFilters) {
  struct TCase {
    int ReplyLength;
    bool Small, Large;
    int32_t Count;
  };
  // The limits are inclusive: 100 still counts as small and 1000 as large. With both filters set
  // the small one decides, so a length of 1000 is dropped and 100 is kept.
  const TCase cases[] = {
      {100, true, false, 1},   {101, true, false, 0},  {999, false, true, 0},
      {1000, false, true, 1},  {101, false, false, 1}, {999, false, false, 1},
      {1000, true, true, 0},   {100, true, true, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ReplyLength << " small " << c.Small << " large " << c.Large);
    TConversationBuilder b;
    b.NcpRequest(kClient, kServer, 1, 0);
    b.NcpReply(kServer, kClient, 1, 3000, c.ReplyLength);
    ASSERT_TRUE(conv::Select(IpxKey(kClient), IpxKey(kServer)));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.LatencyMode = true;
    in.SmallResponsesOnly = c.Small;
    in.LargeResponsesOnly = c.Large;
    RunAnalysis(in);
    EXPECT_EQ(LatencyCount, c.Count);
  }
}

TEST(AnalyzeLatencyTest, MediaTimeOfTheReply) {
  // Declared before the loop so that it saves the speed as it was before the first row changes it.
  const TLineSpeedGuard speedGuard;
  struct TCase {
    bool IncludeMedia;
    int32_t Speed;
    double Latency;
  };
  // A 1000-byte reply 5 ms after the request.
  const TCase cases[] = {{true, 10, 5000}, {false, 10, 4200}, {false, 100, 4920}, {false, 0, 5000}, {true, 0, 5000}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "media " << c.IncludeMedia << " speed " << c.Speed);
    TConversationBuilder b;
    b.NcpRequest(kClient, kServer, 1, 0);
    b.NcpReply(kServer, kClient, 1, 5000, 1000);
    ASSERT_TRUE(conv::Select(IpxKey(kClient), IpxKey(kServer)));
    conv::ResetInputs();
    // Must come before conv::Input, which copies the speed; a later change would not reach this
    // run.
    LineSpeedMbps = c.Speed;  // the trace's speed, taken into the input
    TAnalysisInput in = conv::Input();
    in.LatencyMode = true;
    in.IncludeMediaTime = c.IncludeMedia;
    RunAnalysis(in);
    ASSERT_EQ(LatencyCount, 1);
    EXPECT_DOUBLE_EQ(LatencySum, c.Latency);
  }
}

TEST(AnalyzeLatencyTest, RequestAtTheRangesLastFrameIsNotMeasured) {
  struct TCase {
    int32_t RangeLast;
    int32_t Count;
    double Max;
  };
  // The second request is frame 3 and its reply frame 4. Ending the range at 3 leaves the request
  // without an answer, so only the first pair's 1000 remains; ending at 4 adds 3500 - 2000 = 1500.
  const TCase cases[] = {{2, 1, 1000}, {3, 1, 1000}, {4, 2, 1500}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.RangeLast);
    TConversationBuilder b;
    b.NcpRequest(kClient, kServer, 1, 0);
    b.NcpReply(kServer, kClient, 1, 1000);
    b.NcpRequest(kClient, kServer, 2, 2000);
    b.NcpReply(kServer, kClient, 2, 3500);
    ASSERT_TRUE(conv::Select(IpxKey(kClient), IpxKey(kServer)));
    conv::ResetInputs();
    TAnalysisInput in = conv::Input();
    in.LatencyMode = true;
    in.RangeLast = c.RangeLast;
    RunAnalysis(in);
    EXPECT_EQ(LatencyCount, c.Count);
    EXPECT_DOUBLE_EQ(LatencyMax, c.Max);
  }
}

}  // namespace
