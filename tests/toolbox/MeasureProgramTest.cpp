// The measuring windows inside the program: a small web trace written here
// and opened through the main window's file processing, its conversation
// chosen in the toolbox, and the latency, throughput and load-and-response-
// time windows showing the figures its replies give.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <string>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/ClientServerExpert.h"
#include "app/Main.h"
#include "app/Preselection.h"
#include "app/Program.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/BetterSpinEdit.h"
#include "engine/ProcessNet.h"
#include "library/SuperStringGrid.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"
#include "platform/Numbers.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "toolbox/BarChart.h"
#include "toolbox/LatencyAnalysis.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/ThroughputAnalysis.h"
#include "app/analysis/ToolboxSelection.h"
#include "app/startup/Startup.h"
#include "toolbox/WhatIfAnalysis.h"
#include "ui_LatencyAnalysisForm.h"
#include "ui_QuendarixToolboxForm.h"
#include "ui_ThroughputAnalysisForm.h"
#include "ui_WhatIfAnalysisForm.h"

namespace {

using frames::TBytes;

// A TCP segment from 10.0.0.src to 10.0.0.dst without its FCS.
TBytes Segment(uint8_t src, uint8_t dst, uint16_t srcPort, uint16_t dstPort, uint32_t seq, uint32_t ack,
               size_t dataLen) {
  frames::TIpHeader ip;
  ip.Src = frames::IpAddr(10, 0, 0, src);
  ip.Dst = frames::IpAddr(10, 0, 0, dst);
  ip.Id = uint16_t(seq);
  frames::TTcpHeader h;
  h.SrcPort = srcPort;
  h.DstPort = dstPort;
  h.Seq = seq;
  h.Ack = ack;
  h.Flags = frames::kAckFlag | frames::kPsh;
  return frames::EthernetII(frames::Mac(0x0000'0C00'0000 + dst), frames::Mac(0x0000'0C00'0000 + src), 0x0800,
                            frames::IpTcp(ip, h, TBytes(dataLen, 0x5A)));
}

// Eight requests from the client 10.0.0.1 to the web server 10.0.0.2, 10 ms
// apart, each of 100 bytes of data (a frame of 14 + 20 + 20 + 100 = 154
// bytes, 158 with the FCS the reader counts), each answered with 200 bytes
// (258 bytes) 2 ms after the even and 4 ms after the odd ones.
const std::string& KnownTrace() {
  static const std::string path = [] {
    std::vector<frames::TTimedFrame> frames;
    for (uint32_t k = 0; k < 8; ++k) {
      frames.push_back({10000.0 * k, Segment(1, 2, 40000, 80, 1000 + 100 * k, 1 + 200 * k, 100)});
      frames.push_back({10000.0 * k + (k % 2 == 0 ? 2000 : 4000),
                        Segment(2, 1, 80, 40000, 1 + 200 * k, 1000 + 100 * (k + 1), 200)});
    }
    const std::string file = testenv::MakeTempDir("measure") + "/web.snoop";
    testenv::WriteFileBytes(file, frames::SnoopTrace(frames));
    return file;
  }();
  return path;
}

class MeasureProgramTest : public apptest::TProgramTest {
 protected:
  void BeforeCreate() override {
    savedLocale_ = NumberLocale;
    NumberLocale = TNumberLocale{",", "."};
  }
  void SetUp() override {
    TProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    ASSERT_NE(LatencyAnalysisForm, nullptr);
    ASSERT_NE(ThroughputAnalysisForm, nullptr);
    ASSERT_NE(WhatIfAnalysisForm, nullptr);
    QApplication::processEvents();
    TraceFileName = KnownTrace();
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    ASSERT_NE(pages, nullptr);
    pages->setCurrentWidget(MainForm->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet")));
  }
  void TearDown() override {
    TProgramTest::TearDown();
    ClearPreselection();
    NumberLocale = savedLocale_;
  }
  TNumberLocale savedLocale_;
  static void Activate(QWidget* window) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::processEvents();
  }
  // A TCP conversation of the client/server grid, chosen in the toolbox
  // as the user picks it from the grid's popup.
  void ChooseTcpConversation() {
    TClientServerExpertView* view = ClientServerExpertView;
    ASSERT_NE(view, nullptr);
    int row = 0;
    for (int r = 1; r <= view->ConversationRows() && row == 0; ++r)
      if (view->ServerGrid->Cells(11, r).startsWith("TCP/")) row = r;
    ASSERT_GT(row, 0);
    Activate(MainForm);
    view->ServerGrid->SetRow(row);
    view->PreparePopup();
    view->Toolbox1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    QApplication::processEvents();
    ASSERT_FALSE(AppText.empty());
  }
  static void ClickAndWait(QAbstractButton* button, QWidget* window) {
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::processEvents();
  }
};

TEST_F(MeasureProgramTest, WindowsOfAChosenConversationShowItsAnalysis) {
  ChooseTcpConversation();
  Ui::QuendarixToolboxForm* toolbox = QuendarixToolboxForm->Form();

  // Latency: the upper half is the analysis of the chosen direction.
  ClickAndWait(toolbox->ToolThruputBtn, LatencyAnalysisForm);
  EXPECT_EQ(LatencyAnalysisForm->Activations(), 1) << "the hand-over inside the activation starts no other";
  Ui::LatencyAnalysisForm* latency = LatencyAnalysisForm->Form();
  const TAnalysisInput chosen = SelectedAnalysisInput();
  ASSERT_NE(chosen.Source, nullptr);
  // Client to server: the eight replies came 2, 4, 2, 4, ... ms after their
  // requests: best 2, worst 4, average 3, contention 3 - 2 = 1; sizes
  // 8 x 158 / 8 and 8 x 258 / 8. Server to client: each reply but the
  // range's last frame is acknowledged by the next request 8, 6, 8, 6, 8,
  // 6, 8 ms later: best 6, worst 8, average 50 / 7 = 7.143, contention 1.143.
  EXPECT_EQ(SourceText, "10.0.0.1");
  EXPECT_EQ(RangeFirst, 1);
  EXPECT_EQ(RangeLast, 16);
  EXPECT_TRUE(latency->LoadAnalysis->isEnabled());
  EXPECT_TRUE(latency->LoadAnalysis2->isEnabled());
  const struct {
    QLabel *Best, *Worst, *Average, *Contention, *Ratio, *Send, *Receive;
    QPlainTextEdit* Memo;
    const char *WantBest, *WantWorst, *WantAverage, *WantContention, *WantSend, *WantReceive, *WantNote;
  } halves[] = {
      {latency->MinRT, latency->MaxRT, latency->AveRT, latency->PeerContention, latency->StoRratio,
       latency->AveSendSize, latency->AveReceiveSize, latency->Memo1, " 2.000", " 4.000", " 3.000", " 1.000", "158",
       "258", "8 packet pair found out of 16 total packets for latency analysis over the range 1 to 16."},
      {latency->MinRT2, latency->MaxRT2, latency->AveRT2, latency->PeerContention2, latency->StoRratio2,
       latency->AveSendSize2, latency->AveReceiveSize2, latency->Memo2, " 6.000", " 8.000", " 7.143", " 1.143", "258",
       "158", "7 packet pair found out of 16 total packets for latency analysis over the range 1 to 16."},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& h = halves[i];
    EXPECT_EQ(h.Best->text().toStdString(), h.WantBest);
    EXPECT_EQ(h.Worst->text().toStdString(), h.WantWorst);
    EXPECT_EQ(h.Average->text().toStdString(), h.WantAverage);
    EXPECT_EQ(h.Contention->text().toStdString(), h.WantContention);
    EXPECT_EQ(h.Ratio->text().toStdString(), "1:1");
    EXPECT_EQ(h.Send->text().toStdString(), h.WantSend);
    EXPECT_EQ(h.Receive->text().toStdString(), h.WantReceive);
    EXPECT_EQ(h.Memo->toPlainText().toStdString(), h.WantNote);
    EXPECT_EQ(SendReceiveRatioText[size_t(i)], "1:1");
  }
  EXPECT_EQ(LatencyAnalysisForm->windowTitle().toStdString(), "Detailed Response Time Analysis for " + AppText);

  // A hand-over while another window is active activates the latency window
  // once; it then lets the other window be activated again.
  Activate(MainForm);
  QuendarixToolboxForm->LatencyBtnClick(nullptr);
  Activate(MainForm);
  EXPECT_EQ(LatencyAnalysisForm->Activations(), 2);
  Activate(LatencyAnalysisForm);

  // What if: the upper half's values reload the window.
  ClickAndWait(latency->LoadAnalysis, WhatIfAnalysisForm);
  Ui::WhatIfAnalysisForm* whatIf = WhatIfAnalysisForm->Form();
  EXPECT_EQ(whatIf->Latency->Value(), 2);
  EXPECT_EQ(whatIf->Contention->Value(), 1);
  EXPECT_EQ(whatIf->AveSend->Value(), 158);
  EXPECT_EQ(whatIf->AveRcv->Value(), 258);
  EXPECT_EQ(whatIf->PktsTrans->Value(), 2);
  ASSERT_EQ(whatIf->RespGrid->rowCount(), 40);
  // 32 kbit/s: B = 4000, T = 158/4000 + 258/4000 + (2 + 1)/1000 = 0.107 s;
  // both directions 1 / 0.107 = 9.35 packets/s, 158 x 9.35 / 4000 = 36.92 %
  // and 258 x 9.35 / 4000 = 60.28 %; one receive packet per transaction,
  // 1 / 9.35 = 0.107 s.
  const auto row = [whatIf](int r) {
    QStringList cells;
    for (int c = 0; c < 6; ++c) cells << whatIf->RespGrid->item(r, c)->text();
    return cells.join('|').toStdString();
  };
  EXPECT_EQ(row(0), "Send|32,000|4,000|  9.35|36.92%|");
  EXPECT_EQ(row(1), "Receive|32,000|4,000|  9.35|60.28%|0.107000");
  EXPECT_EQ(WhatIfAnalysisForm->windowTitle().toStdString(), "Load & Response Time Analysis for " + AppText);

  // Throughput: the same conversation, even after another window changed
  // the analysis inputs in between.
  Activate(QuendarixToolboxForm);
  ClickAndWait(toolbox->ToolLatencyBtn, ThroughputAnalysisForm);
  Ui::ThroughputAnalysisForm* thru = ThroughputAnalysisForm->Form();
  // Eight requests of 158 bytes, one sample of eight (the default): 70 ms
  // plus the first frame's (158 + 20) x 8 / 10 = 142.4 us on the wire, so
  // 1264 bytes in 70142.4 us = 18.020 KBytes/s; on average 1264 bytes over
  // the 70 ms from the first to the last = 18.057 KBytes/s.
  const QString total = thru->TotalPkts->text();
  const QString average = thru->AveTP->text();
  EXPECT_EQ(total.toStdString(), "8");
  EXPECT_EQ(thru->MaxTP->text().toStdString(), " 18.020");
  EXPECT_EQ(thru->MinTP->text().toStdString(), " 18.020");
  EXPECT_EQ(average.toStdString(), " 18.057");
  EXPECT_EQ(thru->TotalBytes->text().toStdString(), "1264");
  SelSource = nullptr;  // as the client/server expert leaves it after its runs
  FwdPeer = NoLink;
  FwdConv = NoLink;
  Activate(MainForm);
  Activate(ThroughputAnalysisForm);
  EXPECT_EQ(thru->TotalPkts->text(), total);
  EXPECT_EQ(thru->AveTP->text(), average);
  EXPECT_EQ(SelSource, chosen.Source);
  EXPECT_EQ(ThroughputAnalysisForm->Activations(), 2) << "its hand-over starts no activation of its own";

  // Closing the latency window closes the what-if window too.
  LatencyAnalysisForm->close();
  EXPECT_FALSE(WhatIfAnalysisForm->isVisible());
}

// The measuring windows over a small decoded model: a client that talks
// TCP with a server (and resets the connection), sends it UDP datagrams
// that get no answer, and sends UDP to a third station that never sends.
class MeasureWindowsTest : public apptest::TProgramTest {
 protected:
  static constexpr uint32_t kSilent = 3, kOther = 4;

  MeasureWindowsTest() : TProgramTest(TShow::None) {}
  void BeforeCreate() override {
    TraceFileName = "/traces/office.snoop";
  }
  void SetUp() override {
    TProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    ASSERT_NE(LatencyAnalysisForm, nullptr);
    ASSERT_NE(ThroughputAnalysisForm, nullptr);
    ASSERT_NE(ProblemAnalysisForm, nullptr);
    conv::TConversationBuilder b;
    using conv::kClient;
    using conv::kServer;
    for (int i = 0; i < 3; ++i) {
      const uint32_t seq = 1000 + 100 * uint32_t(i), reply = 5000 + 400 * uint32_t(i);
      b.Tcp(kClient, kServer, 1025, 80, seq, reply, 100, 100000.0 * i);
      b.Tcp(kServer, kClient, 80, 1025, reply, seq + 100, 400, 100000.0 * i + 2000 + 1000 * i);
    }
    b.Udp(kClient, kServer, 1500, 2000, 20, 400000);
    b.Udp(kClient, kServer, 1500, 2000, 20, 410000);
    b.Udp(kClient, kSilent, 1600, 2000, 20, 420000);
    b.Tcp(kClient, kServer, 1025, 80, 1300, 6200, 0, 500000, 0, 0x14);  // reset
    // Another client whose segment is sent again 255.585 ms later.
    b.Tcp(kOther, kServer, 1030, 80, 1000, 1, 100, 600000);
    b.Tcp(kServer, kOther, 80, 1030, 1, 1100, 0, 601000);
    b.Tcp(kOther, kServer, 1030, 80, 1000, 1, 100, 855585);
    TotalFrames = FrameNo;
    MarkServerPortTree();
    ConversationChanged = true;
    ShowWindowNormal(QuendarixToolboxForm);
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    QApplication::processEvents();
    toolbox_ = QuendarixToolboxForm->Form();
  }
  void TearDown() override {
    TProgramTest::TearDown();
    ClearPreselection();
    ResetToolboxSelection();
  }
  static std::string Ip(uint32_t station) { return IpToText(conv::IpKey(station).data(), false); }
  void Choose(QComboBox* box, const std::string& text) {
    Activate(QuendarixToolboxForm);
    const int i = box->findText(QString::fromStdString(text));
    ASSERT_GE(i, 0) << text;
    box->setCurrentIndex(i);
    emit box->activated(i);
    QApplication::processEvents();
  }
  static void Activate(QWidget* window) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::processEvents();
  }
  void Open(QToolButton* button, QWidget* window) {
    Activate(QuendarixToolboxForm);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    button->click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QApplication::processEvents();
  }

  Ui::QuendarixToolboxForm* toolbox_ = nullptr;
};

TEST_F(MeasureWindowsTest, TwoWayConversationStaysTwoWayAfterTheSummaryInEveryOrder) {
  const struct {
    const char* Order;
    bool LatencyFirst;
  } orders[] = {{"summary, latency, throughput", true}, {"summary, throughput, latency", false}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.Order);
    // A one-way conversation handed over last: the summary's run reads
    // that stored selection, not the choice on the screen.
    Choose(toolbox_->TargetBox, Ip(kSilent));
    Open(toolbox_->ToolThruputBtn, LatencyAnalysisForm);
    ASSERT_EQ(LatencyAnalysisForm->Form()->Memo1->toPlainText().toStdString(), LatencyErrorText(asOneWay));
    Choose(toolbox_->TargetBox, Ip(conv::kServer));
    Choose(toolbox_->AppBox, "TCP/Port 1025<->HTTP");
    Open(toolbox_->ToolProblemBtn, ProblemAnalysisForm);
    EXPECT_FALSE(OneWay) << "the summary leaves the selection's one-way test alone";

    for (const bool latency : {o.LatencyFirst, !o.LatencyFirst}) {
      if (latency) {
        Open(toolbox_->ToolThruputBtn, LatencyAnalysisForm);
        Ui::LatencyAnalysisForm* ui = LatencyAnalysisForm->Form();
        EXPECT_EQ(ui->Memo1->toPlainText().toStdString(),
                  "3 packet pair found out of 7 total packets for latency analysis over the range 1 to 13.");
        EXPECT_EQ(ui->DestinationToSource->text().toStdString(), "Sender: 10.0.0.2  Responder: 10.0.0.1");
        EXPECT_EQ(ui->SourceToDestination->text().toStdString(), "Sender: 10.0.0.1  Responder: 10.0.0.2");
        EXPECT_NE(ui->Memo2->toPlainText(), "Notes") << "the lower half was analysed";
      } else {
        Open(toolbox_->ToolLatencyBtn, ThroughputAnalysisForm);
        Ui::ThroughputAnalysisForm* ui = ThroughputAnalysisForm->Form();
        EXPECT_EQ(ui->DestinationtoSource->text().toStdString(), "From 10.0.0.2 to 10.0.0.1");
        EXPECT_EQ(ui->TotalPkts2->text(), "3");
      }
    }
    LatencyAnalysisForm->close();
    ThroughputAnalysisForm->close();
    ProblemAnalysisForm->close();
  }
}

TEST_F(MeasureWindowsTest, NoConversationBackIsNoResponseNotOneWay) {
  Choose(toolbox_->TargetBox, Ip(conv::kServer));
  Choose(toolbox_->AppBox, "UDP/Port 1500<->Port 2000");
  ASSERT_TRUE(toolbox_->ToolSwapBtn->isEnabled()) << "the server talks to the client";

  Open(toolbox_->ToolThruputBtn, LatencyAnalysisForm);
  Ui::LatencyAnalysisForm* latency = LatencyAnalysisForm->Form();
  EXPECT_EQ(latency->Memo1->toPlainText().toStdString(), LatencyErrorText(asNoResponse));
  EXPECT_FALSE(OneWay);
  EXPECT_EQ(latency->SourceToDestination->text().toStdString(), "Sender: 10.0.0.1  Responder: 10.0.0.2");
  EXPECT_EQ(latency->DestinationToSource->text().toStdString(), "Sender: 10.0.0.2  Responder: 10.0.0.1");
  EXPECT_EQ(latency->Memo2->toPlainText().toStdString(), LatencyErrorText(asNoCommand));

  Open(toolbox_->ToolLatencyBtn, ThroughputAnalysisForm);
  Ui::ThroughputAnalysisForm* thru = ThroughputAnalysisForm->Form();
  EXPECT_EQ(thru->DestinationtoSource->text().toStdString(), "From 10.0.0.2 to 10.0.0.1");
  EXPECT_EQ(thru->Memo2->toPlainText(), "There are no packets to analyze from destination to source.");

  // A destination that never sent anything is one-way.
  Choose(toolbox_->TargetBox, Ip(kSilent));
  Open(toolbox_->ToolThruputBtn, LatencyAnalysisForm);
  EXPECT_EQ(latency->Memo1->toPlainText().toStdString(), LatencyErrorText(asOneWay));
  EXPECT_TRUE(OneWay);
  EXPECT_EQ(latency->DestinationToSource->text(), "");
  Open(toolbox_->ToolLatencyBtn, ThroughputAnalysisForm);
  EXPECT_EQ(thru->DestinationtoSource->text(), "");
  EXPECT_EQ(thru->Memo2->toPlainText(), "Notes");
}

TEST_F(MeasureWindowsTest, TimesEndingInAHalfRoundUpInTheDiagnosticsAndTheSummary) {
  Choose(toolbox_->SourceBox, Ip(kOther));
  ASSERT_EQ(toolbox_->AppBox->currentText(), "TCP/Port 1030<->HTTP");
  QStringList entries;
  for (int i = 0; i < toolbox_->PacketComments->count(); ++i) entries << toolbox_->PacketComments->itemText(i);
  EXPECT_EQ(entries, QStringList({"Pkt #13  Transport Retransmission (255.59 ms from pkt 11)"}));
  Open(toolbox_->ToolProblemBtn, ProblemAnalysisForm);
  EXPECT_TRUE(ProblemAnalysisForm->Memo1->toPlainText().contains(
      "  ...the average retransmission time is 255.59 milliseconds."))
      << ProblemAnalysisForm->Memo1->toPlainText().toStdString();
}

}  // namespace
