#pragma once
// Layout of the peer maps as plain functions: which stations are placed
// (marking and the density loop), the ring's radius, font and slots, label
// texts and rectangles, and the lines with their colours and widths. The
// scene builder reads the engine's trees, writes the on-map bits and map
// positions into the records, and returns what is to be drawn; text widths
// come from an injected measure so no widget is needed.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/PeerMapKeys.h"
#include "platform/ColorValues.h"
#include "platform/Rect.h"

struct TNetStationNode;
struct TStationNode;

constexpr int kPeerMapSlots = 180;
constexpr int kPeerMapBarLimit = 20;  // more placed stations show the density bar

// ---------------------------------------------------------------------------
// Marking and density over plain data.

// Each candidate source with its share and the peers that pass the mode and
// destination tests (node indexes 0..NodeCount-1).
struct TDensityInput {
  int32_t NodeCount = 0;
  bool Extended = false;  // network map: thresholds as long double steps
  std::vector<int32_t> SourceNode;
  std::vector<long double> Share;
  std::vector<uint32_t> PeerStart;  // SourceNode.size() + 1 entries
  std::vector<int32_t> PeerNode;
  void AddSource(int32_t node, long double share, const std::vector<int32_t>& peers);
};

// The threshold of step k: k x 0.01 in the map's float type.
long double DensityThreshold(int64_t step, bool extended);

struct TMarking {
  std::vector<uint8_t> OnMap;  // per node
  int32_t Placed = 0;
};
// One marking pass: every source whose share reaches the threshold and has a
// passing peer is marked, and so are those peers.
TMarking MarkAt(const TDensityInput& in, long double threshold);

struct TDensityResult {
  TMarking Marks;
  int64_t Step = 0;  // the marks were made at DensityThreshold(Step)
  long double Threshold = 0;
  bool Bar = false;  // more than 20 placed at threshold 0
};
// The density loop: with more than 20 placed at 0, the threshold climbs in
// steps of 0.01 until placed / d <= position / maxPosition or nothing is
// placed. Jumps straight to the step that ends it.
TDensityResult RunDensity(const TDensityInput& in, double d, int position, int maxPosition);

// ---------------------------------------------------------------------------
// Ring geometry.

struct TPeerMapSlot {
  int32_t X = 0, Y = 0;
  friend bool operator==(const TPeerMapSlot&, const TPeerMapSlot&) = default;
};

struct TPeerMapLayout {
  int32_t CX = 0, CY = 0;
  int32_t Radius = 1;
  int32_t SlotCount = 0;  // N
  double Step = 0;
  int FontSize = 8;
  int32_t LabelWidth = 0;
  int32_t E = 1;
  bool Few = false;
  std::array<TPeerMapSlot, kPeerMapSlots + 1> Slots{};  // 1..180
};

// widest(fontSize): the widest measured label; height(fontSize): the height
// of "0".
TPeerMapLayout ComputePeerMapLayout(int width, int height, int32_t placed, TPeerMapKind kind,
                                    const std::function<int32_t(int)>& widestAt,
                                    const std::function<int32_t(int)>& heightAt);
// The slot numbers the label pass gives count stations in turn.
std::vector<int> PeerMapSlotNumbers(int32_t count, bool few);
// A label's rectangle beside its point; MapX/MapY are the point.
TRect PeerLabelRect(const TPeerMapLayout& l, int slot, int32_t textWidth, int32_t textHeight);
// The hit rule of the right-click (strict on all sides, one pixel in
// vertically).
bool PeerLabelHit(const TRect& label, int x, int y);
// Line width by the pair's share of all frames.
int PeerLineWidth(double share);

struct TPeerLine {
  int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  TColor Color = clBtnText;
  int Width = 1;
};
// One line from (x1, y1) to (x2, y2): one piece, or with C >= 2 colours 2C
// pieces cycling through them twice.
void AppendLinePieces(std::vector<TPeerLine>& out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const std::vector<TColor>& colors, int width);

// ---------------------------------------------------------------------------
// Label texts.

std::string StationLabelText(const TStationNode& n, bool smartNames, bool showOUI);
std::string StationMeasuredText(const TStationNode& n, bool smartNames);
std::string NodeLabelText(const TNetStationNode& n, bool smartNames, bool showIpxOUI);
// The DLC address item's caption for a node.
std::string DlcCaptionText(const TNetStationNode& n);
extern const char* const kOverflowLabel;

// ---------------------------------------------------------------------------
// The scene: everything one relayout decides.

struct TPeerMapOptions {
  TPeerMapKind Kind = TPeerMapKind::Station;
  int Mode = 0;
  bool TokenRing = false;
  int Destination = 0;  // 0 All, 1 Broadcast, 2 Non-Broadcast
  bool SmartNames = true;
  bool ShowOUI = true;
  int DensityPosition = 20;
  int DensityMax = 20;
  std::array<bool, 12> HopKeys{};  // entry h: h hops, 10: ten or more
  TPeerKeyColors KeyColors{};
};

struct TPeerLabel {
  std::string Text;
  TRect Rect;
  int32_t MapX = 0, MapY = 0;
  int Slot = 0;
  TColor Color = clBtnText;
  bool Source = false;  // can be hit
  bool Ipx = false;
  std::string Address;
};

struct TPeerMapScene {
  int Width = 0, Height = 0;
  TPeerMapLayout Layout;
  int32_t Placed = 0;
  bool DensityBar = false;
  int64_t DensityStep = 0;
  long double Threshold = 0;
  std::vector<TPeerLabel> Labels;  // in slot order
  std::vector<TPeerLine> Lines;
  int32_t Pairs = 0;  // pairs drawn
};

using TTextMeasure = std::function<int32_t(const std::string& text, int fontSize)>;

// Step 1 of a relayout: marks the records (rbOnMap) and says whether the
// density bar shows. The paint box height may then change before step 2.
TDensityResult MarkPeerMap(const TPeerMapOptions& o);
// Step 2: layout, labels, positions written into the records, lines.
TPeerMapScene BuildPeerMapScene(const TPeerMapOptions& o, const TDensityResult& marks, int width, int height,
                                const TTextMeasure& textWidth, const std::function<int32_t(int)>& textHeight);
