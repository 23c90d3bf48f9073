// Window snapshots: which windows are offered and printed, one job each,
// their size on the page, the header line, Cancel, margins and the stored
// choices the dialog shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <memory>

#include "AppTestSupport.h"
#include "PrintFakes.h"
#include "app/Program.h"
#include "engine/CommonData.h"
#include "library/OrvoPanels.h"
#include "library/TextBox.h"
#include "printing/PrintMessage.h"
#include "printing/PrintSelection.h"
#include "printing/PrintStatus.h"
#include "printing/SpinButtons.h"
#include "ui_PrintSelectionForm.h"
#include "ui_PrintStatusForm.h"

namespace {

using printtest::Targets;

// Indexes into PageMargins, whose values are inches.
constexpr int kLeft = 0, kTop = 2;

// A window of one colour.
std::unique_ptr<QWidget> Window(const char* name, QColor colour, QSize size) {
  // One flat colour lets a test tell from a single pixel which window a sheet shows.
  auto w = std::make_unique<QWidget>();
  w->setObjectName(QLatin1String(name));
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
  w->resize(size);
  return w;
}

// Registers four coloured windows, three of them visible, and sends the dialog's jobs to fake
// targets. Message texts collect in boxes_ instead of opening a box that would wait for a user.
// Each test starts with 1 inch margins, the header on and proportional size.
class SnapshotPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    for (double& m : PageMargins) m = 1.0;
    PrintHeader = true;
    PrintToFit = false;
    // A global the tests reach directly, so the fixture creates it and deletes it in TearDown.
    PrintStatusForm = new TPrintStatusForm;
    dialog_ = std::make_unique<TPrintSelectionForm>();
    ui_ = dialog_->Form();
    // Taken before Add appends, so TearDown can put the list back as it was.
    saved_ = ApplicationWindows;
    Add(WindowNames::MainForm, Qt::red, {300, 200}, true);
    Add(WindowNames::StationStats, Qt::green, {200, 400}, true);
    // Registered but hidden: a window that exists without being open must not be offered.
    Add(WindowNames::NetworkStatisticsForm, Qt::blue, {200, 200}, false);
    Add(WindowNames::LatencyAnalysisForm, Qt::yellow, {250, 150}, true);
    printtest::UseFakeTargets();
    PrintMessageBox = [this](QMessageBox::Icon, const QString&, const QString& text, QMessageBox::StandardButtons) {
      boxes_.push_back(text);
      return QMessageBox::Ok;
    };
  }
  void TearDown() override {
    // The replacement captures this fixture, so it must be gone before the fixture is.
    PrintMessageBox = ShowPrintMessageBox;
    // Also clears PrintTargetMaker, which several tests leave pointing at a lambda that refers to
    // their own locals.
    printtest::ResetFakeTargets();
    // The added entries hold plain pointers into windows_, so they leave the list before the
    // widgets are destroyed.
    ApplicationWindows = saved_;
    windows_.clear();
    dialog_.reset();
    delete PrintStatusForm;
    PrintStatusForm = nullptr;
    apptest::ResetProgramState();
  }
  void Add(TWindowName name, QColor colour, QSize size, bool visible) {
    windows_.push_back(Window(name.Text, colour, size));
    if (visible) windows_.back()->show();
    // The list gets only a pointer; windows_ keeps ownership.
    ApplicationWindows.push_back({windows_.back().get(), name, nullptr});
  }
  void Open() {
    dialog_->show();
    QApplication::processEvents();
  }
  // i is a row of SnapshotWindows. The tests rely on 0 for the main window, 1 for station, 4 for
  // latency and 7 for "What If".
  QCheckBox* Check(int i) { return dialog_->findChild<QCheckBox*>(QLatin1String(SnapshotWindows[i].Check)); }
  QToolButton* Button(int i) { return dialog_->findChild<QToolButton*>(QLatin1String(SnapshotWindows[i].Button)); }
  static QString StatusText() { return PrintStatusForm->Form()->StatusTextBox->Caption(); }

  std::unique_ptr<TPrintSelectionForm> dialog_;
  Ui::PrintSelectionForm* ui_ = nullptr;
  std::vector<TWindowEntry> saved_;
  std::vector<std::unique_ptr<QWidget>> windows_;
  std::vector<QString> boxes_;
};

TEST_F(SnapshotPrintTest, OnlyOpenWindowsAreOfferedAndPrintedOneJobEach) {
  Open();
  std::vector<bool> enabled;
  // A window counts as offered only when both its check box and its speed button are enabled.
  for (int i = 0; i < 8; ++i) enabled.push_back(Check(i)->isEnabled() && Button(i)->isEnabled());
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false, true, false, false, false}));
  std::vector<QString> status;
  auto base = PrintTargetMaker;
  // Wraps the fake maker to read the status text at the moment a target is made, which shows that
  // the text names the window before its job begins.
  PrintTargetMaker = [&] {
    status.push_back(StatusText());
    return base();
  };
  ui_->OKPrtBtn->click();
  ASSERT_EQ(Targets().size(), 3u);
  EXPECT_EQ(status, (std::vector<QString>{"Printing Main Window...", "Printing Station Statistics...",
                                          "Printing Latency Analysis..."}));
  for (const auto* t : Targets()) {
    EXPECT_EQ(t->DocName, QStringLiteral("Output from Pelorant"));
    // No "page" entry: each window is a whole job with a single sheet.
    EXPECT_EQ(t->Log, (std::vector<std::string>{"begin", "end"}));
  }
  EXPECT_FALSE(PrintStatusForm->isVisible());
  EXPECT_FALSE(dialog_->isVisible());
}

// The margins take 100 - 10 = 90 pixels on each side, which leaves 830 - 180 = 650 across. To fit,
// 300 x 200 therefore becomes 650 x 433; proportional, 300 * 100 / 96 gives 313. The probes lie a
// few pixels inside and outside those edges.
TEST_F(SnapshotPrintTest, ProportionalKeepsScreenSizeAndToFitFillsThePage) {
  struct TCase {
    bool ToFit;
    QPoint Inside, Outside;  // sheet pixels: window colour, white
  };
  // 100 ppi, offsets 10/12, 1 inch margins: the picture starts at (90, 88).
  // Proportional: 300 x 200 at 96 ppi is 313 x 208. To fit: 650 x 433.
  const TCase cases[] = {
      {false, {90 + 310, 88 + 205}, {90 + 316, 88 + 100}},
      {true, {90 + 645, 88 + 430}, {90 + 655, 88 + 100}},
  };
  // Leaves only the main window ticked, so each pass makes one target.
  Check(1)->setChecked(false);
  Check(4)->setChecked(false);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ToFit);
    // Drops the previous pass's targets, so Targets()[0] belongs to this one.
    printtest::UseFakeTargets();
    PrintToFit = c.ToFit;
    Open();
    EXPECT_EQ(ui_->RadioGroup1Item1->isChecked(), c.ToFit);
    ui_->OKPrtBtn->click();
    EXPECT_EQ(dialog_->PrintScale(), c.ToFit ? poPrintToFit : poProportional);
    ASSERT_EQ(Targets().size(), 1u);
    const QImage& sheet = Targets()[0]->Sheets.at(0);
    EXPECT_EQ(sheet.pixelColor(c.Inside), QColor(Qt::red));
    EXPECT_EQ(sheet.pixelColor(c.Outside), QColor(Qt::white));
    // One pixel left of the picture's edge at 90.
    EXPECT_EQ(sheet.pixelColor(89, 100), QColor(Qt::white));
  }
}

TEST_F(SnapshotPrintTest, TheHeaderLineFollowsTheStoredSwitch) {
  // Counts dark pixels in rows 44 to 59, above the picture that starts at row 88. The red window
  // must stay out of the band, since its grey value of 87 would count as dark.
  const auto headerInk = [](const QImage& sheet) {
    int dark = 0;
    for (int y = 44; y < 60; ++y)
      for (int x = 90; x < 500; ++x) dark += qGray(sheet.pixel(x, y)) < 100;
    return dark;
  };
  for (bool header : {true, false}) {
    printtest::UseFakeTargets();
    PrintHeader = header;
    Open();
    EXPECT_EQ(ui_->PrintHeaderBox->isChecked(), header);
    ui_->OKPrtBtn->click();
    ASSERT_FALSE(Targets().empty());
    EXPECT_EQ(headerInk(Targets()[0]->Sheets.at(0)) > 10, header);
  }
  // The box writes the switch.
  Open();
  // The loop ended with the header off, so one click turns it on.
  ui_->PrintHeaderBox->click();
  EXPECT_TRUE(PrintHeader);
  ui_->RadioGroup1Item1->click();
  EXPECT_TRUE(PrintToFit);
}

TEST_F(SnapshotPrintTest, CancelDuringTheSecondWindowSkipsTheThird) {
  Open();
  auto base = PrintTargetMaker;
  PrintTargetMaker = [&] {
    auto t = base();
    // base() has just added the new fake, so a size of 2 means the second window. The hook clicks
    // Cancel inside Begin, with that job already under way.
    if (Targets().size() == 2) Targets()[1]->OnBegin = [] { PrintStatusForm->Form()->CancelButton->click(); };
    return t;
  };
  ui_->OKPrtBtn->click();
  // The third target is made but never started.
  ASSERT_EQ(Targets().size(), 3u);
  // The job that was cancelled is still ended properly.
  EXPECT_EQ(Targets()[1]->Log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(Targets()[2]->Log.empty());
  EXPECT_FALSE(PrintStatusForm->isVisible());
}

TEST_F(SnapshotPrintTest, ARefusedJobStopsTheRestWithANotice) {
  Open();
  // This test makes its own targets, which the print code owns and may destroy, so it counts them
  // in made rather than through Targets().
  printtest::ResetFakeTargets();
  int made = 0;
  PrintTargetMaker = [&made] {
    ++made;
    auto t = std::make_unique<printtest::TFakeTarget>();
    t->RefuseBegin = true;
    return std::unique_ptr<TPrintTarget>(std::move(t));
  };
  ui_->OKPrtBtn->click();
  // Three windows are ticked, yet after the first refusal no second target is made.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(boxes_, (std::vector<QString>{"The printer could not start the print job. Choose a printer, or Print "
                                          "to File (PDF), in File > Printer Setup..."}));
  EXPECT_FALSE(PrintStatusForm->isVisible());
}

// A printer that writes a file gets the windows as the sheets of one job
// (separate jobs would overwrite the file); the user is told what went
// there, or why the rest did not.
TEST_F(SnapshotPrintTest, ToAFileTheWindowsAreTheSheetsOfOneJob) {
  // A refused second sheet still leaves the first one kept and the job ended, and the refusal is
  // the only notice. A cancel during Begin still prints the first window, and the notice counts 1.
  const struct {
    const char* Name;
    bool RefuseNewPage;
    bool CancelAtFirstSheet;
    std::vector<std::string> Log;
    size_t Sheets;
    QString Box;
  } cases[] = {
      {"all", false, false, {"begin", "page", "page", "end"}, 3, "3 windows printed to /out/w.pdf, one page each."},
      {"refused sheet", true, false, {"begin", "page", "end"}, 1, "The printer could not start a new page."},
      {"cancelled", false, true, {"begin", "end"}, 1, "1 window printed to /out/w.pdf."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    boxes_.clear();
    printtest::UseFakeTargets();
    auto base = PrintTargetMaker;
    PrintTargetMaker = [&] {
      auto t = base();
      // The returned wrapper only forwards calls, so the settings go on the fake behind it, the
      // last in Targets().
      printtest::TFakeTarget* f = Targets().back();
      // A non-empty output file is what selects the single job. Nothing is written there, as the
      // fake keeps its sheets in memory.
      f->File = QStringLiteral("/out/w.pdf");
      f->RefuseNewPage = c.RefuseNewPage;
      if (c.CancelAtFirstSheet) f->OnBegin = [] { PrintStatusForm->Form()->CancelButton->click(); };
      return t;
    };
    Open();
    ui_->OKPrtBtn->click();
    ASSERT_EQ(Targets().size(), 1u) << "one job";
    const printtest::TFakeTarget* t = Targets()[0];
    EXPECT_EQ(t->DocName, QStringLiteral("Output from Pelorant"));
    EXPECT_EQ(t->Log, c.Log);
    ASSERT_EQ(t->Sheets.size(), c.Sheets);
    // Main window, station window, latency window, each inside the margins.
    const QColor colours[] = {Qt::red, Qt::green, Qt::yellow};
    // (95, 95) is just inside the picture's corner at (90, 88), so it shows the window's own
    // colour at any of these sizes.
    for (size_t i = 0; i < c.Sheets; ++i) EXPECT_EQ(t->Sheets[i].pixelColor(95, 95), colours[i]) << "sheet " << i;
    EXPECT_EQ(boxes_, (std::vector<QString>{c.Box}));
    EXPECT_FALSE(PrintStatusForm->isVisible());
  }
}

TEST_F(SnapshotPrintTest, PicturesOfNoSizeAndMarginsWithoutRoomPrintNothing) {
  printtest::TFakeTarget target;
  // An empty picture returns before Begin, so the log stays empty and no blank sheet comes out.
  PrintFormImage(target, QImage(), poPrintToFit, 96, true);
  EXPECT_TRUE(target.Log.empty());
  // Together 9 inches of side margins on a printable width of 8.3, so no room is left. The error
  // must come before Begin, or a started job would be left behind.
  PageMargins[kLeft] = 5.0;
  PageMargins[1] = 4.0;
  EXPECT_THROW(PrintFormImage(target, QImage(10, 10, QImage::Format_RGB32), poProportional, 96, true), EPrinterError);
  EXPECT_TRUE(target.Log.empty());
}

TEST_F(SnapshotPrintTest, OkNeedsOneTickedBoxEnabledOrNot) {
  Open();
  for (int i = 0; i < 8; ++i) Check(i)->setChecked(false);
  // setChecked emits no clicked signal, so the test asks for the button's state itself.
  dialog_->EnableOkBtn();
  EXPECT_FALSE(ui_->OKPrtBtn->isEnabled());
  Check(7)->setChecked(true);  // "What If", whose window is not open
  dialog_->EnableOkBtn();
  // A tick is enough here, whether or not its window is open.
  EXPECT_TRUE(ui_->OKPrtBtn->isEnabled());
  Check(7)->setChecked(false);
  Button(0)->click();  // the speed button toggles its box
  EXPECT_TRUE(Check(0)->isChecked());
  EXPECT_TRUE(ui_->OKPrtBtn->isEnabled());
  // Only the What-If box ticked: nothing is open to print.
  Button(0)->click();
  Check(7)->setChecked(true);
  ui_->OKPrtBtn->click();
  EXPECT_TRUE(Targets().empty());
}

TEST_F(SnapshotPrintTest, MarginArrowsStepTenthsWithinTheirRange) {
  Open();
  EXPECT_EQ(ui_->LeftMarginPnl->Caption(), QStringLiteral(" 1.0\""));
  // Ten clicks go from 1.0 to 0.0 and two more must stay there. The exact comparison also catches
  // rounding residue: taking 0.1 away ten times in doubles leaves a tiny remainder above zero.
  for (int i = 0; i < 12; ++i) ui_->SpinButton1->DownButton()->click();
  EXPECT_EQ(PageMargins[kLeft], 0.0);
  EXPECT_EQ(ui_->LeftMarginPnl->Caption(), QStringLiteral(" 0.0\""));
  // Set behind the dialog's back, so the arrow has to start from the stored value. The top margin
  // stops at 0.5, while the left one may reach 0.
  PageMargins[kTop] = 0.5;
  ui_->SpinButton2->DownButton()->click();
  EXPECT_EQ(PageMargins[kTop], 0.5);
  PageMargins[kTop] = 1.9;
  // The first click reaches 2.0; the other two must not pass it.
  for (int i = 0; i < 3; ++i) ui_->SpinButton2->UpButton()->click();
  EXPECT_EQ(PageMargins[kTop], 2.0);
  EXPECT_EQ(ui_->TopMarginPnl->Caption(), QStringLiteral(" 2.0\""));
}

}  // namespace
