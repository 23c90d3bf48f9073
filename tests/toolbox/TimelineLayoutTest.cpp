// The timeline's layout over decoded conversations, with text metrics of a
// fixed-width font (6 pixels a character, 13 pixels high): rows and their
// spacing, tick marks, labels and breaks, columns, arrows, decode lines,
// the order of both directions, and pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "app/analysis/TimelineLayout.h"

namespace {

using conv::kClient;
using conv::kServer;
using conv::TConversationBuilder;

class TFixedMeasure : public TTextMeasure {
 public:
  int TextWidth(std::string_view text) const override { return 6 * int(text.size()); }
  int TextHeight(std::string_view) const override { return Height; }
  int Height = 13;
};

class TimelineLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::Pin();
    NumberLocale = {",", "."};
    options_.ShowPacketNumber = false;
    options_.TickMs = 1;
  }
  // The conversation src -> dst (index-th transaction) with its reverse.
  TTimelineLayout Layout(uint32_t src, uint32_t dst, int index = 0, int64_t pageHeight = 0, bool ipx = false) {
    TotalFrames = FrameNo;
    MarkServerPortTree();
    const auto key = [&](uint32_t s) { return ipx ? conv::IpxKey(s) : conv::IpKey(s); };
    EXPECT_TRUE(conv::Select(key(src), key(dst), index));
    TTimelineInput in;
    in.Selection.Source = SelSource;
    in.Selection.FwdConv = FwdConv;
    conv::Select(key(dst), key(src), index);
    in.Selection.RevConv = FwdConv;
    in.Selection.RangeFirst = 1;
    in.Selection.RangeLast = FrameNo;
    in.Options = options_;
    in.Measure = &measure_;
    in.PageHeight = pageHeight;
    return BuildTimelineLayout(in);
  }
  static std::vector<int32_t> FrameNumbers(const TTimelineLayout& l) {
    std::vector<int32_t> v;
    for (const TTimelineRow& r : l.Rows) v.push_back(r.FrameNo);
    return v;
  }

  TTimelineOptions options_;
  TFixedMeasure measure_;
};

TEST_F(TimelineLayoutTest, GapsBetweenRowsAndTheirTicks) {
  const struct {
    uint16_t TickMs;
    double GapMs;
    int64_t RowStep;  // y from the first row to the second
    size_t Ticks;
    std::vector<std::string> Labels;
    size_t Breaks;
  } cases[] = {
      {0, 40, 14, 0, {}, 0},
      {1, 0.5, 14, 0, {}, 0},  // within one tick: no ticks
      {1, 40, 14 + 80, 41, {"10 ms", "20 ms", "30 ms", "40 ms"}, 0},
      {10, 40, 14 + 8, 5, {}, 0},
      {100, 40, 14, 0, {}, 0},
      {1, 500, 6 + 180 + 22 + 13 + 5,
       90,
       {"10 ms", "20 ms", "30 ms", "40 ms", "50 ms", "60 ms", "70 ms", "80 ms", "90 ms", "500 ms"},
       1},
      // Up to 110 tick intervals the ticks run on (n = 210 and 220 pixels,
      // n / 2 + 1 ticks); above 110 they break at the 90th.
      {1, 105, 14 + 210, 106,
       {"10 ms", "20 ms", "30 ms", "40 ms", "50 ms", "60 ms", "70 ms", "80 ms", "90 ms", "100 ms"},
       0},
      {1, 110, 14 + 220, 111,
       {"10 ms", "20 ms", "30 ms", "40 ms", "50 ms", "60 ms", "70 ms", "80 ms", "90 ms", "100 ms", "110 ms"},
       0},
      {1, 111, 6 + 180 + 22 + 13 + 5,
       90,
       {"10 ms", "20 ms", "30 ms", "40 ms", "50 ms", "60 ms", "70 ms", "80 ms", "90 ms", "111 ms"},
       1},
      {1000, 100000, 14 + 200, 101,
       {"10000 ms", "20000 ms", "30000 ms", "40000 ms", "50000 ms", "60000 ms", "70000 ms", "80000 ms", "90000 ms",
        "100000 ms"},
       0},
  };
  for (const auto& c : cases) {
    {
      TConversationBuilder b;
      b.Udp(kClient, kServer, 1500, 2000, 20, 1000);
      b.Udp(kClient, kServer, 1500, 2000, 20, 1000 + c.GapMs * 1000);
    }
    options_.TickMs = c.TickMs;
    const TTimelineLayout l = Layout(kClient, kServer);
    const std::string what = std::to_string(c.TickMs) + " ms ticks, gap " + std::to_string(c.GapMs);
    ASSERT_EQ(l.Rows.size(), 2u) << what;
    EXPECT_EQ(l.Rows[0].Y, 7) << what;  // (RowHeight + 2) div 2
    EXPECT_EQ(l.Rows[1].Y - l.Rows[0].Y, c.RowStep) << what;
    EXPECT_EQ(l.Ticks.size(), c.Ticks) << what;
    std::vector<std::string> labels;
    for (const TTimelineText& t : l.Labels) labels.push_back(t.Text);
    EXPECT_EQ(labels, c.Labels) << what;
    EXPECT_EQ(l.Breaks.size(), c.Breaks) << what;
    if (c.Ticks == 41) {
      // 2 pixels apart from 2 below the previous row; every fifth is long;
      // labels sit at ticks 10, 20, ... with their top h - 3 above the tick.
      EXPECT_EQ(l.Ticks.front().Y, 7 + 6 + 2);
      EXPECT_EQ(l.Ticks[1].Y - l.Ticks[0].Y, 2);
      EXPECT_EQ(std::count_if(l.Ticks.begin(), l.Ticks.end(), [](const TTickMark& t) { return t.Long; }), 8);
      EXPECT_TRUE(l.Ticks[4].Long);
      EXPECT_EQ(l.Labels[0].Top, l.Ticks[9].Y - 14 + 3);
      EXPECT_EQ(l.Labels[0].X, -1 + 16);
    }
    if (c.Breaks == 1) {
      // The break's label, 22 below the 90th tick, would reach 2 pixels
      // into the next row's band (from 22 + 13 + 5 - 6 - 1 = 33 below the
      // tick): it rises by 2, and the dotted line ends 2 higher with it.
      EXPECT_EQ(l.Breaks[0].Y0, l.Ticks.back().Y + 5);
      EXPECT_EQ(l.Breaks[0].Y1, l.Ticks.back().Y + 23);
      EXPECT_EQ(l.Labels.back().Top, l.Ticks.back().Y + 20);
    }
  }
}

TEST_F(TimelineLayoutTest, ColumnsTemplateAxisAndCells) {
  const TColumnLayout none = ComputeColumns(options_, measure_);
  EXPECT_EQ(none.Template, "");
  EXPECT_EQ(none.AxisX, -1);
  options_.ShowPacketNumber = true;
  const TColumnLayout byDefault = ComputeColumns(options_, measure_);
  EXPECT_EQ(byDefault.Template, "00000001");
  EXPECT_EQ(byDefault.AxisX, 47);
  options_.ShowPacketSize = options_.ShowDeltaTime = options_.ShowCumTime = options_.ShowCumBytesTogether =
      options_.ShowCumBytesSeparate = true;
  const TColumnLayout all = ComputeColumns(options_, measure_);
  EXPECT_EQ(all.Template, "00000001 00002 0,000.000003 00,000.000004 000000005 000000006 000000007");
  std::vector<std::string> captions;
  for (const TColumnSection& s : all.Sections) captions.push_back(s.Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Packet", "Size", "dTime", "cTime", "cBytes", "sBytes", "rBytes"}));
  EXPECT_EQ(all.Sections[1].EndX, 6 * 14);
  EXPECT_EQ(all.Sections[6].Width, 6 * 10);
  EXPECT_EQ(all.AxisX, 6 * int(all.Template.size()) - 1);

  {
    TConversationBuilder b;
    b.Udp(kClient, kServer, 1500, 2000, 20, 1000000);
    b.Udp(kServer, kClient, 2000, 1500, 30, 1250000);
    b.Udp(kClient, kServer, 1500, 2000, 40, 3500000);
  }
  options_.ShowPacketNumber = true;
  const TTimelineLayout l = Layout(kClient, kServer);
  ASSERT_EQ(l.Rows.size(), 3u);
  using Cells = std::vector<std::pair<TColumn, std::string>>;
  EXPECT_EQ(RowCells(l.Rows[1], l.Columns), (Cells{{colPacket, "2"},
                                                   {colSize, "76"},
                                                   {colDelta, "0.250000"},
                                                   {colCumTime, "0.250000"},
                                                   {colCumBytes, "142"},
                                                   {colRecvBytes, "76"}}));
  EXPECT_EQ(RowCells(l.Rows[2], l.Columns), (Cells{{colPacket, "3"},
                                                   {colSize, "86"},
                                                   {colDelta, "2.250000"},
                                                   {colCumTime, "2.500000"},
                                                   {colCumBytes, "228"},
                                                   {colSendBytes, "152"}}));
}

TEST_F(TimelineLayoutTest, ArrowLengthFollowsBytesPerPixel) {
  {
    TConversationBuilder b;
    b.Udp(kClient, kServer, 1500, 2000, 1400, 0, 1518);
    b.Udp(kClient, kServer, 1500, 2000, 1, 100, 64);
  }
  const struct {
    int Position;
    int Long, Short;
  } cases[] = {{4, 139, 6}, {10, 304, 13}, {1, 109, 5}};
  for (const auto& c : cases) {
    options_.BytesPerPixel = BytesPerPixelFor(c.Position);
    const TTimelineLayout l = Layout(kClient, kServer);
    ASSERT_EQ(l.Rows.size(), 2u);
    EXPECT_EQ(l.Rows[0].ArrowLength, c.Long) << c.Position;
    EXPECT_EQ(l.Rows[1].ArrowLength, c.Short) << c.Position;
  }
}

TEST_F(TimelineLayoutTest, DecodeLines) {
  TPacket tcp;
  tcp.FNetLength = 140;
  tcp.FNetHdrLen = 20;
  tcp.FTransHdrLen = 20;
  tcp.FHops = 64;
  tcp.FSeq = 4000000000u;
  tcp.FAck = 1100;
  tcp.FWindow = 8192;
  TPacket data = tcp;
  data.FTcpFlags = 0x10 | 8 | 1;
  TPacket ack = tcp;
  ack.FNetLength = 40;
  ack.FTcpFlags = 0x10;
  TPacket syn = ack;
  syn.FTcpFlags = 2;
  syn.FMss = 1460;
  TPacket placeholder = tcp;
  placeholder.FFlags = pkPlaceholder;
  TPacket udp = tcp;
  udp.FNetLength = 48;
  udp.FTransHdrLen = 8;
  udp.FFlags = pkRequest;
  TPacket frag = udp;
  frag.FFragOffset = 185;
  TPacket ncp;
  ncp.FNetLength = 40;
  ncp.FFlags = pkRequest;
  ncp.FSeq = 3;
  TPacket spx = ncp;
  spx.FFlags = pkReply;
  spx.FHops = 1;
  spx.FAck = 9;
  TPacket burst = ncp;
  burst.FSeq = 17;
  TPacket icmp = udp;
  icmp.FFlags = pkReply | pkIcmpError;

  ResetTraceModel();
  TPacket acked;
  acked.FFrameNo = 5;
  const int32_t ackedIndex = PacketList.Add(acked);

  const struct {
    const TPacket& P;
    uint8_t Family, Conv;
    int32_t Acked;
    const char* Want;
  } cases[] = {
      {placeholder, pfIp, pcTcp, NoLink, "POSSIBLE MISSING OR FILTERED TCP PACKET(S)"},
      {data, pfIp, pcTcp, NoLink, "IP Len=140 TTL=64; TCP FIN PSH Seq=4000000000 Len=100 Win=8192 "},
      {ack, pfIp, pcTcp, ackedIndex, "IP Len=40 TTL=64; TCP Ack=1100 (Pkt 5) Seq=4000000000 Win=8192; "},
      {ack, pfIp, pcTcp, NoLink, "IP Len=40 TTL=64; TCP Ack=1100 Seq=4000000000 Win=8192; "},
      {syn, pfIp, pcTcp, NoLink, "IP Len=40 TTL=64; TCP SYN (MSS=1460) Win=8192; "},
      {udp, pfIp, pcUdp, NoLink, "Cmd; IP Len=48 TTL=64; UDP Len=20; "},
      {frag, pfIp, pcUdp, NoLink, "Cmd; IP Frag Len=48 TTL=64; UDP Len=20; "},
      {ncp, pfIpx, pcNcp, NoLink, "Cmd; IPX Len=40 Hops=0; NCP Seq=3 "},
      {spx, pfIpx, pcSpx, NoLink, "Ack; IPX Len=40 Hops=1; SPX Ack=9 "},
      {ncp, pfNetBiosIpx, pcNetBios, NoLink, "NetBIOS Seq=3 "},
      {burst, pfIpx, pcPBurst, NoLink, "Cmd; IPX Len=40 Hops=0; PBurst Ack=17 "},
      {icmp, pfIp, pcUdp, NoLink, "Rep; IP Len=48 TTL=64; ICMP from 10.0.0.9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeLine(c.P, c.Family, c.Conv, c.Acked, "10.0.0.9"), c.Want);
  ResetTraceModel();
}

TEST_F(TimelineLayoutTest, DirectionsMergeByFrameNumberWithIcmpRecordsInPlace) {
  {
    TConversationBuilder b;
    b.Udp(kClient, kServer, 1500, 2000, 20, 0);  // 1, quoted below
    const conv::TBytes quoted = b.LastDatagram();
    b.Udp(kServer, kClient, 2000, 1500, 20, 5000);     // 2
    b.Udp(kClient, kServer, 1500, 2000, 20, 10000);    // 3
    b.Unreachable(kServer, kClient, quoted, 20000);    // 4: a record after frame 1
    b.Udp(kClient, kServer, 1500, 2000, 20, 30000);    // 5
    b.Udp(kServer, kClient, 2000, 1500, 20, 40000);    // 6
  }
  TTimelineLayout l = Layout(kClient, kServer);
  EXPECT_EQ(FrameNumbers(l), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(l.Rows.size(), 6u);
  EXPECT_EQ(l.Rows[3].Kind, rkIcmpRecord);
  EXPECT_FALSE(l.Rows[3].Forward) << "the error report points back at the sender of the datagram";
  EXPECT_EQ(l.Rows[3].Decode, "Rep; IP Len=56 TTL=64; ICMP from 10.0.0.2; ");
  EXPECT_EQ(l.Rows[3].Diagnostics, " Port Unreachable (pkt 1)");
  EXPECT_EQ(l.Counts[pdDestToSource].IcmpReports, 1u);
  std::vector<bool> forward;
  for (const TTimelineRow& r : l.Rows) forward.push_back(r.Forward);
  EXPECT_EQ(forward, (std::vector<bool>{true, false, true, false, true, false}));
  ASSERT_EQ(l.Diagnostics.size(), 1u);
  EXPECT_EQ(l.Diagnostics[0].Text, "Pkt #4  Port Unreachable (pkt 1)");
  EXPECT_EQ(l.Diagnostics[0].Y, l.Rows[3].Y);

  options_.Rules.ICMP = false;
  l = Layout(kClient, kServer);
  EXPECT_EQ(FrameNumbers(l), (std::vector<int32_t>{1, 2, 3, 5, 6}));
  EXPECT_EQ(l.CommentTotal, 0);
}

TEST_F(TimelineLayoutTest, RangeAndOneWayConversations) {
  {
    TConversationBuilder b;
    for (int i = 0; i < 6; ++i) b.Udp(kClient, kServer, 1500, 2000, 20, i * 1000.0);
  }
  TotalFrames = FrameNo;
  MarkServerPortTree();
  ASSERT_TRUE(conv::Select(conv::IpKey(kClient), conv::IpKey(kServer)));
  TTimelineInput in;
  in.Selection = {SelSource, FwdConv, NoLink, 2, 4};
  in.Options = options_;
  in.Measure = &measure_;
  const TTimelineLayout l = BuildTimelineLayout(in);
  EXPECT_EQ(FrameNumbers(l), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(l.Rows[0].Y, 7) << "the first row drawn starts the picture";
}

TEST_F(TimelineLayoutTest, PagesSplitTheWalk) {
  {
    TConversationBuilder b;
    for (int i = 0; i < 20; ++i) b.Udp(kClient, kServer, 1500, 2000, 20, i * 100.0);
  }
  options_.TickMs = 0;
  // Rows 14 apart from 7; a 100-pixel page holds rows up to y 88: six.
  TTimelineLayout l = Layout(kClient, kServer, 0, 100);
  EXPECT_EQ(l.PageCount, 4);
  std::vector<int32_t> pages;
  for (const TTimelineRow& r : l.Rows) pages.push_back(r.Page);
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 1), 6);
  EXPECT_EQ(std::count(pages.begin(), pages.end(), 4), 2);
  EXPECT_EQ(l.Rows[6].Y, 7) << "the row that breaks the page starts the next one";
  EXPECT_EQ(l.PageAxisDepth.front(), 7 + 6 * 14 - 6);
  EXPECT_TRUE(l.Diagnostics.empty());

  l = Layout(kClient, kServer, 0, 10000);
  EXPECT_EQ(l.PageCount, 1);
  EXPECT_EQ(l.PageAxisDepth.size(), 1u);
}

// A gap that reaches a page's foot goes on at the top of the next page: no
// tick, label or break of it is lost, and a break stays with its label.
TEST_F(TimelineLayoutTest, GapsAcrossThePageFootGoOnOnTheNextPage) {
  {
    TConversationBuilder b;
    for (int i = 0; i < 6; ++i) b.Udp(kClient, kServer, 1500, 2000, 20, 1000 + i * 500000.0);
  }
  const auto breakLabels = [](const TTimelineLayout& l) {
    return std::count_if(l.Labels.begin(), l.Labels.end(), [](const TTimelineText& t) { return t.Text == "500 ms"; });
  };
  const TTimelineLayout screen = Layout(kClient, kServer);
  ASSERT_EQ(screen.Breaks.size(), 5u);
  ASSERT_EQ(breakLabels(screen), 5);

  // Rows at 7 and 233, the second gap's 31st tick at 301: past the foot.
  const TTimelineLayout paged = Layout(kClient, kServer, 0, 300);
  EXPECT_EQ(paged.Breaks.size(), 5u);
  EXPECT_EQ(breakLabels(paged), 5);
  EXPECT_EQ(paged.Ticks.size(), screen.Ticks.size());
  EXPECT_EQ(paged.Labels.size(), screen.Labels.size());
  ASSERT_GT(paged.Ticks.size(), 120u);
  EXPECT_EQ(paged.Ticks[119].Page, 1);
  EXPECT_EQ(paged.Ticks[119].Y, 299);
  EXPECT_EQ(paged.Ticks[120].Page, 2);
  EXPECT_EQ(paged.Ticks[120].Y, 14) << "low enough for a label above it (14 px high)";
  for (const TTickMark& t : paged.Ticks) EXPECT_TRUE(t.Y >= 0 && t.Y <= 300) << t.Y;
  for (const TTimelineText& t : paged.Labels) {
    EXPECT_TRUE(t.Top >= 0 && t.Top <= 300) << t.Text << " " << t.Top;
    if (t.Text == "500 ms") {
      EXPECT_LE(t.Top + 14, 300) << "a break label shows whole";
    }
  }
  for (const TGapBreak& b : paged.Breaks) EXPECT_LE(b.Y1, 300);
  for (size_t i = 0, label = 0; i < paged.Breaks.size(); ++i, ++label) {
    while (paged.Labels[label].Text != "500 ms") ++label;
    EXPECT_EQ(paged.Labels[label].Page, paged.Breaks[i].Page) << "break " << i;
  }
  EXPECT_EQ(paged.Rows.size(), 6u);
  EXPECT_EQ(paged.PageCount, paged.Rows.back().Page);

  // Room for the 90th tick but not for the break and its label: both go to
  // the next page, and the row after them too.
  const TTimelineLayout tight = Layout(kClient, kServer, 0, 220);
  ASSERT_EQ(tight.Breaks.size(), 5u);
  EXPECT_EQ(tight.Ticks[89].Page, 1);
  EXPECT_EQ(tight.Ticks[89].Y, 193);
  EXPECT_EQ(tight.Breaks[0].Page, 2);
  EXPECT_EQ(tight.Breaks[0].Y0, 14);
  EXPECT_EQ(tight.Breaks[0].Y1, 32) << "ending where its label begins, clear of the next row";
  ASSERT_EQ(tight.Rows.size(), 6u);
  EXPECT_EQ(tight.Rows[1].Page, 2);
  EXPECT_EQ(tight.Rows[1].Y, 14 - 5 + 22 + 13 + 5);
  EXPECT_EQ(tight.PageAxisDepth.front(), 220) << "the axis runs to the foot of the page the gap leaves";
}

// A short gap keeps its scale across the foot: every tick and label.
TEST_F(TimelineLayoutTest, AShortGapAcrossThePageFootKeepsEveryTick) {
  {
    TConversationBuilder b;
    b.Udp(kClient, kServer, 1500, 2000, 20, 1000);
    b.Udp(kClient, kServer, 1500, 2000, 20, 41000);
  }
  const TTimelineLayout l = Layout(kClient, kServer, 0, 70);
  ASSERT_EQ(l.Ticks.size(), 41u);
  std::vector<std::string> labels;
  for (const TTimelineText& t : l.Labels) labels.push_back(t.Text + "/" + std::to_string(t.Page));
  // Ticks at 15, 17, ... 69 on page 1 (28 of them), the rest from 14 on.
  EXPECT_EQ(labels, (std::vector<std::string>{"10 ms/1", "20 ms/1", "30 ms/2", "40 ms/2"}));
  EXPECT_EQ(l.Ticks[27].Y, 69);
  EXPECT_EQ(l.Ticks[28].Page, 2);
  EXPECT_EQ(l.Ticks[28].Y, 14);
  ASSERT_EQ(l.Rows.size(), 2u);
  EXPECT_EQ(l.Rows[1].Page, 2);
  EXPECT_EQ(l.Rows[1].Y - l.Ticks.back().Y, 6) << "the row follows its gap as on the screen";
}

// Every row clears a band from one pixel above its text to two below its
// arrow, drawn over the gaps; a tick or break label must lie wholly outside
// the bands of the rows around it, on the screen and on every page.
TEST_F(TimelineLayoutTest, LabelsStayClearOfTheRowBands) {
  const auto clearOfBands = [](const TTimelineLayout& l, int height, const std::string& what) {
    for (const TTimelineText& t : l.Labels)
      for (const TTimelineRow& r : l.Rows)
        if (r.Page == t.Page) {
          EXPECT_TRUE(t.Top + height <= r.Y - l.HalfRow - 1 || t.Top >= r.Y + l.HalfRow + 2)
              << what << ": \"" << t.Text << "\" at " << t.Top << " (page " << t.Page << "), row at " << r.Y;
        }
  };
  const struct {
    int Height;  // of the text; RowHeight the same, made odd
    double GapMs;
    std::vector<std::string> Labels;  // text@top
  } cases[] = {
      // 13 high: rows at 7 and 7 + 14 + n, bands from 1 above the text to 2
      // below it (the second row's from y - 7), labels 14 - 3 above their
      // tick. 9 ms (n 18): the tenth tick at 33 is the last one, next to the
      // row at 39; its label would take 22 .. 34, the band starts at 32.
      {13, 9, {"10 ms@19"}},
      // 40 ms: the 40th tick at 93, one but last; the label (82 .. 94) meets
      // the band from 94 and rises by 1. The others stay 11 above their tick.
      {13, 40, {"10 ms@22", "20 ms@42", "30 ms@62", "40 ms@81"}},
      // 41 ms: the row at 103 leaves room under the label (band from 96).
      {13, 41, {"10 ms@22", "20 ms@42", "30 ms@62", "40 ms@82"}},
      // 500 ms: the break's label 22 below the 90th tick (193), the row
      // 13 + 5 below it at 233, its band from 226: the label rises by 2.
      {13, 500, {"10 ms@22", "20 ms@42", "30 ms@62", "40 ms@82", "50 ms@102", "60 ms@122", "70 ms@142",
                 "80 ms@162", "90 ms@182", "500 ms@213"}},
      // 21 high (a big font): rows at 11 and 11 + 22 + n, labels 22 - 3
      // above their tick. 11 ms (n 22): the tenth tick at 41, the label at
      // 22 would touch the first row's band (to 22); the gap between the
      // bands (23 .. 43) holds it exactly, one lower.
      {21, 11, {"10 ms@23"}},
      // 9 ms (n 18): 17 pixels between the bands (23 .. 39) cannot hold it.
      {21, 9, {}},
      // 500 ms: the 90th tick at 201, the label at 223 and the row at 249
      // (band from 238): the label rises by 6 to end there; "10 ms" moves
      // down by 1 as above.
      {21, 500, {"10 ms@23", "20 ms@42", "30 ms@62", "40 ms@82", "50 ms@102", "60 ms@122", "70 ms@142",
                 "80 ms@162", "90 ms@182", "500 ms@217"}},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.Height) + " high, gap " + std::to_string(c.GapMs);
    {
      TConversationBuilder b;
      b.Udp(kClient, kServer, 1500, 2000, 20, 1000);
      b.Udp(kClient, kServer, 1500, 2000, 20, 1000 + c.GapMs * 1000);
    }
    measure_.Height = c.Height;
    const TTimelineLayout l = Layout(kClient, kServer);
    std::vector<std::string> labels;
    for (const TTimelineText& t : l.Labels) labels.push_back(t.Text + "@" + std::to_string(t.Top));
    EXPECT_EQ(labels, c.Labels) << what;
    clearOfBands(l, c.Height, what);
    if (!l.Breaks.empty()) {
      EXPECT_EQ(l.Breaks[0].Y1, l.Labels.back().Top + 3) << what << ": the dotted line ends where its label begins";
    }
  }

  // Pages: gaps that reach the foot go on at the top of the next page.
  {
    TConversationBuilder b;
    for (int i = 0; i < 6; ++i) b.Udp(kClient, kServer, 1500, 2000, 20, 1000 + i * 500000.0 + i * i * 9000.0);
  }
  for (const int height : {13, 21})
    for (const int64_t page : {0, 70, 220, 300}) {
      measure_.Height = height;
      const std::string what = std::to_string(height) + " high, page " + std::to_string(page);
      const TTimelineLayout l = Layout(kClient, kServer, 0, page);
      EXPECT_EQ(l.Rows.size(), 6u) << what;
      EXPECT_FALSE(l.Labels.empty()) << what;
      clearOfBands(l, height, what);
      for (const TTimelineText& t : l.Labels) EXPECT_GE(t.Top, 0) << what << ": " << t.Text;
    }
}

// A gap that goes on at the top of a page: a label that cannot stand
// whole between the page top and the next row is left out, never drawn
// above the page. Text 12 high: rows 13 high (HalfRow 6), labels 12 high.
// Rows at 1 ms and 10 ms (n 18): on a 31-pixel page the first row is at 7,
// its gap's tenth tick would be at 33, past the foot; it goes on at 12 of
// page 2 with its label at 3 .. 15, and the row follows at 18 (band from
// 11), so the label would need a top of -1.
TEST_F(TimelineLayoutTest, ALabelWithoutRoomBelowThePageTopIsLeftOut) {
  {
    TConversationBuilder b;
    b.Udp(kClient, kServer, 1500, 2000, 20, 1000);
    b.Udp(kClient, kServer, 1500, 2000, 20, 10000);
  }
  measure_.Height = 12;
  const TTimelineLayout screen = Layout(kClient, kServer);
  ASSERT_EQ(screen.Labels.size(), 1u) << "the screen has room for it";
  EXPECT_EQ(screen.Labels[0].Text, "10 ms");

  const TTimelineLayout paged = Layout(kClient, kServer, 0, 31);
  ASSERT_EQ(paged.Rows.size(), 2u);
  EXPECT_EQ(paged.Rows[1].Page, 2);
  EXPECT_EQ(paged.Rows[1].Y, 18);
  ASSERT_EQ(paged.Ticks.size(), screen.Ticks.size());
  EXPECT_EQ(paged.Ticks.back().Page, 2);
  EXPECT_EQ(paged.Ticks.back().Y, 12);
  for (const TTimelineText& t : paged.Labels) EXPECT_GE(t.Top, 0) << t.Text << " on page " << t.Page;
  EXPECT_TRUE(paged.Labels.empty());
}

TEST(TimelineControls, TickIntervalsAndScrollRange) {
  const struct {
    int Position;
    uint16_t Ms;
    const char* Text;
  } cases[] = {{0, 0, "Disabled"}, {1, 1, "1 millisecond"}, {2, 10, "10 milliseconds"},
               {3, 100, "100 milliseconds"}, {4, 1000, "1000 milliseconds"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TickIntervalFor(c.Position), c.Ms);
    EXPECT_EQ(TickIntervalText(c.Ms), c.Text);
  }
  EXPECT_EQ(ScrollMaximum(100, 300), 0);
  EXPECT_EQ(ScrollMaximum(1000, 300), 708);
  EXPECT_EQ(ScrollMaximum(int64_t(1) << 40, 300), INT32_MAX) << "a huge picture still scrolls within range";
}

}  // namespace
