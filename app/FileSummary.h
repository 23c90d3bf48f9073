#pragma once
// The File Summary pages of the main window: frame statistics, media
// utilisation and encapsulation counts, the frame-size and protocol charts,
// and the Protocol Table. The figures are computed by the free functions
// below from the statistics store; the widgets only show them.
#include <QChartView>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ChartMarks.h"
#include "app/Main.h"
#include "platform/ColorValues.h"

class QAction;
class QPieSeries;
class QGroupBox;
class QLabel;
class QProgressBar;
class QRadioButton;
class QToolButton;
class QWidget;
class TSuperStringGrid;
class TTextBox;
class TChartPropertiesForm;

// ---------------------------------------------------------------------------
// Figures

struct TChartPoint {
  std::string Label;
  int64_t Value = 0;
  TColor Color = clBlack;
  bool operator==(const TChartPoint&) const = default;
};

// Round(n / TotalFrames x 100); 0 without frames.
int64_t FramePercent(int64_t n);
// Round(x / TraceBytes x 100); 0 without bytes.
int64_t BytePercent(int64_t x);

struct TFrameStatRow {
  int64_t Frames = 0;
  int64_t Bytes = 0;
  int64_t FramePct = 0;
  int64_t BytePct = 0;
  int64_t AveSize = 0;
  int64_t Largest = 0;
};
TFrameStatRow StationStatRow();
TFrameStatRow MulticastStatRow();
TFrameStatRow BroadcastStatRow();

struct TMediaUtilizationTexts {
  std::string Caption;
  std::string AveBandwidth, PeakBandwidth;
  std::string AveBps, PeakBps;
  std::string AvePps, PeakPps;
};
// From LineSpeedMbps, DuplexFactor, ProcessedSpeed and the store.
TMediaUtilizationTexts MediaUtilizationTexts(bool broadcastOnly);
// A rounded utilisation: "<1%" for 0.
std::string BandwidthText(int64_t percent);

// The six frame-size bands in chart order, zero bands included.
std::vector<TChartPoint> FrameSizeBands(bool tokenRing);

// x with three significant digits shown with two decimals and grouping.
std::string FormatPercent3(long double x);
// The encapsulation names of a set, in order, joined by ", ".
std::string EncapsulationText(uint8_t encaps);

using TProtocolRow = std::array<std::string, 7>;
std::vector<TProtocolRow> ProtocolTableRows();
// 0 all, 1 broadcast, 2 non-broadcast; only non-zero points.
std::vector<TChartPoint> ProtocolChartPoints(int packetClass);

// The line speed of bandwidth menu item 1 to 3.
int32_t BandwidthOptionSpeed(bool tokenRing, int option);

// ---------------------------------------------------------------------------
// Chart: a pie series and a bar series of which one is shown.

struct TChartLook {
  bool Gradient = true;
  TColor TopColor = clWhite;
  TColor BottomColor = clYellow;
  bool ShowTitle = true;
  bool ShowLegend = true;
  bool View3D = true;
  bool Pie = true;
  bool ShowMarks = true;
  bool Percent = true;
};

class TSummaryChart : public QChartView {
  Q_OBJECT
 public:
  explicit TSummaryChart(const QString& title, QWidget* parent = nullptr);

  void ClearSeries();
  void SetPoints(std::vector<TChartPoint> pie, std::vector<TChartPoint> bar);
  void SetTitleText(const QString& title);
  void SetLook(const TChartLook& look);

  const std::vector<TChartPoint>& PiePoints() const { return FPie; }
  const std::vector<TChartPoint>& BarPoints() const { return FBar; }
  const TChartLook& Look() const { return FLook; }
  QString TitleText() const { return FTitle; }
  // The texts the chart shows beside its points (marks) and in its legend.
  QStringList MarkTexts() const;
  QStringList LegendTexts() const;

  // Where the pie's marks stand, in view coordinates, in point order
  // (empty unless the pie shows its marks).
  std::vector<TPieMark> PieMarks() const;
  QFont MarkFont() const { return FMarkFont; }

  // The picture on a white background.
  QImage Picture();

  std::function<void()> OnResize;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private:
  void Rebuild();
  // The pie's marks for the chart's current plot area.
  void PlacePieMarks();
  QString ValueText(const TChartPoint& p, int64_t total) const;

  std::vector<TChartPoint> FPie, FBar;
  TChartLook FLook;
  QString FTitle;
  QPieSeries* FPieSeries = nullptr;
  QFont FMarkFont;
  QStringList FMarkTexts;
  std::vector<TPieMark> FPieMarks;  // chart coordinates
};

// ---------------------------------------------------------------------------
// The four pages

class TFileSummaryViews : public QObject {
  Q_OBJECT
 public:
  // Builds the views into the four pages; host is the main window, whose
  // bandwidth and duplex commands it serves.
  TFileSummaryViews(QWidget* host, QWidget* fileSummaryPage, QWidget* packetSizePage, QWidget* protoChartPage,
                    QWidget* protoTablePage);

  void UpdateCharts(QObject* sender);
  void UpdateMediaUtilization(QObject* sender);
  void UpdateEncapsulation();
  void InitCharts(QObject* sender, bool clear);
  void InitProtocolGrid();
  void CopyProtocolGrid();
  void CopyProtocolChart();
  void CopyFrameSizeChart();

  void ProtocolChartRadioGroupClick(QObject* sender);
  void ChartPropertiesMenuItemClick(QObject* sender);
  void BandwidthOptionClick(int option);  // 1 to 3
  void FullDuplex1Click();
  void ProtocolTableSortBtnClick(bool descending);
  void ProtoGridDblClick();

  // Controls, by their design names.
  QGroupBox* FrameStatisticsGroupBox = nullptr;
  QLabel* MulticastLabel = nullptr;
  TTextBox *UnicastTextBox = nullptr, *UnicastBytesTextBox = nullptr, *AveUnicastTextBox = nullptr,
           *LargestUnicastTextBox = nullptr;
  TTextBox *MulticastTextBox = nullptr, *MulticastBytesTextBox = nullptr, *AveMulticastTextBox = nullptr,
           *LargestMulticastTextBox = nullptr;
  TTextBox *BroadcastTextBox = nullptr, *BroadcastBytesTextBox = nullptr, *AveBroadcastTextBox = nullptr,
           *LargestBroadcastTextBox = nullptr;
  TTextBox *TotalPacketsTextBox = nullptr, *TotalBytesTextBox = nullptr;
  QProgressBar *UnicastPct = nullptr, *UnicastPctBytes = nullptr, *MulticastPct = nullptr,
               *MulticastPctBytes = nullptr, *BroadcastPct = nullptr, *BroadcastPctBytes = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton *MediaUtilAllFrames = nullptr, *MediaUtilBroadcastOnly = nullptr;
  TTextBox *AveBandwidthTextBox = nullptr, *PeakBandwidthTextBox = nullptr, *AveBpsTextBox = nullptr,
           *PeakBpsTextBox = nullptr, *AvePpsTextBox = nullptr, *PeakPpsTextBox = nullptr;
  QLabel *LLCLabel = nullptr, *SNAP = nullptr, *Etypee = nullptr, *NovRaw = nullptr;
  TTextBox *LLCTextBox = nullptr, *SNAPTextBox = nullptr, *ETypeTextBox = nullptr, *NovellRawTextBox = nullptr;
  QProgressBar *LLCPct = nullptr, *SnapPct = nullptr, *EtypePct = nullptr, *NovRawPct = nullptr;

  TSummaryChart* PacketSizeChart = nullptr;
  QToolButton* PacketSizeChartSpeedButton = nullptr;
  QRadioButton *ProtocolClassAll = nullptr, *ProtocolClassBroadcast = nullptr, *ProtocolClassNonBroadcast = nullptr;
  TSummaryChart* ProtocolDistChart = nullptr;
  QToolButton* ProtoDistChartSpeedButton = nullptr;
  TSuperStringGrid* ProtoGrid = nullptr;
  QToolButton *ProtocolTableSortAscendingBtn = nullptr, *ProtocolTableSortDescendingBtn = nullptr,
              *ProtocolTableCopytoClipboardBtn = nullptr;
  QAction* ChartPropertiesMenuItem = nullptr;

  int ProtocolChartClass() const;

 private:
  void BuildFileSummaryPage(QWidget* page);
  void BuildChartPage(QWidget* page, TSummaryChart* chart, QToolButton*& copyButton, QWidget* top);
  void BuildProtocolTablePage(QWidget* page);
  void ShowChartMenu(TSummaryChart* chart, const QPoint& pos);

  QWidget* FHost;
  bool FUpdating = false;
};

extern TFileSummaryViews* FileSummaryViews;

// Mounts the views into the main window's pages (once) and creates the
// chart-properties dialog with the stored settings.
void MountFileSummary(QWidget* host, QWidget* fileSummaryPage, QWidget* packetSizePage, QWidget* protoChartPage,
                      QWidget* protoTablePage);
// What the file processing runs after a read: UpdateCharts, UpdateEncapsulation.
void UpdateFileSummary();
