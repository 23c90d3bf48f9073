// Every text of the toolbox's windows shows whole in the font it is drawn
// with, with a trace opened through the main window and a conversation
// chosen: the toolbox with its timeline, the problem summary with its
// sentences, the display attributes dialog and its font dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "TextFitCheck.h"
#include "app/Main.h"
#include "app/Preselection.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/TimelineView.h"
#include "toolbox/VisualizerAttributes.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

// A generated Ethernet trace whose conversations have problems to describe.
std::string ErrorTrace() {
  static const std::string path = [] {
    return testenv::GeneratedTrace("errors.snoop", "--frames 3000 --clients 3 --servers 1 --seed 11 --errors");
  }();
  return path;
}

std::string Sample() { return testenv::DataPath("../../resources/sample/sample.snoop"); }
std::string TokenRing() { return testenv::DataPath("../../tests/data/tokenring/ring.snoop"); }

// Which conversation a row picks: the TCP one with the most diagnostics, the
// IPX one with the longest texts (addresses in the vendor form, socket
// names), or the IPX one with the most diagnostics.
enum class TPick { TcpBusiest, IpxLongest, IpxBusiest };

struct TFitRow {
  const char* Name;
  std::string (*Trace)();
  TPick Pick;
  // Shows the window (never modally); a row that checks a modal dialog
  // itself returns nullptr.
  std::function<QWidget*(Ui::QuendarixToolboxForm*, TPick)> Show;
};

void Choose(QComboBox* box, int i) {
  box->setCurrentIndex(i);
  emit box->activated(i);
  QApplication::processEvents();
}

// Picks as the user would, so the timeline, its header and the lists are
// filled with their widest entries.
void ChooseConversation(Ui::QuendarixToolboxForm* ui, TPick pick) {
  const QString family = pick == TPick::TcpBusiest ? QStringLiteral("TCP/") : QStringLiteral("IPX");
  struct TChoice {
    int Source = -1, Target = -1, App = -1;
    bool Family = false;
    int64_t Score = -1;
  } best;
  for (int s = 0; s < ui->SourceBox->count(); ++s) {
    Choose(ui->SourceBox, s);
    for (int t = 0; t < ui->TargetBox->count(); ++t) {
      Choose(ui->TargetBox, t);
      for (int a = 0; a < ui->AppBox->count(); ++a) {
        Choose(ui->AppBox, a);
        const TTimelineLayout& l = QuendarixToolboxForm->Timeline()->Layout();
        if (l.Rows.empty()) continue;
        const bool inFamily = ui->AppBox->itemText(a).startsWith(family);
        const int64_t score =
            pick != TPick::IpxLongest
                ? l.CommentTotal
                : ui->SourceBox->itemText(s).size() + ui->TargetBox->itemText(t).size() + ui->AppBox->itemText(a).size();
        if (best.Source < 0 || (inFamily && !best.Family) || (inFamily == best.Family && score > best.Score))
          best = {s, t, a, inFamily, score};
      }
    }
  }
  ASSERT_GE(best.Source, 0) << "the trace has a conversation to draw";
  EXPECT_TRUE(best.Family) << "the trace has a " << family.toStdString() << " conversation";
  Choose(ui->SourceBox, best.Source);
  Choose(ui->TargetBox, best.Target);
  Choose(ui->AppBox, best.App);
  ASSERT_FALSE(QuendarixToolboxForm->Timeline()->Layout().Rows.empty());
}

QWidget* Toolbox(Ui::QuendarixToolboxForm* ui, TPick pick) {
  ChooseConversation(ui, pick);
  EXPECT_TRUE(ui->IPXOUILower2->isVisible());
  return QuendarixToolboxForm;
}

QWidget* ProblemSummary(Ui::QuendarixToolboxForm* ui, TPick pick) {
  ChooseConversation(ui, pick);
  ui->ToolProblemBtn->click();
  EXPECT_TRUE(QTest::qWaitForWindowActive(ProblemAnalysisForm));
  QApplication::processEvents();
  EXPECT_FALSE(ProblemAnalysisForm->Memo1->toPlainText().isEmpty() &&
               ProblemAnalysisForm->Memo2->toPlainText().isEmpty())
      << "the summary shows sentences";
  return ProblemAnalysisForm;
}

QWidget* DisplayAttributes(Ui::QuendarixToolboxForm* ui, TPick) {
  textfit::ExpectModalTextsFit(VisualizerAttributes, [ui] { ui->ToolButton1->click(); });
  return nullptr;
}

// The font dialog the attributes dialog opens, with its colour choice.
QWidget* TimelineFontDialog(Ui::QuendarixToolboxForm*, TPick) {
  auto* dialog = new TTimelineFontDialog(TimelineQFont(), VisualizerFont.Color, VisualizerAttributes);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog;
}

const std::vector<TFitRow>& FitRows() {
  static const std::vector<TFitRow> rows = {
      {"Toolbox, Ethernet, TCP", Sample, TPick::TcpBusiest, Toolbox},
      {"Toolbox, Ethernet, IPX", Sample, TPick::IpxLongest, Toolbox},
      {"Toolbox, Token Ring, TCP", TokenRing, TPick::TcpBusiest, Toolbox},
      {"Toolbox, Token Ring, IPX", TokenRing, TPick::IpxLongest, Toolbox},
      {"Toolbox, problems", ErrorTrace, TPick::TcpBusiest, Toolbox},
      {"Problem summary", ErrorTrace, TPick::TcpBusiest, ProblemSummary},
      {"Problem summary, IPX", Sample, TPick::IpxBusiest, ProblemSummary},
      {"Display attributes", Sample, TPick::TcpBusiest, DisplayAttributes},
      {"Timeline font", Sample, TPick::TcpBusiest, TimelineFontDialog},
  };
  return rows;
}

// A fresh program for every row.
class ToolboxTextFitTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {}
  void TearDown() override {}
};

TEST_F(ToolboxTextFitTest, EveryTextOfTheToolboxWindowsShowsWholeInItsFont) {
  for (const TFitRow& row : FitRows()) {
    SCOPED_TRACE(row.Name);
    StartProgram();
    if (HasFatalFailure()) return;
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    TraceFileName = row.Trace();
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    QuendarixToolboxForm->show();
    QuendarixToolboxForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    QApplication::processEvents();
    Ui::QuendarixToolboxForm* ui = QuendarixToolboxForm->Form();

    if (QWidget* window = row.Show(ui, row.Pick)) textfit::ExpectTextsFit(window);

    EndProgram();
    ClearPreselection();
  }
}

}  // namespace
