// The timeline report: the print loop against a stand-in printer and
// renderer (sheets, status texts, Cancel, errors), and the preview window
// (pages, zoom, what a zoom redraws).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <climits>
#include <memory>
#include <stdexcept>

#include "AppTestSupport.h"
#include "PrintFakes.h"
#include "library/TextBox.h"
#include "printing/Preview.h"
#include "printing/PrintMessage.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "ui_PreviewForm.h"
#include "ui_PrintStatusForm.h"

namespace {

using printtest::Targets;
using printtest::TFakeRenderer;

struct TBox {
  QMessageBox::Icon Icon;
  QString Caption, Text;
};

class TimelineReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    AppliedLeftMargin = AppliedRightMargin = AppliedTopMargin = AppliedBottomMargin = 1.0;
    AppliedTitle = QStringLiteral("Pelorant Flarimond");
    CurrentPage = 1;
    PrintStatusForm = new TPrintStatusForm;
    PreviewForm = new TPreviewForm;
    SetTimelinePageRenderer(&renderer_);
    printtest::UseFakeTargets();
    boxes_.clear();
    PrintMessageBox = [this](QMessageBox::Icon icon, const QString& caption, const QString& text,
                             QMessageBox::StandardButtons) {
      boxes_.push_back({icon, caption, text});
      return QMessageBox::Ok;
    };
  }
  void TearDown() override {
    PrintMessageBox = ShowPrintMessageBox;
    printtest::ResetFakeTargets();
    SetTimelinePageRenderer(nullptr);
    delete PreviewForm;
    PreviewForm = nullptr;
    delete PrintStatusForm;
    PrintStatusForm = nullptr;
    apptest::ResetProgramState();
  }

  static QString StatusText() { return PrintStatusForm->Form()->StatusTextBox->Caption(); }

  // The colour in the middle of a sheet's timeline area.
  static QColor TimelineColour(const QImage& sheet) {
    // 100 ppi, offsets 10/12, 1 inch margins: (90, 123) to (740, 988).
    return sheet.pixelColor(415, 555);
  }

  TFakeRenderer renderer_;
  std::vector<TBox> boxes_;
};

TEST_F(TimelineReportTest, ScreenIsAt96PixelsPerInch) { ASSERT_EQ(ScreenPixelsPerInch(), 96); }

TEST_F(TimelineReportTest, PagesGoOneSheetEachInOnePass) {
  struct TCase {
    int64_t First, Last, Pages;
    std::vector<int64_t> Sheets;  // the timeline page on each sheet, 0 for a white one
  };
  const TCase cases[] = {
      {2, 4, 5, {2, 3, 4}},
      {4, 2, 5, {4}},     // first above last: the first page alone
      {0, 2, 5, {1, 2}},  // below 1 starts at 1 instead of overprinting sheet 1
      {-3, 1, 5, {1}},
      {3, 5, 3, {3, 0, 0}},  // past the timeline's end: white pages
      {1, 1, 1, {1}},
      {INT_MAX, INT_MAX, 3, {0}},  // the last page typed as high as it goes: the count must not wrap
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.First << ".." << c.Last << " of " << c.Pages);
    printtest::UseFakeTargets();
    renderer_ = TFakeRenderer{};
    renderer_.Pages = c.Pages;
    CurrentPage = 7;
    std::vector<QString> status;
    renderer_.BeforePage = [&](int64_t) { status.push_back(StatusText()); };
    PreviewForm->PrintIt(nullptr, c.First, c.Last);

    ASSERT_EQ(Targets().size(), 1u);
    const auto& t = *Targets()[0];
    ASSERT_EQ(t.Sheets.size(), c.Sheets.size());
    for (size_t i = 0; i < c.Sheets.size(); ++i) {
      const QColor want = c.Sheets[i] ? TFakeRenderer::PageColor(c.Sheets[i]) : QColor(Qt::white);
      EXPECT_EQ(TimelineColour(t.Sheets[i]), want) << "sheet " << i;
    }
    EXPECT_EQ(renderer_.Passes, 1);
    EXPECT_FALSE(renderer_.LastPreview);
    EXPECT_EQ(renderer_.LastWidth, 624);
    EXPECT_EQ(renderer_.LastHeight, 830);
    // Before each wanted page is drawn the status names it.
    for (int64_t s : c.Sheets) {
      if (s < 1 || s > c.Pages) continue;
      ASSERT_LT(static_cast<size_t>(s - 1), status.size());
      EXPECT_EQ(status[static_cast<size_t>(s - 1)], QStringLiteral("Printing Flarimond Page %1...").arg(s));
    }
    ASSERT_FALSE(t.Log.empty());
    EXPECT_EQ(t.Log.back(), "end");
    EXPECT_FALSE(PrintStatusForm->isVisible());
    EXPECT_EQ(CurrentPage, 7);
    EXPECT_EQ(PrinterOffsetX, 0);
    EXPECT_EQ(PrinterOffsetY, 0);
  }
}

TEST_F(TimelineReportTest, EachSheetCarriesItsHeaderAndFooter) {
  renderer_.Pages = 2;
  PreviewForm->PrintIt(nullptr, 1, 2);
  ASSERT_EQ(Targets().size(), 1u);
  ASSERT_EQ(Targets()[0]->Sheets.size(), 2u);
  const auto darkIn = [](const QImage& sheet, QRect r) {
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) dark += qGray(sheet.pixel(x, y)) < 100;
    return dark;
  };
  for (const QImage& sheet : Targets()[0]->Sheets) {
    EXPECT_GT(darkIn(sheet, QRect(200, 38, 430, 16)), 20);    // title, 0.5 in less the offset
    EXPECT_GT(darkIn(sheet, QRect(600, 1020, 140, 14)), 10);  // page number, above 10.5 in
    EXPECT_EQ(darkIn(sheet, QRect(0, 0, 830, 30)), 0);        // nothing above the title
  }
}

TEST_F(TimelineReportTest, CancelDuringPageTwoOfFiveEndsAfterTheNextSheetStarts) {
  renderer_.Pages = 5;
  std::vector<int64_t> walked;
  renderer_.BeforePage = [&](int64_t page) {
    walked.push_back(page);
    if (page == 2) PrintStatusForm->Form()->CancelButton->click();
  };
  PreviewForm->PrintIt(nullptr, 1, 5);
  ASSERT_EQ(Targets().size(), 1u);
  const auto& t = *Targets()[0];
  // Page 2 is finished and a third sheet started before Cancel is seen.
  EXPECT_EQ(t.Log, (std::vector<std::string>{"begin", "page", "page", "end"}));
  ASSERT_EQ(t.Sheets.size(), 3u);
  EXPECT_EQ(TimelineColour(t.Sheets[1]), TFakeRenderer::PageColor(2));
  EXPECT_EQ(TimelineColour(t.Sheets[2]), QColor(Qt::white));
  EXPECT_EQ(renderer_.Delivered, (std::vector<int64_t>{1, 2}));
  // The pass still walks the whole conversation.
  EXPECT_EQ(walked, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(PrintStatusForm->isVisible());
}

TEST_F(TimelineReportTest, ANewJobStartsUncancelled) {
  renderer_.Pages = 3;
  PrintStatusForm->CancelButtonClick();  // left over from an earlier job
  PreviewForm->PrintIt(nullptr, 1, 3);
  ASSERT_EQ(Targets().size(), 1u);
  EXPECT_EQ(Targets()[0]->Sheets.size(), 3u);
}

TEST_F(TimelineReportTest, AThrowingRendererStillEndsTheJobAndClosesTheStatus) {
  renderer_.Pages = 4;
  renderer_.BeforePage = [](int64_t page) {
    EXPECT_TRUE(PrintStatusForm->isVisible());
    if (page == 2) throw std::runtime_error("timeline failed");
  };
  CurrentPage = 3;
  EXPECT_THROW(PreviewForm->PrintIt(nullptr, 1, 4), std::runtime_error);
  ASSERT_EQ(Targets().size(), 1u);
  ASSERT_FALSE(Targets()[0]->Log.empty());
  EXPECT_EQ(Targets()[0]->Log.back(), "end");
  EXPECT_FALSE(PrintStatusForm->isVisible());
  EXPECT_EQ(CurrentPage, 3);
  EXPECT_EQ(PrinterOffsetX, 0);
  EXPECT_GE(renderer_.LeaveCalls, 1);
  EXPECT_FALSE(PagedPassRunning());
  // Nothing is left locked: the next job runs.
  renderer_.BeforePage = nullptr;
  PreviewForm->PrintIt(nullptr, 1, 1);
  ASSERT_EQ(Targets().size(), 2u);
  EXPECT_EQ(Targets()[1]->Sheets.size(), 1u);
}

TEST_F(TimelineReportTest, RefusedPrinterCallsAreReported) {
  renderer_.Pages = 3;
  // A job the device will not start: a message, no pass.
  printtest::ResetFakeTargets();
  PrintTargetMaker = [] {
    auto t = std::make_unique<printtest::TFakeTarget>();
    t->RefuseBegin = true;
    return std::unique_ptr<TPrintTarget>(std::move(t));
  };
  PreviewForm->PrintIt(nullptr, 1, 3);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(renderer_.Passes, 0);
  // A refused new sheet ends the job, with a message.
  bool ended = false;
  struct TRefusing : printtest::TFakeTarget {
    bool* Ended;
    explicit TRefusing(bool* e) : Ended(e) { RefuseNewPage = true; }
    void End() override {
      TFakeTarget::End();
      *Ended = true;
    }
  };
  PrintTargetMaker = [&ended] { return std::unique_ptr<TPrintTarget>(new TRefusing(&ended)); };
  PreviewForm->PrintIt(nullptr, 1, 3);
  EXPECT_TRUE(ended);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].Text, QStringLiteral("The printer refused a new page."));
  EXPECT_FALSE(PrintStatusForm->isVisible());
}

TEST_F(TimelineReportTest, MarginsThatLeaveNoRoomAreRefused) {
  AppliedLeftMargin = AppliedRightMargin = 4.5;
  PreviewForm->PrintIt(nullptr, 1, 3);
  EXPECT_TRUE(Targets().empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].Caption, QStringLiteral("Pelorant - Print Flarimond"));
}

TEST_F(TimelineReportTest, NoSecondPrintStartsWhileAPassRuns) {
  renderer_.Pages = 2;
  renderer_.BeforePage = [](int64_t) { PreviewForm->PrintIt(nullptr, 1, 2); };
  PreviewForm->PrintIt(nullptr, 1, 2);
  EXPECT_EQ(Targets().size(), 1u);
  EXPECT_EQ(renderer_.Passes, 1);
}

TEST_F(TimelineReportTest, ZoomingThePreviewDuringAJobLeavesItsPagesAlone) {
  renderer_.Pages = 3;
  PreviewForm->ShowPreview();
  renderer_.BeforePage = [](int64_t page) {
    if (page == 2) PreviewForm->findChild<QToolButton*>(QStringLiteral("ZoomOutBtn"))->click();
  };
  PreviewForm->PrintIt(nullptr, 1, 3);
  ASSERT_EQ(Targets().size(), 1u);
  const auto& sheets = Targets()[0]->Sheets;
  ASSERT_EQ(sheets.size(), 3u);
  // Every sheet's title and footer where the first one has them.
  for (const QImage& sheet : sheets) {
    EXPECT_EQ(sheet.copy(0, 0, 830, 120), sheets[0].copy(0, 0, 830, 120));
    EXPECT_EQ(sheet.copy(0, 1000, 600, 40), sheets[0].copy(0, 1000, 600, 40));
  }
}

TEST_F(TimelineReportTest, StatusWindowTextsAndClose) {
  PrintStatusForm->show();
  PrintStatusForm->WMPrintStatus(psVisualizerPage, 3);
  EXPECT_EQ(StatusText(), QStringLiteral("Printing Flarimond Page 3..."));
  PrintStatusForm->WMPrintStatus(2, 0);
  EXPECT_EQ(StatusText(), QStringLiteral("Printing ..."));
  EXPECT_TRUE(PrintStatusForm->isVisible());
  QTest::keyClick(PrintStatusForm, Qt::Key_Escape);  // Escape is Cancel, not a close
  EXPECT_TRUE(PrintStatusForm->Cancelled());
  EXPECT_TRUE(PrintStatusForm->isVisible());
  PrintStatusForm->WMPrintStatus(psClose, 0);
  EXPECT_FALSE(PrintStatusForm->isVisible());
  EXPECT_EQ(PrintStatusForm->windowTitle(), QStringLiteral("Print Status"));
  EXPECT_EQ(PrintStatusForm->size(), QSize(265, 89));
}

class PreviewTest : public TimelineReportTest {
 protected:
  QToolButton* Button(const char* name) { return PreviewForm->findChild<QToolButton*>(QLatin1String(name)); }
  int PaperWidth() { return PreviewForm->Form()->Paper->width(); }
};

TEST_F(PreviewTest, ShowingRendersPageOneAndThePageButtonsStopAtTheEnds) {
  renderer_.Pages = 3;
  CurrentPage = 2;
  PreviewForm->resize(900, 700);
  PreviewForm->ShowPreview();
  EXPECT_EQ(CurrentPage, 1);
  EXPECT_EQ(PreviewPageCount, 3);
  EXPECT_TRUE(renderer_.LastPreview);
  EXPECT_EQ(renderer_.LastFirst, 1);
  EXPECT_EQ(renderer_.LastLast, 1);
  EXPECT_EQ(PreviewForm->TimelinePicture().size(), QSize(624, 830));
  EXPECT_EQ(PreviewForm->TimelinePicture().pixelColor(300, 400), TFakeRenderer::PageColor(1));
  std::vector<int64_t> pages;
  for (int i = 0; i < 4; ++i) {
    Button("ToolButton1")->click();
    pages.push_back(CurrentPage);
  }
  for (int i = 0; i < 4; ++i) {
    Button("ToolButton2")->click();
    pages.push_back(CurrentPage);
  }
  EXPECT_EQ(pages, (std::vector<int64_t>{2, 3, 3, 3, 2, 1, 1, 1}));
  EXPECT_EQ(PreviewForm->TimelinePicture().pixelColor(300, 400), TFakeRenderer::PageColor(1));
}

TEST_F(PreviewTest, ZoomButtonsResizeTheSheetWithoutANewPass) {
  renderer_.Pages = 2;
  PreviewForm->resize(900, 700);
  PreviewForm->ShowPreview();
  EXPECT_EQ(PaperWidth(), 816);  // 100 % to start
  const int passes = renderer_.Passes;
  Button("ZoomInBtn")->click();
  EXPECT_EQ(PaperWidth(), 979);
  Button("ZoomInBtn")->click();
  EXPECT_EQ(PaperWidth(), 1142);
  EXPECT_EQ(renderer_.Passes, passes);
  // The timeline lies over the sheet's timeline area at every size.
  const QRect paper = PreviewForm->Form()->Paper->geometry();
  const QRect over = PreviewForm->Form()->Image1->geometry();
  EXPECT_EQ(over.left() - paper.left(), 134);  // 1 inch at 134 ppi
  EXPECT_EQ(over.width(), paper.width() - 2 * 134);
  // A page step re-applies the zoom and keeps it.
  Button("ToolButton1")->click();
  EXPECT_EQ(PaperWidth(), 1142);
  Button("ZoomtoFitBtn")->click();
  const QSize box = PreviewForm->Form()->ScrollBox1->size();
  EXPECT_EQ(PreviewForm->Form()->Paper->height(), std::min(box.height() - 40, (box.width() - 40) * 11 / 8 + 2));
  Button("ActualSizeBtn")->click();
  EXPECT_EQ(PaperWidth(), 816);
  EXPECT_EQ(ZoomMode, zmActualSize);
}

// A sheet that fits across scrolls only up and down, whichever mode came
// before: the vertical bar a tall sheet brings must not push the width over.
TEST_F(PreviewTest, APageWideSheetScrollsOnlyDownwards) {
  renderer_.Pages = 1;
  PreviewForm->resize(783, 617);
  PreviewForm->ShowPreview();
  QScrollArea* box = PreviewForm->Form()->ScrollBox1;
  for (const char* before : {"ZoomtoFitBtn", "ActualSizeBtn", "PageWidthBtn"}) {
    SCOPED_TRACE(before);
    Button(before)->click();
    QApplication::processEvents();
    Button("PageWidthBtn")->click();
    QApplication::processEvents();
    const QRect paper = PreviewForm->Form()->Paper->geometry();
    ASSERT_LT(paper.right(), box->viewport()->width());
    EXPECT_GT(box->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(box->horizontalScrollBar()->maximum(), 0);
  }
  // A sheet wider than the view still scrolls to 20 px past its edge.
  Button("ActualSizeBtn")->click();
  QApplication::processEvents();
  const QRect paper = PreviewForm->Form()->Paper->geometry();
  EXPECT_EQ(box->horizontalScrollBar()->maximum(), paper.left() + paper.width() + 20 - box->viewport()->width());
  EXPECT_EQ(box->verticalScrollBar()->maximum(), paper.top() + paper.height() + 20 - box->viewport()->height());
}

TEST_F(PreviewTest, PageOutsideTheTimelineIsWhite) {
  renderer_.Pages = 1;
  PreviewForm->ShowPreview();
  CurrentPage = 4;
  PreviewForm->ShowPreview();  // shown again: renders the current page
  EXPECT_EQ(PreviewForm->TimelinePicture().pixelColor(300, 400), QColor(Qt::white));
  EXPECT_EQ(PreviewPageCount, 1);
}

}  // namespace
