// The timeline print dialog: margin steps, the applied snapshot (what the
// preview and the print use, what closing reverts), the page count and the
// question before more than 100 pages.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.h"
#include "PrintFakes.h"
#include "engine/CommonData.h"
#include "library/BetterSpinEdit.h"
#include "library/OrvoPanels.h"
#include "printing/Preview.h"
#include "printing/PrintMessage.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "printing/SpinButtons.h"
#include "ui_PreviewForm.h"
#include "ui_PrintSelectionForm2.h"

namespace {

using printtest::Targets;
using printtest::TFakeRenderer;

// Drives the print dialog through its own buttons, with a fake page renderer, fake print targets
// and a recorded answer in place of the message box. Edits go to PageMargins and the dialog's
// fields at once, while the Applied globals change when the dialog is shown or Apply is clicked;
// the tests tell the two apart by the width the renderer was asked for and by the sheets produced.
// Open() comes before a test reads the fields, because showing the dialog takes the snapshot and
// counts the pages.
constexpr int kLeft = 0, kRight = 1, kTop = 2, kBottom = 3;

class PrintDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    // The margins are global, so each test starts from one inch all round. On a sheet 816 px wide
    // this leaves 816 - 96 - 96 = 624 px for the timeline.
    for (double& m : PageMargins) m = 1.0;
    CurrentPage = 1;
    PrintStatusForm = new TPrintStatusForm;
    PreviewForm = new TPreviewForm;
    PrintSelectionForm2 = new TPrintSelectionForm2;
    ui_ = PrintSelectionForm2->Form();
    // Showing the dialog turns this count into the last page's value and upper limit, so a test
    // that needs another count sets it before Open().
    renderer_.Pages = 3;
    SetTimelinePageRenderer(&renderer_);
    printtest::UseFakeTargets();
    // Answers at once where a real box would wait for the user, and keeps each question as
    // caption, bar, text. The function holds a pointer to the fixture, so it must not stay
    // installed after the test.
    PrintMessageBox = [this](QMessageBox::Icon, const QString& caption, const QString& text,
                             QMessageBox::StandardButtons) {
      questions_.push_back(caption + QLatin1Char('|') + text);
      return answer_;
    };
  }
  // The hooks go first, since the renderer and the answering function belong to the fixture. The
  // windows follow in the reverse order of their creation, and their globals are cleared so that
  // nothing reaches a deleted window.
  void TearDown() override {
    PrintMessageBox = ShowPrintMessageBox;
    printtest::ResetFakeTargets();
    SetTimelinePageRenderer(nullptr);
    delete PrintSelectionForm2;
    PrintSelectionForm2 = nullptr;
    delete PreviewForm;
    PreviewForm = nullptr;
    delete PrintStatusForm;
    PrintStatusForm = nullptr;
    apptest::ResetProgramState();
  }

  void Open() {
    PrintSelectionForm2->show();
    // Lets the events queued by showing the window run before the test clicks anything.
    QApplication::processEvents();
  }
  static void Click(TUpDownButton* b, bool up) { (up ? b->UpButton() : b->DownButton())->click(); }
  // Dark pixels where the page number sits on a fake sheet.
  static int PageNumberInk(const QImage& sheet) {
    // Counts the pixels darker than grey level 100 in a box 140 px wide and 14 px high. Zero means
    // that no number was printed; the tests ask for more than 10 to accept one.
    int dark = 0;
    for (int y = 1020; y < 1034; ++y)
      for (int x = 600; x < 740; ++x) dark += qGray(sheet.pixel(x, y)) < 100;
    return dark;
  }

  TFakeRenderer renderer_;
  Ui::PrintSelectionForm2* ui_ = nullptr;
  std::vector<QString> questions_;
  QMessageBox::StandardButton answer_ = QMessageBox::Ok;
};

TEST_F(PrintDialogTest, MarginButtonsStepOnHundredthsWithinTheirBounds) {
  struct TCase {
    TUpDownButton* Buttons;
    TOrvoCustomPanel* Panel;
    int Margin;
    double From;
    bool Up;
    int Clicks;
    double Want;
    const char* Shown;
  };
  Open();
  // A click moves the margin by 0.05, and a step that would leave the range is not taken. Left
  // from 0.15 with five clicks goes to 0.10 and 0.05 and stays there for the other three.
  const TCase cases[] = {
      {ui_->SpinButton2, ui_->TopMarginPnl, kTop, 0.60, false, 1, 0.55, " 0.55\""},
      {ui_->SpinButton2, ui_->TopMarginPnl, kTop, 0.60, false, 3, 0.55, " 0.55\""},
      {ui_->SpinButton2, ui_->TopMarginPnl, kTop, 2.45, true, 3, 2.50, " 2.50\""},
      {ui_->SpinButton4, ui_->BottomMarginPnl, kBottom, 1.95, true, 4, 2.00, " 2.00\""},
      {ui_->SpinButton1, ui_->LeftMarginPnl, kLeft, 0.15, false, 5, 0.05, " 0.05\""},
      {ui_->SpinButton3, ui_->RightMarginPnl, kRight, 1.00, true, 2, 1.10, " 1.10\""},
      {ui_->SpinButton3, ui_->RightMarginPnl, kRight, 3.00, true, 1, 3.00, " 3.00\""},  // above: kept
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    PageMargins[c.Margin] = c.From;
    // Cleared for each case, so that the clicks themselves have to enable Apply, even where the
    // margin stays at 3.00.
    ui_->ApplyBtn->setEnabled(false);
    for (int i = 0; i < c.Clicks; ++i) Click(c.Buttons, c.Up);
    EXPECT_DOUBLE_EQ(PageMargins[c.Margin], c.Want);
    EXPECT_EQ(c.Panel->Caption(), QLatin1String(c.Shown));
    EXPECT_TRUE(ui_->ApplyBtn->isEnabled());
  }
}

TEST_F(PrintDialogTest, ShowingTakesTheSnapshotAndCountsThePages) {
  // Set before the dialog is shown, so the snapshot has to pick it up. The renderer's height below
  // is 1056 - 106 - 96 = 854 px, and 72 of the 106 at the top are this margin.
  PageMargins[kTop] = 0.75;
  Open();
  EXPECT_FALSE(ui_->ApplyBtn->isEnabled());
  EXPECT_EQ(AppliedTopMargin, 0.75);
  EXPECT_EQ(AppliedTitle, QStringLiteral("Pelorant Flarimond"));
  EXPECT_EQ(ui_->PrintLastPage->MaxValue(), 3);
  EXPECT_EQ(ui_->PrintLastPage->Value(), 3);
  EXPECT_EQ(ui_->TopMarginPnl->Caption(), QStringLiteral(" 0.75\""));
  // Counted at the applied margins, without drawing a page.
  EXPECT_EQ(renderer_.LastHeight, 1056 - 106 - 96);
  EXPECT_TRUE(renderer_.Delivered.empty());
  // Each control change enables Apply.
  ui_->Title->setText(QStringLiteral("Weekly"));
  EXPECT_TRUE(ui_->ApplyBtn->isEnabled());
}

// A stored margin between the hundredths: an exact half rounds away from
// zero, as every fixed-point text does (to the even neighbour 0.125 would
// show 0.12).
TEST_F(PrintDialogTest, MarginPanelsRoundHalvesAwayFromZero) {
  // Eighths are exact in binary, so these are true halves of a hundredth. Rounding to even would
  // give 0.12 and 1.62 for the first and third, but the same 0.38 and 2.88 for the others. The
  // bottom value also shows that opening leaves a margin beyond the buttons' range as it is.
  PageMargins[kLeft] = 0.125;
  PageMargins[kRight] = 0.375;
  PageMargins[kTop] = 1.625;
  PageMargins[kBottom] = 2.875;
  Open();
  EXPECT_EQ(ui_->LeftMarginPnl->Caption().toStdString(), " 0.13\"");
  EXPECT_EQ(ui_->RightMarginPnl->Caption().toStdString(), " 0.38\"");
  EXPECT_EQ(ui_->TopMarginPnl->Caption().toStdString(), " 1.63\"");
  EXPECT_EQ(ui_->BottomMarginPnl->Caption().toStdString(), " 2.88\"");
}

TEST_F(PrintDialogTest, UnappliedEditsAreDiscardedOnClosingButIncludeBoxesCountAtOnce) {
  Open();
  ui_->IncludePageNumberCheckBox->click();  // off, not applied
  ui_->Title->setText(QStringLiteral("Not applied"));
  Click(ui_->SpinButton1, true);  // left 1.05, not applied
  ui_->Button2->click();          // print pages 1..3
  ASSERT_EQ(Targets().size(), 1u);
  // The cleared box already counts for this job although Apply was not clicked, unlike the title
  // and the margin.
  for (const QImage& sheet : Targets()[0]->Sheets) EXPECT_EQ(PageNumberInk(sheet), 0);
  EXPECT_EQ(AppliedTitle, QStringLiteral("Pelorant Flarimond"));
  EXPECT_EQ(renderer_.LastWidth, 624);  // the applied margins
  EXPECT_FALSE(PrintSelectionForm2->isVisible());
  // Closed: back to the applied state.
  EXPECT_TRUE(ui_->IncludePageNumberCheckBox->isChecked());
  EXPECT_EQ(ui_->Title->text(), QStringLiteral("Pelorant Flarimond"));
  EXPECT_EQ(PageMargins[kLeft], 1.0);
  // The second job shows that closing restored what is printed and not just the look of the box.
  Open();
  EXPECT_TRUE(ui_->IncludePageNumberCheckBox->isChecked());
  ui_->Button2->click();
  ASSERT_EQ(Targets().size(), 2u);
  ASSERT_FALSE(Targets()[1]->Sheets.empty());
  EXPECT_GT(PageNumberInk(Targets()[1]->Sheets[0]), 10);
}

TEST_F(PrintDialogTest, PreviewShowsAppliedMarginsAndApplyRendersItAgain) {
  Open();
  ui_->Button1->click();
  ASSERT_TRUE(PreviewForm->isVisible());
  // The preview is the dialog's own window, so the modal dialog leaves it usable.
  EXPECT_EQ(PreviewForm->parentWidget(), PrintSelectionForm2);
  EXPECT_TRUE(PreviewForm->isWindow());
  EXPECT_EQ(renderer_.LastWidth, 624);
  Click(ui_->SpinButton1, true);
  Click(ui_->SpinButton1, true);                           // left 1.10
  EXPECT_EQ(PreviewForm->TimelinePicture().width(), 624);  // not applied yet
  // Noted after the margin clicks, so the comparison below proves that Apply alone causes exactly
  // one more pass.
  const int passes = renderer_.Passes;
  ui_->ApplyBtn->click();
  EXPECT_FALSE(ui_->ApplyBtn->isEnabled());
  EXPECT_EQ(renderer_.Passes, passes + 1);
  // The left margin of 1.10 in is 105.6 px, and 816 - 96 - 105.6 leaves 614 whole pixels.
  EXPECT_EQ(PreviewForm->TimelinePicture().width(), 614);
  EXPECT_EQ(AppliedLeftMargin, 1.1);
  // Cancel closes the preview and gives it back; it outlives the dialog.
  ui_->CancelBtn->click();
  EXPECT_FALSE(PreviewForm->isVisible());
  EXPECT_EQ(PreviewForm->parentWidget(), nullptr);
  EXPECT_EQ(PageMargins[kLeft], 1.1);  // applied, so kept
}

TEST_F(PrintDialogTest, PreviewAgainBringsBackAMinimisedPreview) {
  Open();
  ui_->Button1->click();
  ASSERT_TRUE(PreviewForm->isVisible());
  PreviewForm->setWindowState(Qt::WindowMinimized);
  // The window manager minimises it in its own time.
  ASSERT_TRUE(QTest::qWaitFor([] { return PreviewForm->isMinimized(); }));
  ui_->Button1->click();
  // A minimised window still counts as visible in Qt, so the minimised state is what shows that
  // the click had an effect.
  EXPECT_TRUE(QTest::qWaitFor([] { return !PreviewForm->isMinimized(); }));
  EXPECT_TRUE(PreviewForm->isVisible());
}

TEST_F(PrintDialogTest, ActivatingThePreviewShowsTheIncludeBoxesAsTheyAreNow) {
  Open();
  ui_->Button1->click();
  // 100 %: the page number sits right of 8.5 - 1 in, above 10.5 in.
  const auto pageNumberInk = [] {
    int dark = 0;
    const QImage& sheet = PreviewForm->SheetPicture();
    for (int y = 990; y < 1008; ++y)
      for (int x = 660; x < 720; ++x) dark += qGray(sheet.pixel(x, y)) < 100;
    return dark;
  };
  EXPECT_GT(pageNumberInk(), 10);
  // Sends the event straight to the window, so the test does not depend on the window manager
  // granting it the focus. The handler has run when sendEvent returns, and the passes can be
  // compared at once.
  const auto activatePreview = [] {
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(PreviewForm, &activate);
  };
  int passes = renderer_.Passes;
  activatePreview();  // nothing changed: no pass
  EXPECT_EQ(renderer_.Passes, passes);
  ui_->IncludePageNumberCheckBox->click();  // not applied
  activatePreview();
  EXPECT_EQ(renderer_.Passes, passes + 1);
  EXPECT_EQ(pageNumberInk(), 0);
}

TEST_F(PrintDialogTest, MoreThanAHundredPagesAskFirst) {
  // Showing the dialog limits the last page to this count, so it has to be above the 101 entered
  // below.
  renderer_.Pages = 150;
  struct TCase {
    int First, Last;
    QMessageBox::StandardButton Answer;
    bool Asked;
    size_t Jobs;
  };
  const TCase cases[] = {
      {1, 100, QMessageBox::Ok, false, 1},
      {1, 101, QMessageBox::Ok, true, 1},
      {1, 101, QMessageBox::Cancel, true, 0},
      {9, 3, QMessageBox::Ok, false, 1},  // first above last: one sheet, no question
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << ".." << c.Last);
    // Starts each case with an empty list of targets, as the number of jobs is compared case by
    // case.
    printtest::UseFakeTargets();
    questions_.clear();
    answer_ = c.Answer;
    Open();
    // Entered after opening, because showing the dialog sets the last page to the page count.
    // Pages 1 to 100 make exactly 100 and pass without a question; 1 to 101 make 101 and ask.
    ui_->PrintFirstPage->SetValue(c.First);
    ui_->PrintLastPage->SetValue(c.Last);
    ui_->Button2->click();
    // The dialog closes whatever the answer; Cancel only keeps the job from starting.
    EXPECT_FALSE(PrintSelectionForm2->isVisible());
    ASSERT_EQ(questions_.size(), c.Asked ? 1u : 0u);
    if (c.Asked) {
      EXPECT_EQ(questions_[0], QStringLiteral("Print|You are about to print 101 pages."));
    }
    ASSERT_EQ(Targets().size(), c.Jobs);
    if (c.Jobs && c.First > c.Last) {
      EXPECT_EQ(Targets()[0]->Sheets.size(), 1u);
    }
  }
}

TEST_F(PrintDialogTest, TheStatusWindowStaysReachableFromTheModalDialog) {
  // Set while the window is hidden, since Qt applies a change of modality only when the window is
  // next shown.
  PrintSelectionForm2->setWindowModality(Qt::ApplicationModal);
  Open();
  ASSERT_EQ(QApplication::activeModalWidget(), PrintSelectionForm2);
  QWidget* parentDuring = nullptr;
  // The parent is read while a page is being made, because it is taken away again before the click
  // returns.
  renderer_.BeforePage = [&](int64_t) { parentDuring = PrintStatusForm->parentWidget(); };
  ui_->Button2->click();
  // A window of the modal dialog's own is not shut off by it.
  EXPECT_EQ(parentDuring, PrintSelectionForm2);
  EXPECT_TRUE(PrintStatusForm->isWindow());
  // Given back afterwards: it outlives the dialog.
  EXPECT_EQ(PrintStatusForm->parentWidget(), nullptr);
  EXPECT_FALSE(PrintStatusForm->isVisible());
}

TEST_F(PrintDialogTest, AOnePageTimelineLeavesTheLastPageUnbounded) {
  renderer_.Pages = 1;
  Open();
  EXPECT_EQ(ui_->PrintLastPage->MinValue(), 1);
  EXPECT_EQ(ui_->PrintLastPage->MaxValue(), 1);
  // With both limits at 1 the field does not hold the value back, so 2 is kept and the job runs to
  // a second sheet.
  ui_->PrintLastPage->SetValue(2);
  EXPECT_EQ(ui_->PrintLastPage->Value(), 2);
  ui_->Button2->click();
  ASSERT_EQ(Targets().size(), 1u);
  EXPECT_EQ(Targets()[0]->Sheets.size(), 2u);  // the second one white
}

}  // namespace
