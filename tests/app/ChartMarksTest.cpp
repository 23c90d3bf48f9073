// The pie chart's marks: their placement over plain rectangles, on the
// Protocol Chart page of the main window with several slices under 1 %,
// as pie and as bar chart, and their leaders on both charts after a chart
// laid itself out again.
#include <gtest/gtest.h>

#include <QChart>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/ChartMarks.h"
#include "app/ChartProperties.h"
#include "app/FileSummary.h"
#include "app/Main.h"
#include "app/Program.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "library/Colors.h"
#include "ui_ChartPropertiesForm.h"

namespace {

struct TMarksCase {
  const char* Name;
  std::vector<double> Angles;  // slice middles, degrees clockwise from 12
  double Offset;
  TRect Bounds;
  bool FitsInBounds;  // the marks can all stand inside the bounds
};

constexpr double kCx = 300, kCy = 200, kR = 100;

std::vector<TPieMarkInput> Inputs(const TMarksCase& c) {
  std::vector<TPieMarkInput> in;
  for (size_t i = 0; i < c.Angles.size(); ++i)
    in.push_back({c.Angles[i], c.Offset, int32_t(60 + 7 * (i % 4)), 13});
  return in;
}

double Distance(TMarkPoint p, double x, double y) { return std::hypot(p.X - x, p.Y - y); }

// The nearest distance from the centre to any pixel of the rectangle.
double NearestDistance(const TRect& r, double x, double y) {
  const double dx = std::max({double(r.Left) - x, 0.0, x - double(r.Right)});
  const double dy = std::max({double(r.Top) - y, 0.0, y - double(r.Bottom)});
  return std::hypot(dx, dy);
}

TEST(ChartMarksLayoutTest, NoTwoMarksOverprintAndEachStandsBesideItsSlice) {
  const TRect wide{0, 40, 600, 360};
  const std::vector<TMarksCase> cases = {
      {"thin slices after 12 o'clock", {0.2, 0.6, 1.1, 1.5, 2.0, 140, 300}, 4, wide, true},
      {"thin slices before 12 o'clock", {60, 200, 357, 358, 358.6, 359.2, 359.8}, 0, wide, true},
      {"thin slices at 6 o'clock on both sides", {178.5, 179.5, 180.5, 181.5, 90, 270}, 4, wide, true},
      {"thin slices at 3 o'clock", {88, 89, 90, 91, 92, 93, 94, 95}, 4, wide, true},
      {"one slice", {0}, 0, wide, true},
      {"more marks than one side can hold", std::vector<double>(40, 45.0), 0, TRect{0, 150, 600, 250}, false},
  };
  for (const TMarksCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TPieMarkInput> in = Inputs(c);
    const std::vector<TPieMark> out = LayoutPieMarks({kCx, kCy, kR}, in, c.Bounds);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE(i);
      const TPieMark& m = out[i];
      EXPECT_EQ(m.Text.Width(), in[i].Width);
      EXPECT_EQ(m.Text.Height(), in[i].Height);
      for (size_t j = i + 1; j < out.size(); ++j) EXPECT_FALSE(Overlap(m.Text, out[j].Text)) << "with " << j;
      // The mark lies on its slice's side and wholly outside the pie.
      const double a = in[i].MidAngle * std::numbers::pi / 180;
      if (std::sin(a) > 1e-9) {
        EXPECT_GE(m.Text.Left, kCx);
      } else if (std::sin(a) < -1e-9) {
        EXPECT_LE(m.Text.Right, kCx);
      }
      EXPECT_GT(NearestDistance(m.Text, kCx, kCy), kR + in[i].Offset);
      // The leader starts on the slice's rim at its middle and ends at the text.
      EXPECT_NEAR(m.Anchor.X, kCx + (kR + in[i].Offset) * std::sin(a), 1e-6);
      EXPECT_NEAR(m.Anchor.Y, kCy - (kR + in[i].Offset) * std::cos(a), 1e-6);
      EXPECT_GT(Distance(m.Elbow, kCx, kCy), kR + in[i].Offset);
      EXPECT_NEAR(m.End.Y, (m.Text.Top + m.Text.Bottom) / 2.0, 0.5);
      EXPECT_LE(std::min(std::abs(m.End.X - m.Text.Left), std::abs(m.End.X - m.Text.Right)), 3.0);
      if (c.FitsInBounds) {
        EXPECT_GE(m.Text.Top, c.Bounds.Top);
        EXPECT_LE(m.Text.Bottom, c.Bounds.Bottom);
        EXPECT_GE(m.Text.Left, c.Bounds.Left);
        EXPECT_LE(m.Text.Right, c.Bounds.Right);
      }
    }
  }
}

TEST(ChartMarksLayoutTest, MarksWithRoomStayLevelWithTheirSlices) {
  // Slices at 2, 4, 8 and 10 o'clock have room: each mark stays at the
  // height of its slice's middle, beyond the rim.
  const std::vector<double> angles = {60, 120, 240, 300};
  std::vector<TPieMarkInput> in;
  for (double a : angles) in.push_back({a, 0, 70, 13});
  const std::vector<TPieMark> out = LayoutPieMarks({kCx, kCy, kR}, in, TRect{0, 0, 600, 400});
  ASSERT_EQ(out.size(), 4u);
  for (size_t i = 0; i < out.size(); ++i) {
    const double mid = (out[i].Text.Top + out[i].Text.Bottom) / 2.0;
    const double rimY = kCy - kR * std::cos(angles[i] * std::numbers::pi / 180);
    // Beyond the rim along the slice's middle, by no more than a third of the radius.
    EXPECT_GE(std::abs(mid - kCy), std::abs(rimY - kCy) - 1) << i;
    EXPECT_LE(std::abs(mid - kCy), std::abs(rimY - kCy) * (1 + 1.0 / 3) + 1) << i;
  }
  // Thin neighbours move apart, in slice order down the side.
  const std::vector<TPieMark> thin =
      LayoutPieMarks({kCx, kCy, kR}, {{90, 0, 70, 13}, {91, 0, 70, 13}, {92, 0, 70, 13}}, TRect{0, 0, 600, 400});
  EXPECT_LT(thin[0].Text.Bottom, thin[1].Text.Top);
  EXPECT_LT(thin[1].Text.Bottom, thin[2].Text.Top);
}

TEST(ChartMarksLayoutTest, MarksAtTheEdgesOfTheirRoom) {
  // A 190-wide mark at 9 o'clock: beside the slice it would end 15 px
  // outside the rim (x 185) and start left of the plot, so it moves right
  // only as far as the left bound, not across the pie.
  const std::vector<TPieMark> wide = LayoutPieMarks({kCx, kCy, kR}, {{270, 0, 190, 13}}, TRect{0, 0, 600, 400});
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].Text.Left, 0);
  EXPECT_EQ(wide[0].Text.Right, 190);

  // Three 50-high marks on the right: level with their slices they want
  // the tops 117.5 (60 degrees: 200 - 115 x cos 60 - 25) and 175 twice (3
  // o'clock). The two at 3 o'clock meet and, as one block, want 149; that
  // meets the first, so all three stand as one block, 52 px apart, whose top
  // is the mean of 117.5, 175 - 52 and 175 - 104: 103.8, in whole pixels 103.
  const std::vector<TPieMark> merged =
      LayoutPieMarks({kCx, kCy, kR}, {{60, 0, 70, 50}, {90, 0, 70, 50}, {90, 0, 70, 50}}, TRect{0, 0, 600, 1000});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].Text.Top, 103);
  EXPECT_EQ(merged[1].Text.Top, 155);
  EXPECT_EQ(merged[2].Text.Top, 207);
}

TEST(ChartMarksLayoutTest, DegenerateInputGivesOneMarkEach) {
  const std::vector<TPieMarkInput> in = {{std::nan(""), 0, 10, 10}, {-90, -5, -3, 12}, {720, 0, 0, 0}};
  for (const TPieFrame frame : {TPieFrame{0, 0, 0}, TPieFrame{50, 50, -4}, TPieFrame{50, 50, 40}}) {
    const std::vector<TPieMark> out = LayoutPieMarks(frame, in, TRect{0, 0, 10, 10});
    ASSERT_EQ(out.size(), in.size());
    EXPECT_FALSE(Overlap(out[0].Text, out[1].Text));
  }
  EXPECT_TRUE(LayoutPieMarks({0, 0, 10}, {}, TRect{}).empty());
}

// ---------------------------------------------------------------------------
// The Protocol Chart page at the main window's default size.

class ProtocolChartMarksTest : public apptest::TProgramTest {
 protected:
  ProtocolChartMarksTest() : TProgramTest(TShow::Exposed) {}
  void TearDown() override {
    TraceFileName.clear();
    TProgramTest::TearDown();
  }
};

// The sample trace read, so the pages are shown; then the store holds only
// these families' frames, of 100 bytes each. Returns their sum.
int32_t SampleThenFamilies(std::initializer_list<std::pair<TProtocolFamily, int32_t>> families) {
  TraceFileName = testenv::DataPath("../../resources/sample/sample.snoop");
  MainForm->ProcessFile(MainForm);
  EXPECT_TRUE(apptest::ShownBoxes().empty());
  ResetStatistics();
  MediaType = mtEthernet;
  int32_t total = 0;
  for (const auto& [f, n] : families) {
    ProtocolStats[f].Frames = n;
    ProtocolStats[f].Bytes = int64_t{n} * 100;
    total += n;
  }
  return total;
}

// Seven of nine families under 1 percent of 9,610 frames in the store, four
// of them right after 12 o'clock and three right before it.
void SmallFamilies() {
  const int32_t total = SampleThenFamilies({{pfAppletalk, 5}, {pfArp, 40}, {pfBpdu, 12}, {pfDecnet, 8}, {pfIp, 7000},
                                            {pfIpx, 2500}, {pfNetBiosIpx, 30}, {pfSna, 6}, {pfOther, 9}});
  TotalFrames = total;
  TraceBytes = double(total) * 100;
  TraceFileName = "small-families.enc";
}

TSummaryChart* ShowProtocolChart() {
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  pages->setCurrentWidget(MainForm->findChild<QWidget*>(QStringLiteral("ProtoChartTabSheet")));
  FileSummaryViews->ProtocolChartRadioGroupClick(FileSummaryViews);
  QTest::qWait(50);
  QCoreApplication::processEvents();
  return FileSummaryViews->ProtocolDistChart;
}

bool SliceColour(QRgb p) {
  for (TColor c : {TColor(ProtocolFamilyColor(pfIp)), TColor(ProtocolFamilyColor(pfIpx))}) {
    const QColor q = ColorToQColor(c);
    if (std::abs(qRed(p) - q.red()) < 16 && std::abs(qGreen(p) - q.green()) < 16 && std::abs(qBlue(p) - q.blue()) < 16)
      return true;
  }
  return false;
}

TEST_F(ProtocolChartMarksTest, PieMarksOfThinSlicesStandApartOutsideThePieAndLegend) {
  SmallFamilies();
  if (HasFatalFailure()) return;
  TSummaryChart* chart = ShowProtocolChart();
  ASSERT_TRUE(chart->isVisible());
  ASSERT_TRUE(chart->Look().Pie);
  // 7000 / 9610 is 72.8 %, 2500 / 9610 is 26.0 %, the rest under 0.5 %.
  const QStringList texts = {"Appletalk - 0%", "ARP/RARP - 0%", "BPDU - 0%",   "DECnet - 0%", "IP - 73%",
                             "IPX - 26%",      "NetBIOS-IPX - 0%", "SNA - 0%", "Other - 0%"};
  ASSERT_EQ(chart->MarkTexts(), texts);
  const std::vector<TPieMark> marks = chart->PieMarks();
  ASSERT_EQ(marks.size(), size_t(texts.size()));

  const QFontMetrics fm(chart->MarkFont());
  const QImage picture = chart->Picture();
  const QRectF legend = chart->chart()->legend()->mapRectToScene(chart->chart()->legend()->boundingRect());
  const QRect legendInView = chart->mapFromScene(legend).boundingRect();
  for (size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(texts[int(i)].toStdString());
    const TRect& t = marks[i].Text;
    const QRect r(t.Left, t.Top, t.Width(), t.Height());
    EXPECT_GE(t.Width(), fm.horizontalAdvance(texts[int(i)]));
    EXPECT_GE(t.Height(), fm.height());
    EXPECT_TRUE(chart->rect().contains(r)) << t.Left << "," << t.Top;
    EXPECT_FALSE(r.intersects(legendInView));
    for (size_t j = i + 1; j < marks.size(); ++j)
      EXPECT_FALSE(Overlap(t, marks[j].Text)) << "overprints " << texts[int(j)].toStdString();
    // Text drawn in the mark's place, and no slice under it.
    int dark = 0, slice = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = picture.pixel(x, y);
        dark += qGray(p) < 96;
        slice += SliceColour(p);
      }
    EXPECT_GT(dark, 10);
    EXPECT_EQ(slice, 0);
  }
}

TEST_F(ProtocolChartMarksTest, BarMarksOfThinBarsStandApart) {
  SmallFamilies();
  if (HasFatalFailure()) return;
  auto* ui = ChartPropertiesForm->Form();
  ui->ChartTypeBar->setChecked(true);
  TSummaryChart* chart = ShowProtocolChart();
  ASSERT_FALSE(chart->Look().Pie);
  // The bars' value texts are the only texts of the plot area.
  std::vector<QRectF> labels;
  const QRectF plot = chart->chart()->mapRectToScene(chart->chart()->plotArea());
  for (QGraphicsItem* item : chart->scene()->items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (!text || !text->isVisible() || text->toPlainText().isEmpty()) continue;
    const QRectF r = text->sceneBoundingRect();
    if (plot.intersects(r) && r.top() > plot.top() - 1) labels.push_back(r);
  }
  ASSERT_EQ(labels.size(), 9u);
  for (size_t i = 0; i < labels.size(); ++i)
    for (size_t j = i + 1; j < labels.size(); ++j) {
      // The text items carry a margin around the ink.
      const QRectF a = labels[i].adjusted(3, 3, -3, -3), b = labels[j].adjusted(3, 3, -3, -3);
      EXPECT_FALSE(a.intersects(b)) << i << " and " << j;
    }
}

// The sample trace read, so the pages are shown; then five protocol
// families and five frame-size bands of 35, 25, 20, 12 and 8 percent, in
// colours apart from the black of the leaders and pens and from the
// background's white and yellow.
void WideSlices() {
  SampleThenFamilies({{pfAppletalk, 350}, {pfDecnet, 250}, {pfIp, 200}, {pfIpx, 120}, {pfLat, 80}});
  // 18 to 64, 64 to 255, 256 to 511, 512 to 1023, greater than 1518.
  const std::pair<int, int32_t> bins[] = {{0, 350}, {1, 250}, {2, 200}, {3, 120}, {7, 80}};
  for (const auto& [bin, n] : bins) LengthHistogram[bin] = n;
  TotalFrames = 1000;
  TraceBytes = 100000;
  TraceFileName = "wide-slices.enc";
}

bool NearColour(QRgb p, const QColor& q) {
  return std::abs(qRed(p) - q.red()) < 24 && std::abs(qGreen(p) - q.green()) < 24 &&
         std::abs(qBlue(p) - q.blue()) < 24;
}

// Where each leader starts against the slice as drawn, looked at 3 px to
// either side of the leader (which covers the slice where it crosses it):
// its own slice's colour 2 px before the start and none 2 and 3 px after
// it. An exploded slice's rim lies 0.04 of the radius (about 5 px here)
// beyond the others' rim, so a leader starting on the unexploded rim has
// slice colour beside it after its start.
std::vector<std::string> LeaderFaults(TSummaryChart* chart) {
  std::vector<std::string> faults;
  const std::vector<TPieMark> marks = chart->PieMarks();
  const std::vector<TChartPoint>& points = chart->PiePoints();
  if (marks.size() != points.size()) return {"marks " + std::to_string(marks.size())};
  const QImage picture = chart->Picture();
  for (size_t i = 0; i < marks.size(); ++i) {
    const TPieMark& m = marks[i];
    const double dx = m.Elbow.X - m.Anchor.X, dy = m.Elbow.Y - m.Anchor.Y, len = std::hypot(dx, dy);
    if (len < 1) return {"leader " + std::to_string(i) + " without length"};
    const double ux = dx / len, uy = dy / len;
    const QColor own = ColorToQColor(points[i].Color);
    // Slice colour at t px along the leader from its start, on both sides.
    auto ownAt = [&](double t) {
      int sides = 0;
      for (const double s : {-3.0, 3.0}) {
        const QPoint p(int(std::lround(m.Anchor.X + t * ux - s * uy)), int(std::lround(m.Anchor.Y + t * uy + s * ux)));
        sides += picture.rect().contains(p) && NearColour(picture.pixel(p), own);
      }
      return sides;
    };
    if (ownAt(-2) != 2 || ownAt(2) != 0 || ownAt(3) != 0)
      faults.push_back(points[i].Label + " leader starts at " + std::to_string(m.Anchor.X) + "," +
                       std::to_string(m.Anchor.Y) + ", off the rim");
  }
  return faults;
}

TEST_F(ProtocolChartMarksTest, LeadersStartOnTheRimAfterTheChartLaysItselfOutAgain) {
  WideSlices();
  if (HasFatalFailure()) return;
  auto* ui = ChartPropertiesForm->Form();
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  const QSize mainSize = MainForm->size();
  // The dialog's way: a box clicked, then Apply.
  auto set = [&](QCheckBox* box, bool on) {
    if (box->isChecked() == on) return;
    box->click();
    ASSERT_TRUE(ui->ApplyButton->isEnabled());
    ui->ApplyButton->click();
  };
  enum TChange { LegendOff, View3DOn, Resize };
  const struct {
    const char* Name;
    const char* Page;
    bool View3D;  // before the change
    TChange Change;
  } cases[] = {
      {"protocol chart, legend off", "ProtoChartTabSheet", false, LegendOff},
      {"protocol chart, 3D on", "ProtoChartTabSheet", false, View3DOn},
      {"protocol chart in 3D, resized", "ProtoChartTabSheet", true, Resize},
      {"frame size chart in 3D, legend off", "PacketSizeTabSheet", true, LegendOff},
      {"frame size chart, 3D on", "PacketSizeTabSheet", false, View3DOn},
      {"frame size chart, resized", "PacketSizeTabSheet", false, Resize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    MainForm->resize(mainSize);
    ASSERT_NO_FATAL_FAILURE(set(ui->ShowLegendCheckBox, true));
    ASSERT_NO_FATAL_FAILURE(set(ui->Show3DCheckBox, c.View3D));
    pages->setCurrentWidget(MainForm->findChild<QWidget*>(QLatin1String(c.Page)));
    auto* chart = pages->currentWidget()->findChild<TSummaryChart*>();
    ASSERT_NE(chart, nullptr);
    // The page's first showing lays the chart out as well.
    (void)QTest::qWaitFor([&] { return chart->isVisible() && LeaderFaults(chart).empty(); }, 1000);
    ASSERT_EQ(chart->PieMarks().size(), 5u);
    for (const std::string& fault : LeaderFaults(chart)) ADD_FAILURE() << "before the change: " << fault;
    const QRectF plot = chart->chart()->plotArea();
    switch (c.Change) {
      case LegendOff:
        ASSERT_NO_FATAL_FAILURE(set(ui->ShowLegendCheckBox, false));
        break;
      case View3DOn:
        ASSERT_NO_FATAL_FAILURE(set(ui->Show3DCheckBox, true));
        break;
      case Resize:
        MainForm->resize(mainSize + QSize(200, 120));
        break;
    }
    ASSERT_TRUE(chart->Look().View3D == (c.View3D || c.Change == View3DOn));
    if (c.Change != View3DOn) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return chart->chart()->plotArea() != plot; }, 1000)) << "the pie did not move";
    }
    (void)QTest::qWaitFor([&] { return LeaderFaults(chart).empty(); }, 1000);
    for (const std::string& fault : LeaderFaults(chart)) ADD_FAILURE() << fault;
  }
}

}  // namespace
