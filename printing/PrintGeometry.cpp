/*
 * Turns inches, pixel densities and window sizes into the rectangles, zoom steps and scaled sizes
 * used for previewing and printing. The functions keep no state, so equal input gives equal
 * figures. ApplyZoom measures the present zoom with ZoomPercent before it steps in or out, and
 * SnapshotDestSize scales through MulDiv. MulDiv rounds halves away from zero, while the other
 * roundings here go half to even.
 */
#include "printing/PrintGeometry.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Numbers.h"

namespace {

// Values outside the int range stick at its limits; a plain cast could flip the sign of a huge
// coordinate.
int32_t Narrow(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

constexpr double kRatio = kSheetHeightInches / kSheetWidthInches;

// Pascal's div: truncation toward zero, as C++ does.
int Div2(int64_t v) { return Narrow(v / 2); }

}  // namespace

// Only the finished sum is rounded. At 96 ppi with 1-inch margins the width is 816 - 96 - 96 = 624
// and the height 1056 - 129.6 - 96 = 830.4, so 830.
TPixelSize TimelineBitmapSize(int screenPpi, const TPageMargins& m) {
  const double s = screenPpi;
  return {RoundHalfEven(s * kSheetWidthInches - s * m.Left - s * m.Right),
          RoundHalfEven(s * kSheetHeightInches - s * (m.Top + kTimelineTopInches) - s * m.Bottom)};
}

// Each margin is rounded by itself. An 816 x 1056 sheet at (20, 20), with 96 ppi and 1-inch
// margins, gives left 116, top 150, right 740 and bottom 980, which is 624 x 830.
TRect PreviewTimelineRect(const TRect& paper, int ppiX, int ppiY, const TPageMargins& m) {
  const int64_t left = RoundHalfEven(ppiX * m.Left);
  const int64_t top = RoundHalfEven((kTimelineTopInches + m.Top) * ppiY);
  const int64_t width = paper.Width() - RoundHalfEven(ppiX * m.Right) - left;
  const int64_t height = paper.Height() - top - RoundHalfEven(ppiY * m.Bottom);
  TRect r;
  r.Left = Narrow(paper.Left + left);
  r.Top = Narrow(paper.Top + top);
  r.Right = Narrow(int64_t{r.Left} + width);
  r.Bottom = Narrow(int64_t{r.Top} + height);
  return r;
}

TRect PrinterTimelineRect(int ppiX, int ppiY, int offsetX, int offsetY, int pageWidth, int pageHeight,
                          const TPageMargins& m) {
  TRect r;
  r.Left = Narrow(RoundHalfEven(ppiX * m.Left - offsetX));
  r.Top = Narrow(RoundHalfEven((m.Top + kTimelineTopInches) * ppiY - offsetY));
  // The far unprintable strip is taken to be as wide as the near one. At 600 ppi with offset 150,
  // printable width 4800 and 1-inch margins, left is 450 and right 4350.
  r.Right = Narrow(int64_t{pageWidth} + offsetX - RoundHalfEven(ppiX * m.Right));
  r.Bottom = Narrow(int64_t{pageHeight} + offsetY - RoundHalfEven(ppiY * m.Bottom));
  return r;
}

int64_t ZoomPercent(int paperWidth, int screenPpi) {
  // Avoids dividing by zero: without a usable density the sheet counts as full size.
  if (screenPpi <= 0) return 100;
  return RoundHalfEven(paperWidth / (screenPpi * kSheetWidthInches) * 100);
}

TPixelSize PreviewScrollExtent(int right, int bottom, int viewWidth, int viewHeight, int barExtent) {
  // A bar along one edge takes room from the other axis, which may then
  // need its own bar too.
  bool across = right > viewWidth;
  bool down = bottom > viewHeight;
  // With a 500 x 400 view, 16 px bars and a sheet ending at (490, 450), the vertical bar leaves
  // 484 px, so a horizontal bar is needed too and the extent is 510 x 470.
  if (down && !across) across = right > viewWidth - barExtent;
  if (across && !down) down = bottom > viewHeight - barExtent;
  TPixelSize extent;
  extent.Width = across ? right + 20 : std::max(viewWidth - (down ? barExtent : 0), 0);
  extent.Height = down ? bottom + 20 : std::max(viewHeight - (across ? barExtent : 0), 0);
  return extent;
}

TZoomResult ApplyZoom(int mode, const TZoomInput& in) {
  const double s = in.ScreenPpi;
  TZoomResult r;
  // Centres the sheet vertically, but keeps its top at least 20 px below the tool bar.
  const auto topAtLeast = [&](int height) {
    return std::max(Div2(int64_t{in.BoxHeight} - height), in.ToolBarHeight + 20);
  };
  switch (mode) {
    case zmFit: {
      const int aw = in.BoxWidth - 40;
      const int ah = in.BoxHeight - 40;
      // The tighter side decides. A 1000 x 800 box leaves 960 x 760; full height needs only 587 px
      // of width, so the sheet becomes 587 x 760.
      if (aw < RoundHalfEven(ah / kRatio)) {
        r.Width = aw;
        r.Height = Narrow(RoundHalfEven(kRatio * r.Width));
      } else {
        r.Height = ah;
        r.Width = Narrow(RoundHalfEven(r.Height / kRatio));
      }
      r.Left = Div2(int64_t{in.BoxWidth} - r.Width);
      r.Top = Div2(int64_t{in.BoxHeight} - r.Height);
      break;
    }
    case zmPageWidth:
      r.Width = in.BoxWidth - 18 - 40;
      r.Height = Narrow(RoundHalfEven(kRatio * r.Width));
      r.Left = 20;
      r.Top = topAtLeast(r.Height);
      break;
    case zmActualSize:
      r.Width = Narrow(RoundHalfEven(s * kSheetWidthInches));
      r.Height = Narrow(RoundHalfEven(s * kSheetHeightInches));
      r.Left = r.Width + 40 < in.BoxWidth + 18 ? (in.BoxWidth - 18) / 2 - r.Width / 2 : 20;
      r.Top = topAtLeast(r.Height);
      break;
    case zmZoomIn:
    case zmZoomOut: {
      int64_t z = ZoomPercent(in.PaperWidth, in.ScreenPpi);
      if (mode == zmZoomIn) {
        // Integer division drops to the multiple of 20 at or below: 87 becomes 100, and 100
        // becomes 120.
        if (in.Snap) z = (z / 20) * 20 + 20;
        // Returning here leaves Changed false, so a step from 200 to 220 has no effect.
        if (z > 200) return r;
      } else {
        if (in.Snap) z = (z / 20) * 20 - 20;
        if (z < 20) return r;
      }
      r.Width = Narrow(RoundHalfEven(s * kSheetWidthInches * z / 100));
      r.Height = Narrow(RoundHalfEven(z / 100.0 * s * kSheetHeightInches));
      r.Top = topAtLeast(r.Height);
      r.Left = std::max(Div2(int64_t{in.BoxWidth} - r.Width), 20);
      break;
    }
    default:
      return r;
  }
  r.Changed = true;
  return r;
}

namespace {

double StepMargin(double value, bool up, double bound, double step, double scale) {
  // A value at or past the bound comes back untouched. Otherwise rounding on the scale keeps
  // repeated steps from gathering binary fractions.
  if (up ? !(value < bound) : !(value > bound)) return value;
  const double next = up ? value + step : value - step;
  return static_cast<double>(RoundHalfEven(next * scale)) / scale;
}

}  // namespace

double StepMarginHundredths(double value, bool up, double bound) { return StepMargin(value, up, bound, 0.05, 100); }

double StepMarginTenths(double value, bool up, double bound) { return StepMargin(value, up, bound, 0.1, 10); }

// Both ends count, so 3 to 3 is one page; a reversed range gives zero or less.
int64_t PageRangeSize(int64_t first, int64_t last) { return last - first + 1; }

TDeviceMargins SnapshotDeviceMargins(int ppiX, int ppiY, int offsetX, int offsetY, const TPageMargins& m) {
  // A margin narrower than the unprintable strip would come out negative and is held at the
  // printable edge.
  const auto at = [](double v) { return std::max<int64_t>(0, RoundHalfEven(v)); };
  return {at(ppiX * m.Left - offsetX), at(ppiX * m.Right - offsetX), at(ppiY * m.Top - offsetY),
          at(ppiY * m.Bottom - offsetY)};
}

int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const int64_t p = a * b;
  // Adding half the divisor before truncating rounds the magnitude: 5 / 2 gives 3 and -5 / 2 gives
  // -3.
  const int64_t half = std::llabs(c) / 2;
  const bool negative = (p < 0) != (c < 0);
  const int64_t q = (std::llabs(p) + half) / std::llabs(c);
  return negative ? -q : q;
}

TPixelSize SnapshotDestSize(TPrintScale scale, int64_t w, int64_t h, int64_t aw, int64_t ah, int printerPpiX,
                            int printerPpiY, int formPpi) {
  switch (scale) {
    case poProportional:
      return {std::min(MulDiv(w, printerPpiX, formPpi), aw), std::min(MulDiv(h, printerPpiY, formPpi), ah)};
    case poPrintToFit: {
      // Full height is tried first. An 800 x 600 picture in 3900 x 5400 would be 7200 wide, so it
      // takes the full width and a height of 2925.
      const int64_t width = MulDiv(w, ah, h);
      if (width < aw) return {width, ah};
      return {aw, MulDiv(h, aw, w)};
    }
    default:
      return {w, h};
  }
}

std::string PrintStatusText(int code, int64_t page) {
  std::string text;
  switch (code) {
    case psMainWindow:
      text = "Main Window";
      break;
    case psStationStatistics:
      text = "Station Statistics";
      break;
    case psNetworkStatistics:
      text = "Network Statistics";
      break;
    case psVisualizer:
      text = "Flarimond";
      break;
    case psLatencyAnalysis:
      text = "Latency Analysis";
      break;
    case psThroughputAnalysis:
      text = "Throughput Analysis";
      break;
    case psProblemAnalysis:
      text = "Problem Analysis";
      break;
    case psWhatIfAnalysis:
      text = "\"What If\" Analysis";
      break;
    case psVisualizerPage:
      text = "Flarimond Page " + std::to_string(page);
      break;
    // Other codes, psClose among them, leave the name empty and yield "Printing ...".
    default:
      break;
  }
  return "Printing " + text + "...";
}
