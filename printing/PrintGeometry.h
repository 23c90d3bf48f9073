#pragma once
// Figures of the printed and previewed pages: sheet and timeline sizes, the
// preview's zoom steps, the rectangles pictures are stretched into, margin
// steps and the print-status texts. Plain data in, plain data out, so every
// figure is checked without a printer or a window.
#include <cstdint>
#include <string>

#include "platform/Rect.h"

inline constexpr double kSheetWidthInches = 8.5;
inline constexpr double kSheetHeightInches = 11.0;
// The timeline starts this far below the top margin (conversation line and
// column captions sit above it).
inline constexpr double kTimelineTopInches = 0.35;

struct TPageMargins {
  double Left = 1.0;
  double Right = 1.0;
  double Top = 1.0;
  double Bottom = 1.0;
};

struct TPixelSize {
  int64_t Width = 0;
  int64_t Height = 0;
  bool IsEmpty() const { return Width <= 0 || Height <= 0; }
  friend bool operator==(const TPixelSize&, const TPixelSize&) = default;
};

// The timeline picture of one page at screen resolution: the sheet inside
// the margins, below the caption lines. Empty (or negative) when the margins
// leave no room.
TPixelSize TimelineBitmapSize(int screenPpi, const TPageMargins& m);

// Where the timeline picture lies over the preview sheet, in the scroll
// area's coordinates; ppi are the sheet's own pixels per inch.
TRect PreviewTimelineRect(const TRect& paper, int ppiX, int ppiY, const TPageMargins& m);

// The timeline area on a printer page, in printer pixels with the origin at
// the printable area. pageWidth and pageHeight are the printable size.
TRect PrinterTimelineRect(int ppiX, int ppiY, int offsetX, int offsetY, int pageWidth, int pageHeight,
                          const TPageMargins& m);

// Preview zoom. Modes: 0 fit, 1 page width, 2 100 %, 3 in, 4 out.
enum TZoomMode : int { zmFit = 0, zmPageWidth = 1, zmActualSize = 2, zmZoomIn = 3, zmZoomOut = 4 };

struct TZoomInput {
  int BoxWidth = 0;  // the scroll area
  int BoxHeight = 0;
  int ToolBarHeight = 0;
  int ScreenPpi = 96;
  int PaperWidth = 0;  // the sheet's current width (zoom in and out start there)
  bool Snap = true;    // in and out step to the next multiple of 20 %
};

struct TZoomResult {
  bool Changed = false;  // false: the sheet keeps its size and place
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

TZoomResult ApplyZoom(int mode, const TZoomInput& in);
// The current zoom in percent of a sheet PaperWidth wide.
int64_t ZoomPercent(int paperWidth, int screenPpi);

// The scrolled area under a sheet ending at (right, bottom) in a view of
// viewWidth x viewHeight without scroll bars, each bar barExtent thick: a
// sheet larger than the view scrolls to 20 px past its edge, one that fits
// fills what the bars leave of the view.
TPixelSize PreviewScrollExtent(int right, int bottom, int viewWidth, int viewHeight, int barExtent);

// The timeline dialog's margin steps: 0.05 inch, results on whole
// hundredths. The step is made only while the value is below (up) or above
// (down) the bound.
double StepMarginHundredths(double value, bool up, double bound);
// The snapshot dialog's steps: 0.1 inch on whole tenths.
double StepMarginTenths(double value, bool up, double bound);

// Number of pages in First..Last, without overflow.
int64_t PageRangeSize(int64_t first, int64_t last);

// Snapshot printing: the device margins (printer pixels from the printable
// area's edges), each at least 0.
struct TDeviceMargins {
  int64_t Left = 0;
  int64_t Right = 0;
  int64_t Top = 0;
  int64_t Bottom = 0;
  friend bool operator==(const TDeviceMargins&, const TDeviceMargins&) = default;
};
TDeviceMargins SnapshotDeviceMargins(int ppiX, int ppiY, int offsetX, int offsetY, const TPageMargins& m);

enum TPrintScale : int { poNone = 0, poProportional = 1, poPrintToFit = 2 };
// The printed size of a W x H window picture inside AW x AH printer pixels.
// formPpi is the dialog's own pixels per inch.
TPixelSize SnapshotDestSize(TPrintScale scale, int64_t w, int64_t h, int64_t aw, int64_t ah, int printerPpiX,
                            int printerPpiY, int formPpi);

// a * b / c rounded to the nearest integer, halves away from zero; 0 when
// c is 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c);

// The print status protocol.
enum TPrintStatusCode : int {
  psClose = 0,
  psMainWindow = 1,
  psStationStatistics = 3,
  psNetworkStatistics = 4,
  psVisualizer = 5,
  psLatencyAnalysis = 6,
  psThroughputAnalysis = 7,
  psProblemAnalysis = 8,
  psWhatIfAnalysis = 10,
  psVisualizerPage = 11,
};
// "Printing " + the code's text + "..."; page is used by code 11.
std::string PrintStatusText(int code, int64_t page);
