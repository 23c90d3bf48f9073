// The latency window: its notes, figures, hand-over values and copy text as
// plain functions, and its two halves over small decoded conversations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <string>

#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "toolbox/BarChart.h"
#include "toolbox/LatencyAnalysis.h"
#include "ui_LatencyAnalysisForm.h"

namespace {

using conv::IpKey;
using conv::kClient;
using conv::kServer;
using conv::TConversationBuilder;

// Checks the latency figures twice: first from a hand-filled analysis result, then through the
// real form over conversations built frame by frame. An analysis result becomes a half of texts
// and chart values, which is shown, copied as text or handed over to global arrays indexed by
// half, 0 for the upper and 1 for the lower. The window tests must build the frames, store the
// selection and only then activate the form, because activation reads the selection from globals.
// The guard keeps the global separators fixed for tests that compare formatted numbers.
struct TLocaleGuard {
  // The member initializer copies the global before the constructor body replaces it; the
  // destructor depends on that order.
  TNumberLocale Saved = NumberLocale;
  TLocaleGuard() { NumberLocale = {",", "."}; }
  ~TLocaleGuard() { NumberLocale = Saved; }
};

// A state without a reason of its own, such as 42, still yields the lead with its two trailing
// spaces.
TEST(LatencyTextTest, EveryReasonTheNoteGives) {
  const std::string lead = "Unable to analyze latency.  ";
  const struct {
    int State;
    std::string Reason;
  } cases[] = {
      {asOk, ""},
      {asUnsupported,
       "Latency analysis currently supported for IP applications using Ping (ICMP Echo), UDP, or TCP; or IPX "
       "applications using NCP, Packet Burst, SPX, SMB, or NetBIOS."},
      {asOneWay, "Packets are one-way."},
      {asNoResponse, "No reponse packets found for this selection."},
      {asNoEchoRequest, "No ping's orginating from Sender."},
      {asNoSnmpGet, ""},
      {asNoTcpData, "Sender didn't send any TCP data (may be TCP ACKs only)."},
      {asNoCommand, "No command packets orginating from Sender."},
      {asNoTcpAck, "Responder didn't ack any TCP data."},
      {42, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LatencyErrorText(c.State), lead + c.Reason) << c.State;
}

// The numbers are chosen so that each derived figure shows its rounding: 10000 / 4 = 2500 us is
// 2.5 ms, 1000 / 3 and 301 / 2 do not divide evenly, and 1234567 us has digits below the
// millisecond. Tests alter single fields of this copy to reach the other cases.
TAnalysisResult Measured() {
  TAnalysisResult r;
  r.LatencyCount = 4;
  r.LatencySum = 10000;  // microseconds
  r.LatencyMin = 1000;
  r.LatencyMax = 5000;
  r.FwdFrames = 3;
  r.FwdBytes = 1000;
  r.RevFrames = 2;
  r.RevBytes = 301;
  r.Duration = 1234567;
  return r;
}

TEST(LatencyHalfTest, FiguresNoteAndHandOverOfAMeasuredHalf) {
  const TLocaleGuard locale;
  // The range 7 to 90 only has to reappear in the note; the packet total comes from the frame
  // counts, 3 + 2 = 5.
  const TLatencyHalf half = LatencyHalf(Measured(), 7, 90);
  ASSERT_TRUE(half.Ok);
  EXPECT_EQ(half.Best, " 1.000");
  EXPECT_EQ(half.Worst, " 5.000");
  EXPECT_EQ(half.Average, " 2.500");
  // Contention is the average less the best latency: 2.5 - 1 = 1.5 ms.
  EXPECT_EQ(half.Contention, " 1.500");
  EXPECT_EQ(half.Note, "4 packet pair found out of 5 total packets for latency analysis over the range 7 to 90.");
  EXPECT_EQ(half.Total, "5");
  // The duration is cut to whole milliseconds, not rounded: 1.234567 s would otherwise end in 235.
  EXPECT_EQ(half.Duration, "00:00:01.234");
  EXPECT_EQ(half.Ratio, "1.5:1");
  EXPECT_EQ(half.SendSize, "333") << "integer division";
  EXPECT_EQ(half.ReceiveSize, "150");
  // The chart takes plain milliseconds in the order best, worst, average, contention, which is
  // also the order of its bars.
  EXPECT_EQ(half.ChartValues, (std::array<double, 4>{1, 5, 2.5, 1.5}));

  // No measured value is -1, so an element that still holds it afterwards was not written.
  BestLatencyMs = {-1, -1};
  AvgSendSize = {-1, -1};
  HandOverLatency(half, 1);
  EXPECT_DOUBLE_EQ(BestLatencyMs[1], 1.0);
  EXPECT_DOUBLE_EQ(AvgLatencyMs[1], 2.5);
  EXPECT_DOUBLE_EQ(ContentionMs[1], 1.5);
  EXPECT_DOUBLE_EQ(AvgSendSize[1], 333);
  EXPECT_DOUBLE_EQ(AvgReceiveSize[1], 150);
  EXPECT_EQ(SendReceiveRatioText[1], "1.5:1");
  EXPECT_DOUBLE_EQ(BestLatencyMs[0], -1) << "the other half keeps its values";
  EXPECT_DOUBLE_EQ(AvgSendSize[0], -1);
}

// Without reply packets there is no average receive size to divide out, so its text is empty and
// the hand-over leaves the old global value. Without any latency pair the whole half is not Ok:
// its note gives the reason for the state, and the hand-over changes neither the numbers nor the
// ratio text checked here.
TEST(LatencyHalfTest, AHalfWithoutPairsOrReplyPacketsKeepsWhatItCannotMeasure) {
  TAnalysisResult noReplies = Measured();
  noReplies.RevFrames = 0;
  noReplies.RevBytes = 0;
  TLatencyHalf half = LatencyHalf(noReplies, 1, 10);
  EXPECT_EQ(half.ReceiveSize, "");
  EXPECT_FALSE(half.AvgReceive);
  AvgReceiveSize[0] = 77;
  HandOverLatency(half, 0);
  EXPECT_DOUBLE_EQ(AvgReceiveSize[0], 77);

  TAnalysisResult none = Measured();
  none.LatencyCount = 0;
  none.State = asNoResponse;
  half = LatencyHalf(none, 1, 10);
  EXPECT_FALSE(half.Ok);
  EXPECT_EQ(half.Note, LatencyErrorText(asNoResponse));
  BestLatencyMs[0] = 9;
  SendReceiveRatioText[0] = "3:1";
  HandOverLatency(half, 0);
  EXPECT_DOUBLE_EQ(BestLatencyMs[0], 9);
  EXPECT_EQ(SendReceiveRatioText[0], "3:1");
}

// The trailing spaces of the application name are dropped before the full stop. Lines end in CR
// LF, and the latency figures keep the leading space of their format while counts and sizes have
// none.
TEST(LatencyCopyTest, TheClipboardTextLineByLine) {
  const TLocaleGuard locale;
  const TLatencyHalf half = LatencyHalf(Measured(), 1, 10);
  EXPECT_EQ(LatencyCopyText("TCP/Http<->1025   ", "10.0.0.1", "10.0.0.2", half),
            "Latency Analysis for TCP/Http<->1025.  Sender: 10.0.0.1 Responder: 10.0.0.2\r\n"
            "\r\n"
            "Latency in Milliseconds\r\n"
            "Minimum \t 1.000\r\n"
            "Maximum \t 5.000\r\n"
            "Average \t 2.500\r\n"
            "Contention \t 1.500\r\n"
            "\r\n"
            "Packets\r\n"
            "Total \t5\r\n"
            "Send-to-Receive Ratio \t1.5:1\r\n"
            "Average Send Size \t333\r\n"
            "Average Receive Size \t150\r\n");
}

// The window over a conversation decoded here; the selection is stored as
// the toolbox stores it.
class LatencyWindowTest : public ::testing::Test {
 protected:
  // The form takes the station and application names from these globals when it is activated, so
  // they must be set before a test calls FormActivate.
  void SetUp() override {
    form_ = std::make_unique<TLatencyAnalysisForm>();
    SourceText = "10.0.0.1";
    DestText = "10.0.0.2";
    AppText = "App";
  }
  void TearDown() override {
    form_.reset();
    SourceText.clear();
    DestText.clear();
    AppText.clear();
  }
  // Fills the selection globals for client to server. With reverse, the way back gets its own peer
  // and conversation, which requires frames from the server; without it, the destination and the
  // reverse links repeat the forward ones, which the window reports as one-way when the client
  // alone has sent.
  static void Store(bool reverse) {
    ASSERT_TRUE(conv::Select(IpKey(kClient), IpKey(kServer)));
    conv::ResetInputs();
    // The second Select below writes the same globals, so the forward result is kept in locals
    // first.
    const TNetStationNode* source = SelSource;
    const int32_t peer = FwdPeer, conv = FwdConv;
    if (reverse) {
      ASSERT_TRUE(conv::Select(IpKey(kServer), IpKey(kClient)));
      // The server's selection arrives in the source and forward globals and has to be moved to
      // the destination side before these are restored.
      SelDest = SelSource;
      RevPeer = FwdPeer;
      RevConv = FwdConv;
    } else {
      SelDest = const_cast<TNetStationNode*>(source);
      RevPeer = peer;
      RevConv = conv;
    }
    // After a reverse Select the source and forward globals still describe the server; this puts
    // the client's direction back.
    SelSource = const_cast<TNetStationNode*>(source);
    FwdPeer = peer;
    FwdConv = conv;
  }
  std::unique_ptr<TLatencyAnalysisForm> form_;
};

TEST_F(LatencyWindowTest, BothHalvesShowTheLatenciesOfTheRepliesOfTheirDirection) {
  const TLocaleGuard locale;
  TConversationBuilder b;
  // The last four arguments are sequence number, acknowledgement, data length and time in
  // microseconds.
  b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 100, 0);
  b.Tcp(kServer, kClient, 80, 1025, 1, 1100, 200, 2000);
  b.Tcp(kClient, kServer, 1025, 80, 1100, 201, 100, 5000);
  b.Tcp(kServer, kClient, 80, 1025, 201, 1200, 200, 9000);
  Store(true);
  form_->FormActivate();
  Ui::LatencyAnalysisForm* ui = form_->Form();
  EXPECT_TRUE(ui->LoadAnalysis->isEnabled());
  EXPECT_TRUE(ui->LoadAnalysis2->isEnabled());
  EXPECT_TRUE(ui->SpeedButton1->isEnabled());
  EXPECT_TRUE(ui->SpeedButton4->isEnabled());
  // The form is never shown in this test, so isVisible would be false for every child; isHidden
  // tells whether the image itself was hidden.
  EXPECT_FALSE(ui->Image1->isHidden());
  EXPECT_FALSE(ui->Image2->isHidden());
  EXPECT_EQ(ui->SourceToDestination->text(), "Sender: 10.0.0.1  Responder: 10.0.0.2");
  EXPECT_EQ(ui->DestinationToSource->text(), "Sender: 10.0.0.2  Responder: 10.0.0.1");
  EXPECT_EQ(form_->windowTitle(), "Detailed Response Time Analysis for App");

  // Frames (Ethernet 14 + IP 20 + TCP 20 + data + FCS 4): 1 and 3 from the
  // client with 100 bytes of data (158 bytes), 2 and 4 from the server with
  // 200 (258 bytes); frames 2 and 4 acknowledge 1 and 3 (1000 + 100 = 1100,
  // 1100 + 100 = 1200) 2 and 4 ms after them, frame 3 acknowledges 2 (1 + 200
  // = 201) 3 ms after it. The server's frame 4 is the range's last frame, so
  // it is not measured as a request.
  //   client to server: latencies 2 and 4 ms: best 2, worst 4, average 3,
  //     contention 3 - 2 = 1; 2 + 2 packets, sizes 316 / 2 = 158 and 516 / 2
  //     = 258; frames 1 to 4 span 9 ms.
  //   server to client: one latency of 3 ms, contention 0; sizes 258 and
  //     158; frames 2 to 4 span 7 ms.
  const struct {
    // Each row ties one half's widgets to the values wanted in them, so a widget filled from the
    // wrong half fails under its index.
    QLabel *Best, *Worst, *Average, *Contention, *Total, *Duration, *Ratio, *Send, *Receive;
    QPlainTextEdit* Memo;
    const char *WantBest, *WantWorst, *WantAverage, *WantContention, *WantDuration, *WantSend, *WantReceive,
        *WantNote;
    std::array<double, 4> Chart;
    double BestMs, ContentionMs, SendSize, ReceiveSize;
  } halves[] = {
      {ui->MinRT, ui->MaxRT, ui->AveRT, ui->PeerContention, ui->TotalPkts, ui->Duration, ui->StoRratio,
       ui->AveSendSize, ui->AveReceiveSize, ui->Memo1, " 2.000", " 4.000", " 3.000", " 1.000", "00:00:00.009", "158",
       "258", "2 packet pair found out of 4 total packets for latency analysis over the range 1 to 4.",
       {2, 4, 3, 1}, 2, 1, 158, 258},
      {ui->MinRT2, ui->MaxRT2, ui->AveRT2, ui->PeerContention2, ui->TotalPkts2, ui->Duration2, ui->StoRratio2,
       ui->AveSendSize2, ui->AveReceiveSize2, ui->Memo2, " 3.000", " 3.000", " 3.000", " 0.000", "00:00:00.007", "258",
       "158", "1 packet pair found out of 4 total packets for latency analysis over the range 1 to 4.",
       {3, 3, 3, 0}, 3, 0, 258, 158},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& h = halves[i];
    EXPECT_EQ(h.Best->text().toStdString(), h.WantBest);
    EXPECT_EQ(h.Worst->text().toStdString(), h.WantWorst);
    EXPECT_EQ(h.Average->text().toStdString(), h.WantAverage);
    EXPECT_EQ(h.Contention->text().toStdString(), h.WantContention);
    // Both halves count the packets of both directions, 2 + 2, so the total and the ratio are the
    // same in each.
    EXPECT_EQ(h.Total->text().toStdString(), "4");
    EXPECT_EQ(h.Duration->text().toStdString(), h.WantDuration);
    EXPECT_EQ(h.Ratio->text().toStdString(), "1:1");
    EXPECT_EQ(h.Send->text().toStdString(), h.WantSend);
    EXPECT_EQ(h.Receive->text().toStdString(), h.WantReceive);
    EXPECT_EQ(h.Memo->toPlainText().toStdString(), h.WantNote);
    EXPECT_EQ(form_->Half(i).Best, h.WantBest);
    // The chart holds unformatted milliseconds, so it is compared with numbers and not with the
    // label texts.
    EXPECT_EQ(form_->Chart(i).Values, h.Chart);
    EXPECT_DOUBLE_EQ(BestLatencyMs[size_t(i)], h.BestMs);
    EXPECT_DOUBLE_EQ(ContentionMs[size_t(i)], h.ContentionMs);
    EXPECT_DOUBLE_EQ(AvgSendSize[size_t(i)], h.SendSize);
    EXPECT_DOUBLE_EQ(AvgReceiveSize[size_t(i)], h.ReceiveSize);
    EXPECT_EQ(SendReceiveRatioText[size_t(i)], "1:1");
  }

  // The copy buttons put the half's text and picture on the clipboard.
  ui->SpeedButton4->click();
  // This is the lower half's button, so the server is named as the sender and the figures are
  // those of the single 3 ms latency.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Latency Analysis for App.  Sender: 10.0.0.2 Responder: 10.0.0.1\r\n"
            "\r\n"
            "Latency in Milliseconds\r\n"
            "Minimum \t 3.000\r\n"
            "Maximum \t 3.000\r\n"
            "Average \t 3.000\r\n"
            "Contention \t 0.000\r\n"
            "\r\n"
            "Packets\r\n"
            "Total \t4\r\n"
            "Send-to-Receive Ratio \t1:1\r\n"
            "Average Send Size \t258\r\n"
            "Average Receive Size \t158\r\n");
  ui->SpeedButton1->click();
  const QImage picture = QGuiApplication::clipboard()->image();
  EXPECT_EQ(picture.size(), QSize(132, 116));
  // The largest value 4 gives a scale top of 4.5 and a bar of 4 x 90 / 4.5 = 80 pixels, rows 23 to
  // 102. The second bar covers columns 59 to 82, so the point (64, 100) lies inside it.
  EXPECT_EQ(picture.pixelColor(64, 116 - 16), QColor(Qt::green)) << "the bar of the worst latency";

  // The filters re-run both halves at once: no reply here is small.
  const int runs = form_->Activations();
  // With no reply left to pair, both halves lose their figures, and the load buttons are disabled
  // with them.
  ui->HowLatencyItem1->click();
  EXPECT_EQ(form_->Activations(), runs + 1);
  EXPECT_FALSE(ui->LoadAnalysis->isEnabled());
  EXPECT_FALSE(ui->LoadAnalysis2->isEnabled());
  ui->HowLatencyItem0->click();
  EXPECT_TRUE(ui->LoadAnalysis->isEnabled());
  ui->CheckBox1->click();
  // Three clicks, the two filter items and the check box, have each caused exactly one activation.
  EXPECT_EQ(form_->Activations(), runs + 3);
  // Without the replies' transmission time: 258 bytes at 10 Mbit/s, 206.4 us.
  EXPECT_EQ(ui->MinRT->text().toStdString(), " 1.794");
  EXPECT_EQ(ui->MaxRT->text().toStdString(), " 3.794");
}

// Both cases run on the same form, one after the other. The reason appears in the upper notes
// only, and the lower half is not analysed at all.
TEST_F(LatencyWindowTest, OneWayAndUnsupportedConversationsLeaveTheLowerHalfAlone) {
  const struct {
    const char* Name;
    bool OneWay;
  } cases[] = {{"one-way", true}, {"unsupported", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TConversationBuilder b;
    if (c.OneWay) {
      // UDP is a supported protocol, so the missing direction is the only reason for the note.
      b.Udp(kClient, kServer, 1025, 69, 20, 0);
      b.Udp(kClient, kServer, 1025, 69, 20, 1000);
    } else {
      frames::TIpHeader ip;
      ip.Src = conv::IpOf(kClient);
      ip.Dst = conv::IpOf(kServer);
      // Protocol 2 is none of ICMP (1), TCP (6) and UDP (17), the IP protocols the analysis
      // supports.
      ip.Protocol = 2;
      b.Ip(kClient, kServer, frames::Ipv4(ip, frames::TBytes(8, 0)), 0);
      // The same header with its addresses swapped gives a frame back. Without it Store(true)
      // could not select the server's direction, and the conversation would be one-way instead of
      // unsupported.
      ip.Src = conv::IpOf(kServer);
      ip.Dst = conv::IpOf(kClient);
      b.Ip(kServer, kClient, frames::Ipv4(ip, frames::TBytes(8, 0)), 100);
    }
    Store(!c.OneWay);
    form_->FormActivate();
    Ui::LatencyAnalysisForm* ui = form_->Form();
    EXPECT_EQ(ui->Memo1->toPlainText().toStdString(), LatencyErrorText(c.OneWay ? asOneWay : asUnsupported));
    // "Notes" is the memo's untouched text; an analysis of the lower half would have replaced it.
    EXPECT_EQ(ui->Memo2->toPlainText(), "Notes");
    EXPECT_FALSE(ui->LoadAnalysis->isEnabled());
    EXPECT_FALSE(ui->LoadAnalysis2->isEnabled());
    EXPECT_FALSE(ui->SpeedButton3->isEnabled());
    EXPECT_TRUE(ui->Image1->isHidden());
    if (c.OneWay) {
      // A one-way conversation has no responder, so the other station is called the destination
      // and the lower heading stays empty. The unsupported one does run both ways and keeps both
      // headings.
      EXPECT_EQ(ui->SourceToDestination->text(), "Sender: 10.0.0.1  Destination: 10.0.0.2");
      EXPECT_EQ(ui->DestinationToSource->text(), "");
    } else {
      EXPECT_EQ(ui->DestinationToSource->text(), "Sender: 10.0.0.2  Responder: 10.0.0.1");
    }
  }
}

}  // namespace
