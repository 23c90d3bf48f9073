// Printing inside the program: the bundled sample trace opened by the main
// window, a conversation chosen in the toolbox, its timeline report printed
// to a PDF file through the timeline print dialog, the preview of it, and a
// snapshot of the main window; the PDF's pages counted and looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "PrintFakes.h"
#include "TestEnv.h"
#include "TextFitCheck.h"
#include "app/Main.h"
#include "app/Printer.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/BetterSpinEdit.h"
#include "library/TextBox.h"
#include "printing/Preview.h"
#include "printing/PrintSelection.h"
#include "printing/PrintMessage.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/TimelineView.h"
#include "ui_PrintSelectionForm.h"
#include "ui_PrintSelectionForm2.h"
#include "ui_PrintStatusForm.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

int PdfPages(const std::string& pdf) {
  const std::string info = Shell("pdfinfo \"" + pdf + "\" 2>/dev/null");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// Page n of a PDF at 50 pixels per inch.
QImage PdfPage(const std::string& pdf, int n) {
  const std::string stem = pdf + "-p" + std::to_string(n);
  Shell("pdftoppm -r 50 -png -singlefile -f " + std::to_string(n) + " -l " + std::to_string(n) + " \"" + pdf + "\" \"" +
        stem + "\"");
  return QImage(QString::fromStdString(stem + ".png"));
}

// Pixels of a region whose colour is neither white nor grey (the arrows).
int Coloured(const QImage& page, QRect r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = page.pixelColor(x, y);
      n += std::abs(c.red() - c.green()) > 40 || std::abs(c.green() - c.blue()) > 40;
    }
  return n;
}

int Ink(const QImage& page, QRect r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += qGray(page.pixel(x, y)) < 128;
  return n;
}

class PrintProgramTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Shell("command -v pdfinfo pdftoppm").empty()) << "poppler-utils are needed";
    TProgramTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(QuendarixToolboxForm, nullptr);
    ASSERT_NE(PrintSelectionForm2, nullptr);
    ASSERT_NE(PreviewForm, nullptr);
    TraceFileName = testenv::DataPath("../../resources/sample/sample.snoop");
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    dir_ = testenv::MakeTempDir("print");
    ProgramPrinter().setOutputFormat(QPrinter::PdfFormat);
    PrintMessageBox = [this](QMessageBox::Icon, const QString&, const QString& text, QMessageBox::StandardButtons) {
      boxes_.push_back(text);
      return QMessageBox::Ok;
    };
  }
  void TearDown() override {
    PrintMessageBox = ShowPrintMessageBox;
    TProgramTest::TearDown();
  }

  // The conversation with the most rows, as the user would pick it.
  void ChooseLongestConversation() {
    QuendarixToolboxForm->show();
    QuendarixToolboxForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(QuendarixToolboxForm));
    QApplication::processEvents();
    Ui::QuendarixToolboxForm* ui = QuendarixToolboxForm->Form();
    const auto choose = [](QComboBox* box, int i) {
      box->setCurrentIndex(i);
      emit box->activated(i);
      QApplication::processEvents();
    };
    int best[3] = {-1, -1, -1};
    size_t bestRows = 0;
    for (int s = 0; s < ui->SourceBox->count(); ++s) {
      choose(ui->SourceBox, s);
      for (int t = 0; t < ui->TargetBox->count(); ++t) {
        choose(ui->TargetBox, t);
        for (int a = 0; a < ui->AppBox->count(); ++a) {
          choose(ui->AppBox, a);
          const size_t rows = QuendarixToolboxForm->Timeline()->Layout().Rows.size();
          if (rows > bestRows) {
            bestRows = rows;
            best[0] = s, best[1] = t, best[2] = a;
          }
        }
      }
    }
    ASSERT_GE(best[0], 0);
    ASSERT_GE(bestRows, 30u);
    choose(ui->SourceBox, best[0]);
    choose(ui->TargetBox, best[1]);
    choose(ui->AppBox, best[2]);
  }

  std::string dir_;
  std::vector<QString> boxes_;
};

TEST_F(PrintProgramTest, ThreePagesOfTheSampleTimelineGoToAPdf) {
  // The sample's conversations are short: a large timeline font and wide
  // margins spread the longest over several pages.
  VisualizerFont.Name = "Arial";
  VisualizerFont.Size = 48;
  PageMargins[2] = PageMargins[3] = 2.0;
  ChooseLongestConversation();
  const std::string pdf = dir_ + "/timeline.pdf";
  ProgramPrinter().setOutputFileName(QString::fromStdString(pdf));
  Ui::PrintSelectionForm2* ui = PrintSelectionForm2->Form();
  PrintSelectionForm2->show();
  QApplication::processEvents();
  ASSERT_GE(ui->PrintLastPage->MaxValue(), 4) << "the sample's longest conversation fills pages";
  // The preview of page 1 shows the same timeline.
  ui->Button1->click();
  ASSERT_TRUE(PreviewForm->isVisible());
  EXPECT_GT(PreviewPageCount, 3);
  EXPECT_GT(Coloured(PreviewForm->TimelinePicture(), PreviewForm->TimelinePicture().rect()), 500);
  ui->PrintFirstPage->SetValue(2);
  ui->PrintLastPage->SetValue(4);
  ui->Button2->click();
  EXPECT_FALSE(PrintSelectionForm2->isVisible());
  EXPECT_FALSE(PreviewForm->isVisible());

  ASSERT_EQ(PdfPages(pdf), 3);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const QImage page = PdfPage(pdf, n);
    ASSERT_EQ(page.size(), QSize(425, 550));  // letter at 50 ppi
    // Arrows in the timeline area (1 inch side margins, 2.35 in from the top).
    EXPECT_GT(Coloured(page, QRect(50, 118, 325, 330)), 200);
    EXPECT_EQ(Coloured(page, QRect(0, 0, 425, 110)), 0);
    EXPECT_EQ(Coloured(page, QRect(0, 505, 425, 45)), 0);  // nothing coloured below the footer line
    EXPECT_GT(Ink(page, QRect(100, 22, 225, 8)), 10);      // the title
    EXPECT_GT(Ink(page, QRect(300, 512, 75, 10)), 3);      // "Page n"
  }
}

TEST_F(PrintProgramTest, TheMainWindowSnapshotIsOnePdfPage) {
  const std::string pdf = dir_ + "/snapshot.pdf";
  ProgramPrinter().setOutputFileName(QString::fromStdString(pdf));
  MainForm->resize(800, 600);
  PrintToFit = true;
  PrintSelectionForm->show();
  QApplication::processEvents();
  PrintSelectionForm->Form()->OKPrtBtn->click();
  ASSERT_EQ(PdfPages(pdf), 1);
  const QImage page = PdfPage(pdf, 1);
  EXPECT_EQ(ProgramPrinter().docName(), QStringLiteral("Output from Pelorant"));
  // The window fills the width inside the margins; nothing outside them.
  EXPECT_GT(Ink(page, QRect(50, 50, 325, 240)), 500);
  EXPECT_EQ(Ink(page, QRect(0, 60, 45, 200)), 0);
  EXPECT_EQ(Ink(page, QRect(380, 60, 45, 200)), 0);
  EXPECT_EQ(boxes_, (std::vector<QString>{QString::fromStdString("1 window printed to " + pdf + ".")}));
}

// With no printer installed the program's printer writes PDF, but to no file
// until the set-up names one: printing before that is refused, and the file
// chosen afterwards is then printed to, from either print dialog.
TEST_F(PrintProgramTest, AJobRefusedForWantOfAFileLeavesThePrinterUsable) {
  ProgramPrinter().setOutputFileName(QString());
  Ui::PrintSelectionForm2* timeline = PrintSelectionForm2->Form();
  PrintSelectionForm2->show();
  QApplication::processEvents();
  timeline->Button2->click();
  // Both dialogs say where a printer or a file is chosen.
  const QString refused = QStringLiteral(
      "The printer could not start the print job. Choose a printer, or Print to File (PDF), in File > "
      "Printer Setup...");
  EXPECT_EQ(boxes_, (std::vector<QString>{refused}));
  PrintSelectionForm->show();
  QApplication::processEvents();
  PrintSelectionForm->Form()->OKPrtBtn->click();
  EXPECT_EQ(boxes_, (std::vector<QString>{refused, refused}));
  boxes_.clear();

  // What the set-up dialog does when a file is chosen there.
  const std::string pdf = dir_ + "/after.pdf";
  ProgramPrinter().setOutputFileName(QString::fromStdString(pdf));
  ASSERT_EQ(ProgramPrinter().outputFileName(), QString::fromStdString(pdf)) << "the printer takes the setting";
  PrintSelectionForm2->show();
  QApplication::processEvents();
  timeline->PrintFirstPage->SetValue(1);
  timeline->PrintLastPage->SetValue(1);
  timeline->Button2->click();
  EXPECT_TRUE(boxes_.empty()) << boxes_.front().toStdString();
  EXPECT_EQ(PdfPages(pdf), 1);
  PrintSelectionForm->show();
  QApplication::processEvents();
  PrintSelectionForm->Form()->OKPrtBtn->click();
  EXPECT_EQ(PdfPages(pdf), 1) << "the main window's snapshot";
  EXPECT_EQ(boxes_, (std::vector<QString>{QString::fromStdString("1 window printed to " + pdf + ".")}));
}

// Each window is a print job of its own on a printer; a printer that writes
// a file would overwrite it with each job, so there they are the pages of
// one file, and the user is told which.
TEST_F(PrintProgramTest, SeveralWindowSnapshotsToAPdfGiveAPageEach) {
  const std::string pdf = dir_ + "/windows.pdf";
  ProgramPrinter().setOutputFileName(QString::fromStdString(pdf));
  MainForm->StationBtnClick(MainForm);
  MainForm->NetworkBtnClick(MainForm);
  QuendarixToolboxForm->show();
  QApplication::processEvents();
  for (TWindowName name : {WindowNames::StationStats, WindowNames::NetworkStatisticsForm,
                           WindowNames::QuendarixToolboxForm}) {
    const QWidget* w = ApplicationWindow(name);
    ASSERT_TRUE(w && w->isVisible()) << name.Text;
  }
  PrintToFit = true;
  PrintSelectionForm->show();
  QApplication::processEvents();
  PrintSelectionForm->Form()->OKPrtBtn->click();
  ASSERT_EQ(PdfPages(pdf), 4) << "the main window and the three others";
  std::vector<QImage> pages;
  for (int n = 1; n <= 4; ++n) {
    pages.push_back(PdfPage(pdf, n));
    EXPECT_GT(Ink(pages.back(), QRect(50, 50, 325, 240)), 500) << "page " << n;
  }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(pages[a], pages[b]) << "pages " << a + 1 << " and " << b + 1;
  EXPECT_EQ(boxes_,
            (std::vector<QString>{QString::fromStdString("4 windows printed to " + pdf + ", one page each.")}));
  EXPECT_EQ(ProgramPrinter().docName(), QStringLiteral("Output from Pelorant"));
}

TEST_F(PrintProgramTest, OpenStatisticsWindowsAreOfferedAndPrintedEach) {
  MainForm->StationBtnClick(MainForm);
  QWidget* station = ApplicationWindow(WindowNames::StationStats);
  ASSERT_NE(station, nullptr);
  ASSERT_TRUE(station->isVisible());
  printtest::UseFakeTargets();
  PrintSelectionForm->show();
  QApplication::processEvents();
  Ui::PrintSelectionForm* ui = PrintSelectionForm->Form();
  EXPECT_TRUE(ui->PrtStationCheck->isEnabled());
  EXPECT_FALSE(ui->PrtNetworkCheck->isEnabled());
  EXPECT_FALSE(ui->PrtLatencyCheck->isEnabled());
  ui->OKPrtBtn->click();
  ASSERT_EQ(printtest::Targets().size(), 2u);  // the main window, then the station window
  for (const auto* t : printtest::Targets()) {
    EXPECT_EQ(t->DocName, QStringLiteral("Output from Pelorant"));
    ASSERT_EQ(t->Sheets.size(), 1u);
    EXPECT_GT(Ink(t->Sheets[0], QRect(90, 88, 300, 150)), 500);
  }
  printtest::ResetFakeTargets();
}

TEST_F(PrintProgramTest, EveryTextOfThePrintWindowsShowsWhole) {
  MainForm->StationBtnClick(MainForm);
  PrintSelectionForm->show();
  textfit::ExpectTextsFit(PrintSelectionForm);
  PrintSelectionForm->hide();
  PrintSelectionForm2->show();
  textfit::ExpectTextsFit(PrintSelectionForm2);
  PrintSelectionForm2->Form()->Button1->click();
  textfit::ExpectTextsFit(PreviewForm);
  PrintSelectionForm2->Form()->CancelBtn->click();
  // The longest status texts.
  PrintStatusForm->show();
  for (const auto& [code, page] :
       {std::pair{int(psWhatIfAnalysis), int64_t{0}}, {int(psVisualizerPage), int64_t{INT32_MAX}}}) {
    PrintStatusForm->WMPrintStatus(code, page);
    textfit::ExpectTextsFit(PrintStatusForm);
  }
  PrintStatusForm->WMPrintStatus(psClose, 0);
}

}  // namespace
