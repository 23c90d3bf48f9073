// The Client/Server Expert page over conversations decoded through
// ProcessFrame: the rows it makes, sorting, names, the hand-over to the
// toolbox, and a large trace (its time is reported, not asserted).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>
#include <chrono>
#include <memory>

#include "AppTestSupport.h"
#include "app/ClientServerExpert.h"
#include "app/Program.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "library/SuperStringGrid.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"

namespace {

using conv::kClient;
using conv::kServer;
using conv::TConversationBuilder;

class ClientServerExpertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = NumberLocale;
    NumberLocale = TNumberLocale{",", "."};
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetWaitTimesForTests({0, 0});
    page_ = std::make_unique<QWidget>();
    MountClientServerExpert(nullptr, page_.get());
    view_ = ClientServerExpertView;
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    page_.reset();
    NumberLocale = saved_;
    SetWaitTimesForTests({});
  }
  // The model is complete: frame count and the request/reply marks.
  static void FinishRead() {
    TotalFrames = FrameNo;
    MarkServerPortTree();
  }
  QString Cell(int c, int r) const { return view_->ServerGrid->Cells(c, r); }

  TNumberLocale saved_;
  std::unique_ptr<QWidget> page_;
  TClientServerExpertView* view_ = nullptr;
};

// Five request/reply pairs of 100 data bytes, 30 ms apart, 5 ms answers.
void FivePairs(TConversationBuilder& b, uint32_t client, uint32_t server, uint16_t cport, double t0 = 0) {
  uint32_t cseq = 1000, sseq = 5000;
  for (int i = 0; i < 5; ++i) {
    const double t = t0 + i * 30000.0;
    b.Tcp(client, server, cport, 80, cseq, sseq, 100, t);
    cseq += 100;
    b.Tcp(server, client, 80, cport, sseq, cseq, 400, t + 5000);
    sseq += 400;
  }
}

// Three clients of kServer: 10.0.0.1 and 10.0.0.3 with five pairs each,
// 10.0.0.4 with six.
void ThreeClientsOfOneServer(TConversationBuilder& b) {
  FivePairs(b, 1, kServer, 1025);
  FivePairs(b, 3, kServer, 1026, 1000);
  FivePairs(b, 4, kServer, 1027, 2000);
  b.Tcp(4, kServer, 1027, 80, 1500, 7000, 100, 400000);
  b.Tcp(kServer, 4, 80, 1027, 7000, 1600, 400, 405000);
}

TEST_F(ClientServerExpertTest, TwoHostExchangeGivesOneRow) {
  TConversationBuilder b;
  FivePairs(b, kClient, kServer, 1025);
  // A broadcast UDP datagram: its transaction goes to a group address.
  frames::TIpHeader ip;
  ip.Src = conv::IpOf(3);
  ip.Dst = frames::IpAddr(10, 0, 0, 255);
  frames::TBytes bcast = frames::EthernetII(frames::kBroadcast, conv::MacOf(3), 0x0800,
                                            frames::IpUdp(ip, {137, 137}, frames::TBytes(20, 0)));
  bcast.resize(64, 0);
  b.Feed(bcast, 200000);
  FinishRead();
  // The toolbox's selection, which the grid's own runs leave alone.
  SelSource = nullptr;
  FwdConv = NoLink;
  RangeFirst = 2;
  RangeLast = 3;
  OneWay = true;

  view_->UpdateServerGrid(nullptr);

  ASSERT_EQ(view_->ConversationRows(), 1);
  EXPECT_EQ(view_->ServerGrid->RowCount(), 2);
  EXPECT_EQ(view_->TotalConversations->text(), "1 Conversation Analyzed");
  EXPECT_EQ(Cell(9, 1), "10.0.0.1");
  EXPECT_EQ(Cell(10, 1), "10.0.0.2");
  EXPECT_EQ(Cell(11, 1), "TCP/Port 1025<->HTTP");
  EXPECT_EQ(Cell(12, 1), "10");
  EXPECT_EQ(Cell(15, 1), " 5.000");
  EXPECT_NE(Cell(16, 1), "-");  // 5 frames over 120 ms each way
  EXPECT_NE(Cell(17, 1), "-");
  EXPECT_EQ(Cell(14, 1), "00:00:00.125");
  EXPECT_EQ(Cell(18, 1).toLatin1(), QByteArray("\x0A\x00\x00\x01", 4));
  EXPECT_EQ(Cell(19, 1).toLatin1(), QByteArray("\x0A\x00\x00\x02", 4));
  EXPECT_EQ(Cell(20, 1), "00000C000001");
  EXPECT_EQ(Cell(21, 1), "00000C000002");
  EXPECT_EQ(SelSource, nullptr);
  EXPECT_EQ(FwdConv, NoLink);
  EXPECT_EQ(RangeFirst, 2);
  EXPECT_EQ(RangeLast, 3);
  EXPECT_TRUE(OneWay);
  RangeFirst = RangeLast = 0;
  OneWay = false;

  // Client -> Server: the headers and figures of the client's direction.
  view_->PacketsBytesComboBox->setCurrentIndex(1);
  view_->PacketsBytesComboBoxChange(view_->PacketsBytesComboBox);
  EXPECT_EQ(Cell(12, 0), "Pkts Clt->Svr");
  EXPECT_EQ(Cell(13, 0), "Bytes Clt->Svr");
  EXPECT_EQ(Cell(12, 1), "5");
}

// Each direction's figures come from that direction's own frames. Five
// requests 30 ms apart, each answered 5 ms later; a frame is 14 + 20 + 20
// header bytes, the data and a 4-byte FCS: 100 data bytes make 158, 1,000
// make 1,058. Five of them: 790 and 5,290 bytes, first to last 120 ms, so
// 790 / 0.12 / 1000 = 6.583 and 5,290 / 0.12 / 1000 = 44.083 KB/s.
TEST_F(ClientServerExpertTest, EachDirectionShowsItsOwnFramesBytesAndThroughput) {
  struct TCase {
    const char* Name;
    size_t Request, Answer;  // data bytes
    uint16_t LowThroughputLimit;
    const char *C2SBytes, *S2CBytes, *C2SThput, *S2CThput;
    bool A, D;
  };
  // A: the server's 44.083 (or 6.583) rounds to 44 (7), at most the limit.
  // D: 5 / 5 frames is a ratio of 1.0; the server's frames average 1,058
  // (158) bytes against the limit of 200.
  const TCase cases[] = {
      {"large answers, limit 44", 100, 1000, 44, "790", "5,290", " 6.583", " 44.083", true, false},
      {"large answers, limit 43", 100, 1000, 43, "790", "5,290", " 6.583", " 44.083", false, false},
      {"small answers, limit 7", 1000, 100, 7, "5,290", "790", " 44.083", " 6.583", true, true},
      {"small answers, limit 6", 1000, 100, 6, "5,290", "790", " 44.083", " 6.583", false, true},
  };
  // The settings go back as they were however the test ends.
  struct TSaved {
    bool A = EnableCSLowThroughput, D = EnableCSInefficientClient;
    uint16_t Limit = ThresholdCSLowThroughput, Sensitivity = ThresholdCSInefficientClient;
    ~TSaved() {
      EnableCSLowThroughput = A;
      EnableCSInefficientClient = D;
      ThresholdCSLowThroughput = Limit;
      ThresholdCSInefficientClient = Sensitivity;
    }
  } saved;
  EnableCSLowThroughput = EnableCSInefficientClient = true;
  ThresholdCSInefficientClient = 2;
  const QString mark = QString::fromLatin1(kFlagMark);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ThresholdCSLowThroughput = c.LowThroughputLimit;
    TConversationBuilder b;
    uint32_t cseq = 1000, sseq = 5000;
    for (int i = 0; i < 5; ++i) {
      b.Tcp(kClient, kServer, 1025, 80, cseq, sseq, c.Request, i * 30000.0);
      cseq += uint32_t(c.Request);
      b.Tcp(kServer, kClient, 80, 1025, sseq, cseq, c.Answer, i * 30000.0 + 5000);
      sseq += uint32_t(c.Answer);
    }
    FinishRead();
    // Both directions, then the client's, then the server's, as the user chooses them.
    const char* bytes[3] = {"6,080", c.C2SBytes, c.S2CBytes};
    const char* frames[3] = {"10", "5", "5"};
    for (int view : {0, 1, 2}) {
      SCOPED_TRACE(view);
      view_->PacketsBytesComboBox->setCurrentIndex(view);
      emit view_->PacketsBytesComboBox->activated(view);
      ASSERT_EQ(view_->ConversationRows(), 1);
      EXPECT_EQ(Cell(12, 1), frames[view]);
      EXPECT_EQ(Cell(13, 1), bytes[view]);
      EXPECT_EQ(Cell(15, 1), " 5.000");
      EXPECT_EQ(Cell(16, 1), c.C2SThput);
      EXPECT_EQ(Cell(17, 1), c.S2CThput);
      EXPECT_EQ(Cell(0, 1), c.A ? mark : QString());
      EXPECT_EQ(Cell(3, 1), c.D ? mark : QString());
      EXPECT_EQ(Cell(14, 1), "00:00:00.125");
      const QStringList totals = view_->Memo2->toPlainText().split(QLatin1Char('\n'));
      ASSERT_EQ(totals.size(), 4);
      EXPECT_EQ(totals[0], QStringLiteral("A = Low Server to Client Throughput - %1").arg(c.A ? 1 : 0));
      EXPECT_EQ(totals[3], QStringLiteral("D = Inefficient Client - %1").arg(c.D ? 1 : 0));
    }
    EXPECT_EQ(Cell(13, 0), "Bytes Clt<-Svr");
  }
}

TEST_F(ClientServerExpertTest, UnansweredRequestsAreOneWay) {
  TConversationBuilder b;
  for (int i = 0; i < 5; ++i) b.Tcp(kClient, kServer, 1025, 80, 1000 + 100 * i, 1, 100, i * 30000.0);
  FinishRead();
  view_->UpdateServerGrid(nullptr);
  ASSERT_EQ(view_->ConversationRows(), 1);
  EXPECT_EQ(Cell(12, 1), "5");
  EXPECT_EQ(Cell(17, 1), "-");
  EXPECT_EQ(Cell(0, 1), "");
  EXPECT_EQ(Cell(3, 1), "");
  EXPECT_EQ(Cell(21, 1), "UNKNOWN");
}

// NCP rows: a busy reply from the server marks C whatever the response
// times (five of 2 ms each), and a request after a sequence gap still ends
// the conversation's duration.
TEST_F(ClientServerExpertTest, NcpBusyReplyAndSequenceGap) {
  struct TCase {
    const char* Name;
    bool Busy, Gap;
    bool C;
    const char* Duration;
  };
  const TCase cases[] = {
      {"five 2 ms answers", false, false, false, "00:00:00.122"},
      {"and a busy reply", true, false, true, "00:00:00.122"},
      {"last request after a gap", false, true, false, "00:00:04.002"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConversationBuilder b;
    for (uint8_t seq = 1; seq <= 5; ++seq) {
      const double t = (c.Gap && seq == 5) ? 4000000.0 : 30000.0 * (seq - 1);
      b.NcpRequest(kClient, kServer, c.Gap && seq == 5 ? 9 : seq, t);
      b.NcpReply(kServer, kClient, c.Gap && seq == 5 ? 9 : seq, t + 2000);
      if (c.Busy && seq == 3)
        b.Ipx(kServer, kClient, conv::kNcpSocket, conv::kClientSocket,
              frames::Ncp(0x9999, 3, 0, frames::TBytes(8, 0)), t + 2500);
    }
    FinishRead();
    view_->UpdateServerGrid(nullptr);
    ASSERT_EQ(view_->ConversationRows(), 1);
    EXPECT_EQ(Cell(15, 1), " 2.000");
    EXPECT_EQ(Cell(2, 1), c.C ? QString::fromLatin1(kFlagMark) : QString());
    EXPECT_EQ(Cell(14, 1), c.Duration);
  }
}

TEST_F(ClientServerExpertTest, NoConversationLeavesHeaderAndEmptyRow) {
  TConversationBuilder b;
  frames::TIpHeader ip;  // IGMP: no latency analysis, so no row
  ip.Src = conv::IpOf(kClient);
  ip.Dst = conv::IpOf(kServer);
  ip.Protocol = 2;
  b.Ip(kClient, kServer, frames::Ipv4(ip, frames::TBytes(8, 0)), 0);
  FinishRead();
  view_->UpdateServerGrid(nullptr);
  EXPECT_EQ(view_->ConversationRows(), 0);
  EXPECT_EQ(view_->ServerGrid->RowCount(), 2);
  EXPECT_EQ(view_->TotalConversations->text(), "");
  // A click on the empty row leaves nothing of an earlier hand-over behind.
  PreselClient = "old";
  PreselApp = "old";
  PreselSource = "old";
  PreselServerOUI = "old";
  ConversationChanged = false;
  view_->ServerGridClick(nullptr);
  for (const std::string* text : {&PreselSource, &PreselSourceOUI, &PreselClient, &PreselClientOUI, &PreselServer,
                                  &PreselServerOUI, &PreselApp})
    EXPECT_EQ(*text, "");
  EXPECT_FALSE(ConversationChanged);
}

// "Double click on a column to sort it": a double click on a column's header
// sorts by that column in the checked direction, as one on its cells does.
TEST_F(ClientServerExpertTest, DoubleClickOnAColumnHeaderSortsByThatColumn) {
  TConversationBuilder b;
  ThreeClientsOfOneServer(b);
  FinishRead();
  view_->UpdateServerGrid(nullptr);
  ASSERT_EQ(view_->ConversationRows(), 3);
  page_->resize(1800, 500);
  page_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
  QApplication::processEvents();
  view_->sortDescending->setChecked(true);

  apptest::DoubleClickHeaderSection(view_->ServerGrid->horizontalHeader(), 12);
  EXPECT_EQ(view_->Top10ComboBox->currentIndex(), 12);
  EXPECT_EQ(Cell(12, 1), "12");
  EXPECT_EQ(Cell(9, 1), "10.0.0.4");
  EXPECT_EQ(Cell(12, 3), "10");
}

TEST_F(ClientServerExpertTest, SortingHandOverAndNames) {
  TConversationBuilder b;
  // Three clients of one server with 5, 2 and 8 resets-free pairs: sort by
  // packets; the grid reads "1,234"-style numbers with the locale.
  ThreeClientsOfOneServer(b);
  FinishRead();
  view_->UpdateServerGrid(nullptr);
  ASSERT_EQ(view_->ConversationRows(), 3);
  EXPECT_EQ(Cell(9, 1), "10.0.0.1");

  view_->sortDescending->setChecked(true);
  view_->Top10ComboBox->setCurrentIndex(12);
  view_->Top10ComboBoxChange(view_->Top10ComboBox);
  EXPECT_EQ(Cell(9, 1), "10.0.0.4");
  EXPECT_EQ(Cell(12, 1), "12");

  // The hidden columns moved with their rows: a click hands over row 1's own conversation.
  PreselSource = "stale";
  PreselSourceOUI = "stale";
  ConversationChanged = false;
  view_->ServerGrid->SetRow(1);
  view_->ServerGridClick(nullptr);
  EXPECT_EQ(PreselClient, "10.0.0.4");
  EXPECT_EQ(PreselServer, "10.0.0.2");
  EXPECT_EQ(PreselClientOUI, "");
  EXPECT_EQ(PreselApp, "TCP/Port 1027<->HTTP");
  EXPECT_EQ(PreselSource, "");
  EXPECT_EQ(PreselSourceOUI, "");
  EXPECT_TRUE(ConversationChanged);

  // A double click on a Server cell sorts by server and shows it in the combo.
  view_->ServerGrid->SetCol(10);
  view_->ServerGridDblClick(nullptr);
  EXPECT_EQ(view_->Top10ComboBox->currentIndex(), 10);

  // Names off: each row shows its own address after the sort.
  view_->SmartNames->setChecked(false);
  view_->SmartNamesClick(view_->SmartNames);
  for (int r = 1; r <= 3; ++r) {
    const QByteArray raw = Cell(18, r).toLatin1();
    ASSERT_EQ(raw.size(), 4);
    EXPECT_EQ(Cell(9, r), QStringLiteral("10.0.0.%1").arg(uint8_t(raw[3])));
  }

  // A new direction re-analyses and sorts again by the chosen column.
  view_->Top10ComboBox->setCurrentIndex(12);
  view_->Top10ComboBoxChange(view_->Top10ComboBox);
  view_->PacketsBytesComboBox->setCurrentIndex(1);
  view_->PacketsBytesComboBoxChange(view_->PacketsBytesComboBox);
  EXPECT_EQ(view_->Top10ComboBox->currentIndex(), 12);
  EXPECT_EQ(Cell(12, 1), "6");
  EXPECT_EQ(Cell(9, 1), "10.0.0.4");
}

TEST_F(ClientServerExpertTest, PopupOffersTheDlcSourceOfGAndH) {
  TConversationBuilder b;
  FivePairs(b, kClient, kServer, 1025);
  FinishRead();
  view_->UpdateServerGrid(nullptr);
  view_->ServerGrid->SetRow(1);
  view_->ServerGrid->SetCol(6);
  view_->PreparePopup();
  EXPECT_FALSE(view_->Toolbox1->isEnabled()) << "no toolbox window to open";
  EXPECT_TRUE(view_->DLCAddressis1->isVisible());
  EXPECT_EQ(view_->DLCAddressis1->text(), "DLC Source is 00000C000001");
  view_->ServerGrid->SetCol(7);
  view_->PreparePopup();
  EXPECT_EQ(view_->DLCAddressis1->text(), "DLC Source is 00000C000002");
  view_->ServerGrid->SetCol(2);
  view_->PreparePopup();
  EXPECT_FALSE(view_->DLCAddressis1->isVisible());
}

// Many stations and conversations, each a TCP exchange: the time to fill
// the grid is reported; nothing about it is asserted.
TEST_F(ClientServerExpertTest, LargeTraceTiming) {
  const int conversations = std::getenv("PELORANT_CS_SCALE") ? std::atoi(std::getenv("PELORANT_CS_SCALE")) : 4000;
  TConversationBuilder b;
  const uint32_t server = frames::IpAddr(10, 255, 0, 1);
  const frames::TMac serverMac = frames::Mac(0x0000'0CFF'0001ull);
  double t = 0;
  for (int i = 0; i < conversations; ++i) {
    const uint32_t n = uint32_t(i / 2) + 1;  // two conversations per client
    const uint32_t client = frames::IpAddr(10, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n));
    const frames::TMac clientMac = frames::Mac(0x0000'0C00'0000ull + n);
    const uint16_t port = uint16_t(1025 + i % 2);
    frames::TIpHeader ip;
    ip.Src = client, ip.Dst = server;
    b.Feed(frames::EtherIp(frames::IpTcp(ip, {port, 80, 1000, 5000, frames::kAckFlag | frames::kPsh, 8192, {}, -1},
                                         frames::TBytes(100, 1)),
                           serverMac, clientMac),
           t);
    ip.Src = server, ip.Dst = client;
    b.Feed(frames::EtherIp(frames::IpTcp(ip, {80, port, 5000, 1100, frames::kAckFlag | frames::kPsh, 8192, {}, -1},
                                         frames::TBytes(400, 1)),
                           clientMac, serverMac),
           t + 500);
    t += 1000;
  }
  FinishRead();
  const auto start = std::chrono::steady_clock::now();
  view_->UpdateServerGrid(nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(view_->ConversationRows(), conversations);
  std::printf("[ timing ] %d conversations, %d stations: %.1f ms\n", conversations, NetTree.Count(), ms);
}

}  // namespace
