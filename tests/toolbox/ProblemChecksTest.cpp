// The per-frame checks as a function of one frame and its context, and the
// summary's sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "app/analysis/ProblemAnalysis.h"

namespace {

// Runs CheckFrame on hand-built packets and compares the texts it returns, in order, with literal
// expectations. The tests put packets into the shared PacketList, link them through FPrev and
// FNext, and describe the conversation in ctx_: its type, largest windows, rules and the last
// frame of each direction. Check passes one frame through and leaves counts per direction in
// counts_ and further results in out_. Tables place cases on both sides of a threshold, so they
// reset the packet list or the counts between rows where old data would interfere. The last test
// feeds filled-in counts to the summary sentences instead.
constexpr uint16_t kAck = 0x10, kSyn = 2;

// A chain of hand-made packets in the packet list.
class ProblemChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTraceModel();
    // Expected texts such as "1,000.00 ms" depend on these separators, so they are set here rather
    // than taken from the machine.
    NumberLocale = {",", "."};
    ctx_.Packets = &PacketList;
    ctx_.Family = pfIp;
    ctx_.ConvType = pcTcp;
    ctx_.MediaType = mtEthernet;
    ctx_.TraceType = 0;
    // Equal to the window Frame gives each packet, so a default frame sits at the largest window
    // and is neither low nor stuck.
    ctx_.FwdMaxWindow = ctx_.RevMaxWindow = 8192;
  }
  void TearDown() override { ResetTraceModel(); }

  // Appends a packet, linked after prev (NoLink starts a chain).
  static int32_t Add(TPacket p, int32_t prev = NoLink) {
    // The packet is stored first because its index is known only then; the predecessor's FNext is
    // set afterwards. Both directions of the link have to agree, and prev must be an index from
    // the current list.
    p.FPrev = prev;
    const int32_t i = PacketList.Add(p);
    if (prev != NoLink) PacketList[prev].FNext = i;
    return i;
  }
  // Builds a frame that triggers no check by itself: 100 bytes lies between the size limits and 64
  // hops is far above the TTL limit. Time is given in milliseconds and stored in microseconds, so
  // 50 becomes 50000. The network length of 40 is used up by two 20-byte headers, leaving no
  // payload; a test that needs data raises it to 140 for 100 bytes.
  static TPacket Frame(int32_t no, double ms, uint16_t length = 100) {
    TPacket p;
    p.FFrameNo = no;
    p.FTime = ms * 1000.0;
    p.FLength = length;
    p.FHops = 64;
    p.FWindow = 8192;
    p.FTcpFlags = kAck;
    p.FAck = 1;
    p.FNetLength = 40;
    p.FNetHdrLen = 20;
    p.FTransHdrLen = 20;
    return p;
  }
  // Nothing is cleared here, so tests that call it repeatedly also expect CheckFrame to drop the
  // previous frame's texts from out_. The frame's index goes along with the packet, and out_ stays
  // readable afterwards for results other than the texts.
  std::vector<std::string> Check(int32_t i, bool forward = true) {
    CheckFrame(PacketList[i], i, forward, ctx_, counts_, out_);
    return out_.Texts;
  }

  // Lives for a whole test, so a setting made for one table row carries over to the next unless
  // that row overwrites it.
  TCheckContext ctx_;
  std::array<TProblemCounts, 2> counts_{};
  TFrameChecks out_;
};

using Texts = std::vector<std::string>;

// Both Ethernet limits are inclusive: 64 and 1518 bytes pass, 63 and 1519 do not. Token Ring rows
// show that the limits belong to Ethernet alone, and a TTL of 0 counts as low just like 1.
TEST_F(ProblemChecksTest, FrameSizeAndTtlBoundaries) {
  const struct {
    uint16_t Length;
    uint8_t Hops;
    uint8_t Media;
    uint8_t TraceType;
    Texts Want;
  } cases[] = {
      {64, 2, mtEthernet, 0, {}},
      {63, 2, mtEthernet, 0, {"Short Packet"}},
      {63, 2, mtEthernet, 8, {}},  // NetMon pads nothing: no short frames
      {63, 2, mtEthernet, 9, {}},
      {1518, 2, mtEthernet, 0, {}},
      {1519, 2, mtEthernet, 0, {"Long Packet"}},
      {1519, 2, mtTokenRing, 0, {}},
      {63, 2, mtTokenRing, 0, {}},
      {100, 1, mtEthernet, 0, {"Low TTL"}},
      {100, 0, mtEthernet, 0, {"Low TTL"}},
  };
  for (const auto& c : cases) {
    ResetTraceModel();
    TPacket p = Frame(1, 0, c.Length);
    p.FHops = c.Hops;
    const int32_t i = Add(p);
    ctx_.MediaType = c.Media;
    ctx_.TraceType = c.TraceType;
    counts_ = {};
    EXPECT_EQ(Check(i), c.Want) << c.Length << " bytes, TTL " << int(c.Hops) << ", media " << int(c.Media);
  }
  // The counts were cleared before each row, so these are the figures of the last row only, the
  // frame with TTL 0.
  EXPECT_EQ(counts_[pdSourceToDest].LowTTL, 1u);
  EXPECT_EQ(counts_[pdDestToSource], TProblemCounts{});
}

// Under 150 ms a repeat counts as fast, while exactly 150 ms is an ordinary one. The NCP gap of
// 20.125 ms must print as 20.13, which fixes how a half is rounded.
TEST_F(ProblemChecksTest, RetransmissionsByConversationType) {
  const struct {
    uint8_t Conv;
    double GapMs;
    bool FastSwitch;
    uint8_t Function;
    const char* Want;  // "" for no text
  } cases[] = {
      {pcTcp, 50, true, 0, "Fast Transport Retransmission (50.00 ms from pkt 1)"},
      {pcTcp, 50, false, 0, ""},  // the fast switch off silences fast ones only
      {pcTcp, 200, false, 0, "Transport Retransmission (200.00 ms from pkt 1)"},
      {pcTcp, 150, true, 0, "Transport Retransmission (150.00 ms from pkt 1)"},
      {pcNcp, 20.125, true, 0, "NCP Command Fast Transport Retransmission (20.13 ms from pkt 1)"},
      {pcSpx, 300, true, 0, "Transport Retransmission (300.00 ms from pkt 1)"},
      {pcPBurst, 10, true, 3, "Fast Transport Retransmission (10.00 ms from pkt 1) requesting 3 PBurst pkt(s)"},
      {pcPBurst, 400, true, 0, "Transport Retransmission (400.00 ms from pkt 1) requesting PBurst sequence 8"},
      {pcUdp, 1, true, 0, "Transport Retransmission (1.00 ms from pkt 1)"},  // no fast kind, always on
  };
  for (const auto& c : cases) {
    ResetTraceModel();
    TPacket first = Frame(1, 0);
    // The earlier copy is marked damaged so that its repeat also has to be counted in
    // RetransAfterError.
    first.FFlags = pkFcsError;
    const int32_t a = Add(first);
    // The repeat is 120 bytes against 100 for the first copy, so the byte count shows which of the
    // two lengths was added.
    TPacket again = Frame(2, c.GapMs, 120);
    again.FFlags = pkRetransmission;
    // One step back along the chain leads to the first packet, from which the gap and the packet
    // number in the text are taken.
    again.FRepeatDistance = 1;
    again.FFunction = c.Function;
    // Used by the burst row whose Function is 0: its text names sequence 8, one past this 7. With
    // Function 3 the text gives the number of packets instead.
    again.FAck = 7;
    const int32_t b = Add(again, a);
    ctx_.ConvType = c.Conv;
    // Starts from default rules again, since an earlier row may have left the fast switch off.
    ctx_.Rules = TCheckRules{};
    ctx_.Rules.TCPFastRetrans = c.FastSwitch;
    counts_ = {};
    const Texts got = Check(b);
    const Texts want = *c.Want ? Texts{c.Want} : Texts{};
    EXPECT_EQ(got, want) << int(c.Conv) << " after " << c.GapMs << " ms";
    const TProblemCounts& n = counts_[pdSourceToDest];
    // A row without text must leave the counts at zero too: a switched-off rule neither reports
    // nor counts.
    EXPECT_EQ(n.Retransmissions, want.empty() ? 0u : 1u);
    EXPECT_EQ(n.RetransmittedBytes, want.empty() ? 0 : 120);
    EXPECT_EQ(n.RetransAfterError, want.empty() ? 0u : 1u);
    // The sum is kept in microseconds, so a gap of 50 ms adds 50000.
    EXPECT_DOUBLE_EQ(n.RetransmitTimeSum, want.empty() ? 0 : c.GapMs * 1000.0);
  }
}

TEST_F(ProblemChecksTest, RetransmissionWithoutEarlierCopyHasNoTiming) {
  // The repeat distance reaches past the chain's start: no earlier copy.
  const int32_t a = Add(Frame(1, 0));
  TPacket again = Frame(2, 10);
  again.FFlags = pkRetransmission | pkLocallyRouted;
  again.FRepeatDistance = 5;
  const int32_t b = Add(again, a);
  // Without an earlier copy both texts lose their packet reference and the gap, but the frame is
  // still counted.
  EXPECT_EQ(Check(b), (Texts{"Locally Routed", "Transport Retransmission"}));
  EXPECT_EQ(counts_[0].Retransmissions, 1u);
  EXPECT_EQ(counts_[0].RetransmitTimeSum, 0);
  EXPECT_EQ(counts_[0].LocallyRoutedBytes, 100);
}

TEST_F(ProblemChecksTest, WindowChecks) {
  // Largest window 1000, threshold 10 %: below 100 is low, 0 is not.
  ctx_.FwdMaxWindow = 1000;
  const struct {
    uint16_t Window, PrevWindow;
    double GapMs;
    Texts Want;
  } cases[] = {
      {99, 500, 1, {"Low Window"}},
      {100, 500, 1, {}},
      {0, 500, 1, {}},
      {600, 600, 2000, {"Window Stuck at 600 (largest = 1000)"}},
      {600, 600, 1999, {}},
      {1000, 1000, 5000, {}},  // at the largest window nothing is stuck
      {50, 50, 3000, {"Low Window", "Window Stuck at 50 (largest = 1000)"}},
  };
  for (const auto& c : cases) {
    ResetTraceModel();
    TPacket prev = Frame(1, 0);
    prev.FWindow = c.PrevWindow;
    // 140 less the two 20-byte headers leaves 100 bytes of payload.
    prev.FNetLength = 140;  // data: no acknowledgement search
    const int32_t a = Add(prev);
    TPacket p = Frame(2, c.GapMs);
    p.FWindow = c.Window;
    p.FNetLength = 140;
    const int32_t b = Add(p, a);
    // The stuck check compares with the last frame of the same direction. With no frame in the
    // other direction, the 2000 to 5000 ms gaps cannot bring up an idle text.
    ctx_.LastFwd = a;
    ctx_.LastRev = NoLink;
    EXPECT_EQ(Check(b), c.Want) << c.Window << " after " << c.PrevWindow;
  }
}

// An acknowledgement is matched to the segment whose end equals its number. Ack 3100 fits frame
// 21, which starts at 3000, carries 100 bytes and was sent at 20 ms; at 300 ms the delay is 280. A
// delay of exactly 250 ms is not yet slow.
TEST_F(ProblemChecksTest, SlowAckSearchesTwentyFramesBack) {
  // Forward data segments 1..21, each 100 bytes; then acknowledgements from
  // the other direction.
  int32_t last = NoLink;
  std::vector<int32_t> data;
  for (int k = 0; k < 21; ++k) {
    TPacket p = Frame(k + 1, k);
    p.FSeq = 1000 + 100 * k;
    p.FNetLength = 140;
    last = Add(p, last);
    data.push_back(last);
  }
  // The backward search for acknowledgements from the other direction starts at this newest
  // segment, which makes frame 2 the twentieth and frame 1 the twenty-first.
  ctx_.LastFwd = last;
  const struct {
    uint32_t Ack;
    double AtMs;
    Texts Want;
    int32_t AckedFrame;
  } cases[] = {
      {1000 + 100 * 21, 300, {"Slow Ack (280.00 ms from Pkt 21)"}, 21},
      {1000 + 100 * 21, 270, {}, 21},          // 250 ms is the threshold
      {1000 + 100 * 2, 400, {"Slow Ack (399.00 ms from Pkt 2)"}, 2},  // 20th back
      {1000 + 100 * 1, 400, {}, 0},            // 21st back: not searched
  };
  for (const auto& c : cases) {
    TPacket ack = Frame(100, c.AtMs);
    ack.FAck = c.Ack;
    // Added without a link, so the data chain stays the same for each row; for that reason the
    // list is not reset here.
    const int32_t i = PacketList.Add(ack);
    counts_ = {};
    EXPECT_EQ(Check(i, false), c.Want) << c.Ack;
    // The matched segment is recorded even when the acknowledgement is quick: the 270 ms row has
    // no text but still expects frame 21. Zero stands for no match.
    EXPECT_EQ(out_.AckedPacket == NoLink ? 0 : PacketList[out_.AckedPacket].FFrameNo, c.AckedFrame);
    EXPECT_EQ(counts_[pdDestToSource].SlowAcks, c.Want.size());
  }
}

TEST_F(ProblemChecksTest, SynAndFinCountOneSequenceNumber) {
  TPacket syn = Frame(1, 0);
  syn.FTcpFlags = kSyn;
  // The SYN has no payload but takes up one sequence number, so 5001 acknowledges it. Without that
  // extra one the search would find nothing and no slow acknowledgement would be reported.
  syn.FSeq = 5000;
  syn.FMss = 536;
  const int32_t s = Add(syn);
  EXPECT_EQ(Check(s), (Texts{"Low Starting MSS"}));
  ctx_.LastFwd = s;
  TPacket ack = Frame(2, 1000);
  ack.FAck = 5001;
  const int32_t a = PacketList.Add(ack);
  EXPECT_EQ(Check(a, false), (Texts{"Slow Ack (1,000.00 ms from Pkt 1)"}));
}

// The two limits differ in kind: idleness must exceed 300 seconds, while an MSS equal to the limit
// of 1024 is already low.
TEST_F(ProblemChecksTest, IdleTooLongAndLowStartingMssAtTheirThresholds) {
  ctx_.Rules.IdleTooLongSecs = 300;
  ctx_.Rules.LowMSS = 1024;
  // Idle: more than 300 s after the other direction's last frame.
  const struct {
    double Secs;
    Texts Want;
  } idle[] = {{299, {}}, {300, {}}, {301, {"Idle Too Long (301 secs from Pkt 1)"}}};
  for (const auto& c : idle) {
    ResetTraceModel();
    ctx_.LastRev = Add(Frame(1, 0));
    const int32_t i = Add(Frame(2, c.Secs * 1000));
    EXPECT_EQ(Check(i), c.Want) << c.Secs << " s";
  }
  // A SYN announcing at most 1024 bytes.
  ctx_.LastRev = NoLink;
  const struct {
    uint16_t Mss;
    Texts Want;
  } mss[] = {{1023, {"Low Starting MSS"}}, {1024, {"Low Starting MSS"}}, {1025, {}}};
  for (const auto& c : mss) {
    // The reset also invalidates indices kept in ctx_, which is why LastRev was cleared before
    // this loop.
    ResetTraceModel();
    TPacket syn = Frame(1, 0);
    syn.FTcpFlags = kSyn;
    syn.FMss = c.Mss;
    EXPECT_EQ(Check(Add(syn)), c.Want) << "MSS " << c.Mss;
  }
}

TEST_F(ProblemChecksTest, EachRepeatSwitchGatesOnlyItsOwnConversations) {
  // Family stays pfIp in these rows, NCP ones included, so the expectations tie the choice of
  // local-routing switch to the conversation type and not to the family.
  const struct {
    uint8_t Conv;
    uint32_t Flag;
    // A pointer to member lets each row name the one switch that is turned off on top of the
    // default rules.
    bool TCheckRules::*Off;
    const char* Want;  // "" for no text
  } cases[] = {
      {pcNcp, pkLocallyRouted, &TCheckRules::IPXLocalRouting, ""},
      {pcNcp, pkLocallyRouted, &TCheckRules::IPLocalRouting, "Locally Routed (Pkt 1)"},
      {pcTcp, pkLocallyRouted, &TCheckRules::IPXLocalRouting, "Locally Routed (Pkt 1)"},
      {pcTcp, pkLocallyRouted, &TCheckRules::IPLocalRouting, ""},
      {pcTcp, pkRetransmission, &TCheckRules::NCPFastRetrans, "Fast Transport Retransmission (50.00 ms from pkt 1)"},
      {pcNcp, pkRetransmission, &TCheckRules::NCPFastRetrans, ""},
  };
  for (const auto& c : cases) {
    ResetTraceModel();
    const int32_t a = Add(Frame(1, 0));
    TPacket again = Frame(2, 50);
    again.FFlags = c.Flag;
    again.FRepeatDistance = 1;
    const int32_t b = Add(again, a);
    ctx_.ConvType = c.Conv;
    ctx_.Rules = TCheckRules{};
    ctx_.Rules.*c.Off = false;
    counts_ = {};
    const Texts want = *c.Want ? Texts{c.Want} : Texts{};
    EXPECT_EQ(Check(b), want) << int(c.Conv) << " flag " << c.Flag;
  }
}

TEST_F(ProblemChecksTest, NothingComparesWithADirectionThatHasNoFrameYet) {
  // A first frame long after trace start, idle and stuck thresholds low:
  // without a last frame of either direction none of the timing checks fire.
  ctx_.Rules.IdleTooLongSecs = 1;
  ctx_.Rules.StuckWindowMs = 100;
  // At 65535 the default window of 8192 is about 12.5 percent: not low, yet below the largest, so
  // the stuck check would be free to fire if there were a previous frame.
  ctx_.FwdMaxWindow = 65535;
  const int32_t i = Add(Frame(500, 900000));
  EXPECT_EQ(Check(i), Texts{});
  // Once the other direction has a frame, idleness counts from it.
  const int32_t other = PacketList.Add(Frame(1, 0));
  // The other frame is at time 0 and the checked one at 900000 ms, giving 900 seconds. LastFwd is
  // still unset, so the window checks stay quiet.
  ctx_.LastRev = other;
  EXPECT_EQ(Check(i), (Texts{"Idle Too Long (900 secs from Pkt 1)"}));
}

// The record is passed in as forward but carries pkReply, and the expectations split accordingly:
// the TTL is counted for the direction passed in, the ICMP report for the opposite one, which
// out_.Forward then shows. Its 20 bytes and its CRC flag bring no text, because checking ends
// after the report.
TEST_F(ProblemChecksTest, IcmpErrorRecordPointsBackAndGetsNoMoreChecks) {
  TPacket rec = Frame(7, 0, 20);
  rec.FFlags = pkIcmpError | pkReply | pkFcsError;
  rec.FWindow = 0x0303;  // port unreachable
  // In such a record this field holds the number of the packet the error refers to, shown as "pkt
  // 3".
  rec.FSeq = 3;
  rec.FHops = 1;
  const int32_t i = Add(rec);
  EXPECT_EQ(Check(i, true), (Texts{"Low TTL", "Port Unreachable (pkt 3)"}));
  EXPECT_FALSE(out_.Forward);
  EXPECT_EQ(counts_[pdSourceToDest].LowTTL, 1u);
  EXPECT_EQ(counts_[pdDestToSource].IcmpReports, 1u);
  EXPECT_EQ(counts_[pdSourceToDest].CRCErrors + counts_[pdDestToSource].CRCErrors, 0u);
}

TEST_F(ProblemChecksTest, EveryTextOfAFrameIsKept) {
  TPacket prev = Frame(1, 0);
  prev.FWindow = 50;
  prev.FSeq = 1;  // what the frame acknowledges
  const int32_t a = Add(prev);
  TPacket p = Frame(2, 500000, 40);
  p.FWindow = 50;
  p.FHops = 1;
  // "Zero Window" comes from the flag, not from FWindow, which is 50 here. The window checks use
  // that 50: it is below 10 percent of 8192 and unchanged since the previous frame.
  p.FFlags = pkRetransmission | pkLocallyRouted | pkNcpBusy | pkTcpReset | pkMissingFragment | pkZeroWindow |
             pkFcsError | pkIpChecksumError | pkUdpChecksumError | pkTcpChecksumError;
  p.FRepeatDistance = 1;
  const int32_t b = Add(p, a);
  // The one earlier frame serves as the last of both directions, so the stuck check as well as the
  // idle and acknowledgement checks have something to compare with.
  ctx_.LastFwd = a;
  ctx_.LastRev = a;
  ctx_.Rules.IdleTooLongSecs = 100;
  const Texts got = Check(b);
  const Texts want = {"Low TTL",
                      "Idle Too Long (500 secs from Pkt 1)",
                      "Low Window",
                      "Window Stuck at 50 (largest = 8192)",
                      "Slow Ack (500,000.00 ms from Pkt 1)",
                      "Locally Routed (Pkt 1)",
                      "Transport Retransmission (500,000.00 ms from pkt 1)",
                      "Server Busy",
                      "Reset Connection",
                      "Missing Fragment",
                      "Zero Window",
                      "DLC CRC Error",
                      "IP Checksum Error",
                      "UDP Checksum Error",
                      "TCP Checksum Error",
                      "Short Packet"};
  EXPECT_EQ(got, want);
  // The joined text begins with a blank.
  EXPECT_EQ(JoinDiagnostics({"a", "b", "c"}), " a, b, c");
}

TEST_F(ProblemChecksTest, ServerBusyHasItsOwnSwitch) {
  TPacket p = Frame(1, 0);
  p.FFlags = pkNcpBusy | pkReply;
  const int32_t i = Add(p);
  ctx_.ConvType = pcNcp;
  ctx_.Family = pfIpx;
  // The same packet is checked again below with the switch off, so the difference can come only
  // from the rule.
  EXPECT_EQ(Check(i), (Texts{"Server Busy"}));
  ctx_.Rules.NCPServerBusy = false;
  EXPECT_EQ(Check(i), Texts{});
}

TEST(ProblemSummaryTest, SentencesInTheWindowsOrder) {
  testenv::Pin();
  NumberLocale = {",", "."};
  TProblemCounts c;
  EXPECT_TRUE(ProblemSummaryLines(c).empty());
  c.Resets = 1;
  EXPECT_EQ(ProblemSummaryLines(c), (std::vector<std::string>{"1 TCP reset."}));
  c.Resets = 2;
  c.ServerBusy = 3;
  c.IcmpReports = 1200;
  c.Retransmissions = 4;
  c.RetransmittedBytes = 6000;
  // The sum is divided by the number of retransmissions: 49384 / 4 = 12346 microseconds, printed
  // as 12.35 milliseconds.
  c.RetransmitTimeSum = 4 * 12346.0;  // microseconds
  c.RetransAfterError = 1;
  c.LocallyRouted = 1;
  c.LocallyRoutedBytes = 60;
  c.ZeroWindows = 1;
  // The order of the sentences is fixed and does not follow the order in which the counts were
  // set; the two indented lines belong to the retransmission sentence before them.
  EXPECT_EQ(ProblemSummaryLines(c), (std::vector<std::string>{
                                        "1,200 ICMP messages.",
                                        "3 server busys.",
                                        "1 locally routed packet(s) totalling 60 bytes.",
                                        "4 transport retransmission(s) totalling 6,000 bytes.",
                                        "  ...the average retransmission time is 12.35 milliseconds.",
                                        "  ...1 of the retransmission(s) follow a packet with a CRC or checksum error.",
                                        "1 zero window.",
                                        "2 TCP resets.",
                                    }));
  std::vector<std::string> memo;
  AddProblemLine(memo, 2, "TCP stuck windows");
  // A count of zero adds no line, so the memo keeps one entry.
  AddProblemLine(memo, 0, "never");
  EXPECT_EQ(memo, (std::vector<std::string>{"2 TCP stuck windowses."}));
}

}  // namespace
