// Client/Server Expert rows from analysis figures alone: the flags A to D at
// their edges, the counts E to I, the packets-and-bytes choices, the figure
// texts, protocol texts and the conversation count.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ClientServerExpert.h"
#include "engine/CommonData.h"

namespace {

// Checks how BuildServerRow turns one conversation's figures and a set of rules into the cell
// texts and totals of a grid row, with no window or trace involved. The row tests start from
// Base(), whose figures raise no flag, change the fields under test, build the row and compare it
// with literal texts: cells 0 to 3 for flags, 4 to 8 for counts, 11 to 17 for protocol and
// figures. The last tests call the text helpers directly. Expected texts depend on the global
// NumberLocale, so the fixture sets it before a test and restores it afterwards.
class ClientServerRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = NumberLocale;
    NumberLocale = TNumberLocale{",", "."};
  }
  void TearDown() override { NumberLocale = saved_; }
  TNumberLocale saved_;
};

// A request-first TCP row that sets nothing: 20 ms responses (min 15 ms),
// 10 frames each way over 0.5 s, the server sending 60,000 bytes a frame.
TCSRowInput Base() {
  TCSRowInput in;
  in.Protocol = pcTcp;
  in.SrcPort = 1025;
  in.DstPort = 80;
  in.RequestFirst = true;
  in.LatencyCount = 5;
  // Latencies are in microseconds and the average is sum over count: 100,000 / 5 = 20,000, shown
  // as 20.000 ms. Cases write the sum as count times average so the average can be read off
  // directly.
  in.LatencySum = 5 * 20000.0;
  // Keeps C clear: at the default factor of 10 this gives 150,000, far above the average of
  // 20,000.
  in.LatencyMin = 15000;
  in.LatencyDuration = 400000;
  // Positional order matters here. The first two values are frames and bytes; the fifth divided by
  // the sixth, a duration in microseconds, gives the throughput: 2,000 over 0.5 s reads 4.000.
  // Bytes and the fifth value can differ, which lets a case steer A and D separately.
  in.Forward = {10, 2000, 0, 0, 2000, 500000};
  in.HasReverse = true;
  // 600,000 over 0.5 s is 1,200.000, well above the limit for A. The frame ratio of 10 to 10 would
  // suit D, so only the 60,000 bytes a frame keep D clear.
  in.Reverse = {10, 600000, 0, 0, 600000, 500000};
  return in;
}

// Folds the four flag cells into one string, a letter where the mark stands and a dot elsewhere,
// so "..C." means that only C is set and one comparison also catches an unwanted flag.
std::string Flags(const TCSRow& row) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += row.Cells[size_t(i)] == kFlagMark ? char('A' + i) : '.';
  return s;
}

TEST_F(ClientServerRowTest, BaseRowTexts) {
  const TCSRow row = BuildServerRow(Base(), TCSRules{});
  EXPECT_EQ(Flags(row), "....");
  EXPECT_EQ(row.Cells[11], "TCP/Port 1025<->HTTP");
  EXPECT_EQ(row.Cells[12], "20");
  // Bytes of both directions added, 2,000 + 600,000, since Base() leaves the packets-and-bytes
  // choice at its default.
  EXPECT_EQ(row.Cells[13], "602,000");
  EXPECT_EQ(row.Cells[14], "00:00:00.500");
  EXPECT_EQ(row.Cells[15], " 20.000");
  EXPECT_EQ(row.Cells[16], " 4.000");
  EXPECT_EQ(row.Cells[17], " 1,200.000");
  for (int c = 4; c <= 8; ++c) EXPECT_EQ(row.Cells[size_t(c)], "") << c;
  for (int64_t t : row.Totals) EXPECT_EQ(t, 0);
}

TEST_F(ClientServerRowTest, FlagEdges) {
  // Change edits a fresh Base() and fresh default rules, so a case lists only what differs and no
  // case affects the next.
  struct TCase {
    const char* Name;
    std::function<void(TCSRowInput&, TCSRules&)> Change;
    std::string Flags;
    std::string Col15 = "", Col17 = "";  // checked when not empty
  };
  const std::vector<TCase> cases = {
      // B: average response time against the threshold in ms.
      {"B at the threshold", [](TCSRowInput& in, TCSRules&) { in.LatencySum = 5 * 100000.0; }, ".B..", " 100.000"},
      {"B just below", [](TCSRowInput& in, TCSRules&) { in.LatencySum = 5 * 99999.0; }, "....", " 99.999"},
      {"B switched off",
       [](TCSRowInput& in, TCSRules& r) {
         in.LatencySum = 5 * 300000.0;
         // Raised along with the average so that C stays clear: 100,000 x 10 is above 300,000. The
         // result then depends on the B switch alone.
         in.LatencyMin = 100000;
         r.SlowResponse = false;
       },
       "...."},
      {"three pairs test neither B nor C",
       [](TCSRowInput& in, TCSRules&) {
         in.LatencyCount = 3;
         in.LatencySum = 3 * 300000.0;
         // A minimum of 1 would set C at once if it were tested. The average still shows in column
         // 15; too few pairs hold back the flags, not the figure.
         in.LatencyMin = 1;
       },
       "....", " 300.000"},
      {"four pairs at the threshold",
       [](TCSRowInput& in, TCSRules&) {
         in.LatencyCount = 4;
         in.LatencySum = 4 * 100000.0;
       },
       ".B.."},
      // C: LatencyMin x factor below the average (microseconds).
      {"C factor 10 at equality",
       [](TCSRowInput& in, TCSRules&) {
         in.LatencyMin = 1000;
         in.LatencySum = 5 * 10000.0;
       },
       "...."},
      {"C factor 10 one above",
       [](TCSRowInput& in, TCSRules&) {
         in.LatencyMin = 1000;
         // The limit is 1,000 x 10 = 10,000 and the average must exceed it, so 10,001 sets C where
         // 10,000 in the case before does not.
         in.LatencySum = 5 * 10001.0;
       },
       "..C."},
      {"C sensitivity 1 factor 30",
       [](TCSRowInput& in, TCSRules& r) {
         in.LatencyMin = 1000;
         in.LatencySum = 5 * 10001.0;
         // Factor 30 lifts the limit to 30,000, so the average of 10,001 that sets C at the
         // default no longer does.
         r.BusySensitivity = 1;
       },
       "...."},
      {"C sensitivity 3 factor 5",
       [](TCSRowInput& in, TCSRules& r) {
         in.LatencyMin = 1000;
         in.LatencySum = 5 * 5001.0;
         r.BusySensitivity = 3;
       },
       "..C."},
      {"C sensitivity out of range acts as 2",
       [](TCSRowInput& in, TCSRules& r) {
         in.LatencyMin = 1000;
         in.LatencySum = 5 * 10001.0;
         r.BusySensitivity = 0;
       },
       "..C."},
      {"C sensitivity 9 acts as 2 at equality",
       [](TCSRowInput& in, TCSRules& r) {
         in.LatencyMin = 1000;
         in.LatencySum = 5 * 10000.0;
         r.BusySensitivity = 9;
       },
       "...."},
      {"C by an NCP busy reply", [](TCSRowInput& in, TCSRules&) { in.NcpBusySeen = true; }, "..C."},
      // A: the server-to-client throughput, rounded halves to even, at most the threshold.
      {"A at 100.5 rounds to 100",
       [](TCSRowInput& in, TCSRules&) { in.Reverse = {10, 100500, 0, 0, 100500, 1000000}; }, "A...", "",
       " 100.500"},
      {"A at 101.5 rounds to 102",
       [](TCSRowInput& in, TCSRules&) { in.Reverse = {10, 101500, 0, 0, 101500, 1000000}; }, "....", "",
       " 101.500"},
      {"A guard: port 21 as server",
       [](TCSRowInput& in, TCSRules&) {
         // 1,000 bytes in one second reads 1.000, far under the limit for A. The figures also lie
         // within D's ratio and size limits, 10 to 10 frames and 100 bytes a frame, and the
         // expected text wants D clear as well.
         in.DstPort = 21;
         in.Reverse = {10, 1000, 0, 0, 1000, 1000000};
       },
       "...."},
      {"A guard: port 21 as client",
       [](TCSRowInput& in, TCSRules&) {
         in.SrcPort = 21;
         in.Reverse = {10, 1000, 0, 0, 1000, 1000000};
       },
       "...."},
      {"A guard: three server frames",
       [](TCSRowInput& in, TCSRules&) { in.Reverse = {3, 1000, 0, 0, 1000, 1000000}; }, "....", "", "-"},
      {"A guard: 99,999 microseconds",
       [](TCSRowInput& in, TCSRules&) { in.Reverse = {10, 1000, 0, 0, 1000, 99999}; }, "....", "", "-"},
      {"A guard: reply-first row",
       [](TCSRowInput& in, TCSRules&) {
         // Reply-first makes Forward the server's direction, so the low throughput has to be
         // placed there rather than in Reverse.
         in.RequestFirst = false;
         in.Forward = {10, 1000, 0, 0, 1000, 1000000};
       },
       "...."},
      {"A switched off",
       [](TCSRowInput& in, TCSRules& r) {
         // Bytes and throughput differ on purpose: 10,000 bytes a frame keeps D clear, while 1,000
         // over one second would set A if the rule were on.
         in.Reverse = {10, 100000, 0, 0, 1000, 1000000};
         r.LowThroughput = false;
       },
       "...."},
      // D: client/server frame ratio in 1.0 .. limit, server bytes per frame at most the size limit.
      {"D at ratio 1.5 and 200 bytes a frame",
       [](TCSRowInput& in, TCSRules&) {
         in.Forward.Frames = 15;
         // 2,000 bytes over 10 frames is 200 a frame, the size limit, and 15 to 10 frames is the
         // ratio limit 1.5; both limits are inclusive. The fifth value gives a throughput of
         // 2,000.000, which keeps A out of the result.
         in.Reverse = {10, 2000, 0, 0, 2000000, 1000000};
       },
       "...D"},
      {"D ratio 1.6 above the limit",
       [](TCSRowInput& in, TCSRules&) {
         in.Forward.Frames = 16;
         in.Reverse = {10, 2000, 0, 0, 2000000, 1000000};
       },
       "...."},
      {"D ratio below 1",
       [](TCSRowInput& in, TCSRules&) {
         in.Forward.Frames = 9;
         in.Reverse = {10, 2000, 0, 0, 2000000, 1000000};
       },
       "...."},
      {"D 201 bytes a frame",
       [](TCSRowInput& in, TCSRules&) { in.Reverse = {10, 2010, 0, 0, 2000000, 1000000}; }, "...."},
      {"D sensitivity 3: ratio 2.0 and 500 bytes",
       [](TCSRowInput& in, TCSRules& r) {
         in.Forward.Frames = 20;
         in.Reverse = {10, 5000, 0, 0, 2000000, 1000000};
         r.InefficientSensitivity = 3;
       },
       "...D"},
      {"D sensitivity out of range acts as 2",
       [](TCSRowInput& in, TCSRules& r) {
         in.Forward.Frames = 16;
         in.Reverse = {10, 2000, 0, 0, 2000000, 1000000};
         // The ratio 1.6 lies above the 1.5 of level 2 but below the 2.0 that level 3 accepts, so
         // a clear D shows that 0 is not taken as the loosest level.
         r.InefficientSensitivity = 0;
       },
       "...."},
      {"D not for ICMP",
       [](TCSRowInput& in, TCSRules&) {
         in.Protocol = pcIcmp;
         in.Reverse = {10, 2000, 0, 0, 2000000, 1000000};
       },
       "...."},
      {"D for NCP",
       [](TCSRowInput& in, TCSRules&) {
         in.Protocol = pcNcp;
         in.Reverse = {10, 2000, 0, 0, 2000000, 1000000};
       },
       "...D"},
      {"one-way: no reverse, no A or D",
       [](TCSRowInput& in, TCSRules&) {
         in.HasReverse = false;
         // Filled with figures that would matter if read; HasReverse decides, and column 17 shows
         // a dash.
         in.Reverse = {10, 1000, 0, 0, 1000, 1000000};
       },
       "....", "", "-"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCSRowInput in = Base();
    TCSRules rules;
    c.Change(in, rules);
    const TCSRow row = BuildServerRow(in, rules);
    EXPECT_EQ(Flags(row), c.Flags);
    // For A to D the total is 1 exactly when the flag is shown, so a rule that is switched off
    // also leaves the total at 0. E and F behave differently, as EventCounts shows.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row.Totals[size_t(i)], c.Flags[size_t(i)] == '.' ? 0 : 1);
    if (!c.Col15.empty()) {
      EXPECT_EQ(row.Cells[15], c.Col15);
    }
    if (!c.Col17.empty()) {
      EXPECT_EQ(row.Cells[17], c.Col17);
    }
  }
}

TEST_F(ClientServerRowTest, EventCounts) {
  struct TCase {
    const char* Name;
    uint8_t Protocol;
    std::function<void(TCSRules&)> Rules;
    std::array<std::string, 5> Cells;  // E..I
    std::array<int64_t, 5> Totals;
  };
  auto all = [](TCSRules&) {};
  const std::vector<TCase> cases = {
      {"TCP counts everything", pcTcp, all, {"3", "5", "7", "9", "11"}, {3, 5, 7, 9, 11}},
      {"TCP with the rules off: E and F still count", pcTcp,
       [](TCSRules& r) {
         r.TcpRetransmission = r.IpLocalRouting = r.TcpZeroWindow = r.TcpReset = r.Icmp = false;
       },
       {"", "", "", "", ""}, {3, 5, 0, 0, 0}},
      {"TCP with the IPX switches off", pcTcp,
       [](TCSRules& r) { r.NcpRetransmission = r.SpxRetransmission = r.IpxLocalRouting = false; },
       {"3", "5", "7", "9", "11"}, {3, 5, 7, 9, 11}},
      {"UDP: only I", pcUdp, all, {"", "", "", "", "11"}, {0, 0, 0, 0, 11}},
      {"NCP: E, F and I", pcNcp, all, {"3", "5", "", "", "11"}, {3, 5, 0, 0, 11}},
      {"NCP follows the NCP and IPX switches", pcNcp,
       [](TCSRules& r) { r.NcpRetransmission = r.IpxLocalRouting = false; }, {"", "", "", "", "11"},
       {3, 5, 0, 0, 11}},
      {"SPXII follows the SPX switch", pcSpxII, [](TCSRules& r) { r.SpxRetransmission = false; },
       {"", "5", "", "", "11"}, {3, 5, 0, 0, 11}},
      {"PBurst follows the NCP switch", pcPBurst, [](TCSRules& r) { r.NcpRetransmission = false; },
       {"", "5", "", "", "11"}, {3, 5, 0, 0, 11}},
      {"ICMP: only I", pcIcmp, all, {"", "", "", "", "11"}, {0, 0, 0, 0, 11}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCSRowInput in = Base();
    in.Protocol = c.Protocol;
    // Each pair adds up to a different number, 3, 5, 7, 9 and 11, so a count that lands in the
    // wrong column, or leaves out one direction, is noticed.
    in.Forward.Retransmits = 2, in.Reverse.Retransmits = 1;
    in.Forward.LocallyRouted = 4, in.Reverse.LocallyRouted = 1;
    in.Forward.ZeroWindows = 6, in.Reverse.ZeroWindows = 1;
    in.Forward.Resets = 8, in.Reverse.Resets = 1;
    in.Forward.IcmpErrors = 10, in.Reverse.IcmpErrors = 1;
    TCSRules rules;
    c.Rules(rules);
    const TCSRow row = BuildServerRow(in, rules);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(row.Cells[4 + i], c.Cells[i]) << char('E' + i);
      EXPECT_EQ(row.Totals[4 + i], c.Totals[i]) << char('E' + i);
    }
  }
  // Without a reverse run only the forward counts are summed; a count of
  // 1,234 is written with the separator.
  TCSRowInput in = Base();
  in.HasReverse = false;
  in.Forward.Retransmits = 1234;
  // Must be ignored without a reverse run; if it were added the cell would read 1,239.
  in.Reverse.Retransmits = 5;
  const TCSRow row = BuildServerRow(in, TCSRules{});
  EXPECT_EQ(row.Cells[4], "1,234");
  EXPECT_EQ(row.Totals[4], 1234);
}

TEST_F(ClientServerRowTest, PacketsAndBytesDirections) {
  // Choice 0 adds both directions, 1 takes client to server and 2 server to client. It affects
  // only cells 12 and 13; the throughputs in 16 and 17 stay the same whichever is chosen.
  struct TCase {
    const char* Name;
    bool RequestFirst, HasReverse;
    int Choice;
    const char *Frames, *Bytes, *Col16, *Col17;
  };
  // Forward: 10 frames, 2,000 bytes; reverse: 7 frames, 1,400 bytes.
  const std::vector<TCase> cases = {
      {"both ways", true, true, 0, "17", "3,400", " 4.000", " 2.800"},
      {"client to server", true, true, 1, "10", "2,000", " 4.000", " 2.800"},
      {"server to client", true, true, 2, "7", "1,400", " 4.000", " 2.800"},
      {"reply-first: forward is the server's", false, true, 1, "7", "1,400", " 2.800", " 4.000"},
      {"reply-first server to client", false, true, 2, "10", "2,000", " 2.800", " 4.000"},
      {"one-way both ways", true, false, 0, "10", "2,000", " 4.000", "-"},
      {"one-way server to client", true, false, 2, "0", "0", " 4.000", "-"},
      {"one-way reply-first client to server", false, false, 1, "0", "0", "-", " 4.000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCSRowInput in = Base();
    in.RequestFirst = c.RequestFirst;
    in.HasReverse = c.HasReverse;
    in.PacketsBytes = c.Choice;
    // Over half a second 2,000 bytes give 4.000 and 1,400 give 2.800. Unequal directions make a
    // swap of client and server visible in the expected texts.
    in.Forward = {10, 2000, 0, 0, 2000, 500000};
    in.Reverse = {7, 1400, 0, 0, 1400, 500000};
    const TCSRow row = BuildServerRow(in, TCSRules{});
    EXPECT_EQ(row.Cells[12], c.Frames);
    EXPECT_EQ(row.Cells[13], c.Bytes);
    EXPECT_EQ(row.Cells[16], c.Col16);
    EXPECT_EQ(row.Cells[17], c.Col17);
    // Base() still carries five latency pairs here, so the dash comes from the reply-first order
    // and not from a lack of samples.
    if (!c.RequestFirst) {
      EXPECT_EQ(row.Cells[15], "-");
    }
  }
}

TEST_F(ClientServerRowTest, ResponseTimeAndDuration) {
  TCSRowInput in = Base();
  // With no pairs there is no average to form, so column 15 shows a dash even though LatencySum is
  // still set.
  in.LatencyCount = 0;
  in.LatencyDuration = 7000000;
  in.Forward.Duration = 1000;
  in.Reverse.Duration = 3000000;
  TCSRow row = BuildServerRow(in, TCSRules{});
  EXPECT_EQ(row.Cells[15], "-");
  // The duration is the longest of the three, not their sum: 7 s of latency run outlasts 0.001 s
  // forward and 3 s reverse.
  EXPECT_EQ(row.Cells[14], "00:00:07.000");
  in.HasReverse = false;
  in.LatencyDuration = 0;
  in.Forward.Duration = 1000;
  in.Reverse.Duration = 9000000;  // no run: not part of the duration
  row = BuildServerRow(in, TCSRules{});
  EXPECT_EQ(row.Cells[14], "00:00:00.001");
}

TEST_F(ClientServerRowTest, ProtocolTexts) {
  struct TCase {
    uint8_t Protocol;
    uint16_t Src, Dst;
    bool RequestFirst;
    const char* Text;
  };
  // The client's port comes first and the server's name second whichever side sent first: 1025 to
  // 80 request-first and 80 to 1025 reply-first give the same text. IPX sockets are written in
  // hex, so 0x4003 reads 4003.
  const std::vector<TCase> cases = {
      {pcTcp, 1025, 80, true, "TCP/Port 1025<->HTTP"},
      {pcTcp, 80, 1025, false, "TCP/Port 1025<->HTTP"},
      {pcUdp, 1030, 23, true, "UDP/Port 1030<->Telnet"},
      {pcIcmp, 0, 0, true, "ICMP Echo (Ping)"},
      {pcIgmp, 0, 0, true, "IGMP"},
      {pcIpOther, 0, 0, true, "Unknown"},
      {pcNcp, 0x4003, 0x0451, true, "IPX (Socket 4003<->NCP)/NCP"},
      {pcNcp, 0x0451, 0x4003, false, "IPX (Socket 4003<->NCP)/NCP"},
      {pcSpxII, 0x4003, 0x0452, true, "IPX (Socket 4003<->SAP)/SPXII"},
      {pcOther, 1, 2, true, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ProtocolText(c.Protocol, c.Src, c.Dst, c.RequestFirst), c.Text);
}

TEST_F(ClientServerRowTest, CountsAndFigureTexts) {
  EXPECT_EQ(TotalConversationsText(0), "");
  EXPECT_EQ(TotalConversationsText(1), "1 Conversation Analyzed");
  EXPECT_EQ(TotalConversationsText(1234), "1,234 Conversations Analyzed");
  EXPECT_EQ(TotalConversationsText(70000), "70,000 Conversations Analyzed");

  struct TFig {
    double X;
    const char* Text;
  };
  // The text starts with a space, negative values included, and is rounded to three decimals:
  // 12.3456 becomes 12.346.
  for (const TFig& f : std::vector<TFig>{{0, " 0.000"}, {12.3456, " 12.346"},
                                         {1234567.25, " 1,234,567.250"}, {-2.5, " -2.500"}})
    EXPECT_EQ(FormatFigure3(f.X), f.Text) << f.X;
  // Swaps the thousands and decimal marks to show that they are read at each call; TearDown
  // restores the saved locale, so later tests are not affected.
  NumberLocale = TNumberLocale{".", ","};
  EXPECT_EQ(FormatFigure3(1234.5), " 1.234,500");

  // The first argument is the grid column, the second the packets-and-bytes choice, whose arrow
  // matches the direction counted: 0 both ways, 1 to the server, 2 to the client.
  EXPECT_EQ(ServerGridHeader(12, 0), "Pkts Clt<->Svr");
  EXPECT_EQ(ServerGridHeader(13, 1), "Bytes Clt->Svr");
  EXPECT_EQ(ServerGridHeader(12, 2), "Pkts Clt<-Svr");
  EXPECT_EQ(ServerGridHeader(17, 0), "Clt<-Svr Thput*");
}

}  // namespace
