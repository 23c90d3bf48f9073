// The toolbox window over a decoded model: activation with and without
// handed-over texts, the combo boxes, the swap button, the IPX address
// switch, the frame range and the coalesced timeline passes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>
#include <QToolButton>
#include <memory>

#include "AppTestSupport.h"
#include "app/Preselection.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "library/BetterSpinEdit.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/TimelineView.h"
#include "app/analysis/ToolboxSelection.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

using conv::kClient;
using conv::kServer;
using conv::TConversationBuilder;

// The last of the three stations in the traces below, so tests reach it at index 2 of the source
// list. Its number ends its address text, as station 7 reads 10.0.0.7.
constexpr uint32_t kThird = 3;

// Expected texts go through the engine's own IpToText, so comparisons with the boxes and
// SourceText don't hard-code an address format.
std::string Ip(uint32_t station) { return IpToText(conv::IpKey(station).data(), false); }

// Fixture for tests that share the engine's global model. A test builds frames with
// TConversationBuilder, calls FinishRead to mark them as a complete new trace, then Activate so
// that the form fills its lists from the globals. Because those globals outlive a test, they are
// reset both before and after it.
class ToolboxWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    ClearPreselection();
    ResetToolboxSelection();
    TraceFileName = "/traces/office.snoop";
    // A second window, needed only to take the activation away from the toolbox; see Activate.
    other_ = std::make_unique<QWidget>();
    other_->resize(100, 100);
    form_ = std::make_unique<TQuendarixToolboxForm>();
    ui_ = form_->Form();
  }
  void TearDown() override {
    // The form goes first, so that it no longer exists while the globals it works on are reset.
    form_.reset();
    other_.reset();
    ResetToolboxSelection();
    ClearPreselection();
    TraceFileName.clear();
    apptest::ResetProgramState();
  }
  static void FinishRead() {
    // The frame count becomes the upper end of the frame range that the next activation shows.
    TotalFrames = FrameNo;
    MarkServerPortTree();
    ConversationChanged = true;
  }
  // Brings the toolbox to the front, as the commands that show it do, and
  // lets the requested timeline pass run.
  void Activate() {
    // Activating the other window first makes the toolbox's activation a real change. On a second
    // call the form would otherwise already be active and get no activation event.
    other_->show();
    other_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other_.get()));
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    // The timeline pass is queued rather than run at once. Processing events here means a pass
    // count read after Activate already includes it.
    QApplication::processEvents();
  }
  static void Choose(QComboBox* box, const QString& text) {
    const int i = box->findText(text);
    // findText gives -1 for a missing entry. The assertion leaves only this helper, so the calling
    // test still runs on.
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by hand
    // to run the form's handler.
    emit box->activated(i);
  }
  QString Source() const { return ui_->SourceBox->currentText(); }
  QString Dest() const { return ui_->TargetBox->currentText(); }
  QString App() const { return ui_->AppBox->currentText(); }

  std::unique_ptr<QWidget> other_;
  std::unique_ptr<TQuendarixToolboxForm> form_;
  Ui::QuendarixToolboxForm* ui_ = nullptr;
};

// Five frames: TCP and echo traffic that runs both ways between client and server, and one UDP
// frame from the third station that gets no answer. The first two conversations can therefore be
// swapped and the last cannot. The last argument is the time in microseconds, so the trace spans
// 30 ms.
void TwoWayTrace(TConversationBuilder& b) {
  b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 100, 0);
  b.Tcp(kServer, kClient, 80, 1025, 5000, 1100, 400, 5000);
  b.Echo(kClient, kServer, true, 7, 10000);
  b.Echo(kServer, kClient, false, 7, 11000);
  b.Udp(kThird, kServer, 1500, 2000, 20, 30000);
}

TEST_F(ToolboxWindowTest, ActivationAppliesHandedOverTextsOnce) {
  TConversationBuilder b;
  TwoWayTrace(b);
  FinishRead();
  PreselClient = Ip(kClient);
  PreselServer = Ip(kServer);
  PreselApp = "ICMP (Echo)";
  RefreshPending = false;
  // Read before the activation, so that the difference counts just the passes it causes.
  const int passes = form_->TimelinePasses();
  Activate();
  EXPECT_EQ(form_->windowTitle(), "Quendarix ToolBox (tm) - office.snoop");
  EXPECT_EQ(Source(), QString::fromStdString(Ip(kClient)));
  EXPECT_EQ(Dest(), QString::fromStdString(Ip(kServer)));
  EXPECT_EQ(App(), "ICMP (Echo)");
  // The TCP and the echo conversation of this pair. The third station's UDP traffic belongs to
  // another source, which puts the echo entry at index 1.
  EXPECT_EQ(ui_->AppBox->count(), 2);
  EXPECT_EQ(SourceText, Ip(kClient));
  EXPECT_EQ(AppText, "ICMP (Echo)");
  EXPECT_EQ(AppIndex, 1);
  EXPECT_TRUE(ui_->ToolSwapBtn->isEnabled());
  EXPECT_FALSE(RefreshPending) << "the pass rebuilt the diagnostics and lowered the flag";
  EXPECT_FALSE(ConversationChanged);
  EXPECT_EQ(form_->TimelinePasses(), passes + 1) << "the hand-over and the activation share one pass";
  // The address texts work once: applying them empties them, so a later activation can't force the
  // old choice back.
  for (const std::string* text : {&PreselSource, &PreselSourceOUI, &PreselClient, &PreselClientOUI, &PreselServer,
                                  &PreselServerOUI})
    EXPECT_EQ(*text, "");
  // The application text is not emptied, yet the second activation below still keeps the TCP entry
  // the user picked.
  EXPECT_EQ(PreselApp, "ICMP (Echo)");
  EXPECT_EQ(ui_->StartPacketSpinEdit->Value(), 1);
  EXPECT_EQ(ui_->EndPacketSpinEdit->Value(), TotalFrames);
  EXPECT_EQ(RangeFirst, 1);
  EXPECT_EQ(RangeLast, TotalFrames);

  // An activation without a change keeps the user's choice.
  Choose(ui_->AppBox, "TCP/Port 1025<->HTTP");
  Activate();
  EXPECT_EQ(App(), "TCP/Port 1025<->HTTP");
  EXPECT_EQ(Source(), QString::fromStdString(Ip(kClient)));
}

TEST_F(ToolboxWindowTest, CombosReactToChoicesNotToProgrammaticChanges) {
  TConversationBuilder b;
  TwoWayTrace(b);
  FinishRead();
  Activate();
  // Moving the index to the third station changes the box alone; SourceText still names the
  // client.
  ui_->SourceBox->setCurrentIndex(2);  // no handler runs
  EXPECT_EQ(SourceText, Ip(kClient));
  ui_->SourceBox->setCurrentIndex(0);
  // A key press counts as a user's choice. It steps from index 0 to 1, the server, and the
  // destination list is refilled to match.
  QTest::keyClick(ui_->SourceBox, Qt::Key_Down);  // the arrow keys step through the sources
  EXPECT_EQ(SourceText, Ip(kServer));
  EXPECT_EQ(Dest(), QString::fromStdString(Ip(kClient)));
  Choose(ui_->SourceBox, QString::fromStdString(Ip(kThird)));
  EXPECT_EQ(SourceText, Ip(kThird));
  EXPECT_EQ(Dest(), QString::fromStdString(Ip(kServer)));
  EXPECT_EQ(App(), "UDP/Port 1500<->Port 2000");
  EXPECT_FALSE(ui_->ToolSwapBtn->isEnabled()) << "the server never answered";
  // A disabled button ignores the click, so the source stays as it was.
  QTest::mouseClick(ui_->ToolSwapBtn, Qt::LeftButton);
  EXPECT_EQ(Source(), QString::fromStdString(Ip(kThird)));
}

TEST_F(ToolboxWindowTest, SwapButtonShowsTheOtherEndAndBack) {
  TConversationBuilder b;
  TwoWayTrace(b);
  FinishRead();
  Activate();
  Choose(ui_->AppBox, "ICMP (Echo)");
  QApplication::processEvents();
  // The pass requested by Choose has already run by now, so it isn't counted with those of the
  // swaps.
  const int passes = form_->TimelinePasses();
  QTest::mouseClick(ui_->ToolSwapBtn, Qt::LeftButton);
  EXPECT_EQ(Source(), QString::fromStdString(Ip(kServer)));
  EXPECT_EQ(Dest(), QString::fromStdString(Ip(kClient)));
  // The swap selects the reverse conversation, which has its own name: the server's side of an
  // echo is the reply.
  EXPECT_EQ(App(), "ICMP (Echo Reply)");
  EXPECT_EQ(SourceText, Ip(kServer));
  QTest::mouseClick(ui_->ToolSwapBtn, Qt::LeftButton);
  EXPECT_EQ(Source(), QString::fromStdString(Ip(kClient)));
  EXPECT_EQ(Dest(), QString::fromStdString(Ip(kServer)));
  EXPECT_EQ(App(), "ICMP (Echo)");
  EXPECT_EQ(AppText, "ICMP (Echo)");
  QApplication::processEvents();
  EXPECT_EQ(form_->TimelinePasses(), passes + 1) << "two swaps in one turn: one pass";
}

TEST_F(ToolboxWindowTest, HandOverKeepsTheChoiceAndRunsNoPass) {
  TConversationBuilder b;
  TwoWayTrace(b);
  FinishRead();
  Activate();
  Choose(ui_->AppBox, "ICMP (Echo)");
  QApplication::processEvents();
  const int passes = form_->TimelinePasses();
  // A pass would lower this flag, so finding it still raised shows, besides the count, that none
  // ran.
  RefreshPending = true;
  form_->LatencyBtnClick(nullptr);  // no latency window yet: the hand-over alone
  QApplication::processEvents();
  EXPECT_EQ(form_->TimelinePasses(), passes);
  EXPECT_TRUE(RefreshPending);
  EXPECT_EQ(App(), "ICMP (Echo)");
  // Looks the server up by its 4-byte IP key: the selection must point at the node in the tree
  // itself.
  EXPECT_EQ(SelDest, NetTreeFind(conv::IpKey(kServer).data(), 4));
  // Checked before the lookups below, which use RevConv as an index and would mean nothing without
  // an entry there.
  ASSERT_TRUE(ObjectList.TransHeads.Has(RevConv));
  EXPECT_EQ(ObjectList.TransHeads[RevConv].FProtocol, pcIcmp);
  // The reverse peer is seen from the server, so its address is that of the chosen source.
  EXPECT_EQ(ObjectList.NetPeers[RevPeer].FAddress, SelSource->Address);
}

TEST_F(ToolboxWindowTest, IpxSwitchRebuildsListsInPlaceWithoutAPass) {
  TConversationBuilder b;
  b.NcpRequest(kClient, kServer, 1, 0);
  b.NcpReply(kServer, kClient, 1, 1000);
  b.NcpRequest(kThird, kServer, 1, 2000);
  FinishRead();
  // The vendor table is global and not part of the fixture's reset, so the test saves it here and
  // puts it back at the end.
  const auto saved = OUITable;
  const int32_t savedCount = OUICount;
  // Entries count from 1: index 0 is a filler, which is why the count is 1 for a table of two.
  OUITable = {TOUIEntry{}, TOUIEntry{{0x00, 0x00, 0x1B}, "Novell"}};
  OUICount = 1;
  Activate();
  EXPECT_TRUE(ui_->IPXOUILower2->isVisible());
  // Network 100, then the node 00001B000003 with its first three bytes replaced by the vendor
  // name. The switch turns this text into the plain form and back, with the same station selected.
  Choose(ui_->SourceBox, "100.Novell000003");
  QApplication::processEvents();
  const int passes = form_->TimelinePasses();
  QTest::mouseClick(ui_->IPXOUILower2, Qt::LeftButton);
  EXPECT_EQ(Source(), "100.00001B000003");
  EXPECT_EQ(Dest(), "100.00001B000002");
  QTest::mouseClick(ui_->IPXOUILower2, Qt::LeftButton);
  EXPECT_EQ(Source(), "100.Novell000003");
  EXPECT_EQ(ui_->SourceBox->currentIndex(), 2);
  QApplication::processEvents();
  EXPECT_EQ(form_->TimelinePasses(), passes);
  OUITable = saved;
  OUICount = savedCount;
}

TEST_F(ToolboxWindowTest, IpOnlyTokenRingTraceHidesTheIpxSwitch) {
  TConversationBuilder b(mtTokenRing);
  TwoWayTrace(b);
  FinishRead();
  Activate();
  EXPECT_FALSE(ui_->IPXOUILower2->isVisible());
  EXPECT_EQ(ui_->SourceBox->count(), 3);
  EXPECT_EQ(App(), "TCP/Port 1025<->HTTP");
  EXPECT_TRUE(ui_->ToolSwapBtn->isEnabled());
}

TEST_F(ToolboxWindowTest, FrameRangeKeepsFirstAtOrBelowLast) {
  // One frame is the edge case where both bounds are equal; five is an ordinary range. The same
  // form serves both rounds.
  for (const int frames : {1, 5}) {
    SCOPED_TRACE(frames);
    TConversationBuilder b;
    b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 100, 0);
    // Starts at 1 because the client's frame above is the first, so the trace has exactly the
    // wanted number of frames.
    for (int i = 1; i < frames; ++i) b.Tcp(kServer, kClient, 80, 1025, 5000, 1100, 400, 1000.0 * i);
    FinishRead();
    Activate();
    // Equal bounds leave a spin edit unbounded: the handlers still fit it.
    ui_->StartPacketSpinEdit->SetValue(frames + 3);
    // With five frames, 8 is cut to 5.
    EXPECT_EQ(ui_->StartPacketSpinEdit->Value(), frames);
    EXPECT_LE(RangeFirst, RangeLast);
    // With five frames the start now stands at 5, so an end of 3 would fall below it and goes back
    // to 5. With one frame, -1 becomes 1.
    ui_->EndPacketSpinEdit->SetValue(frames - 2);
    EXPECT_EQ(ui_->EndPacketSpinEdit->Value(), frames);
    ui_->StartPacketSpinEdit->SetValue(-4);
    EXPECT_EQ(ui_->StartPacketSpinEdit->Value(), 1);
    EXPECT_EQ(RangeFirst, 1);
    EXPECT_EQ(RangeLast, frames);
  }
}

TEST_F(ToolboxWindowTest, ANewTraceMakesTheNextActivationRefill) {
  {
    TConversationBuilder b;
    TwoWayTrace(b);
    FinishRead();
  }
  Activate();
  ASSERT_EQ(ui_->SourceBox->count(), 3);
  // What the file processing does before it reads: the old choice goes.
  ResetToolboxSelection();
  {
    TConversationBuilder b;
    b.Tcp(7, 8, 1025, 80, 1000, 1, 100, 0);
    // FinishRead is not used here, since it would raise ConversationChanged.
    TotalFrames = FrameNo;
  }
  // With the flag down, only the emptied selection can make the activation refill the lists.
  ConversationChanged = false;
  Activate();
  EXPECT_EQ(ui_->SourceBox->count(), 1);
  EXPECT_EQ(Source(), "10.0.0.7");
  // The selection must point into the new tree, not at a node of the previous trace.
  EXPECT_EQ(SelSource, NetTreeFind(conv::IpKey(7).data(), 4));
}

TEST_F(ToolboxWindowTest, WindowButtonsWaitForTheirWindows) {
  TConversationBuilder b;
  TwoWayTrace(b);
  FinishRead();
  Activate();
  // The fixture creates only the toolbox, so the windows these buttons lead to don't exist.
  for (QToolButton* button : {ui_->ToolThruputBtn, ui_->ToolLatencyBtn, ui_->ToolProblemBtn, ui_->ToolButton3,
                              ui_->ToolButton1})
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  EXPECT_TRUE(ui_->SpeedButton1->isEnabled()) << "a drawn timeline can be copied";
  EXPECT_EQ(ui_->ToolThruputBtn->toolTip(), "Response Time/Latency Analysis");
  EXPECT_EQ(ui_->ToolLatencyBtn->toolTip(), "Throughput Analysis");
}

TEST_F(ToolboxWindowTest, PassRequestsInOneTurnGiveOnePass) {
  const int passes = form_->TimelinePasses();
  for (int i = 0; i < 4; ++i) form_->RequestTimelinePass();
  // A recalculation asks for a pass too, and joins the four requests already waiting.
  form_->Recalc(nullptr);
  QApplication::processEvents();
  EXPECT_EQ(form_->TimelinePasses(), passes + 1);
  // Once a pass has run, the next request must queue a new one rather than count as already
  // pending.
  form_->RequestTimelinePass();
  QApplication::processEvents();
  EXPECT_EQ(form_->TimelinePasses(), passes + 2);
}

TEST_F(ToolboxWindowTest, KeysAndTheWheelOverTheRowsScrollTheTimelineNotTheLists) {
  TConversationBuilder b;
  // Sixty segments of 100 bytes, each acknowledged 0.4 ms later. The first covers 1000 to 1099 and
  // the reply acknowledges 1100, where the next one starts, so nothing is sent twice.
  for (int i = 0; i < 60; ++i) {
    b.Tcp(kClient, kServer, 1025, 80, 1000 + 100 * uint32_t(i), 1, 100, 1000.0 * i);
    b.Tcp(kServer, kClient, 80, 1025, 1, 1100 + 100 * uint32_t(i), 0, 1000.0 * i + 400);
  }
  b.Udp(kThird, kServer, 1500, 2000, 20, 90000);  // a station a stray key would choose
  FinishRead();
  Activate();
  QScrollBar* bar = form_->Timeline()->ScrollBar1;
  const int page = bar->pageStep();
  // Leaves room for a page and one 12-unit step, so the first moves below aren't cut off at the
  // end of the bar.
  ASSERT_GT(bar->maximum(), page + 12) << "the conversation is longer than a page";
  ui_->SourceBox->setFocus();  // where the last choice left it
  QWidget* rows = form_->Timeline()->PaintBox1;
  QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(60, 20));
  // The keys below go to whatever has the focus; if the click had not moved it, they would step
  // through the source list.
  ASSERT_EQ(QApplication::focusWidget(), rows);
  const QString source = Source(), dest = Dest(), app = App();

  // The order matters: each step starts from the value the one before it left. Page Down after End
  // and Up after Home check that the bar stops at its limits.
  const struct {
    Qt::Key Key;
    int Value;
  } steps[] = {
      {Qt::Key_PageDown, page},      {Qt::Key_Down, page + 12},          {Qt::Key_Up, page},
      {Qt::Key_PageUp, 0},           {Qt::Key_End, bar->maximum()},      {Qt::Key_PageDown, bar->maximum()},
      {Qt::Key_Home, 0},             {Qt::Key_Up, 0},                    {Qt::Key_Down, 12},
  };
  for (const auto& step : steps) {
    QTest::keyClick(QApplication::focusWidget(), step.Key);
    EXPECT_EQ(bar->value(), step.Value) << QTest::toString(step.Key);
  }
  QApplication::processEvents();
  EXPECT_EQ(form_->Timeline()->Bitmap().isNull(), false);

  // One notch of the wheel over the rows moves the rows as over the bar.
  bar->setValue(0);
  // An angle delta of -120 is one notch towards the user in Qt's units.
  QWheelEvent notch(QPointF(60, 20), QPointF(rows->mapToGlobal(QPoint(60, 20))), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(rows, &notch);
  // One line is 12 units, so with a setting of 3 lines a notch moves the bar by 36.
  EXPECT_EQ(bar->value(), std::min(12 * QApplication::wheelScrollLines(), bar->maximum()));
  // Nor does the wheel over a list the focus is not in choose anything.
  QWheelEvent overList(QPointF(10, 5), QPointF(ui_->SourceBox->mapToGlobal(QPoint(10, 5))), QPoint(), QPoint(0, -120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(ui_->SourceBox, &overList);

  EXPECT_EQ(Source(), source);
  EXPECT_EQ(Dest(), dest);
  EXPECT_EQ(App(), app);
  EXPECT_EQ(SourceText, source.toStdString());
  EXPECT_EQ(AppText, app.toStdString());
}

TEST_F(ToolboxWindowTest, DiagnosticListOpensAsWideAsItsLongestEntry) {
  TConversationBuilder b;
  b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 4, 0, 0, -1, 0);
  b.Tcp(kServer, kClient, 80, 1025, 1, 1004, 0, 1000);
  // Sends bytes 1000 to 1003 again although the server acknowledged 1004 at 1 ms, which gives the
  // list diagnostics to show.
  b.Tcp(kClient, kServer, 1025, 80, 1000, 1, 4, 201000, 60, -1, 0);  // again, 201 ms later, short
  FinishRead();
  Activate();
  QComboBox* box = ui_->PacketComments;
  ASSERT_GE(box->count(), 2);
  int longest = 0;
  QString longestText;
  for (int i = 0; i < box->count(); ++i) {
    // Measured in the font of the list's view, which draws the entries, not that of the closed
    // box.
    const int w = box->view()->fontMetrics().horizontalAdvance(box->itemText(i));
    if (w > longest) {
      longest = w;
      longestText = box->itemText(i);
    }
  }
  const int width = box->width();
  // Without an entry wider than the box, the width check below would prove nothing.
  ASSERT_GT(longest, width) << longestText.toStdString() << ": the entry runs past the box";
  EXPECT_EQ(box->toolTip(), box->currentText()) << "the whole current entry";
  box->setCurrentIndex(box->count() - 1);
  // The tooltip follows the user's choice, so the signal is sent by hand here as well.
  emit box->activated(box->count() - 1);
  EXPECT_EQ(box->toolTip(), box->itemText(box->count() - 1));

  // Styles that open the list over the box widen it themselves; a plain
  // drop-down list opens at the box's width unless told otherwise.
  for (const char* styleName : {"Fusion", "Windows"}) {
    SCOPED_TRACE(styleName);
    // setStyle does not take ownership, so the style is held here and must outlive its use by the
    // box.
    std::unique_ptr<QStyle> style(QStyleFactory::create(QString::fromLatin1(styleName)));
    ASSERT_NE(style, nullptr);
    box->setStyle(style.get());
    box->showPopup();
    QApplication::processEvents();
    // The viewport is the area the entries are drawn in, without the view's frame or scroll bar.
    EXPECT_GE(box->view()->viewport()->width(), longest) << "every entry shows whole";
    EXPECT_EQ(box->width(), width) << "the box keeps its width";
    box->hidePopup();
    // Must come before the end of the round, when the style is destroyed; the box would otherwise
    // keep a pointer to it.
    box->setStyle(nullptr);
  }
}

}  // namespace
