// The peer map widget over models the engine decoded from built frames:
// placement, label texts and colours, lines by category and share, the keys
// with their remembered states, the resets, the right-click and the copy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QSlider>
#include <QToolButton>
#include <QClipboard>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <map>
#include <set>

#include "app/PeerMap.h"
#include "app/Preselection.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"
#include "library/Colors.h"
#include "library/OrvoPanels.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"
#include "TestEnv.h"

namespace {

using namespace frames;

// The decode steps the frame number itself.
void Send(const TBytes& f, uint16_t status = 0) {
  Decode(f, -1, status);
  TotalFrames = FrameNo;
}

TBytes Udp(uint32_t src, uint32_t dst, const TMac& smac, const TMac& dmac) {
  TIpHeader ip;
  ip.Src = src;
  ip.Dst = dst;
  return EtherIp(IpUdp(ip, TUdpHeader{}, TBytes(20, 0)), dmac, smac);
}
TBytes Tcp(uint32_t src, uint32_t dst, const TMac& smac, const TMac& dmac) {
  TIpHeader ip;
  ip.Src = src;
  ip.Dst = dst;
  ip.Protocol = 6;
  return EtherIp(IpTcp(ip, TTcpHeader{}, TBytes(20, 0)), dmac, smac);
}
TBytes NetBiosLlc(const TMac& smac, const TMac& dmac) {
  return EthernetLlc(dmac, smac, 0xF0, 0xF0, 0x03, TBytes(40, 0));
}

const TMac kA = Mac(0x0000'0C00'0001), kB = Mac(0x0800'2000'0002), kC = Mac(0x0800'2000'0003),
           kD = Mac(0x0800'2000'0004), kE = Mac(0x0800'2000'0005), kF = Mac(0x0800'2000'0006),
           kG = Mac(0x0800'2000'0007), kH = Mac(0x0800'2000'0008);

// Ethernet stations: A-B over IP and NetBIOS (two encapsulations), A-C over
// IP, G-H over NetBIOS only, D broadcasting ARP, E only receiving, F a
// sender the user deselected that A still talks to.
void StationModel() {
  BeginRead(mtEthernet);
  for (int i = 0; i < 4; ++i) Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 2), kA, kB));
  for (int i = 0; i < 2; ++i) Send(NetBiosLlc(kA, kB));
  for (int i = 0; i < 3; ++i) Send(Udp(IpAddr(10, 0, 0, 2), IpAddr(10, 0, 0, 1), kB, kA));
  Send(Tcp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 3), kA, kC));
  Send(Tcp(IpAddr(10, 0, 0, 3), IpAddr(10, 0, 0, 1), kC, kA));
  Send(NetBiosLlc(kG, kH));
  Send(NetBiosLlc(kH, kG));
  Send(EthernetII(kBroadcast, kD, 0x0806, TBytes(46, 0)));
  Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 5), kA, kE));
  Send(Udp(IpAddr(10, 0, 0, 6), IpAddr(10, 0, 0, 1), kF, kA));
  Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 6), kA, kF));
  TStationNode* f = MacTreeFind(kF.data(), 6);
  ASSERT_NE(f, nullptr);
  f->Role = uint16_t(f->Role & ~rbSelected);
}

std::string Hex(const TMac& m) { return MacToHex(std::string_view(reinterpret_cast<const char*>(m.data()), 6)); }

const TPeerLabel* LabelOf(const TPeerMapView& v, const std::string& text) {
  for (const TPeerLabel& l : v.Scene().Labels)
    if (l.Text == text) return &l;
  return nullptr;
}

std::set<std::string> LabelTexts(const TPeerMapView& v) {
  std::set<std::string> s;
  for (const TPeerLabel& l : v.Scene().Labels) s.insert(l.Text);
  return s;
}

// The pieces of the line from label a to label b, in drawing order.
std::vector<TPeerLine> LineOf(const TPeerMapView& v, const std::string& a, const std::string& b) {
  const TPeerLabel* la = LabelOf(v, a);
  const TPeerLabel* lb = LabelOf(v, b);
  std::vector<TPeerLine> out;
  if (!la || !lb) return out;
  const auto& lines = v.Scene().Lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].X1 != la->MapX || lines[i].Y1 != la->MapY) continue;
    std::vector<TPeerLine> run;
    for (size_t j = i; j < lines.size(); ++j) {
      if (j > i && (lines[j].X1 != run.back().X2 || lines[j].Y1 != run.back().Y2)) break;
      run.push_back(lines[j]);
      if (lines[j].X2 == lb->MapX && lines[j].Y2 == lb->MapY) return run;
    }
  }
  return out;
}

std::vector<TColor> Colors(const std::vector<TPeerLine>& pieces) {
  std::vector<TColor> c;
  for (const TPeerLine& p : pieces) c.push_back(p.Color);
  return c;
}

class PeerMap : public ::testing::Test {
 protected:
  void SetUp() override {
    savedOui_ = OUITable;
    savedOuiCount_ = OUICount;
    OUITable = {TOUIEntry{}, TOUIEntry{{0x00, 0x00, 0x0C}, "Cisco"}};
    OUICount = 1;
    ClearPreselection();
  }
  void TearDown() override {
    ResetTraceModel();
    ResetStatistics();
    OUITable = savedOui_;
    OUICount = savedOuiCount_;
    MediaType = mtEthernet;
  }
  static void Open(TPeerMapView& v) {
    v.resize(760, 560);
    v.show();
    v.ResetAfterNewTrace();
  }
  std::vector<TOUIEntry> savedOui_;
  int32_t savedOuiCount_ = 0;
};

TEST_F(PeerMap, StationMapPlacesSourcesAndTheirPeers) {
  StationModel();
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  EXPECT_EQ(v.ModeIndex(), 1);  // Encapsulation after a new trace
  const std::string a = "Cisco000001";  // vendor form: the table knows 00000C
  EXPECT_EQ(LabelTexts(v), (std::set<std::string>{a, Hex(kB), Hex(kC), Hex(kD), "FFFFFFFFFFFF", Hex(kE), Hex(kF),
                                                   Hex(kG), Hex(kH)}));
  EXPECT_FALSE(v.Panel6->isVisibleTo(&v));  // twenty or fewer: no density bar

  // Positions are written into the records and the bits mark the placed.
  for (const TPeerLabel& l : v.Scene().Labels) {
    TStationNode* n = MacTreeFind(reinterpret_cast<const uint8_t*>(l.Address.data()), 6);
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->Role & rbOnMap);
    EXPECT_EQ(n->MapX, l.MapX);
    EXPECT_EQ(n->MapY, l.MapY);
  }
  // Destinations only are grey and draw nothing; the deselected sender is
  // placed as A's peer, in plain colour, and draws no lines of its own.
  EXPECT_EQ(LabelOf(v, Hex(kE))->Color, clBtnShadow);
  EXPECT_FALSE(LabelOf(v, Hex(kE))->Source);
  EXPECT_EQ(LabelOf(v, Hex(kF))->Color, clBtnText);
  EXPECT_FALSE(LineOf(v, a, Hex(kF)).empty());
  EXPECT_TRUE(LineOf(v, Hex(kF), a).empty());

  // A to B carries Etype and LLC: four pieces in the keys' colours; the
  // share of the LLC frames (2 of 17) sets width 2.
  const std::vector<TPeerLine> ab = LineOf(v, a, Hex(kB));
  ASSERT_EQ(ab.size(), 4u);
  EXPECT_EQ(Colors(ab), (std::vector<TColor>{0xFFFF00, 0xFF00FF, 0xFFFF00, 0xFF00FF}));
  EXPECT_EQ(TotalFrames, 17);
  EXPECT_EQ(ab[0].Width, 2);  // LLC: 2 frames of 17, F = 0.118
  // B to A: Etype only, 3 + 4 frames of 17 in both directions.
  const std::vector<TPeerLine> ba = LineOf(v, Hex(kB), a);
  ASSERT_EQ(ba.size(), 1u);
  EXPECT_EQ(ba[0].Width, 3);

  // Destination filter: broadcasts only leaves D and the broadcast address.
  v.SetDestinationIndex(1);
  EXPECT_EQ(LabelTexts(v), (std::set<std::string>{Hex(kD), "FFFFFFFFFFFF"}));
  v.SetDestinationIndex(2);
  EXPECT_EQ(LabelTexts(v).count("FFFFFFFFFFFF"), 0u);
  EXPECT_EQ(LabelTexts(v).count(a), 1u);
}

TEST_F(PeerMap, ErrorsModeDrawsGoodAndBadFramesInThinPieces) {
  StationModel();
  Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 2), kA, kB), 0x8000);
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  v.SetModeIndex(0);
  EXPECT_FALSE(v.GroupBox1->isHidden());
  EXPECT_EQ(v.Keys[0]->text(), "CRC");
  EXPECT_EQ(v.Keys[1]->text(), "No Errors");
  EXPECT_TRUE(v.Keys[2]->isHidden());
  const std::vector<TPeerLine> ab = LineOf(v, "Cisco000001", Hex(kB));
  ASSERT_EQ(ab.size(), 4u);
  EXPECT_EQ(Colors(ab), (std::vector<TColor>{clRed, clAqua, clRed, clAqua}));
  for (const TPeerLine& p : ab) EXPECT_EQ(p.Width, 1);
  // Unchecking CRC leaves the bad-FCS pair in aqua only.
  v.Keys[0]->setChecked(false);
  EXPECT_EQ(Colors(LineOf(v, "Cisco000001", Hex(kB))), (std::vector<TColor>{clAqua}));
}

TEST_F(PeerMap, TokenRingErrorsModeHidesTheKeyBox) {
  BeginRead(mtTokenRing);
  for (int i = 0; i < 3; ++i) Send(TokenRingLlc(kB, kA, 0xF0, 0xF0, 0x03, TBytes(40, 0)));
  Send(TokenRingLlc(kA, kB, 0xF0, 0xF0, 0x03, TBytes(40, 0)));
  // B's frames to A had a bad checksum.
  TStationNode* b = MacTreeFind(kB.data(), 6);
  ObjectList.DlcPeers[b->FirstDlcPeer].FClasses = uint8_t(1u << fcBadFcs);
  b->Classes = b->ClassFilter = uint8_t(b->Classes | 1u << fcBadFcs);
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  EXPECT_EQ(v.ModeItems[0]->text(), "None");
  EXPECT_EQ(v.Scene().Labels.size(), 2u);
  v.SetModeIndex(1);
  EXPECT_EQ(v.Keys[2]->text(), "MAC");
  EXPECT_TRUE(v.Keys[3]->isHidden());  // no Novell raw on Token Ring
  v.SetModeIndex(0);
  EXPECT_TRUE(v.GroupBox1->isHidden());
  EXPECT_EQ(Colors(LineOf(v, "Cisco000001", Hex(kB))), (std::vector<TColor>{clAqua}));
  EXPECT_EQ(Colors(LineOf(v, Hex(kB), "Cisco000001")), (std::vector<TColor>{clRed}));
  v.SetModeIndex(2);
  EXPECT_FALSE(v.GroupBox1->isHidden());
}

TEST_F(PeerMap, KeysHideExactlyTheirCategoryAndModesRememberThem) {
  StationModel();
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  const std::set<std::string> all = LabelTexts(v);
  const auto linesBefore = v.Scene().Lines.size();
  // LLC off: G and H go, A-B loses its LLC pieces, the rest stays.
  v.Keys[0]->setChecked(false);
  std::set<std::string> want = all;
  want.erase(Hex(kG));
  want.erase(Hex(kH));
  EXPECT_EQ(LabelTexts(v), want);
  EXPECT_EQ(Colors(LineOf(v, "Cisco000001", Hex(kB))), (std::vector<TColor>{0xFFFF00}));
  EXPECT_EQ(v.Scene().Lines.size(), linesBefore - 2 - 3);  // G-H, H-G; A-B from 4 pieces to 1
  EXPECT_EQ(MacTreeFind(kA.data(), 6)->EncapFilter & (1u << ecLlc), 0u);

  // Protocol mode: IP off hides IP-only stations; the state survives a
  // round trip through another mode, and so does Encapsulation's LLC.
  v.SetModeIndex(2);
  EXPECT_EQ(v.Keys[13]->text(), "Other");
  EXPECT_TRUE(v.Keys[0]->isChecked());  // the Protocol mode's own states
  v.Keys[3]->setChecked(false);         // "IP"
  EXPECT_EQ(LabelTexts(v).count(Hex(kC)), 0u);
  EXPECT_EQ(LabelTexts(v).count(Hex(kG)), 1u);
  v.SetModeIndex(1);
  EXPECT_FALSE(v.Keys[0]->isChecked());
  EXPECT_EQ(LabelTexts(v).count(Hex(kC)), 1u);
  v.SetModeIndex(2);
  EXPECT_FALSE(v.Keys[3]->isChecked());
  EXPECT_EQ(LabelTexts(v).count(Hex(kC)), 0u);

  // Inv twice restores; Off leaves only the ring.
  std::vector<bool> states = v.KeyStates(2);
  v.Button3->click();
  EXPECT_TRUE(v.Keys[3]->isChecked());
  EXPECT_FALSE(v.Keys[0]->isChecked());
  v.Button3->click();
  EXPECT_EQ(v.KeyStates(2), states);
  v.Button2->click();
  EXPECT_TRUE(v.Scene().Labels.empty());
  EXPECT_TRUE(v.Scene().Lines.empty());
  v.Button1->click();
  EXPECT_EQ(LabelTexts(v), all);

  // A new trace: every key on again, Encapsulation mode, LLC shown.
  v.SetModeIndex(2);
  v.Button2->click();
  StationModel();
  v.ResetAfterNewTrace();
  EXPECT_EQ(v.ModeIndex(), 1);
  EXPECT_EQ(LabelTexts(v), all);
  for (int m = 0; m < 3; ++m)
    for (bool s : v.KeyStates(m)) EXPECT_TRUE(s);
}

TEST_F(PeerMap, LinesOnlyToPlacedPeers) {
  StationModel();
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  TStationNode* e = MacTreeFind(kE.data(), 6);
  e->MapX = 1;  // left from some earlier picture
  e->MapY = 1;
  // In the Errors mode E no longer passes the placing test (it has seen no
  // frame class), but the line pass has no mode test: it must not draw to
  // E's stale point.
  e->Classes = 0;
  v.SetModeIndex(0);
  EXPECT_EQ(LabelTexts(v).count(Hex(kE)), 0u);
  EXPECT_FALSE(e->Role & rbOnMap);
  for (const TPeerLine& l : v.Scene().Lines) EXPECT_FALSE(l.X2 == 1 && l.Y2 == 1);
  EXPECT_FALSE(LineOf(v, "Cisco000001", Hex(kB)).empty());

  // Damaged records: a chain that loops, a sender without frames.
  TStationNode* a = MacTreeFind(kA.data(), 6);
  int32_t last = a->FirstDlcPeer;
  while (ObjectList.DlcPeers[last].FNext != NoLink) last = ObjectList.DlcPeers[last].FNext;
  ObjectList.DlcPeers[last].FNext = a->FirstDlcPeer;
  TStationNode* g = MacTreeFind(kG.data(), 6);
  g->FramesSent = 0;
  g->BytesSent = 0;
  v.SetModeIndex(1);
  EXPECT_FALSE(LineOf(v, "Cisco000001", Hex(kB)).empty());
  EXPECT_EQ(LabelTexts(v).count(Hex(kG)), 1u);  // as H's peer
}

TEST_F(PeerMap, DensityKeepsTheLinesOfEveryPlacedSource) {
  BeginRead(mtEthernet);
  for (int i = 0; i < 30; ++i)
    for (int f = 0; f < 10 + i; ++f)
      Send(Udp(IpAddr(10, 1, 0, uint8_t(i)), IpAddr(10, 0, 0, 1), Mac(0x0800'2000'1000 + i), kA));
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  EXPECT_TRUE(v.Panel6->isVisibleTo(&v));
  EXPECT_EQ(v.Panel7->x(), (v.Panel6->width() - v.Panel7->width()) / 2);
  StationCount = 100;
  v.MapDensity->setValue(5);  // at most a quarter of 100
  const TPeerMapScene& s = v.Scene();
  EXPECT_LE(s.Placed, 25);
  EXPECT_GT(s.Placed, 10);
  EXPECT_GT(s.DensityStep, 1);
  // The sources with the smallest shares kept still draw their lines.
  int sources = 0;
  for (const TPeerLabel& l : s.Labels) {
    if (l.Text == "Cisco000001") continue;
    ++sources;
    EXPECT_FALSE(LineOf(v, l.Text, "Cisco000001").empty()) << l.Text;
  }
  EXPECT_EQ(sources, s.Placed - 1);
  // The same position again repaints nothing new; back to 20 places all.
  v.MapDensity->setValue(20);
  EXPECT_EQ(v.Scene().Placed, 31);
  EXPECT_EQ(v.Scene().DensityStep, 0);
}

TEST_F(PeerMap, DecAndOtherKeysCoverSeveralFamilies) {
  BeginRead(mtEthernet);
  const uint8_t addr[3][6] = {{2, 0, 0, 0, 0, 1}, {2, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 3}};
  const TProtocolFamily fams[3] = {pfDecnet, pfLat, pfMac};
  for (int i = 0; i < 3; ++i) {
    TStationNode* n = MacTreeInsert(addr[i], 6);
    n->Families = n->FamilyFilter = (1u << fams[i]) | (1u << pfIp);
  }
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  v.SetModeIndex(2);
  v.Keys[1]->setChecked(false);  // "DEC"
  v.Keys[13]->setChecked(false);  // "Other"
  EXPECT_EQ(MacTreeFind(addr[0], 6)->FamilyFilter, 1u << pfIp);
  EXPECT_EQ(MacTreeFind(addr[1], 6)->FamilyFilter, 1u << pfIp);
  EXPECT_EQ(MacTreeFind(addr[2], 6)->FamilyFilter, 1u << pfIp);
}

// ---------------------------------------------------------------------------

const uint8_t kNet1[4] = {0, 0, 0, 0x1A}, kNet2[4] = {0, 0, 0, 0x2B};
const TMac kX = Mac(0x0000'0C00'0011), kY = Mac(0x0800'2000'0012), kZ = Mac(0x0800'2000'0013);

TBytes IpxFrame(const TMac& s, uint32_t sn, const TMac& d, uint32_t dn, uint8_t hops) {
  TIpxHeader h;
  h.TransportControl = hops;
  h.SrcNet = sn;
  h.SrcNode = s;
  h.DstNet = dn;
  h.DstNode = d;
  return EtherIpx(Ipx(h, TBytes(30, 0)), d, s);
}

// IP: 10.0.0.1 with 10.0.0.2 (UDP) and 10.0.0.3 (TCP). IPX: X with Y over
// one hop each way (two in all) and X with Z on the same wire.
void NetworkModel(bool ip = true, bool ipx = true) {
  BeginRead(mtEthernet);
  if (ip) {
    for (int i = 0; i < 3; ++i) Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 2), kA, kB));
    Send(Udp(IpAddr(10, 0, 0, 2), IpAddr(10, 0, 0, 1), kB, kA));
    Send(Tcp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 3), kA, kC));
  }
  if (ipx) {
    Send(IpxFrame(kX, 0x1A, kY, 0x2B, 1));
    Send(IpxFrame(kY, 0x2B, kX, 0x1A, 1));
    Send(IpxFrame(kX, 0x1A, kZ, 0x1A, 0));
    Send(IpxFrame(kZ, 0x1A, kX, 0x1A, 0));
  }
  (void)kNet1;
  (void)kNet2;
}

std::string IpxAddr(uint32_t net, const TMac& node) {
  std::string s(10, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(net >> (24 - 8 * i));
  for (int i = 0; i < 6; ++i) s[size_t(4 + i)] = char(node[size_t(i)]);
  return s;
}

TEST_F(PeerMap, NetworkModeResetFollowsTheSenders) {
  struct TCase {
    int32_t ipSenders, ipxSenders;
    int want;
  } cases[] = {{0, 0, 1}, {3, 0, 0}, {0, 2, 1}, {3, 2, 2}};
  for (const auto& c : cases) {
    NetworkModel();
    TPeerMapView v(TPeerMapKind::Network);
    Open(v);
    v.SetModeIndex(2);
    v.SetDestinationIndex(2);
    IpSenderCount = c.ipSenders;
    IpxSenderCount = c.ipxSenders;
    v.ResetAfterNewTrace();
    EXPECT_EQ(v.ModeIndex(), c.want) << c.ipSenders << "," << c.ipxSenders;
    EXPECT_EQ(v.DestinationIndex(), 0);
    EXPECT_EQ(v.ShowOUI2->isEnabled(), c.want != 0);
  }
}

TEST_F(PeerMap, NetworkMapLabelsLinesAndHopKeys) {
  NetworkModel();
  TPeerMapView v(TPeerMapKind::Network);
  Open(v);
  ASSERT_EQ(v.ModeIndex(), 0);
  EXPECT_EQ(LabelTexts(v), (std::set<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
  EXPECT_EQ(v.Keys[7]->text(), "Other");
  EXPECT_EQ(v.Keys[7]->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_EQ(v.Keys[7]->palette().color(QPalette::WindowText), QColor(Qt::white));  // readable on black
  EXPECT_TRUE(v.Keys[8]->isHidden());
  const std::vector<TPeerLine> udp = LineOf(v, "10.0.0.1", "10.0.0.2");
  ASSERT_EQ(udp.size(), 1u);
  EXPECT_EQ(udp[0].Color, 0xFF00FF);  // Key1, UDP
  EXPECT_EQ(udp[0].Width, 3);         // 4 of 9 frames
  EXPECT_EQ(Colors(LineOf(v, "10.0.0.1", "10.0.0.3")), (std::vector<TColor>{0x00FF00}));  // TCP
  // TCP off: 10.0.0.3 only had TCP.
  v.Keys[1]->setChecked(false);
  EXPECT_EQ(LabelTexts(v).count("10.0.0.3"), 0u);

  // IPX: the network part without leading zeros, in the vendor form.
  v.SetModeIndex(1);
  const std::string x = IpxToText(IpxAddr(0x1A, kX), false, true);
  const std::string y = IpxToText(IpxAddr(0x2B, kY), false, true);
  const std::string z = IpxToText(IpxAddr(0x1A, kZ), false, true);
  EXPECT_EQ(x.rfind("1A", 0), 0u) << x;
  EXPECT_EQ(LabelTexts(v), (std::set<std::string>{x, y, z}));
  v.ShowOUI2->setChecked(false);
  EXPECT_EQ(LabelOf(v, IpxToText(IpxAddr(0x1A, kX), false, false))->Ipx, true);
  v.ShowOUI2->setChecked(true);

  // Hops: X-Y sums to two, X-Z to none. "2 Hops" off hides X-Y only.
  v.SetModeIndex(2);
  EXPECT_EQ(v.Keys[2]->text(), "2 Hops");
  EXPECT_EQ(LineOf(v, x, y).size(), 1u);
  EXPECT_EQ(LineOf(v, x, y)[0].Color, 0xFFFF00);  // Key3's colour
  v.Keys[2]->setChecked(false);
  EXPECT_TRUE(LineOf(v, x, y).empty());
  EXPECT_EQ(LabelTexts(v).count(y), 0u);
  EXPECT_EQ(LineOf(v, x, z).size(), 1u);
  EXPECT_EQ(LineOf(v, x, z)[0].Color, 0xFF00FF);  // Key1: no hops
  EXPECT_EQ(LineOf(v, x, z)[0].Width, 1);
}

TEST_F(PeerMap, NetworkDestinationFilterTestsThePeersMacNode) {
  // 10.0.0.1 sends to 10.0.0.2, to the broadcast MAC address as 10.0.0.255,
  // and to 10.0.0.4, whose node then loses its MAC node.
  BeginRead(mtEthernet);
  Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 2), kA, kB));
  Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 255), kA, kBroadcast));
  Send(Udp(IpAddr(10, 0, 0, 1), IpAddr(10, 0, 0, 4), kA, kD));
  const TBytes four = IpBytes(IpAddr(10, 0, 0, 4));
  TNetStationNode* d = NetTreeFind(four.data(), four.size());
  ASSERT_NE(d, nullptr);
  d->MacNode = nullptr;
  TPeerMapView v(TPeerMapKind::Network);
  Open(v);
  ASSERT_EQ(v.ModeIndex(), 0);
  EXPECT_EQ(LabelTexts(v), (std::set<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.255", "10.0.0.4"}));
  v.SetDestinationIndex(1);
  EXPECT_EQ(LabelTexts(v), (std::set<std::string>{"10.0.0.1", "10.0.0.255"}));
  v.SetDestinationIndex(2);
  EXPECT_EQ(LabelTexts(v), (std::set<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.4"}));
}

TEST_F(PeerMap, AKeyOfACategoryNoStationHasSeenDoesNotRepaint) {
  NetworkModel();
  TPeerMapView v(TPeerMapKind::Network);
  Open(v);
  ASSERT_EQ(v.ModeIndex(), 0);
  ASSERT_EQ(LabelTexts(v).count("10.0.0.3"), 1u);
  // 10.0.0.1 deselected behind the map's back: a repaint drops 10.0.0.3,
  // which only 10.0.0.1 places; the picture kept still shows it.
  const TBytes one = IpBytes(IpAddr(10, 0, 0, 1));
  TNetStationNode* n = NetTreeFind(one.data(), one.size());
  ASSERT_NE(n, nullptr);
  n->Role = uint16_t(n->Role & ~rbSelected);
  v.Keys[2]->setChecked(false);  // "ICMP": no node has sent or received it
  EXPECT_EQ(LabelTexts(v).count("10.0.0.3"), 1u);
  v.Keys[0]->setChecked(false);  // "UDP" was seen: the map is drawn again
  EXPECT_EQ(LabelTexts(v).count("10.0.0.3"), 0u);
}

TEST_F(PeerMap, LongNamesAreCutAndCountInTheRadius) {
  NetworkModel(true, false);
  TPeerMapView v(TPeerMapKind::Network);
  Open(v);
  const int32_t radius = v.Scene().Layout.Radius;
  NameText = "A-very-long-registered-server-name";
  NameKey.Assign(std::string("\x0A\x00\x00\x02", 4));
  AddName();
  v.Relayout();
  EXPECT_EQ(LabelTexts(v).count("A-very-long-registered-ser..."), 1u);
  EXPECT_LT(v.Scene().Layout.Radius, radius);
  v.SmartNames2->setChecked(false);
  EXPECT_EQ(LabelTexts(v).count("10.0.0.2"), 1u);
  EXPECT_EQ(v.Scene().Layout.Radius, radius);
}

TEST_F(PeerMap, StationLabelTextsByNameGroupAndVendor) {
  BeginRead(mtTokenRing);
  struct TCase {
    TMac mac;
    std::string name;
    bool smart, oui;
    std::string want;
  } cases[] = {
      {Mac(0x0180'C200'0000), "", true, true, "Bridge Group"},
      {Mac(0x0300'0000'0001), "", true, true, "NetBIOS"},
      {Mac(0xC000'0000'0002), "", true, true, "Ring Param Svr"},
      {Mac(0xC000'0000'0008), "", true, true, "Ring Err Mon"},
      {Mac(0xC000'0000'0010), "", true, true, "Ring Config Svr"},
      {Mac(0xC000'FFFF'FFFF), "", true, true, "Ring Broadcast"},
      {Mac(0xC000'FFFF'FFFF), "", false, true, "C000FFFFFFFF"},
      {Mac(0x0000'0C12'3456), "", true, true, "Cisco123456"},
      {Mac(0x0000'0C12'3456), "", true, false, "00000C123456"},
      {Mac(0x0000'0C65'4321), "Router", true, true, "Router"},
      {Mac(0x0000'0C65'4321), "Router", false, true, "Cisco654321"},
  };
  for (const auto& c : cases) {
    TStationNode* n = MacTreeInsert(c.mac.data(), 6);
    n->OUIIndex = uint16_t(LookupOUI(c.mac.data()));
    if (!c.name.empty()) {
      NameText = c.name;
      NameKey.Assign(c.mac.data(), 6);
      AddName();
    }
    EXPECT_EQ(StationLabelText(*n, c.smart, c.oui), c.want) << c.want;
  }
  // The width measured for the radius is the name or the hex form.
  EXPECT_EQ(StationMeasuredText(*MacTreeFind(Mac(0xC000'FFFF'FFFF).data(), 6), true), "C000FFFFFFFF");
  EXPECT_EQ(StationMeasuredText(*MacTreeFind(Mac(0x0000'0C65'4321).data(), 6), true), "Router");
}

// ---------------------------------------------------------------------------

QPoint Inside(const TPeerLabel& l) { return {l.Rect.Left + 3, (l.Rect.Top + l.Rect.Bottom) / 2}; }

TEST_F(PeerMap, RightClickHighlightsAndAsksForThePopupOnce) {
  StationModel();
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  int popups = 0;
  std::vector<TPeerMapHit> hits;
  std::vector<QPoint> points;
  std::vector<int> highlightInk;
  const TPeerLabel a = *LabelOf(v, "Cisco000001");
  // Pixels of the label in the highlight colour.
  auto ink = [&] {
    const QImage pic = v.PaintBox1->Picture().toImage();
    int n = 0;
    for (int x = a.Rect.Left; x < a.Rect.Right; ++x)
      for (int y = a.Rect.Top; y < a.Rect.Bottom; ++y)
        if (qBlue(pic.pixel(x, y)) > qRed(pic.pixel(x, y)) + 40) ++n;  // the highlight is blue
    return n;
  };
  v.OnPopupRequest = [&](const TPeerMapHit& hit, const QPoint& global) {
    ++popups;
    hits.push_back(hit);
    points.push_back(global);
    highlightInk.push_back(ink());
  };
  QTest::mouseClick(v.PaintBox1, Qt::RightButton, {}, Inside(a));
  ASSERT_EQ(popups, 1);
  EXPECT_EQ(hits[0].Address, std::string(reinterpret_cast<const char*>(kA.data()), 6));
  EXPECT_EQ(points[0], v.window()->frameGeometry().topLeft() + QPoint(a.Rect.Left + 65, a.Rect.Top + 23));
  EXPECT_EQ(v.ClickedStation, std::string(reinterpret_cast<const char*>(kA.data()), 6));
  // Highlighted while the menu is up, plain again after.
  EXPECT_GT(highlightInk[0], 5);
  EXPECT_EQ(ink(), 0);

  // Misses, left clicks and destination-only labels do nothing.
  QTest::mouseClick(v.PaintBox1, Qt::LeftButton, {}, Inside(a));
  QTest::mouseClick(v.PaintBox1, Qt::RightButton, {}, Inside(*LabelOf(v, Hex(kE))));
  QTest::mouseClick(v.PaintBox1, Qt::RightButton, {}, QPoint(v.Scene().Layout.CX, v.Scene().Layout.CY));
  EXPECT_EQ(popups, 1);
  // A deselected source met as a peer can be hit.
  QTest::mouseClick(v.PaintBox1, Qt::RightButton, {}, Inside(*LabelOf(v, Hex(kF))));
  EXPECT_EQ(popups, 2);
  EXPECT_EQ(v.ClickedStation, std::string(reinterpret_cast<const char*>(kF.data()), 6));
}

TEST_F(PeerMap, OverflowSlotOpensOnePopup) {
  BeginRead(mtEthernet);
  // 190 stations each talking to one hub: all share the map, the last 11
  // stack on slot 180.
  for (int i = 0; i < 190; ++i) Send(Udp(IpAddr(10, 1, 0, uint8_t(i)), IpAddr(10, 0, 0, 1), Mac(0x0800'2000'1000 + i), kA));
  TPeerMapView v(TPeerMapKind::Station);
  v.MapDensity->setValue(20);
  Open(v);
  StationCount = 1000;  // the counter the bar compares with: keep everything
  v.Relayout();
  ASSERT_EQ(v.Scene().Labels.size(), 191u);
  EXPECT_EQ(v.Scene().Labels.back().Text, "OVERFLOW      ");
  EXPECT_EQ(v.Scene().Labels[178].Slot, 179);
  EXPECT_TRUE(v.Panel6->isVisibleTo(&v));
  EXPECT_EQ(v.Scene().DensityStep, 0);
  int popups = 0;
  v.OnPopupRequest = [&](const TPeerMapHit&, const QPoint&) { ++popups; };
  QTest::mouseClick(v.PaintBox1, Qt::RightButton, {}, Inside(v.Scene().Labels.back()));
  EXPECT_EQ(popups, 1);
  // The density bar: position 1 of 20 keeps a twentieth of the stations.
  v.MapDensity->setValue(1);
  EXPECT_LE(double(v.Scene().Placed) / 1000.0, 1.0 / 20);
  EXPECT_GT(v.Scene().DensityStep, 0);
}

TEST_F(PeerMap, NetworkRightClickWritesThePreselection) {
  NetworkModel();
  TPeerMapView v(TPeerMapKind::Network);
  Open(v);
  std::vector<TPeerMapHit> hits;
  std::vector<QPoint> points;
  v.OnPopupRequest = [&](const TPeerMapHit& hit, const QPoint& global) {
    hits.push_back(hit);
    points.push_back(global);
  };
  v.SetModeIndex(1);
  const std::string x = IpxAddr(0x1A, kX);
  const TPeerLabel lx = *LabelOf(v, IpxToText(x, false, true));
  QTest::mouseClick(v.PaintBox1, Qt::RightButton, {}, Inside(lx));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_TRUE(hits[0].Ipx);
  EXPECT_EQ(v.ClickedNode, x);
  EXPECT_EQ(PreselSource, IpxToText(x, false, false));
  EXPECT_EQ(PreselSourceOUI, IpxToText(x, false, true));
  EXPECT_EQ(hits[0].DlcCaption, "DLC Address is Cisco000011");
  EXPECT_EQ(points[0], v.window()->frameGeometry().topLeft() + QPoint(lx.Rect.Left, lx.Rect.Top - 22));

  v.SetModeIndex(0);
  const TPeerLabel ip = *LabelOf(v, "10.0.0.2");
  QTest::mouseClick(v.PaintBox1, Qt::RightButton, {}, Inside(ip));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(PreselSource, "10.0.0.2");
  EXPECT_EQ(PreselSourceOUI, "");  // no vendor form left over from the IPX node
  EXPECT_EQ(hits[1].DlcCaption, "DLC Address is " + Hex(kB));
  EXPECT_EQ(points[1], v.window()->frameGeometry().topLeft() + QPoint(ip.Rect.Left - 35, ip.Rect.Top - 22));

  TNetStationNode* n = NetTree.Find(reinterpret_cast<const uint8_t*>("\x0A\x00\x00\x02"), 4);
  ASSERT_NE(n, nullptr);
  n->MacNode = nullptr;
  EXPECT_EQ(DlcCaptionText(*n), "No DLC Address");
}

TEST_F(PeerMap, CopyPutsThePagePictureOnTheClipboard) {
  StationModel();
  TPeerMapView v(TPeerMapKind::Station);
  Open(v);
  QApplication::clipboard()->clear();
  v.CopyToClipboard();
  const QImage img = QApplication::clipboard()->image();
  EXPECT_EQ(img.size(), v.CanvasPanel1->size());
  EXPECT_FALSE(v.SpeedButton1->isHidden());
  // The map is in it: some ring pixel at 9 o'clock.
  const TPeerMapLayout& l = v.Scene().Layout;
  const QPoint ring = v.PaintBox1->mapTo(v.CanvasPanel1, QPoint(l.CX - l.Radius, l.CY));
  EXPECT_EQ(img.pixelColor(ring).rgb(), ColorToQColor(clBtnShadow).rgb());
}

TEST_F(PeerMap, SampleTraceDrawsLabelsAndLines) {
  const std::string sample = testenv::DataPath("../../resources/sample/sample.snoop");
  bool openFailed = false, tooSmall = false;
  TraceType = DetectTraceType(sample, openFailed, tooSmall);
  ASSERT_FALSE(openFailed);
  TraceFileName = sample;
  MediaType = mtEthernet;
  LineSpeedMbps = 10;
  ASSERT_TRUE(ReadTraceFile(false));
  for (TPeerMapKind kind : {TPeerMapKind::Station, TPeerMapKind::Network}) {
    TPeerMapView v(kind);
    Open(v);
    ASSERT_FALSE(v.Scene().Labels.empty());
    ASSERT_FALSE(v.Scene().Lines.empty());
    const QImage pic = v.PaintBox1->Picture().toImage();
    const QColor face = ColorToQColor(clBtnFace);
    // Every line's middle and every label's box holds drawn pixels.
    auto drawnNear = [&](int cx, int cy) {
      for (int x = cx - 1; x <= cx + 1; ++x)
        for (int y = cy - 1; y <= cy + 1; ++y)
          if (pic.valid(x, y) && pic.pixelColor(x, y) != face) return true;
      return false;
    };
    for (const TPeerLine& line : v.Scene().Lines)
      EXPECT_TRUE(drawnNear((line.X1 + line.X2) / 2, (line.Y1 + line.Y2) / 2)) << line.X1 << "," << line.Y1;
    for (const TPeerLabel& l : v.Scene().Labels) {
      if (l.Slot == kPeerMapSlots) continue;
      int ink = 0;
      for (int x = std::max(0, l.Rect.Left); x < std::min(pic.width(), l.Rect.Right); ++x)
        for (int y = std::max(0, l.Rect.Top); y < std::min(pic.height(), l.Rect.Bottom); ++y)
          if (pic.pixelColor(x, y) != face) ++ink;
      EXPECT_GT(ink, 5) << l.Text;
    }
  }
}

}  // namespace
