// The toolbox inside the program: a generated trace opened through the main
// window's file processing, conversations handed over from the
// client/server grid, the page switch, the grid's popup, and OK in the
// problem-settings dialog keeping the grid's sort.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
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
#include "app/Preselection.h"
#include "app/Program.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/SuperStringGrid.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/Settings.h"
#include "toolbox/ToolboxWindows.h"
#include "ui_ProblemSettings.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

// A generated Ethernet trace with TCP, ICMP echo and NetWare traffic.
const std::string& GeneratedTrace() {
  static const std::string path = [] {
    return testenv::GeneratedTrace("office.snoop", "--frames 600 --clients 6 --servers 2 --seed 7");
  }();
  return path;
}

std::string Bytes(const QString& cell) { return cell.toLatin1().toStdString(); }

class ToolboxProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    TraceFileName.clear();
    InstallToolboxWindows();
    CreateWindows();
    ASSERT_NE(MainForm, nullptr);
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    ASSERT_NE(ProblemSettings, nullptr);
    MainForm->show();
    ActivateMain();
    apptest::ShownBoxes().clear();
    TraceFileName = GeneratedTrace();
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    view_ = ClientServerExpertView;
    ASSERT_NE(view_, nullptr);
    grid_ = view_->ServerGrid;
    pages_ = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    ASSERT_NE(pages_, nullptr);
    pages_->setCurrentWidget(MainForm->findChild<QWidget*>(QStringLiteral("ClientServerTabSheet")));
  }
  void TearDown() override {
    DestroyWindows();
    TraceFileName.clear();
    ClearPreselection();
    apptest::ResetProgramState();
  }
  static void ActivateMain() {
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
    grid_->SetRow(row);
    view_->PreparePopup();
    ASSERT_TRUE(view_->Toolbox1->isEnabled());
    view_->Toolbox1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    QApplication::processEvents();
  }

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
    const bool ip = client.size() == 4;
    // Without a vendor table the vendor form is the plain form.
    const std::string clientText = ip ? IpToText(client, false) : IpxToText(client, false, true);
    const std::string serverText = ip ? IpToText(server, false) : IpxToText(server, false, true);
    EXPECT_EQ(ui->SourceBox->currentText().toStdString(), clientText);
    EXPECT_EQ(ui->TargetBox->currentText().toStdString(), serverText);
    EXPECT_EQ(ui->AppBox->currentText(), c.App);
    ASSERT_NE(SelSource, nullptr);
    EXPECT_EQ(SelSource->Address.Text(), client);
    EXPECT_EQ(SourceText, clientText);
    EXPECT_EQ(DestText, serverText);
    EXPECT_EQ(AppText, c.App.toStdString());
    EXPECT_EQ(AppIndex, ui->AppBox->currentIndex());
    EXPECT_EQ(ui->IPXOUILower2->isVisible(), true) << "the trace holds IPX frames";
    EXPECT_FALSE(ConversationChanged);
    EXPECT_TRUE(PreselClient.empty());
    // The hand-over to the analysis windows finds the server's own reply.
    QuendarixToolboxForm->LatencyBtnClick(nullptr);
    ASSERT_NE(SelDest, nullptr);
    EXPECT_EQ(SelDest->Address.Text(), server);
    ASSERT_TRUE(ObjectList.NetPeers.Has(RevPeer));
    EXPECT_EQ(ObjectList.NetPeers[RevPeer].FAddress.Text(), client);
    ASSERT_TRUE(ObjectList.TransHeads.Has(RevConv));
    EXPECT_EQ(ObjectList.TransHeads[RevConv].FProtocol, ObjectList.TransHeads[FwdConv].FProtocol);
  }
  EXPECT_EQ(QuendarixToolboxForm->windowTitle(), "Quendarix ToolBox (tm) - office.snoop");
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
    pages_->setCurrentWidget(summary);
    ConversationChanged = !c.Expected;
    pages_->setCurrentWidget(cs);
    EXPECT_EQ(ConversationChanged, c.Expected);
  }
}

TEST_F(ToolboxProgramTest, OkInTheSettingsKeepsTheChosenSort) {
  ASSERT_GE(view_->ConversationRows(), 3);
  view_->sortDescending->setChecked(true);
  view_->Top10ComboBox->setCurrentIndex(13);  // "Bytes"
  view_->Top10ComboBoxChange(view_->Top10ComboBox);
  grid_->SetCol(9);  // the current cell elsewhere
  grid_->SetRow(2);
  EnableTCPResetConnection = true;
  QTimer::singleShot(0, ProblemSettings, [] {
    ProblemSettings->Entry("TCP Reset Connection")->setCheckState(Qt::Unchecked);
    QTest::mouseClick(ProblemSettings->Form()->Button2, Qt::LeftButton);
  });
  MainForm->BrevicorBtnClick(MainForm);
  EXPECT_FALSE(EnableTCPResetConnection);
  EXPECT_EQ(view_->Top10ComboBox->currentIndex(), 13);
  const auto bytes = [&](int r) { return QString(grid_->Cells(13, r)).remove(',').toLongLong(); };
  for (int r = 2; r <= view_->ConversationRows(); ++r) EXPECT_GE(bytes(r - 1), bytes(r)) << r;

  // Without a chosen sort the rows stay in walk order.
  view_->UpdateServerGrid(nullptr);
  const QString walkFirst = grid_->Cells(18, 1);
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
  TraceFileName = GeneratedTrace();
  MainForm->ProcessFile(MainForm);
  for (const std::string* text : {&PreselSource, &PreselSourceOUI, &PreselClient, &PreselClientOUI, &PreselServer,
                                  &PreselServerOUI, &PreselApp})
    EXPECT_EQ(*text, "");
}

}  // namespace
