// The pages as the user sees them after the bundled sample is opened: each
// page is grabbed offscreen and probed for what must be drawn (slices and
// bars in their colours, filled gauges, text in the value boxes). Probes,
// not a golden image, so fonts and styles may differ.
#include <gtest/gtest.h>

#include <QChart>
#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <set>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/ChartProperties.h"
#include "app/DlcErrorExpert.h"
#include "app/FileSummary.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/Colors.h"
#include "library/SuperStringGrid.h"
#include "library/TextBox.h"
#include "ui_ChartPropertiesForm.h"

namespace {

using TPixelTest = std::function<bool(QRgb)>;

// Pixels of the widget, as drawn in the grab of page, that pass the test.
int CountPixels(const QImage& page, const QWidget* pageWidget, const QWidget* w, const TPixelTest& test) {
  // The grab has its origin at the page's corner, so the widget's rectangle is moved into page
  // coordinates. Clipping it to the image keeps pixel() in range; a widget wholly outside gives an
  // empty rectangle and a count of 0. The loops use <= because bottom() and right() of a QRect are
  // the last pixels inside it.
  const QRect r = QRect(w->mapTo(pageWidget, QPoint(0, 0)), w->size()).intersected(page.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += test(page.pixel(x, y)) ? 1 : 0;
  return n;
}

// Uses CountPixels only as a walk over the widget: the test stores each colour in the set and
// returns false, and the count is dropped.
int DistinctColours(const QImage& page, const QWidget* pageWidget, const QWidget* w) {
  std::set<QRgb> colours;
  CountPixels(page, pageWidget, w, [&](QRgb p) {
    colours.insert(p);
    return false;
  });
  return int(colours.size());
}

// Allows 24 steps per channel, so blended edges and slight shading still match; for white, each
// channel must be 231 or more. The colour is converted once and captured by value, so the returned
// test can outlive this call.
TPixelTest Near(TColor colour) {
  const QColor c = ColorToQColor(colour);
  return [c](QRgb p) {
    return std::abs(qRed(p) - c.red()) <= 24 && std::abs(qGreen(p) - c.green()) <= 24 &&
           std::abs(qBlue(p) - c.blue()) <= 24;
  };
}

// qGray weighs red, green and blue 11:16:5, so this is not only for black text: pure red gives 87
// and pure blue 39, both dark, while pure green gives 127 and is not.
bool Dark(QRgb p) { return qGray(p) < 96; }

class SummaryScreenshotTest : public apptest::TProgramTest {
 protected:
  SummaryScreenshotTest() : TProgramTest(TShow::Exposed) {}
  // A fixed size before the window is first shown, as the pixel counts below depend on how large
  // the pages are.
  void BeforeShow() override { MainForm->resize(900, 640); }
};

TEST_F(SummaryScreenshotTest, EveryPageOfTheSampleDrawsItsChartsAndBoxes) {
  TraceFileName = testenv::DataPath("../../resources/sample/sample.snoop");
  MainForm->ProcessFile(MainForm);
  ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  ASSERT_NE(pages, nullptr);
  TFileSummaryViews* v = FileSummaryViews;
  ASSERT_NE(v, nullptr);
  ASSERT_NE(DlcErrorExpertView, nullptr);

  // The bands and families of the sample that hold at least 2 percent of
  // its frames (thinner ones may be under a pixel), in their chart colours.
  const auto visible = [](const std::vector<TChartPoint>& points) {
    // Multiplying by 50 tests for 2 percent without division. With a total of 3000, a value of 60
    // is kept (3000 >= 3000) and 59 is dropped (2950). A total of 0 keeps nothing.
    int64_t total = 0;
    for (const auto& p : points) total += p.Value;
    std::vector<TColor> colours;
    for (const auto& p : points)
      if (p.Value * 50 >= total && total > 0) colours.push_back(p.Color);
    return colours;
  };
  const std::vector<TColor> bandColours = visible(FrameSizeBands(false));
  const std::vector<TColor> familyColours = visible(ProtocolChartPoints(0));
  // Lower bounds for the sample. An empty list would leave expectPoints with nothing to count and
  // no largest element to read.
  ASSERT_GE(bandColours.size(), 4u);
  ASSERT_GE(familyColours.size(), 2u);

  // The page must be the current tab and have had time for layout and painting before it is
  // grabbed. RGB32 makes each pixel opaque, so comparing two QRgb values compares colours alone.
  // Positions in the image are positions in the page, which the probes rely on.
  const auto grab = [&](QWidget* page) {
    pages->setCurrentWidget(page);
    QTest::qWait(30);
    QCoreApplication::processEvents();
    return page->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  // Checks the value twice: the box must hold a caption, and that caption must have reached the
  // screen as more than 3 dark pixels. A failed assertion leaves only this lambda, so the
  // remaining boxes are still checked.
  const auto expectText = [](const QImage& shot, QWidget* page, QWidget* box, const char* name) {
    const auto* textBox = qobject_cast<TTextBox*>(box);
    ASSERT_NE(textBox, nullptr) << name;
    EXPECT_FALSE(textBox->Caption().isEmpty()) << name;
    EXPECT_GT(CountPixels(shot, page, box, Dark), 3) << name << ": no text drawn";
  };
  // A filled gauge differs from an empty one near its left end, where no
  // percent text is written.
  const auto expectFilledGauge = [](const QImage& shot, QWidget* page, QProgressBar* gauge, QProgressBar* empty,
                                    const char* name) {
    // Over 20, so that the fill is well past the probe at a tenth of the width. On a gauge 200
    // wide with a range of 0 to 100, the probe is at x = 20 and a value of 21 fills to about 42.
    ASSERT_GT(gauge->value(), 20) << name;
    ASSERT_EQ(empty->value(), 0) << name;
    const auto at = [&](QProgressBar* g) {
      return shot.pixel(g->mapTo(page, QPoint(g->width() / 10, g->height() / 2)));
    };
    EXPECT_NE(at(gauge), at(empty)) << name << ": not filled";
  };
  // The chart as set up: title, marks and legend text on the gradient from
  // white at the top to yellow at the bottom.
  const auto expectDefaultChart = [&](QWidget* page, TSummaryChart* chart, const char* name) {
    SCOPED_TRACE(name);
    const QImage shot = grab(page);
    ASSERT_TRUE(chart->isVisible());
    // A gradient alone brings many shades, which a blank or plain chart would not.
    EXPECT_GT(DistinctColours(shot, page, chart), 50);
    EXPECT_GT(CountPixels(shot, page, chart, Dark), 200) << "title, marks and legend text";
    const QPoint origin = chart->mapTo(page, QPoint(0, 0));
    // Both probes sit a little inside the ends, where the gradient is still within the tolerance
    // of Near. From white to yellow only blue changes: 5 percent down it has lost about 13 of 255,
    // and at 11/12 of the height about 21 are left, both under 24.
    const QPoint top = origin + QPoint(chart->width() / 6, chart->height() / 20);
    const QPoint bottom = origin + QPoint(chart->width() - 30, chart->height() * 11 / 12);
    EXPECT_TRUE(Near(clWhite)(shot.pixel(top))) << std::hex << shot.pixel(top);
    EXPECT_TRUE(Near(clYellow)(shot.pixel(bottom))) << std::hex << shot.pixel(bottom);
  };
  // On a plain background, every point of the trace covers its own part of
  // the plot area (the legend lies outside it), as slice and as bar.
  const auto expectPoints = [&](QWidget* page, TSummaryChart* chart, const std::vector<TColor>& colours,
                                const char* name) {
    auto* ui = ChartPropertiesForm->Form();
    // The shades of the gradient could come close to a point's colour and be counted for it.
    ui->ShowGradientCheckBox->setChecked(false);
    for (const bool pie : {true, false}) {
      SCOPED_TRACE(std::string(name) + (pie ? " pie" : " bar"));
      (pie ? ui->ChartTypePie : ui->ChartTypeBar)->setChecked(true);
      // Apply comes before the grab, so each picture shows the type just chosen.
      ChartPropertiesForm->ApplyButtonClick();
      const QImage shot = grab(page);
      // plotArea() is in scene coordinates. It is mapped to the chart view here, and origin then
      // takes it to the page.
      const QRect plot = chart->mapFromScene(chart->chart()->plotArea()).boundingRect();
      ASSERT_FALSE(plot.isEmpty());
      const QPoint origin = chart->mapTo(page, QPoint(0, 0));
      std::vector<int> counts(colours.size());
      for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left(); x <= plot.right(); ++x)
          for (size_t i = 0; i < colours.size(); ++i) counts[i] += Near(colours[i])(shot.pixel(origin + QPoint(x, y)));
      // A fixed floor for the thin points, while the largest one has to scale with the plot: at
      // 400 by 300 it needs more than 6000 pixels.
      for (size_t i = 0; i < colours.size(); ++i) EXPECT_GT(counts[i], 40) << "point " << i;
      EXPECT_GT(*std::max_element(counts.begin(), counts.end()), plot.width() * plot.height() / 20)
          << "the largest point";
    }
    // Puts gradient and pie back, since expectDefaultChart looks for the gradient on the next
    // chart.
    ui->ShowGradientCheckBox->setChecked(true);
    ui->ChartTypePie->setChecked(true);
    ChartPropertiesForm->ApplyButtonClick();
  };

  {
    SCOPED_TRACE("File Summary");
    QWidget* page = MainForm->findChild<QWidget*>(QStringLiteral("FileSummaryTabSheet"));
    const QImage shot = grab(page);
    const std::pair<TTextBox*, const char*> boxes[] = {
        {v->UnicastTextBox, "UnicastTextBox"},     {v->UnicastBytesTextBox, "UnicastBytesTextBox"},
        {v->AveUnicastTextBox, "AveUnicastTextBox"}, {v->LargestUnicastTextBox, "LargestUnicastTextBox"},
        {v->BroadcastTextBox, "BroadcastTextBox"}, {v->TotalPacketsTextBox, "TotalPacketsTextBox"},
        {v->TotalBytesTextBox, "TotalBytesTextBox"}, {v->AveBandwidthTextBox, "AveBandwidthTextBox"},
        {v->PeakBandwidthTextBox, "PeakBandwidthTextBox"}, {v->AveBpsTextBox, "AveBpsTextBox"},
        {v->PeakPpsTextBox, "PeakPpsTextBox"},     {v->ETypeTextBox, "ETypeTextBox"},
        {v->LLCTextBox, "LLCTextBox"},             {v->NovellRawTextBox, "NovellRawTextBox"},
    };
    for (const auto& [box, name] : boxes) expectText(shot, page, box, name);
    // The multicast gauges serve as the empty ones, so the sample must have 0 there, which the
    // lambda asserts. Each gauge is probed at the same relative spot, so their sizes may differ.
    expectFilledGauge(shot, page, v->UnicastPct, v->MulticastPct, "UnicastPct");
    expectFilledGauge(shot, page, v->UnicastPctBytes, v->MulticastPctBytes, "UnicastPctBytes");
    expectFilledGauge(shot, page, v->EtypePct, v->MulticastPct, "EtypePct");
  }
  const struct {
    const char* Page;
    TSummaryChart* Chart;
    // A reference, so the two colour lists have to outlive this table.
    const std::vector<TColor>& Colours;
  } charts[] = {{"PacketSizeTabSheet", v->PacketSizeChart, bandColours},
                {"ProtoChartTabSheet", v->ProtocolDistChart, familyColours}};
  for (const auto& c : charts) {
    QWidget* page = MainForm->findChild<QWidget*>(QString::fromLatin1(c.Page));
    // The default look is checked first, because expectPoints changes the chart's settings.
    expectDefaultChart(page, c.Chart, c.Page);
    expectPoints(page, c.Chart, c.Colours, c.Page);
  }
  {
    SCOPED_TRACE("Protocol Table");
    QWidget* page = MainForm->findChild<QWidget*>(QStringLiteral("ProtocolTableTabSheet"));
    const QImage shot = grab(page);
    ASSERT_EQ(v->ProtoGrid->RowCount(), 5);
    // The header and four rows of text.
    EXPECT_GT(CountPixels(shot, page, v->ProtoGrid, Dark), 400);
  }
  {
    SCOPED_TRACE("DLC Error Expert");
    QWidget* page = MainForm->findChild<QWidget*>(QStringLiteral("DLCTabSheet"));
    const QImage shot = grab(page);
    TDlcErrorExpertView* d = DlcErrorExpertView;
    // Only the first pair names its type; the list takes its element type from it.
    for (const auto& [box, name] : {std::pair<TTextBox*, const char*>{d->FCSTextBox, "FCSTextBox"},
                                    {d->RuntTextBox, "RuntTextBox"},
                                    {d->EthernetTrans[0], "EthernetTrans1"}})
      expectText(shot, page, box, name);
    // The limit is far above the 3 of the value boxes, as a note is a line of text and not a
    // single figure.
    EXPECT_GT(CountPixels(shot, page, d->EthernetNotesMemo, Dark), 100) << "the note";
  }
}

}  // namespace
