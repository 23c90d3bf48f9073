// The timeline inside the program: a generated trace opened through the main
// window's file processing, a conversation chosen in the toolbox, its rows
// and diagnostics, and the problem summary opened from the toolbox over a
// small trace written here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "app/Preselection.h"
#include "app/Program.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"
#include "app/analysis/ProblemAnalysis.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/TimelineView.h"
#include "app/analysis/ToolboxSelection.h"
#include "app/startup/Startup.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

// A generated Ethernet trace with retransmissions, resets and bad checksums.
const std::string& ErrorTrace() {
  // A function-local static runs its initialiser once, on the first call, so every test in the
  // process shares one generated file. The fixed seed and counts are passed along with the request
  // for errors.
  static const std::string path = [] {
    return testenv::GeneratedTrace("errors.snoop", "--frames 3000 --clients 3 --servers 1 --seed 11 --errors");
  }();
  return path;
}

// Frames of a conversation's chain.
int ChainLength(int32_t conv) {
  // Follows FNext from the conversation's first packet until an index is no longer in PacketList,
  // which ends the chain. A conversation number that TransHeads does not find gives 0.
  int n = 0;
  if (const TTransHead* t = ObjectList.TransHeads.Find(conv))
    for (int32_t i = t->FFirstPacket; PacketList.Has(i); i = PacketList[i].FNext) ++n;
  return n;
}

// Brings the program to the state the tests start from: the generated trace processed by the main
// window, then the toolbox shown and active. A test may process another file afterwards, as the
// summary test does.
class TimelineProgramTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {
    TProgramTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so its failure has to
    // be checked here before the forms are used.
    if (HasFatalFailure()) return;
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    ASSERT_NE(ProblemAnalysisForm, nullptr);
    // ProcessFile gets only a sender, so the path has to be in TraceFileName before the call.
    TraceFileName = ErrorTrace();
    MainForm->ProcessFile(MainForm);
    // The text after << is evaluated only when the assertion fails, that is when the list holds a
    // box, so front() is not called on an empty list.
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    QuendarixToolboxForm->show();
    QuendarixToolboxForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    QApplication::processEvents();
    ui_ = QuendarixToolboxForm->Form();
  }
  void TearDown() override {
    TProgramTest::TearDown();
    ClearPreselection();
  }
  // Borrowed from the toolbox form, which is why nothing here deletes it; set as the last step of
  // SetUp, so it stays null if an earlier assertion fails.
  Ui::QuendarixToolboxForm* ui_ = nullptr;
};

// Tries each source, target and TCP application offered by the boxes, keeps the one with the
// highest CommentTotal, and then compares its layout with the packet chains and the toolbox's
// controls.
TEST_F(TimelineProgramTest, ChosenConversationShowsBothDirectionsAndItsDiagnostics) {
  // The TCP conversation with the most diagnostics, as the user would pick it.
  struct TChoice {
    int Source = -1, Target = -1, App = -1;
  } best;
  int64_t bestTexts = -1;
  // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is emitted
  // by hand. Events are processed before the caller reads the boxes or the layout again.
  auto choose = [](QComboBox* box, int i) {
    box->setCurrentIndex(i);
    emit box->activated(i);
    QApplication::processEvents();
  };
  // The nesting matters: each inner box's count and texts are read after the outer choice has been
  // made, and count() is asked again on every turn.
  for (int s = 0; s < ui_->SourceBox->count(); ++s) {
    choose(ui_->SourceBox, s);
    for (int t = 0; t < ui_->TargetBox->count(); ++t) {
      choose(ui_->TargetBox, t);
      for (int a = 0; a < ui_->AppBox->count(); ++a) {
        if (!ui_->AppBox->itemText(a).startsWith("TCP/")) continue;
        choose(ui_->AppBox, a);
        const int64_t texts = QuendarixToolboxForm->Timeline()->Layout().CommentTotal;
        // Starting from -1 lets a conversation without diagnostics qualify, so best.Source stays
        // -1 only if no TCP entry was met. The strict comparison keeps the first of several
        // equals.
        if (texts > bestTexts) {
          bestTexts = texts;
          best = {s, t, a};
        }
      }
    }
  }
  ASSERT_GE(best.Source, 0) << "the trace has TCP conversations";
  // The search leaves the boxes on the last combination tried, so the best one is chosen again, in
  // the same order of source, target and application.
  choose(ui_->SourceBox, best.Source);
  choose(ui_->TargetBox, best.Target);
  choose(ui_->AppBox, best.App);

  const TTimelineLayout& l = QuendarixToolboxForm->Timeline()->Layout();
  const TTimelineSelection sel = CurrentTimelineSelection(1, TotalFrames);
  // Without a reverse conversation the checks on both directions below would have nothing to
  // compare.
  ASSERT_NE(sel.RevConv, NoLink);
  EXPECT_EQ(int(l.Rows.size()), ChainLength(sel.FwdConv) + ChainLength(sel.RevConv));
  // The two directions are separate chains, so ascending frame numbers show that their rows were
  // merged rather than placed one after the other.
  EXPECT_TRUE(std::is_sorted(l.Rows.begin(), l.Rows.end(),
                             [](const TTimelineRow& a, const TTimelineRow& b) { return a.FrameNo < b.FrameNo; }));
  EXPECT_TRUE(std::any_of(l.Rows.begin(), l.Rows.end(), [](const TTimelineRow& r) { return !r.Forward; }));
  // Fatal, because the checks below read the first entry of the list and open the summary with the
  // problem button.
  ASSERT_GT(l.CommentTotal, 0);
  EXPECT_EQ(ui_->PacketComments->count(), int(l.Diagnostics.size()));
  EXPECT_TRUE(ui_->PacketComments->itemText(0).startsWith("Pkt #"));
  EXPECT_TRUE(ui_->ToolProblemBtn->isEnabled());
  EXPECT_TRUE(ui_->Label5->text() == "1 Millisecond" || ui_->Label5->text() == "1 millisecond");

  // The expert rewriting the shared inputs does not change what is drawn.
  FwdConv = NoLink;
  SelSource = nullptr;
  RangeFirst = RangeLast = 1;
  QuendarixToolboxForm->RequestTimelinePass();
  QApplication::processEvents();
  EXPECT_EQ(int(QuendarixToolboxForm->Timeline()->Layout().Rows.size()), int(l.Rows.size()));

  ui_->ToolProblemBtn->click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(ProblemAnalysisForm));
  QApplication::processEvents();
  // Fails only if both memos are empty; a conversation whose problems all lie in one direction
  // still passes.
  EXPECT_FALSE(ProblemAnalysisForm->Memo1->toPlainText().isEmpty() &&
               ProblemAnalysisForm->Memo2->toPlainText().isEmpty());
  EXPECT_EQ(ProblemAnalysisForm->Source->text(), ui_->SourceBox->currentText());
  EXPECT_EQ(ProblemAnalysisForm->ProtocolApp->text(), ui_->AppBox->currentText());
}

using frames::TBytes;

// A TCP segment between 10.0.0.src and 10.0.0.dst without its FCS.
TBytes Segment(uint8_t src, uint8_t dst, uint16_t srcPort, uint16_t dstPort, uint32_t seq, uint32_t ack,
               size_t dataLen, uint8_t flags, uint16_t window, uint16_t id) {
  // The host numbers serve twice, as the last byte of the IP addresses and as the offset added to
  // the MAC addresses. EthernetII takes the destination before the source, and the payload is
  // dataLen bytes of 0x5A.
  frames::TIpHeader ip;
  ip.Src = frames::IpAddr(10, 0, 0, src);
  ip.Dst = frames::IpAddr(10, 0, 0, dst);
  ip.Id = id;
  frames::TTcpHeader h;
  h.SrcPort = srcPort;
  h.DstPort = dstPort;
  h.Seq = seq;
  h.Ack = ack;
  h.Flags = flags;
  h.Window = window;
  return frames::EthernetII(frames::Mac(0x0000'0C00'0000 + dst), frames::Mac(0x0000'0C00'0000 + src), 0x0800,
                            frames::IpTcp(ip, h, TBytes(dataLen, 0x5A)));
}

// Index of the combo box item that reads text once its blanks are dropped.
int ItemOf(const QComboBox* box, const QString& text) {
  // itemText returns a copy, so removing the blanks leaves the box as it was. The result is -1 if
  // no item matches.
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).remove(QLatin1Char(' ')) == text) return i;
  return -1;
}

TEST_F(TimelineProgramTest, TheSummaryGivesTheSentencesOfTheChosenConversationsProblems) {
  // Client 10.0.0.1 and web server 10.0.0.2; a client frame is 14 + 20 + 20
  // + 100 = 154 bytes, 158 with the FCS the reader counts.
  //   1  0 ms   client data 1000..1099     2  2 ms   server data, ack 1100
  //   3  10 ms  client data 1100..1199     4  300 ms the same segment again:
  //     a retransmission 290 ms after frame 3 (above the 150 ms of a fast one)
  //   5  302 ms server ack 1200 with a zero window (2 ms after frame 4)
  //   6  400 ms client reset
  const uint8_t ack = frames::kAckFlag, push = frames::kAckFlag | frames::kPsh;
  // Times are in microseconds, so 300000 is the 300 ms of frame 4. Frames 3 and 4 agree in ports,
  // seq, ack and length and differ only in the IP id. The variable does not hide the namespace of
  // the same name, since a lookup before :: ignores variables.
  const std::vector<frames::TTimedFrame> frames = {
      {0, Segment(1, 2, 40000, 80, 1000, 1, 100, push, 8192, 1)},
      {2000, Segment(2, 1, 80, 40000, 1, 1100, 200, push, 8192, 2)},
      {10000, Segment(1, 2, 40000, 80, 1100, 201, 100, push, 8192, 3)},
      {300000, Segment(1, 2, 40000, 80, 1100, 201, 100, push, 8192, 4)},
      {302000, Segment(2, 1, 80, 40000, 201, 1200, 0, ack, 0, 5)},
      {400000, Segment(1, 2, 40000, 80, 1200, 201, 0, uint8_t(frames::kRst | ack), 8192, 6)},
  };
  TraceFileName = testenv::MakeTempDir("summary") + "/web.snoop";
  testenv::WriteFileBytes(TraceFileName, frames::SnoopTrace(frames));
  MainForm->ProcessFile(MainForm);
  ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
  // SetUp has already processed the generated trace of 3000 frames, so a total of 6 also shows
  // that the new file has replaced it.
  ASSERT_EQ(TotalFrames, 6);
  QuendarixToolboxForm->show();
  QuendarixToolboxForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
  QApplication::processEvents();
  auto choose = [](QComboBox* box, int i) {
    // A search that found nothing hands over -1, which is stopped here before it reaches the box.
    ASSERT_GE(i, 0);
    box->setCurrentIndex(i);
    emit box->activated(i);
    QApplication::processEvents();
  };
  choose(ui_->SourceBox, ItemOf(ui_->SourceBox, "10.0.0.1"));
  choose(ui_->TargetBox, ItemOf(ui_->TargetBox, "10.0.0.2"));
  int app = -1;
  for (int a = 0; a < ui_->AppBox->count() && app < 0; ++a)
    if (ui_->AppBox->itemText(a).startsWith("TCP/")) app = a;
  choose(ui_->AppBox, app);
  ASSERT_EQ(QuendarixToolboxForm->Timeline()->Layout().Rows.size(), 6u);
  QStringList diagnostics;
  for (int i = 0; i < ui_->PacketComments->count(); ++i) diagnostics << ui_->PacketComments->itemText(i);
  // Frame 4 at 300 ms less frame 3 at 10 ms gives 290.00 ms; the count runs from the first
  // transmission, not from frame 2.
  EXPECT_TRUE(diagnostics.join('\n').contains("Transport Retransmission (290.00 ms from pkt 3)"))
      << diagnostics.join('\n').toStdString();

  ui_->ToolProblemBtn->click();
  ASSERT_TRUE(QTest::qWaitForWindowActive(ProblemAnalysisForm));
  QApplication::processEvents();
  // Memo1 holds the problems of frames sent by the chosen source, here frames 4 and 6, and Memo2
  // those of the target, here frame 5. The whole texts are compared, so an extra sentence fails
  // too. With one retransmission the average equals its 290 ms.
  EXPECT_EQ(ProblemAnalysisForm->Memo1->toPlainText().toStdString(),
            "1 transport retransmission(s) totalling 158 bytes.\n"
            "  ...the average retransmission time is 290.00 milliseconds.\n"
            "1 TCP reset.");
  EXPECT_EQ(ProblemAnalysisForm->Memo2->toPlainText().toStdString(), "1 zero window.");
}

TEST_F(TimelineProgramTest, DisplayOptionsAndTicksRedraw) {
  QListWidget* options = ui_->DisplayOptions;
  ASSERT_EQ(options->count(), 6);
  EXPECT_EQ(options->item(0)->text(), "Cumulative Bytes (separate)");
  // value(0) gives a null pointer when the list of matches is empty, so a missing option fails the
  // assertion below instead of reading past the list.
  QListWidgetItem* size = options->findItems("Packet Size", Qt::MatchExactly).value(0);
  ASSERT_NE(size, nullptr);
  size->setCheckState(Qt::Checked);
  QApplication::processEvents();
  EXPECT_TRUE(ShowPacketSize);
  EXPECT_EQ(QuendarixToolboxForm->Timeline()->ColumnTemplate(), "00000001 00002");

  // Position 0 turns the ticks off altogether: the interval becomes 0, the label changes to a word
  // and the layout holds no tick marks.
  ui_->PacketSpacingTrackBar->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(TickMs, 0);
  EXPECT_EQ(ui_->Label5->text(), "Disabled");
  EXPECT_TRUE(QuendarixToolboxForm->Timeline()->Layout().Ticks.empty());
  ui_->PacketSizeTrackBar->setValue(10);
  QApplication::processEvents();
  EXPECT_EQ(LengthPosition, 10);
  // The division is in integers: at this track bar position a row of length 158 would get an arrow
  // of (158 + 5) / 5 = 32. The added 5 keeps the arrow at 1 or more even for a length of 0.
  EXPECT_EQ(QuendarixToolboxForm->Timeline()->Layout().Rows.front().ArrowLength,
            (QuendarixToolboxForm->Timeline()->Layout().Rows.front().Length + 5) / 5);
}

}  // namespace
