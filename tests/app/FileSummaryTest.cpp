// File Summary figures, charts, Protocol Table and the chart-properties
// dialog, fed by setting the statistics store directly.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/ChartProperties.h"
#include "app/FileSummary.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/RegistrySettings.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "library/SuperStringGrid.h"
#include "library/TextBox.h"
#include "platform/Registry.h"
#include "ui_ChartPropertiesForm.h"

namespace {

class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the values set below are the ones the test starts with.
    apptest::ResetProgramState();
    // The expected texts use a comma for thousands and a point for decimals; fixing the locale
    // here makes them independent of the machine, and TearDown puts the former one back.
    saved_ = NumberLocale;
    NumberLocale = TNumberLocale{",", "."};
    ResetStatistics();
    TotalFrames = 0;
    MediaType = mtEthernet;
    LineSpeedMbps = 10;
    SetLinkSpeed(10);
    DuplexFactor = 1;
    TraceFileName = "trace.enc";
  }
  void TearDown() override {
    NumberLocale = saved_;
    DuplexFactor = 1;
    TraceFileName.clear();
  }
  TNumberLocale saved_;
};

// A host with the four pages, as the main window gives them.
struct TPages {
  // Declared first because the pages take its address. It is destroyed after the destructor's body
  // has run, and takes its child widgets with it.
  QWidget host;
  QWidget* summary = new QWidget(&host);
  QWidget* sizes = new QWidget(&host);
  QWidget* protoChart = new QWidget(&host);
  QWidget* protoTable = new QWidget(&host);
  TFileSummaryViews* views = nullptr;
  TPages() {
    // The dialog is created ahead of the views so that the global pointer is valid when the charts
    // are set up.
    ChartPropertiesForm = new TChartPropertiesForm(&host);
    views = new TFileSummaryViews(&host, summary, sizes, protoChart, protoTable);
    // This is how options applied in the dialog reach the charts. The lambda holds this, so it is
    // good just as long as the object stays alive at the same address.
    ChartPropertiesForm->OnInitCharts = [this] { views->InitCharts(ChartPropertiesForm, false); };
    views->InitCharts(&host, true);
  }
  // The dialog is a child of host and is freed with it right after this, so the global pointer is
  // cleared before it can dangle.
  ~TPages() { ChartPropertiesForm = nullptr; }
};

TEST_F(SummaryTest, MediaUtilizationScalesBySpeedAndDuplex) {
  // The stored percentage is multiplied by the processed speed and divided by line speed and
  // duplex factor. With 16 over 4, 25 becomes 100 %; with 10 over 100 at duplex 2, 50 becomes 2.5
  // and 30 becomes 1.5, and both halves round to the even 2. A result of 0 is shown as "<1%".
  struct TCase {
    int32_t processed, line, duplex;
    int64_t avgUtil, peakUtil;
    const char *ave, *peak;
  } cases[] = {
      {10, 10, 1, 5, 40, "5%", "40%"},
      {10, 100, 1, 5, 40, "<1%", "4%"},     // 0.5 rounds to 0
      {10, 100, 1, 10, 14, "1%", "1%"},     // 1 and 1.4 round to 1
      {10, 100, 2, 50, 50, "2%", "2%"},     // 2.5 rounds to even
      {10, 100, 2, 5, 30, "<1%", "2%"},     // 1.5 rounds to 2
      {16, 4, 1, 10, 25, "40%", "100%"},
      {10, 0, 1, 50, 50, "<1%", "<1%"},     // no line speed: no division
  };
  for (const auto& c : cases) {
    ProcessedSpeed = c.processed;
    LineSpeedMbps = c.line;
    DuplexFactor = c.duplex;
    PeakStats[piAvgUtilization].Value = c.avgUtil;
    PeakStats[piPeakUtilization].Value = c.peakUtil;
    const auto t = MediaUtilizationTexts(false);
    EXPECT_EQ(t.AveBandwidth, c.ave) << c.processed << "/" << c.line << "x" << c.duplex;
    EXPECT_EQ(t.PeakBandwidth, c.peak) << c.processed << "/" << c.line << "x" << c.duplex;
    // The caption names the line speed alone: the duplex factor changes the figures, not this
    // text.
    EXPECT_EQ(t.Caption, "Media Utilization (based on " + std::to_string(c.line) + " Mbps)");
  }
}

TEST_F(SummaryTest, AveragesPerSecondAreExactAndZeroWithoutSlices) {
  // Above 16,777,216 a float holds no odd integers, so a sum taken through float would show
  // 20,000,000.
  TotalFrames = 20'000'001;  // beyond a float's exact range
  TraceBytes = 3'000'000'000'001;
  FrameStats[siBroadcasts].Value = 7;
  FrameStats[siMulticasts].Value = 3;
  TraceBcastBytes = 1'000'000'000'000;
  PeakStats[piPeakFramesPerSec].Value = 16'777'217;
  // Without slices the averages have no divisor and read 0, while the peak is stored as it is and
  // still shows.
  SliceCount = 0;
  auto t = MediaUtilizationTexts(false);
  EXPECT_EQ(t.AvePps, "0");
  EXPECT_EQ(t.AveBps, "0");
  EXPECT_EQ(t.PeakPps, "16,777,217");
  // With one slice the average equals the total, so every digit can be checked.
  SliceCount = 1;
  t = MediaUtilizationTexts(false);
  EXPECT_EQ(t.AvePps, "20,000,001");
  EXPECT_EQ(t.AveBps, "3,000,000,000,001");
  // True selects group traffic: 7 broadcasts and 3 multicasts make the 10 frames, and the bytes
  // come from TraceBcastBytes.
  t = MediaUtilizationTexts(true);
  EXPECT_EQ(t.AvePps, "10");
  EXPECT_EQ(t.AveBps, "1,000,000,000,000");
}

TEST_F(SummaryTest, FrameStatisticRows) {
  TotalFrames = 16'777'217;
  TraceBytes = 5'000'000'003;
  FrameStats[siBroadcasts].Value = 1;
  FrameStats[siMulticasts].Value = 0;
  TraceBcastBytes = 64;
  // Station frames are what is left after broadcasts and multicasts: 16,777,217 - 1 - 0. Their
  // share is a hair under 100 % and rounds up to 100.
  const auto station = StationStatRow();
  EXPECT_EQ(station.Frames, 16'777'216);
  EXPECT_EQ(station.Bytes, 5'000'000'003 - 64);
  EXPECT_EQ(station.FramePct, 100);
  EXPECT_EQ(station.AveSize, 298);  // 5,000,000,003 / 16,777,217 = 298.02
  const auto multicast = MulticastStatRow();
  EXPECT_EQ(multicast.AveSize, 0);  // no frames: 0, not a division
  EXPECT_EQ(BroadcastStatRow().AveSize, 64);

  // Counts that exceed the total (a damaged trace) never give a negative row.
  TotalFrames = 2;
  FrameStats[siBroadcasts].Value = 3;
  TraceBytes = 10;
  TraceBcastBytes = 20;
  // 2 - 3 frames and 10 - 20 bytes would both be negative; each is held at 0.
  EXPECT_EQ(StationStatRow().Frames, 0);
  EXPECT_EQ(StationStatRow().Bytes, 0);

  TotalFrames = 0;
  TraceBytes = 0;
  // A total of 0 gives 0 percent for whatever count is passed in, instead of a division by zero.
  EXPECT_EQ(FramePercent(5), 0);
  EXPECT_EQ(BytePercent(5), 0);
  EXPECT_EQ(StationStatRow().AveSize, 0);
}

TEST_F(SummaryTest, FrameSizeBandsOnBothMedia) {
  for (int i = 0; i < kLengthBins; ++i) LengthHistogram[i] = 0;
  // Bins 3 and 4 add up to the 3 in the 512 to 1023 band. Bin 6 goes to the next band on both
  // media. Bin 16 joins it on Token Ring alone, giving 5 + 7 = 12, and bin 71 is the 9 above 4097.
  // On Ethernet bins 16 and 71 count in none of the six bands.
  LengthHistogram[0] = 4;
  LengthHistogram[3] = 1;
  LengthHistogram[4] = 2;
  LengthHistogram[6] = 5;
  LengthHistogram[16] = 7;
  LengthHistogram[71] = 9;
  const auto eth = FrameSizeBands(false);
  // The loop below indexes six bands, so a shorter list must stop the test here.
  ASSERT_EQ(eth.size(), 6u);
  const char* ethLabels[] = {"18 to 64 -", "64 to 255 -", "256 to 511 -", "512 to 1023 -", "1024 to 1518 -",
                             "Greater than 1518 -"};
  const int64_t ethValues[] = {4, 0, 0, 3, 5, 0};
  const char* trLabels[] = {" Less than 64 -", "64 to 255 -", "256 to 511 -", "512 to 1023 -", "1024 to 4097 -",
                            "Greater than 4097 -"};
  const int64_t trValues[] = {4, 0, 0, 3, 12, 9};
  const auto tr = FrameSizeBands(true);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(eth[size_t(i)].Label, ethLabels[i]);
    EXPECT_EQ(eth[size_t(i)].Value, ethValues[i]);
    EXPECT_EQ(tr[size_t(i)].Label, trLabels[i]);
    EXPECT_EQ(tr[size_t(i)].Value, trValues[i]);
  }
  EXPECT_EQ(eth[5].Color, clMaroon);

  // The chart: zero bands leave the pie but keep their bars.
  TPages pages;
  // The sum of the Ethernet bands, 4 + 3 + 5; SetUp chose Ethernet as the medium.
  TotalFrames = 12;
  pages.views->UpdateCharts(nullptr);
  const auto& pie = pages.views->PacketSizeChart->PiePoints();
  const auto& bars = pages.views->PacketSizeChart->BarPoints();
  // Three of the six bands are above zero. The bar chart keeps all six, so its positions stay
  // fixed whatever the trace holds.
  ASSERT_EQ(pie.size(), 3u);
  ASSERT_EQ(bars.size(), 6u);
  EXPECT_EQ(bars[5].Label, "Greater than 1518 -");
  EXPECT_EQ(bars[5].Value, 0);
  for (const auto& p : pie) EXPECT_NE(p.Value, 0);
}

TEST_F(SummaryTest, EncapsulationRowsFollowTheMedium) {
  TPages pages;
  TotalFrames = 8;
  FrameStats[siLlc].Value = 2;
  FrameStats[siEthernetII].Value = 6;
  FrameStats[siNovellRaw].Value = 1;
  MacFrameCount = 4;
  // Token Ring goes first on purpose: the Ethernet pass afterwards then shows that hidden widgets
  // come back and that changed captions and tips are put right.
  MediaType = mtTokenRing;
  pages.views->UpdateEncapsulation();
  EXPECT_EQ(pages.views->MulticastLabel->text(), "Functional");
  EXPECT_EQ(pages.views->Etypee->text(), "MAC");
  EXPECT_EQ(pages.views->Etypee->toolTip(), "Media Access Control");
  // isHidden() is used because the host is never shown here; isVisible() would be false for every
  // widget, hidden or not.
  EXPECT_TRUE(pages.views->NovRaw->isHidden());
  EXPECT_TRUE(pages.views->NovellRawTextBox->isHidden());
  EXPECT_TRUE(pages.views->NovRawPct->isHidden());
  // One row serves both media: it shows MacFrameCount on Token Ring, 4 of 8 frames or 50 %, and
  // the Ethernet II count on Ethernet, 6 of 8 or 75 %.
  EXPECT_EQ(pages.views->ETypeTextBox->Caption(), "4");
  EXPECT_EQ(pages.views->EtypePct->value(), 50);

  MediaType = mtEthernet;
  pages.views->UpdateEncapsulation();
  EXPECT_EQ(pages.views->MulticastLabel->text(), "Multicast");
  EXPECT_EQ(pages.views->Etypee->text(), "Etype");
  EXPECT_EQ(pages.views->Etypee->toolTip(), "Ethernet II");
  EXPECT_FALSE(pages.views->NovRaw->isHidden());
  EXPECT_EQ(pages.views->ETypeTextBox->Caption(), "6");
  EXPECT_EQ(pages.views->EtypePct->value(), 75);
  EXPECT_EQ(pages.views->LLCPct->value(), 25);
}

// The value is first rounded to three significant digits and then printed with two decimals. So
// 33.3333 becomes 33.3 and prints as 33.30, 1234.5 becomes 1230, and 99.96 rounds up to 100. Small
// values lose digits to the two decimals: 0.1234 becomes 0.123 and prints as 0.12.
TEST_F(SummaryTest, PercentTextsHaveThreeSignificantDigits) {
  struct TCase {
    double x;
    const char* text;
  } cases[] = {{100.0, "100.00"}, {33.3333, "33.30"}, {5.678, "5.68"}, {0.1234, "0.12"},
               {0.0, "0.00"},     {99.96, "100.00"}, {1234.5, "1,230.00"}, {0.001, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatPercent3(c.x), c.text) << c.x;
}

TEST_F(SummaryTest, ProtocolRowsCountMacAndOtherOnce) {
  TotalFrames = 300;
  FrameStats[siBroadcasts].Value = 40;
  FrameStats[siMulticasts].Value = 10;
  // The values are frames, group frames, bytes and a mask with one bit per encapsulation. Two bits
  // set here give "Etype, SNAP" in the row.
  ProtocolStats[pfIp] = {100, 25, 64'000, uint8_t(1u << ecEtype | 1u << ecSnap)};
  ProtocolStats[pfMac] = {150, 20, 4'500, uint8_t(1u << ecMac)};
  ProtocolStats[pfOther] = {50, 5, 3'000, uint8_t(1u << ecLlc)};
  const auto rows = ProtocolTableRows();
  // Three protocols make two rows, because MAC is folded into Other: 150 + 50 = 200 frames, 20 + 5
  // = 25 group frames, and both encapsulations listed. The average size is 7,500 / 200 = 37.5, cut
  // to 37. The group share is taken of the 50 group frames, not of all 300.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (TProtocolRow{"IP", "100", "33.30%", "640", "25", "50.00%", "Etype, SNAP"}));
  EXPECT_EQ(rows[1], (TProtocolRow{"Other", "200", "66.70%", "37", "25", "50.00%", "LLC, MAC"}));

  // The chart keeps MAC and Other apart.
  const auto all = ProtocolChartPoints(0);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Label, "MAC -");
  EXPECT_EQ(all[2].Label, "Other -");
  // The argument picks the packet class: 0 counts all frames, 1 the group frames and 2 the rest,
  // which for IP is 100 - 25 = 75.
  EXPECT_EQ(ProtocolChartPoints(1)[0].Value, 25);
  EXPECT_EQ(ProtocolChartPoints(2)[0].Value, 75);

  // No broadcast or multicast frame: "0.00%"; more group frames than frames
  // give no negative Non-Broadcast point.
  FrameStats[siBroadcasts].Value = 0;
  FrameStats[siMulticasts].Value = 0;
  // 100 - 130 would be -30, so IP gets no point in the Non-Broadcast chart.
  ProtocolStats[pfIp].GroupFrames = 130;
  EXPECT_EQ(ProtocolTableRows()[0][5], "0.00%");
  for (const auto& p : ProtocolChartPoints(2)) EXPECT_NE(p.Label, "IP -");
}

// ARP, IP and IPX with counts whose text and number orders differ, each in
// one encapsulation.
void ThreeProtocols(TPages& pages) {
  TotalFrames = 1'111;
  ProtocolStats[pfArp] = {1'000, 0, 64'000, uint8_t(1u << ecEtype)};
  ProtocolStats[pfIp] = {9, 0, 900, uint8_t(1u << ecSnap)};
  ProtocolStats[pfIpx] = {102, 0, 10'200, uint8_t(1u << ecLlc)};
  pages.views->UpdateCharts(nullptr);
}

TEST_F(SummaryTest, ProtocolTableSortsTextAndNumberColumns) {
  TPages pages;
  ThreeProtocols(pages);
  TSuperStringGrid* grid = pages.views->ProtoGrid;
  // One heading row and three protocols.
  ASSERT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(grid->Cells(0, 0), "Protocol");
  EXPECT_EQ(grid->Cells(6, 0), "Encapsulation(s)");
  // Reads from row 1 on, so the heading stays out of the comparison.
  auto column = [grid](int c) {
    QStringList l;
    for (int r = 1; r < grid->RowCount(); ++r) l << grid->Cells(c, r);
    return l;
  };
  // The sort takes its column from the selection, so each sort is preceded by selecting a cell in
  // the column wanted. The argument true asks for descending order.
  grid->SetSelection({1, 1, 1, 1});
  pages.views->ProtocolTableSortBtnClick(true);
  EXPECT_EQ(column(1), (QStringList{"1,000", "102", "9"}));  // as numbers, not text
  grid->SetSelection({6, 1, 6, 1});
  pages.views->ProtocolTableSortBtnClick(true);
  EXPECT_EQ(column(6), (QStringList{"SNAP", "LLC", "Etype"}));
  // A double click sorts ascending by the selected column, which is still column 6, so the last
  // result is turned round.
  pages.views->ProtoGridDblClick();
  EXPECT_EQ(column(6), (QStringList{"Etype", "LLC", "SNAP"}));
}

// The table's tip asks for a double click on a column: on its header as
// much as on one of its cells.
TEST_F(SummaryTest, DoubleClickOnAProtocolTableHeaderSortsThatColumnAscending) {
  TPages pages;
  ThreeProtocols(pages);
  TSuperStringGrid* grid = pages.views->ProtoGrid;
  pages.host.resize(800, 400);
  pages.protoTable->resize(800, 400);
  pages.host.show();
  pages.protoTable->show();
  // The double click is sent to a position on the header, which needs a window that is shown and
  // laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages.host));
  QApplication::processEvents();
  ASSERT_TRUE(grid->isVisible());
  auto column = [grid](int c) {
    QStringList l;
    for (int r = 1; r < grid->RowCount(); ++r) l << grid->Cells(c, r);
    return l;
  };
  // This starting order is neither ascending nor descending, so a click without effect could not
  // pass for a sort.
  ASSERT_EQ(column(1), (QStringList{"1,000", "9", "102"}));  // family order

  apptest::DoubleClickHeaderSection(grid->horizontalHeader(), 1);
  // The click on the heading selects the column's three data rows, 1 to 3, and the sort then
  // follows that selection.
  EXPECT_EQ(grid->Selection(), (TGridRect{1, 1, 1, 3}));
  EXPECT_EQ(column(1), (QStringList{"9", "102", "1,000"}));  // as numbers, ascending
  EXPECT_EQ(column(0), (QStringList{"IP", "IPX", "ARP/RARP"})) << "whole rows move";
}

TEST_F(SummaryTest, ProtocolChartTitleFollowsThePacketClass) {
  TPages pages;
  TotalFrames = 3;
  ProtocolStats[pfIp] = {3, 1, 300, 1};
  pages.views->ProtocolClassNonBroadcast->setChecked(true);
  // setChecked() emits no clicked() signal, so the handler is called by hand. One of the 3 frames
  // is a group frame, which leaves the 2 expected below.
  pages.views->ProtocolChartRadioGroupClick(nullptr);
  EXPECT_EQ(pages.views->ProtocolDistChart->TitleText(), "Protocol Distribution - Non-Broadcast Packets");
  ASSERT_EQ(pages.views->ProtocolDistChart->PiePoints().size(), 1u);
  EXPECT_EQ(pages.views->ProtocolDistChart->PiePoints()[0].Value, 2);
}

TEST_F(SummaryTest, ChartPropertiesApplyOkCancelAndEscape) {
  TPages pages;
  TChartPropertiesForm* dlg = ChartPropertiesForm;
  auto* ui = dlg->Form();
  TSummaryChart* chart = pages.views->PacketSizeChart;
  ASSERT_TRUE(chart->Look().Pie);

  // Cancel after choosing Bar and Packets: charts as they were.
  dlg->show();
  EXPECT_FALSE(ui->ApplyButton->isEnabled());
  ui->ChartTypeBar->click();
  ui->ChartUnitsPackets->click();
  EXPECT_TRUE(ui->ApplyButton->isEnabled());
  ui->CancelButton->click();
  EXPECT_TRUE(ui->ChartTypePie->isChecked());
  EXPECT_TRUE(ui->ChartUnitsPercent->isChecked());
  // The charts never changed, as nothing was applied before Cancel.
  EXPECT_TRUE(chart->Look().Pie);
  EXPECT_TRUE(chart->Look().Percent);
  EXPECT_EQ(dlg->result(), QDialog::Rejected);

  // Apply: applied without closing, and disabled until the next change.
  dlg->show();
  ui->ChartTypeBar->click();
  // Apply makes the current choice the new snapshot, so from here on Bar is the state that later
  // changes are measured against.
  ui->ApplyButton->click();
  EXPECT_FALSE(ui->ApplyButton->isEnabled());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(chart->Look().Pie);
  // Pie was the original choice but now counts as a change. Going back to Bar matches the snapshot
  // again, so the button follows a comparison and not the mere fact of a click.
  ui->ChartTypePie->click();
  EXPECT_TRUE(ui->ApplyButton->isEnabled());
  ui->ChartTypeBar->click();
  EXPECT_FALSE(ui->ApplyButton->isEnabled());  // back to the snapshot

  // Escape runs the same restoring as Cancel: back to the applied snapshot.
  ui->ShowTitleCheckBox->click();
  QTest::keyClick(dlg, Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
  // The title, changed but not applied, returns to checked, while the bar type applied earlier
  // stays.
  EXPECT_TRUE(ui->ShowTitleCheckBox->isChecked());
  EXPECT_TRUE(chart->Look().ShowTitle);
  EXPECT_FALSE(chart->Look().Pie);

  // OK applies and closes.
  dlg->show();
  ui->ShowLegendCheckBox->click();
  ui->OKButton->click();
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  EXPECT_FALSE(chart->Look().ShowLegend);

  // Gradient off disables both colour buttons and panels.
  dlg->show();
  ui->ShowGradientCheckBox->click();
  EXPECT_FALSE(ui->TopColorButton->isEnabled());
  EXPECT_FALSE(ui->BottomColorPanel->isEnabled());
  // Switches the gradient on again, since a click on the disabled colour button would do nothing.
  ui->ShowGradientCheckBox->click();
  // A colour the user confirms reaches the panel; the same colour changes nothing.
  dlg->ChooseColor = [](TColor, TColor& chosen) {
    chosen = clRed;
    return true;
  };
  ui->TopColorButton->click();
  EXPECT_EQ(dlg->Options().TopColor, int32_t(clRed));
  EXPECT_TRUE(ui->ApplyButton->isEnabled());
  ui->OKButton->click();
  EXPECT_EQ(chart->Look().TopColor, clRed);
}

TEST_F(SummaryTest, ChartSettingsAreStoredUnderTheirCrossedNames) {
  TPages pages;
  auto* ui = ChartPropertiesForm->Form();
  ChartPropertiesForm->show();
  ui->ChartUnitsPackets->click();   // units: stored as "Show Values"
  ui->ShowValuesCheckBox->click();  // value marks off: stored as "Show Marks"
  ui->OKButton->click();
  WriteSettings({}, true);
  // Reads the stored values directly and not through ReadSettings: if writer and reader swapped
  // the names in the same way, a round trip would still succeed.
  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Orvo Group\\Pelorant\\Chart Properties"));
  // Choosing packets as the unit is stored as 1; in memory the same choice is Percent being false.
  EXPECT_EQ(reg.ReadString("Show Values").value_or(""), "1");
  EXPECT_EQ(reg.ReadString("Show Marks").value_or(""), "0");
  EXPECT_FALSE(pages.views->PacketSizeChart->Look().ShowMarks);
  EXPECT_FALSE(pages.views->PacketSizeChart->Look().Percent);
}

TEST_F(SummaryTest, ChartMarksAndLegendFollowTheUnits) {
  TSummaryChart chart(QStringLiteral("t"));
  // Values 3 and 1 add up to 4, hence 75 % and 25 %.
  chart.SetPoints({{"A -", 3, clRed}, {"B -", 1, clLime}}, {{"A -", 3, clRed}, {"B -", 1, clLime}});
  TChartLook look;
  chart.SetLook(look);
  EXPECT_EQ(chart.MarkTexts(), (QStringList{"A - 75%", "B - 25%"}));
  EXPECT_EQ(chart.LegendTexts(), (QStringList{"A - 75%", "B - 25%"}));
  look.Percent = false;
  // For bars with plain units the marks carry the number alone, while the legend keeps the label
  // beside it.
  look.Pie = false;
  chart.SetLook(look);
  EXPECT_EQ(chart.MarkTexts(), (QStringList{"3", "1"}));
  EXPECT_EQ(chart.LegendTexts(), (QStringList{"A - 3", "B - 1"}));
  look.ShowMarks = false;
  chart.SetLook(look);
  EXPECT_TRUE(chart.MarkTexts().isEmpty());
}

TEST_F(SummaryTest, PagesDrawTheirChartsAndBoxes) {
  TPages pages;
  pages.host.resize(900, 600);
  for (int i = 0; i < kLengthBins; ++i) LengthHistogram[i] = 0;
  // One filled bin gives one slice, so its colour must cover the whole pie.
  LengthHistogram[0] = 10;  // a fuchsia slice only
  TotalFrames = 10;
  TraceBytes = 640;
  ProtocolStats[pfIp] = {10, 0, 640, 1};
  pages.views->UpdateCharts(nullptr);
  pages.views->UpdateEncapsulation();
  TSummaryChart* chart = pages.views->PacketSizeChart;
  chart->resize(500, 400);
  // The chart has to be shown and its events processed to have its final size before the picture
  // is taken.
  chart->show();
  QCoreApplication::processEvents();
  const QImage image = chart->Picture();
  ASSERT_FALSE(image.isNull());
  // Every third pixel is sampled in both directions, about one in nine, so 20 hits stand for
  // roughly 180 pixels. The limits are loose enough for blended edges.
  int fuchsia = 0, yellowish = 0;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.blue() > 200 && c.green() < 60) ++fuchsia;
      if (c.red() > 200 && c.green() > 200 && c.blue() < 120) ++yellowish;
    }
  EXPECT_GT(fuchsia, 20);     // the slice
  EXPECT_GT(yellowish, 100);  // the gradient's bottom
  EXPECT_EQ(pages.views->TotalPacketsTextBox->Caption(), "10");
  // 640 bytes over 10 frames, none of them broadcast or multicast.
  EXPECT_EQ(pages.views->AveUnicastTextBox->Caption(), "64");
  const QImage box = pages.views->TotalPacketsTextBox->grab().toImage();
  EXPECT_FALSE(box.isNull());
  EXPECT_GT(box.width(), 0);
}

TEST_F(SummaryTest, BandwidthChoiceAndDuplexRescaleTheUtilization) {
  QWidget host;
  auto* b2 = new QAction(&host);
  // The views find the actions and the text box by object name among the host's children, so these
  // must exist and be named before the views are created.
  b2->setObjectName(QStringLiteral("BandwidthOption2"));
  auto* duplex = new QAction(&host);
  duplex->setObjectName(QStringLiteral("FullDuplex1"));
  auto* bandwidthBox = new TTextBox(&host);
  bandwidthBox->setObjectName(QStringLiteral("FileBandwidthTextBox"));
  auto* pages = new QWidget(&host);
  ChartPropertiesForm = new TChartPropertiesForm(&host);
  TFileSummaryViews views(&host, pages, new QWidget(&host), new QWidget(&host), new QWidget(&host));
  ProcessedSpeed = 10;
  PeakStats[piAvgUtilization].Value = 30;
  // From 10 to 100 Mbps the stored 30 % shrinks to 3 %, and full duplex then halves it to 1.5.
  b2->trigger();
  EXPECT_EQ(LineSpeedMbps, 100);
  EXPECT_EQ(bandwidthBox->Caption(), "100 Mbps");
  EXPECT_EQ(views.AveBandwidthTextBox->Caption(), "3%");
  duplex->trigger();
  EXPECT_EQ(DuplexFactor, 2);
  EXPECT_EQ(views.AveBandwidthTextBox->Caption(), "2%");  // 1.5 to even
  EXPECT_EQ(bandwidthBox->Caption(), "100 Mbps");         // kept until the next choice
  MediaType = mtTokenRing;
  // The same choices mean other speeds on Token Ring: number 1 is 4 Mbps. The box shows 8 because
  // the duplex factor is still 2 and is multiplied in when a bandwidth is chosen.
  views.BandwidthOptionClick(1);
  EXPECT_EQ(LineSpeedMbps, 4);
  EXPECT_EQ(bandwidthBox->Caption(), "8 Mbps");
  // Cleared before host goes out of scope and deletes the dialog.
  ChartPropertiesForm = nullptr;
}

// The dialog exists before the main window, which reads the stored chart
// settings into its controls at its creation and writes them back from
// there at its destruction.
TEST(ChartSettingsTest, StoredSettingsReachTheDialogAndTheChartsAndGoBack) {
  apptest::ResetProgramState();
  TChartOptions stored;
  stored.ChartType = 1;
  stored.ShowValues = 1;
  stored.ShowTitle = false;
  stored.ShowMarks = false;
  stored.TopColor = 0x00123456;
  ChartOptions = stored;
  WriteSettings(std::vector<std::string>(kRecentFileCount), true);
  // Back to defaults in memory, so that the values checked below can have come just from the
  // store.
  ChartOptions = TChartOptions{};

  CreateWindows();
  ASSERT_NE(ChartPropertiesForm, nullptr);
  ASSERT_NE(FileSummaryViews, nullptr);
  EXPECT_EQ(ChartPropertiesForm->parent(), nullptr) << "a window of its own, not a child of the main window";
  EXPECT_EQ(ChartPropertiesForm->Options(), stored);
  const TChartLook& look = FileSummaryViews->PacketSizeChart->Look();
  // ChartType 1 means bars, and ShowValues 1 means packets instead of percent.
  EXPECT_FALSE(look.Pie);
  EXPECT_FALSE(look.Percent);
  EXPECT_FALSE(look.ShowTitle);
  EXPECT_FALSE(look.ShowMarks);
  EXPECT_EQ(look.TopColor, TColor(0x00123456));

  // A change applied in the dialog is what the end of the run stores.
  auto* ui = ChartPropertiesForm->Form();
  ui->ChartTypePie->setChecked(true);
  ui->ShowLegendCheckBox->setChecked(false);
  // setChecked() alone leaves the charts as they are; this call applies the change, to the
  // protocol chart as well as to the packet sizes.
  ChartPropertiesForm->ApplyButtonClick();
  EXPECT_TRUE(FileSummaryViews->ProtocolDistChart->Look().Pie);
  TChartOptions changed = stored;
  changed.ChartType = 0;
  changed.ShowLegend = false;
  // Destroying the windows writes the options to the store and clears the global pointers.
  DestroyWindows();
  EXPECT_EQ(ChartPropertiesForm, nullptr);
  ChartOptions = TChartOptions{};
  std::vector<std::string> recent;
  bool tips = true;
  // Without this the read could be answered from the cache and would not prove that the settings
  // had been written out. The options in memory were reset just above for the same reason.
  ResetRegistryCache();
  ReadSettings(recent, tips);
  EXPECT_EQ(ChartOptions, changed);
  apptest::ResetProgramState();
}

}  // namespace
