// The measuring windows inside the program: a generated trace opened
// through the main window's file processing, a conversation chosen in the
// toolbox, and the latency, throughput and load-and-response-time windows
// checked against the analysis of that conversation.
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
#include "platform/Numbers.h"
#include "tests/common/ConversationBuilder.h"
#include "toolbox/BarChart.h"
#include "toolbox/LatencyAnalysis.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/ThroughputAnalysis.h"
#include "toolbox/ToolboxSelection.h"
#include "toolbox/ToolboxWindows.h"
#include "toolbox/WhatIfAnalysis.h"
#include "ui_LatencyAnalysisForm.h"
#include "ui_QuendarixToolboxForm.h"
#include "ui_ThroughputAnalysisForm.h"
#include "ui_WhatIfAnalysisForm.h"

namespace {

const std::string& GeneratedTrace() {
  static const std::string path = [] {
    return testenv::GeneratedTrace("office.snoop", "--frames 600 --clients 6 --servers 2 --seed 7");
  }();
  return path;
}

class MeasureProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    TraceFileName.clear();
    InstallToolboxWindows();
    CreateWindows();
    ASSERT_NE(MainForm, nullptr);
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    ASSERT_NE(LatencyAnalysisForm, nullptr);
    ASSERT_NE(ThroughputAnalysisForm, nullptr);
    ASSERT_NE(WhatIfAnalysisForm, nullptr);
    MainForm->show();
    Activate(MainForm);
    apptest::ShownBoxes().clear();
    TraceFileName = GeneratedTrace();
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    ASSERT_NE(pages, nullptr);
    pages->setCurrentWidget(MainForm->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet")));
  }
  void TearDown() override {
    DestroyWindows();
    TraceFileName.clear();
    ClearPreselection();
    apptest::ResetProgramState();
  }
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
  const TAnalysisRun chosen = SelectedAnalysis();
  ASSERT_NE(chosen.Source, nullptr);
  const std::string memo = latency->Memo1->toPlainText().toStdString();
  const std::string best = latency->MinRT->text().toStdString();
  const bool upperOk = latency->LoadAnalysis->isEnabled();
  {
    TAnalysisRun run = chosen;
    run.LatencyMode = true;
    run.IncludeAcks = true;
    run.IncludeMediaTime = true;
    RunAnalysis(run);
    const TLatencyHalf expected = LatencyHalf(LastAnalysisResult(), RangeFirst, RangeLast);
    ASSERT_TRUE(expected.Ok) << expected.Note;
    EXPECT_TRUE(upperOk);
    EXPECT_EQ(memo, expected.Note);
    EXPECT_EQ(best, expected.Best);
    EXPECT_EQ(latency->StoRratio->text().toStdString(), expected.Ratio);
    EXPECT_EQ(SendReceiveRatioText[0], expected.Ratio);
    EXPECT_EQ(LatencyAnalysisForm->windowTitle().toStdString(), "Detailed Response Time Analysis for " + AppText);
  }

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
  EXPECT_EQ(whatIf->Latency->Value(), std::clamp<int64_t>(RoundHalfEven(BestLatencyMs[0]), 0, 10000));
  EXPECT_EQ(whatIf->AveSend->Value(), std::clamp<int64_t>(RoundHalfEven(AvgSendSize[0]), 64, 1518));
  EXPECT_EQ(whatIf->RespGrid->rowCount(), 40);
  EXPECT_EQ(whatIf->RespGrid->item(0, 1)->text().toStdString(), FormatCount(32000));
  EXPECT_EQ(whatIf->RespGrid->item(0, 0)->text(), "Send");
  EXPECT_FALSE(whatIf->RespGrid->item(1, 5)->text().isEmpty());
  EXPECT_EQ(WhatIfAnalysisForm->windowTitle().toStdString(), "Load & Response Time Analysis for " + AppText);

  // Throughput: the same conversation, even after another window changed
  // the analysis inputs in between.
  Activate(QuendarixToolboxForm);
  ClickAndWait(toolbox->ToolLatencyBtn, ThroughputAnalysisForm);
  Ui::ThroughputAnalysisForm* thru = ThroughputAnalysisForm->Form();
  const QString total = thru->TotalPkts->text();
  const QString average = thru->AveTP->text();
  {
    TAnalysisRun run = chosen;
    run.ThroughputMode = true;
    run.SampleWindow = 8;
    run.IncludeAcks = true;
    RunAnalysis(run);
    const TThroughputHalf expected = ThroughputHalf(LastAnalysisResult(), RangeFirst, RangeLast, 8, 1, false);
    ASSERT_TRUE(expected.Sampled) << expected.Note;
    EXPECT_EQ(total.toStdString(), expected.Total);
    EXPECT_EQ(average.toStdString(), expected.Average);
  }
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
class MeasureWindowsTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSilent = 3, kOther = 4;

  void SetUp() override {
    apptest::ResetProgramState();
    TraceFileName = "/traces/office.snoop";
    InstallToolboxWindows();
    CreateWindows();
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
    DestroyWindows();
    TraceFileName.clear();
    ClearPreselection();
    ResetToolboxSelection();
    apptest::ResetProgramState();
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
