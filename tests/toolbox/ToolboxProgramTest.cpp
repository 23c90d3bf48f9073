// The toolbox inside the program: a generated trace opened through the main
// window's file processing, conversations handed over from the
// client/server grid, the page switch, the grid's popup, and OK in the
// problem-settings dialog keeping the grid's sort.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/ClientServerExpert.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/PeerMap.h"
#include "app/Preselection.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/SuperStringGrid.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/Settings.h"
#include "ui_ProblemSettings.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

// A generated Ethernet trace with TCP, ICMP echo and NetWare traffic.
const std::string& GeneratedTrace() {
  // The lambda runs on the first call only, so later tests in the process reuse the same path
  // instead of asking for the trace again.
  static const std::string path = [] {
    return testenv::GeneratedTrace("office.snoop", "--frames 600 --clients 6 --servers 2 --seed 7");
  }();
  return path;
}

// The grid keeps addresses as raw key bytes, one character per byte. Latin-1 turns characters 0 to
// 255 back into single bytes; UTF-8 would make two bytes of each value above 0x7F, and the
// callers' test for a four-byte IP key would fail.
std::string Bytes(const QString& cell) { return cell.toLatin1().toStdString(); }

// Fixture that opens the generated trace and leaves the client/server page current. Conversations
// fill rows 1 to ConversationRows(), so 0 is free to mean "no row". The tests read column 11 as
// protocol text, 12 as packets, 13 as bytes, and 18 and 19 as the raw client and server addresses.
class ToolboxProgramTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {
    TProgramTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so it has to be asked for
    // here before the forms are used.
    if (HasFatalFailure()) return;
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    ASSERT_NE(ProblemSettings, nullptr);
    // The file name travels in this global, as ProcessFile is given only the sender; it must be
    // set first.
    TraceFileName = GeneratedTrace();
    MainForm->ProcessFile(MainForm);
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    view_ = ClientServerExpertView;
    ASSERT_NE(view_, nullptr);
    grid_ = view_->ServerGrid;
    pages_ = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    ASSERT_NE(pages_, nullptr);
    pages_->setCurrentWidget(MainForm->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet")));
  }
  void TearDown() override {
    // The preselection texts are globals that outlive the test, so they are cleared to keep one
    // test's hand-over out of the next.
    TProgramTest::TearDown();
    ClearPreselection();
  }
  static void ActivateMain() {
    // Callers go on to wait for another window to become active. Were that window still active
    // from an earlier hand-over, the wait would pass at once and prove nothing.
    MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
  }
  // The first row whose protocol text passes the test, or 0.
  int RowWhere(const std::function<bool(const QString&)>& test) const {
    for (int r = 1; r <= view_->ConversationRows(); ++r)
      if (test(grid_->Cells(11, r))) return r;
    return 0;
  }
  // The popup's "Quendarix ToolBox" for a row, as the user picks it.
  void HandOverRow(int row) {
    ActivateMain();
    // The row is made current first, because PreparePopup takes no row and the menu entry's
    // enabled state is checked right after it.
    grid_->SetRow(row);
    view_->PreparePopup();
    ASSERT_TRUE(view_->Toolbox1->isEnabled());
    view_->Toolbox1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    // Events still queued by the activation are handled here, before the caller reads the boxes or
    // the scroll bar.
    QApplication::processEvents();
  }

  // The network window's map: a right click on the node's label and the
  // popup's "Quendarix ToolBox", as the user picks them.
  void HandOverNode(const std::string& address) {
    TNetworkStatisticsForm* network = NetworkStatisticsForm;
    ASSERT_NE(network, nullptr);
    network->show();
    network->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(network));
    TPeerMapView* map = network->Map();
    map->window()->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map->window()));
    // The layout is renewed before the labels are read, since the click point below is computed
    // from a label's rectangle.
    map->Relayout();
    const TPeerLabel* label = nullptr;
    // Only labels on the source side count. The pointer refers into the scene's own list, so the
    // scene must not be laid out again before the click.
    for (const TPeerLabel& l : map->Scene().Labels)
      if (l.Source && l.Address == address) label = &l;
    ASSERT_NE(label, nullptr) << IpToText(address, false);
    auto* analyze = network->findChild<QAction*>(QStringLiteral("Analyze1"));
    // The popup request runs the action directly, so the test has no open menu to steer. The
    // handler holds the action by value and stays installed after this function returns.
    map->OnPopupRequest = [analyze](const TPeerMapHit&, const QPoint&) { analyze->trigger(); };
    // The click lands three pixels inside the left edge at mid-height: a label from Top 10 to
    // Bottom 24 is hit at y 17.
    QTest::mouseClick(map->PaintBox1, Qt::RightButton, {},
                      QPoint(label->Rect.Left + 3, (label->Rect.Top + label->Rect.Bottom) / 2));
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    QApplication::processEvents();
  }
  // The row of the grid with the most packets.
  int LongestRow() const {
    int best = 0;
    // Counts carry thousands separators, which toLongLong rejects with 0, so "1,234" is stripped
    // to 1234 on a copy of the cell. The comparison is strict, so of equal rows the first wins:
    // counts 5, 9, 9 give row 2.
    for (int r = 1; r <= view_->ConversationRows(); ++r)
      if (best == 0 || QString(grid_->Cells(12, r)).remove(',').toLongLong() >
                           QString(grid_->Cells(12, best)).remove(',').toLongLong())
        best = r;
    return best;
  }

  // These pointers are borrowed from the running program and looked up again in each SetUp; the
  // fixture deletes none of them.
  TClientServerExpertView* view_ = nullptr;
  TSuperStringGrid* grid_ = nullptr;
  QTabWidget* pages_ = nullptr;
};

TEST_F(ToolboxProgramTest, GridRowsReachTheToolboxAsTheirOwnConversation) {
  const int tcp = RowWhere([](const QString& t) { return t.startsWith("TCP/"); });
  const int icmp = RowWhere([](const QString& t) { return t == "ICMP Echo (Ping)"; });
  const int ncp = RowWhere([](const QString& t) { return t.endsWith(")/NCP"); });
  ASSERT_GT(tcp, 0);
  ASSERT_GT(icmp, 0);
  ASSERT_GT(ncp, 0);
  Ui::QuendarixToolboxForm* ui = QuendarixToolboxForm->Form();
  // The expected texts are copied before the first hand-over, so nothing the loop does can change
  // what it compares with.
  const struct {
    int Row;
    QString App;
  } cases[] = {
      {tcp, grid_->Cells(11, tcp)},
      {icmp, "ICMP (Echo)"},  // the grid names it otherwise
      {ncp, grid_->Cells(11, ncp)},
      {ncp, grid_->Cells(11, ncp)},  // the same row again selects it again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(grid_->Cells(11, c.Row).toStdString());
    const std::string client = Bytes(grid_->Cells(18, c.Row));
    const std::string server = Bytes(grid_->Cells(19, c.Row));
    HandOverRow(c.Row);
    // The key length tells the families apart: four bytes are an IP address, any other length is
    // formatted as IPX.
    const bool ip = client.size() == 4;
    // Without a vendor table the vendor form is the plain form.
    const std::string clientText = ip ? IpToText(client, false) : IpxToText(client, false, true);
    const std::string serverText = ip ? IpToText(server, false) : IpxToText(server, false, true);
    EXPECT_EQ(ui->SourceBox->currentText().toStdString(), clientText);
    EXPECT_EQ(ui->TargetBox->currentText().toStdString(), serverText);
    EXPECT_EQ(ui->AppBox->currentText(), c.App);
    // The boxes were checked above; from here the shared selection globals must tell the same
    // story, or the analysis windows would work on another conversation than the one displayed.
    ASSERT_NE(SelSource, nullptr);
    EXPECT_EQ(SelSource->Address.Text(), client);
    EXPECT_EQ(SourceText, clientText);
    EXPECT_EQ(DestText, serverText);
    EXPECT_EQ(AppText, c.App.toStdString());
    EXPECT_EQ(AppIndex, ui->AppBox->currentIndex());
    EXPECT_EQ(ui->IPXOUILower2->isVisible(), true) << "the trace holds IPX frames";
    EXPECT_FALSE(ConversationChanged);
    // The client text has been used up, so a later refill cannot pick this row again by itself.
    EXPECT_TRUE(PreselClient.empty());
    // The hand-over to the analysis windows finds the server's own reply.
    QuendarixToolboxForm->LatencyBtnClick(nullptr);
    ASSERT_NE(SelDest, nullptr);
    EXPECT_EQ(SelDest->Address.Text(), server);
    // Has() guards each index, because a selection without a reverse leaves no valid link to
    // follow. The reverse peer belongs to the server's node and therefore names the client.
    ASSERT_TRUE(ObjectList.NetPeers.Has(RevPeer));
    EXPECT_EQ(ObjectList.NetPeers[RevPeer].FAddress.Text(), client);
    ASSERT_TRUE(ObjectList.TransHeads.Has(RevConv));
    EXPECT_EQ(ObjectList.TransHeads[RevConv].FProtocol, ObjectList.TransHeads[FwdConv].FProtocol);
  }
  EXPECT_EQ(QuendarixToolboxForm->windowTitle(), "Quendarix ToolBox (tm) - office.snoop");
}

TEST_F(ToolboxProgramTest, EveryHandOverStartsTheTimelineAtItsTop) {
  const int longest = LongestRow();
  ASSERT_GT(longest, 0);
  int second = 0;
  // Same search as LongestRow with the longest row left out, giving the runner-up.
  for (int r = 1; r <= view_->ConversationRows(); ++r)
    if (r != longest && (second == 0 || QString(grid_->Cells(12, r)).remove(',').toLongLong() >
                                            QString(grid_->Cells(12, second)).remove(',').toLongLong()))
      second = r;
  ASSERT_GT(second, 0);
  auto* bar = QuendarixToolboxForm->findChild<QScrollBar*>(QStringLiteral("ScrollBar1"));
  ASSERT_NE(bar, nullptr);
  // An IP client (the network map shows IP nodes at its start) whose first
  // conversation is longer than the view.
  std::string node;
  // Whether a node's conversation overflows the view is known only after handing it over, so
  // clients are tried in turn until the scroll bar gets a range.
  for (int r = 1; r <= view_->ConversationRows() && node.empty(); ++r) {
    const std::string client = Bytes(grid_->Cells(18, r));
    if (client.size() != 4) continue;
    HandOverNode(client);
    if (bar->maximum() > 0) node = client;
  }
  ASSERT_FALSE(node.empty());
  const struct {
    const char* Path;
    std::function<void()> HandOver;
  } paths[] = {{"client/server grid", [&] { HandOverRow(second); }},
               {"network window", [&] { HandOverNode(node); }}};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.Path);
    path.HandOver();
    // The range of the conversation under test is noted while it is displayed, because the next
    // hand-over replaces it.
    const int landing = bar->maximum();
    ASSERT_GT(landing, 0) << "the conversation handed over is longer than the view";
    // Another conversation read to its end, or as far as the next one goes.
    HandOverRow(longest);
    // The position is kept within the range of the conversation that comes next. With maxima of
    // 300 and 120 the bar is set to 120, a value that would survive the change of range, so a 0
    // afterwards must come from a real reset.
    bar->setValue(std::min(bar->maximum(), landing));
    QApplication::processEvents();
    // Without a position above 0 the final check would pass even if nothing had been reset.
    ASSERT_GT(bar->value(), 0);
    path.HandOver();
    EXPECT_EQ(bar->value(), 0) << "the first frame's row is in view";
  }
}

TEST_F(ToolboxProgramTest, ANetworkHandOverAfterAGridOneStartsOnTheFirstProtocol) {
  const int icmp = RowWhere([](const QString& t) { return t == "ICMP Echo (Ping)"; });
  ASSERT_GT(icmp, 0);
  // The grid hand-over comes first to leave an application choice behind, which the network
  // hand-over must not carry on.
  HandOverRow(icmp);
  Ui::QuendarixToolboxForm* ui = QuendarixToolboxForm->Form();
  ASSERT_EQ(ui->AppBox->currentText(), "ICMP (Echo)");
  // A client whose first destination has more than one conversation, none
  // of them first in its list named as the grid's row was.
  const int tcp = RowWhere([&](const QString& t) {
    return t.startsWith("TCP/");
  });
  ASSERT_GT(tcp, 0);
  const std::string client = Bytes(grid_->Cells(18, tcp));
  HandOverNode(client);
  EXPECT_EQ(ui->SourceBox->currentText().toStdString(), IpToText(client, false));
  EXPECT_EQ(ui->TargetBox->currentIndex(), 0);
  ASSERT_GE(ui->AppBox->count(), 1);
  EXPECT_EQ(ui->AppBox->currentIndex(), 0) << ui->AppBox->currentText().toStdString();
  EXPECT_EQ(AppIndex, 0);
  // The network hand-over names no application or server, and no text from the grid's row may
  // remain to steer the choice.
  EXPECT_EQ(PreselApp, "");
  EXPECT_EQ(PreselServer, "");
}

TEST_F(ToolboxProgramTest, PageSwitchRaisesConversationChangedUnlessTheToolboxShows) {
  QWidget* summary = MainForm->findChild<QWidget*>(QStringLiteral("FileSummaryTabSheet"));
  QWidget* cs = MainForm->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet"));
  ASSERT_GT(view_->ConversationRows(), 0);
  grid_->SetRow(1);
  const struct {
    bool ToolboxShown;
    bool EmptyRow;
    bool Expected;
  } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ToolboxShown) + std::to_string(c.EmptyRow));
    if (c.ToolboxShown) {
      QuendarixToolboxForm->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(QuendarixToolboxForm));
    } else {
      QuendarixToolboxForm->hide();
    }
    if (c.EmptyRow) {
      // A grid without conversations keeps its one empty row.
      for (int col = 0; col < kServerGridDataCols; ++col) grid_->SetCells(col, 1, QString());
    }
    // The summary page is visited first, because selecting the page that is already current emits
    // no change signal.
    pages_->setCurrentWidget(summary);
    // The flag starts at the opposite of the expected value, so the page switch has to write both
    // true and false itself.
    ConversationChanged = !c.Expected;
    pages_->setCurrentWidget(cs);
    EXPECT_EQ(ConversationChanged, c.Expected);
  }
}

TEST_F(ToolboxProgramTest, OkInTheSettingsKeepsTheChosenSort) {
  ASSERT_GE(view_->ConversationRows(), 3);
  view_->sortDescending->setChecked(true);
  view_->Top10ComboBox->setCurrentIndex(13);  // "Bytes"
  // The handler is called directly, as setCurrentIndex does not emit activated(), which is kept
  // for choices by the user.
  view_->Top10ComboBoxChange(view_->Top10ComboBox);
  grid_->SetCol(9);  // the current cell elsewhere
  grid_->SetRow(2);
  EnableTCPResetConnection = true;
  // The click is queued before the dialog opens and runs from the event loop while
  // BrevicorBtnClick is still busy; queued afterwards, it would come too late.
  QTimer::singleShot(0, ProblemSettings, [] {
    ProblemSettings->Entry("TCP Reset Connection")->setCheckState(Qt::Unchecked);
    QTest::mouseClick(ProblemSettings->Form()->Button2, Qt::LeftButton);
  });
  MainForm->BrevicorBtnClick(MainForm);
  // The flag was set to true above, so false proves that the dialog's change was accepted and not
  // just closed.
  EXPECT_FALSE(EnableTCPResetConnection);
  EXPECT_EQ(view_->Top10ComboBox->currentIndex(), 13);
  const auto bytes = [&](int r) { return QString(grid_->Cells(13, r)).remove(',').toLongLong(); };
  // Neighbouring rows are compared and ties are allowed: 900, 900, 12 passes as descending.
  for (int r = 2; r <= view_->ConversationRows(); ++r) EXPECT_GE(bytes(r - 1), bytes(r)) << r;

  // Without a chosen sort the rows stay in walk order.
  view_->UpdateServerGrid(nullptr);
  const QString walkFirst = grid_->Cells(18, 1);
  // A single-shot timer fires once, so the second dialog needs its own click.
  QTimer::singleShot(0, ProblemSettings, [] { QTest::mouseClick(ProblemSettings->Form()->Button2, Qt::LeftButton); });
  MainForm->BrevicorBtnClick(MainForm);
  EXPECT_EQ(view_->Top10ComboBox->currentIndex(), -1);
  EXPECT_EQ(grid_->Cells(18, 1), walkFirst);
}

TEST_F(ToolboxProgramTest, ANewTraceEmptiesTheHandedOverTexts) {
  PreselClient = "10.0.0.1";
  PreselServer = "10.0.0.2";
  PreselApp = "TCP/Port 1025<->HTTP";
  PreselSource = "10.0.0.9";
  // SetUp has already opened this trace, so this is a second opening in the same run, with texts
  // left over in between.
  TraceFileName = GeneratedTrace();
  MainForm->ProcessFile(MainForm);
  for (const std::string* text : {&PreselSource, &PreselSourceOUI, &PreselClient, &PreselClientOUI, &PreselServer,
                                  &PreselServerOUI, &PreselApp})
    EXPECT_EQ(*text, "");
}

}  // namespace
