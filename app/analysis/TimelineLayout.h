#pragma once
// The timeline's layout without widgets: one walk over the chosen
// conversation (both directions in frame order) gives every row with its
// y, arrow, decode line, diagnostics and column values, the tick marks,
// their labels and the breaks of long gaps, and the problem counters. The
// screen keeps one layout and paints the rows it finds by their y; a paged
// layout splits the same walk into pages of a given height.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/TraceModel.h"
#include "app/analysis/ProblemAnalysis.h"

// Text metrics of the timeline font, supplied by whoever draws.
class TTextMeasure {
 public:
  virtual ~TTextMeasure() = default;
  virtual int TextWidth(std::string_view text) const = 0;
  virtual int TextHeight(std::string_view text) const = 0;
};

// What to draw: the conversation of the toolbox's entries as they stand,
// which a new choice changes at once, before any hand-over.
struct TTimelineSelection {
  const TNetStationNode* Source = nullptr;
  int32_t FwdConv = NoLink;  // ObjectList.TransHeads
  int32_t RevConv = NoLink;  // NoLink: one direction only
  int32_t RangeFirst = 1;
  int32_t RangeLast = INT32_MAX;
  bool operator==(const TTimelineSelection&) const = default;
};
// The toolbox's current choice with the reverse conversation resolved, over
// the frame range the toolbox's spin edits gave.
TTimelineSelection CurrentTimelineSelection(int32_t rangeFirst, int32_t rangeLast);

struct TTimelineOptions {
  bool ShowPacketNumber = true;
  bool ShowPacketSize = false;
  bool ShowDeltaTime = false;
  bool ShowCumTime = false;
  bool ShowCumBytesTogether = false;
  bool ShowCumBytesSeparate = false;
  uint16_t TickMs = 1;        // 0: no ticks
  int32_t BytesPerPixel = 11;  // 15 - the Length position
  uint8_t MediaType = 0;
  uint8_t TraceType = 0;
  TCheckRules Rules;
  static TTimelineOptions Current();
  bool operator==(const TTimelineOptions&) const = default;
};

// Bytes per pixel of arrow length for a Length track bar position.
inline int32_t BytesPerPixelFor(int32_t lengthPosition) { return 15 - lengthPosition; }

enum TColumn : uint8_t { colPacket, colSize, colDelta, colCumTime, colCumBytes, colSendBytes, colRecvBytes };

struct TColumnSection {
  TColumn Column;
  std::string Caption;
  int Width = 0;  // of its sample
  int EndX = 0;   // width of the template up to and including the sample
};

struct TColumnLayout {
  std::string Template;  // ColumnTemplate
  std::vector<TColumnSection> Sections;
  int AxisX = -1;  // width of the template - 1
};
TColumnLayout ComputeColumns(const TTimelineOptions& options, const TTextMeasure& measure);

enum TRowKind : uint8_t { rkFrame, rkPlaceholder, rkIcmpRecord };

struct TTimelineRow {
  int64_t Y = 0;  // centre; timeline or page coordinates
  int32_t Page = 1;
  int32_t Packet = NoLink;  // PacketList index
  int32_t FrameNo = 0;
  bool Forward = true;  // as drawn (an ICMP error record points back)
  TRowKind Kind = rkFrame;
  int32_t ArrowLength = 0;
  uint16_t Length = 0;
  double DeltaSecs = 0;
  double CumSecs = 0;
  int64_t CumBytes = 0;
  int64_t CumSendBytes = 0;
  int64_t CumReceiveBytes = 0;
  std::string Decode;       // with its "; " before diagnostics settled
  std::string Diagnostics;  // " text, text"; empty when none fired
};

struct TTickMark {
  int64_t Y = 0;
  int32_t Page = 1;
  bool Long = false;  // every fifth
};

struct TTimelineText {
  int64_t Top = 0;
  int32_t Page = 1;
  int X = 0;
  std::string Text;
};

struct TGapBreak {  // dotted line of a compressed gap
  int64_t Y0 = 0, Y1 = 0;
  int32_t Page = 1;
  int X = 0;
};

struct TDiagnosticEntry {
  std::string Text;  // "Pkt #n" + the diagnostic string
  int64_t Y = 0;     // the row's centre in timeline coordinates
};

struct TTimelineLayout {
  int RowHeight = 0;
  int HalfRow = 0;
  TColumnLayout Columns;
  std::vector<TTimelineRow> Rows;
  std::vector<TTickMark> Ticks;
  std::vector<TTimelineText> Labels;  // tick and break labels, clear of the rows' bands
  std::vector<TGapBreak> Breaks;
  std::vector<TDiagnosticEntry> Diagnostics;
  int64_t CommentTotal = 0;  // texts of all frames
  int64_t EndY = 0;          // CurY after the last row
  std::array<TProblemCounts, 2> Counts{};
  // Paged layouts: pages and the depth of each page's axis (index page - 1).
  int32_t PageCount = 1;
  std::vector<int64_t> PageAxisDepth;
};

// Everything a layout needs beyond the selection and options.
struct TTimelineInput {
  TTimelineSelection Selection;
  TTimelineOptions Options;
  const TTextMeasure* Measure = nullptr;
  int64_t PageHeight = 0;  // 0: one endless screen layout; else paged
};

// The walk. Calls PumpEvents before each frame.
TTimelineLayout BuildTimelineLayout(const TTimelineInput& input);

// Frames of both directions in drawing order: by frame number, forward
// before reverse on equal numbers, each chain in its own order otherwise.
struct TMergedFrame {
  int32_t Packet;
  bool Forward;
};
std::vector<TMergedFrame> MergeDirections(int32_t fwdConv, int32_t revConv);

// The decode line of a frame (before the "; " settlement with diagnostics).
std::string DecodeLine(const TPacket& p, uint8_t family, uint8_t convType, int32_t ackedPacket,
                       const std::string& icmpSender);

// Column cells of a row: (column, text) for each shown column with a value.
std::vector<std::pair<TColumn, std::string>> RowCells(const TTimelineRow& row, const TColumnLayout& columns);

// Index of the first row whose band reaches y (rows are in y order).
size_t FirstRowAt(const std::vector<TTimelineRow>& rows, int64_t y, int halfRow);

// ScrollBar1's maximum after a pass: CurY - view + 8 when the view is
// shorter than CurY + 6, else the view height.
int64_t ScrollMaximum(int64_t endY, int64_t viewHeight);

// The tick interval of a Ticks track bar position: 0, then 1, 10, 100, 1000 ms.
uint16_t TickIntervalFor(int position);
// Label5's text for an interval.
std::string TickIntervalText(uint16_t tickMs);

// The display-option items, each with the switch it stands for.
struct TDisplayOptionItem {
  const char* Text;
  bool* Switch;
};
extern const std::array<TDisplayOptionItem, 6> DisplayOptionItems;
