/*
 * Turns the station or network tree into a circular peer map in two passes. MarkPeerMap chooses
 * the nodes to show and stores the choice in their rbOnMap bits; BuildPeerMapScene then reads
 * those bits, gives the placed nodes points on a ring and produces labels and coloured line
 * pieces. The first pass must therefore run before the second with the same options, and its
 * result carries the threshold that the lines are tested against. The density and geometry
 * functions work on plain values, while two small kind structs let one set of templates serve both
 * trees.
 */
#include "app/PeerMapLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "platform/Numbers.h"

// The trailing spaces are part of the text that gets measured, so they widen the label's
// rectangle.
const char* const kOverflowLabel = "OVERFLOW      ";

// ---------------------------------------------------------------------------
// Marking and density

void TDensityInput::AddSource(int32_t node, long double share, const std::vector<int32_t>& peers) {
  // PeerStart has one entry more than there are sources: the peers of source s run from
  // PeerStart[s] up to, but not including, PeerStart[s + 1]. Peer lists of 2 and 3 entries give 0,
  // 2, 5.
  if (PeerStart.empty()) PeerStart.push_back(0);
  SourceNode.push_back(node);
  Share.push_back(share);
  PeerNode.insert(PeerNode.end(), peers.begin(), peers.end());
  PeerStart.push_back(uint32_t(PeerNode.size()));
}

// The precision must match the one the shares were computed in, because the two are compared with
// >= and a last-bit difference would move a source across the threshold.
long double DensityThreshold(int64_t step, bool extended) {
  // Counted in whole steps, so a long climb does not drift as a running sum
  // of 0.01s would.
  if (extended) return static_cast<long double>(step) * 0.01L;
  return static_cast<long double>(static_cast<double>(step) * 0.01);
}

namespace {

// Placed rises only when a node's flag is first set, so a node reached through several sources
// counts once. That lets RunDensity add one group after another to the same marking.
void MarkSource(const TDensityInput& in, size_t s, TMarking& m) {
  const uint32_t a = in.PeerStart[s], b = in.PeerStart[s + 1];
  if (a == b) return;  // no passing peer: not placed as a source
  auto mark = [&](int32_t node) {
    if (node < 0 || node >= in.NodeCount) return;
    if (!m.OnMap[size_t(node)]) {
      m.OnMap[size_t(node)] = 1;
      ++m.Placed;
    }
  };
  for (uint32_t i = a; i < b; ++i) mark(in.PeerNode[i]);
  mark(in.SourceNode[s]);
}

}  // namespace

// Only sources are tested against the threshold. A peer stays marked as long as one remaining
// source reaches it, whatever its own share is.
TMarking MarkAt(const TDensityInput& in, long double threshold) {
  TMarking m;
  m.OnMap.assign(size_t(std::max(in.NodeCount, 0)), 0);
  for (size_t s = 0; s < in.SourceNode.size(); ++s)
    if (in.Share[s] >= threshold) MarkSource(in, s, m);
  return m;
}

// Everything is marked first, and up to kPeerMapBarLimit nodes the slider position has no effect.
// Beyond that, sources are dropped by raising a threshold in steps of 0.01 until the placed nodes
// fit the position.
TDensityResult RunDensity(const TDensityInput& in, double d, int position, int maxPosition) {
  TDensityResult r;
  r.Marks = MarkAt(in, 0);
  if (r.Marks.Placed <= kPeerMapBarLimit) return r;
  r.Bar = true;
  // With d = 200 and position 50 of 100 the ratio is 0.5, so up to 100 placed nodes are accepted.
  // A maximum of 0 counts as ratio 1 instead of dividing by zero.
  const double ratio = maxPosition != 0 ? double(position) / double(maxPosition) : 1.0;
  // The loop ends when the quotient is small enough or nothing is left
  // (which also ends it for d = 0).
  auto done = [&](int32_t placed) { return placed == 0 || double(placed) / d <= ratio; };
  if (done(r.Marks.Placed)) return r;

  // Raising the threshold drops sources from the smallest share up. Add them
  // from the largest share down, a group of equal shares at a time; the first
  // group whose addition breaks the rule must be dropped, and the loop stops
  // at the first step above its share.
  std::vector<size_t> order;
  // Sources without passing peers place nothing, so they are left out of the order.
  for (size_t s = 0; s < in.SourceNode.size(); ++s)
    if (in.PeerStart[s] != in.PeerStart[s + 1]) order.push_back(s);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return in.Share[a] > in.Share[b]; });
  TMarking m;
  m.OnMap.assign(size_t(std::max(in.NodeCount, 0)), 0);
  long double cut = 0;
  for (size_t i = 0; i < order.size();) {
    const long double share = in.Share[order[i]];
    size_t j = i;
    while (j < order.size() && in.Share[order[j]] == share) MarkSource(in, order[j++], m);
    // If 50 nodes are allowed, shares 0.2 and 0.1 place 45 and the group at 0.034 brings 60, cut
    // becomes 0.034 and the search below settles on step 4, threshold 0.04.
    if (!done(m.Placed)) {
      cut = share;
      break;
    }
    i = j;
  }
  // The least step whose threshold lies above cut.
  const long double guess = std::floor(cut / 0.01L);
  // Rounding can put the quotient a step off, so it is only a starting point that the two loops
  // correct downwards and then upwards. The cap keeps a huge quotient within int64_t.
  int64_t k = guess > 0 ? (guess < 4e18L ? static_cast<int64_t>(guess) : int64_t(4e18)) : 0;
  while (k > 0 && DensityThreshold(k - 1, in.Extended) > cut) --k;
  while (DensityThreshold(k, in.Extended) <= cut) ++k;
  r.Step = k;
  r.Threshold = DensityThreshold(k, in.Extended);
  // Marked afresh because m already holds the group that broke the rule, and because the threshold
  // can also drop sources whose share lies between cut and the next step.
  r.Marks = MarkAt(in, r.Threshold);
  return r;
}

// ---------------------------------------------------------------------------
// Ring geometry

TPeerMapLayout ComputePeerMapLayout(int width, int height, int32_t placed, TPeerMapKind kind,
                                    const std::function<int32_t(int)>& widestAt,
                                    const std::function<int32_t(int)>& heightAt) {
  TPeerMapLayout l;
  // The spacing uses at most kPeerMapSlots nodes and, for stations, at least 4. The choice of E
  // further down still goes by the real number placed.
  int32_t n = std::clamp(placed, 0, kPeerMapSlots);
  if (kind == TPeerMapKind::Station) n = std::max(n, 4);
  l.SlotCount = n;
  l.CY = height / 2;
  l.CX = width / 2;
  l.FontSize = 8;
  // Tries font sizes 8, 7, 6 and 5 until the text height less 2 fits the rounded vertical step;
  // size 5 is taken even if it does not fit. The label width depends on the font, so radius and
  // step are worked out again each time.
  for (int tries = 1;; ++tries) {
    l.LabelWidth = widestAt ? widestAt(l.FontSize) : 0;
    // The ring leaves room for the widest label at the sides and for a margin above and below. For
    // 600 by 400, label width 90 and n = 40, the sides allow 300 - 90 - 6 = 204 and the height 200
    // - 10 - 4 = 186, so the radius is 186.
    int32_t r = l.CX - l.LabelWidth - 6;
    const int32_t t = l.CY - 10 - n / 10;
    if (t < r) r = t;
    if (r < 1) r = 1;
    l.Radius = r;
    l.Step = 4.0 * double(r) / double(n + 3);
    const int32_t h = heightAt ? heightAt(l.FontSize) : 0;
    if (h - 2 <= RoundHalfEven(l.Step) || tries >= 4) break;
    --l.FontSize;
  }
  if (placed > 4) {
    // E is the number of slots in the upper left quarter, including the leftmost point; the other
    // quarters are mirrored from it. For n = 10 it is 3, which yields exactly 10 different points.
    l.E = (n + 5) / 4;
  } else if (placed > 2) {
    l.E = 2;
    l.Few = true;
  } else {
    l.E = 1;
  }
  int s = 0;
  auto put = [&](int32_t x, int32_t y) {
    // Slot numbers start at 1, and points past kPeerMapSlots are counted but not stored.
    ++s;
    if (s >= 1 && s <= kPeerMapSlots) l.Slots[size_t(s)] = {x, y};
  };
  auto slot = [&](int k) { return l.Slots[size_t(std::clamp(k, 0, kPeerMapSlots))]; };
  const int64_t rr = int64_t{l.Radius} * l.Radius;
  for (int k = 0; k < l.E; ++k) {
    // Slots are spaced evenly in height, not in angle, and the x offset follows from the circle:
    // radius 100 and v = 60 give u = 80. A v beyond the radius gives 0 rather than the root of a
    // negative number.
    const int64_t v = RoundHalfEven(double(k) * l.Step);
    const int64_t left = rr - v * v;
    const int64_t u = left > 0 ? RoundHalfEven(std::sqrt(double(left))) : 0;
    put(int32_t(-u), int32_t(-v));
  }
  // Mirrors the first run in reverse order, so the numbering continues clockwise on screen from
  // the top down to the rightmost point.
  for (int k = l.E; k >= 1; --k) put(-slot(k).X, slot(k).Y);
  // The rightmost point ends the upper half and begins the lower one, so stepping back keeps it
  // from taking two slots. With E = 3 the four runs fill slots 1-3, 4-6, 6-8 and 9-11, where 11
  // repeats the position of 1.
  --s;
  for (int k = 1; k <= l.E; ++k) put(-slot(k).X, -slot(k).Y);
  for (int k = l.E; k >= 1; --k) put(slot(k).X, -slot(k).Y);
  return l;
}

std::vector<int> PeerMapSlotNumbers(int32_t count, bool few) {
  std::vector<int> out;
  out.reserve(size_t(std::max(count, 0)));
  int counter = 0;
  for (int32_t i = 0; i < count; ++i) {
    // With few set, slots 1, 4 and 5 are passed over, so four nodes get 2, 3, 6 and 7. Once the
    // counter reaches kPeerMapSlots it stays there, and the remaining nodes share that last slot.
    if (counter < kPeerMapSlots) {
      ++counter;
      while (few && (counter == 1 || counter == 4 || counter == 5)) ++counter;
    }
    out.push_back(counter);
  }
  return out;
}

TRect PeerLabelRect(const TPeerMapLayout& l, int slot, int32_t textWidth, int32_t textHeight) {
  const TPeerMapSlot& p = l.Slots[size_t(std::clamp(slot, 0, kPeerMapSlots))];
  const int32_t mapX = l.CX + p.X, mapY = l.CY + p.Y;
  TRect r;
  // Right of the centre the text starts 7 pixels after the point; on the left, and at X = 0, it
  // ends 5 pixels before it.
  r.Left = p.X > 0 ? mapX + 7 : mapX - textWidth - 5;
  // Pushes labels away from the ring: the top edge lies 14 pixels above the point at the top of
  // the ring, 5 above it at the sides and 4 below it at the bottom.
  r.Top = mapY - 5 + int32_t(RoundHalfEven(9.0 * double(p.Y) / double(std::max(l.Radius, 1))));
  r.Right = r.Left + textWidth;
  r.Bottom = r.Top + textHeight;
  return r;
}

// The edges do not count as hits. A label with Left 10, Right 50, Top 10 and Bottom 24 is hit for
// x from 11 to 49 and y from 12 to 22.
bool PeerLabelHit(const TRect& label, int x, int y) {
  return x > label.Left && label.Right > x && label.Top + 1 < y && label.Bottom - 1 > y;
}

// The limits belong to the wider line: exactly 0.1 gives 2 and exactly 0.2 gives 3.
int PeerLineWidth(double share) {
  if (share < 0.1) return 1;
  if (share < 0.2) return 2;
  return 3;
}

void AppendLinePieces(std::vector<TPeerLine>& out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const std::vector<TColor>& colors, int width) {
  if (colors.empty()) return;
  if (colors.size() == 1) {
    out.push_back({x1, y1, x2, y2, colors[0], width});
    return;
  }
  // Each colour appears twice along the line. Two colours from x = 100 to x = 0 give pieces ending
  // at 75, 50, 25 and 0, coloured first, second, first, second. Every end is reckoned from the
  // start point, so rounding errors do not add up.
  const size_t c = colors.size();
  const double pieces = double(2 * c);
  const double dx = double(x1 - x2) / pieces, dy = double(y1 - y2) / pieces;
  int32_t px = x1, py = y1;
  for (size_t j = 1; j <= 2 * c; ++j) {
    const int32_t nx = x1 - int32_t(RoundHalfEven(double(j) * dx));
    const int32_t ny = y1 - int32_t(RoundHalfEven(double(j) * dy));
    out.push_back({px, py, nx, ny, colors[(j - 1) % c], width});
    px = nx;
    py = ny;
  }
}

// ---------------------------------------------------------------------------
// Label texts

namespace {

std::string_view Bytes(const TMacAddress& a) { return {reinterpret_cast<const char*>(a.Data()), a.Size()}; }
std::string_view Bytes(const TNetAddress& a) { return {reinterpret_cast<const char*>(a.Data()), a.Size()}; }

const TOUIEntry* Vendor(int32_t index) {
  // An index of 0 or less yields no vendor, and the index must lie within both the count and the
  // table's actual size.
  if (index <= 0 || index > OUICount || size_t(index) >= OUITable.size()) return nullptr;
  return &OUITable[size_t(index)];
}

// The longest result is 29 characters, 26 of text and three dots.
std::string CutLabel(std::string s) {
  if (s.size() > 26) s = s.substr(0, 26) + "...";
  return s;
}

bool IsIpxFamily(uint8_t family) { return family == pfIpx || family == pfNetBiosIpx; }

}  // namespace

// The first match wins: the looked-up name, then a well-known group address, then the vendor form,
// then plain hex. The first two apply only with smartNames.
std::string StationLabelText(const TStationNode& n, bool smartNames, bool showOUI) {
  std::string text = smartNames ? LookupName(n.Address) : std::string();
  const std::string hex = MacToHex(Bytes(n.Address));
  if (text.empty() && smartNames) {
    static const std::pair<const char*, const char*> kGroups[] = {{"0180C2000000", "Bridge Group"},
                                                                  {"030000000001", "NetBIOS"},
                                                                  {"C00000000002", "Ring Param Svr"},
                                                                  {"C00000000008", "Ring Err Mon"},
                                                                  {"C00000000010", "Ring Config Svr"},
                                                                  {"C000FFFFFFFF", "Ring Broadcast"}};
    for (const auto& [h, name] : kGroups)
      if (hex == h) text = name;
  }
  if (text.empty()) {
    const TOUIEntry* v = showOUI ? Vendor(n.OUIIndex) : nullptr;
    // The vendor's name replaces the first six hex digits, which is why all 12 must be present:
    // 00AABB112233 becomes the name followed by 112233.
    text = v != nullptr && hex.size() == 12 ? v->Name + hex.substr(6) : hex;
  }
  return text;
}

// Leaves out the group names and the vendor form, so switching vendor names on or off does not
// change the radius of the station ring.
std::string StationMeasuredText(const TStationNode& n, bool smartNames) {
  std::string text = smartNames ? LookupName(n.Address) : std::string();
  return text.empty() ? MacToHex(Bytes(n.Address)) : text;
}

std::string NodeLabelText(const TNetStationNode& n, bool smartNames, bool showIpxOUI) {
  std::string text = smartNames ? LookupName(n.Address) : std::string();
  if (text.empty()) {
    text = IsIpxFamily(n.Family) ? IpxToText(Bytes(n.Address), false, showIpxOUI) : IpToText(Bytes(n.Address), false);
  }
  return CutLabel(text);
}

std::string DlcCaptionText(const TNetStationNode& n) {
  if (n.MacNode == nullptr) return "No DLC Address";
  const std::string hex = MacToHex(Bytes(n.MacNode->Address));
  // The leading text is 15 characters long, so the cut at 21 keeps at most six characters of the
  // vendor's name before the last six hex digits.
  if (const TOUIEntry* v = Vendor(n.MacNode->OUIIndex); v != nullptr && hex.size() == 12)
    return ("DLC Address is " + v->Name).substr(0, 21) + hex.substr(6);
  return "DLC Address is " + hex;
}

// ---------------------------------------------------------------------------
// The scene

namespace {

// What the two trees differ in, behind one face.
struct TStationKind {
  using TNode = TStationNode;
  using TPeer = TDLCPeer;
  static TStationTree& Tree() { return MacTree; }
  static TRecordStore<TDLCPeer>& Peers() { return ObjectList.DlcPeers; }
  static int32_t First(const TNode& n) { return n.FirstDlcPeer; }
  static TNode* Find(const TMacAddress& a) { return MacTree.Find(a.Data(), a.Size()); }
  static bool Group(const TNode& q) { return IsGroupAddress(q.Address); }
};

struct TNetworkKind {
  using TNode = TNetStationNode;
  using TPeer = TNetPeer;
  static TNetTree& Tree() { return NetTree; }
  static TRecordStore<TNetPeer>& Peers() { return ObjectList.NetPeers; }
  static int32_t First(const TNode& n) { return n.FirstPeer; }
  static TNode* Find(const TNetAddress& a) { return NetTree.Find(a.Data(), a.Size()); }
  // A network node is a group when its MAC node has a group address; without a MAC node it counts
  // as a single station.
  static bool Group(const TNode& q) { return q.MacNode != nullptr && IsGroupAddress(q.MacNode->Address); }
};

// Walks a peer chain: visit(record index, record, peer node). Ends at a peer
// missing from the tree, and after as many steps as there are records, so a
// damaged chain cannot loop.
template <class K, class F>
void WalkPeers(const typename K::TNode& n, F&& visit) {
  auto& peers = K::Peers();
  int32_t i = K::First(n);
  for (int32_t steps = 0; peers.Has(i) && steps < peers.Count(); ++steps) {
    const typename K::TPeer& p = peers[i];
    typename K::TNode* q = K::Find(p.FAddress);
    if (q == nullptr) return;
    visit(i, p, *q);
    i = p.FNext;
  }
}

// The mix is not symmetric, so that (a, b) and (b, a), which are both looked up, do not collide as
// a matter of course.
struct TPairHash {
  size_t operator()(const std::pair<const void*, const void*>& p) const {
    const auto a = reinterpret_cast<uintptr_t>(p.first), b = reinterpret_cast<uintptr_t>(p.second);
    return std::hash<uintptr_t>()(a * 0x9E3779B97F4A7C15ull ^ (b + (a >> 7)));
  }
};

// (owner, peer node) -> the owner's record for that peer, so the reverse of
// a pair is found without scanning the peer's chain.
template <class K>
class TReverseIndex {
 public:
  // If a chain names the same peer twice, emplace keeps the first record.
  void Add(const typename K::TNode& owner) {
    WalkPeers<K>(owner, [&](int32_t i, const typename K::TPeer&, const typename K::TNode& q) {
      FMap.emplace(std::make_pair(static_cast<const void*>(&owner), static_cast<const void*>(&q)), i);
    });
  }
  // Looks up q's record about node, hence the swapped key. The result is null when q was not added
  // or has no such record.
  const typename K::TPeer* Reverse(const typename K::TNode& node, const typename K::TNode& q) const {
    auto it = FMap.find({&q, &node});
    return it == FMap.end() ? nullptr : &K::Peers()[it->second];
  }

 private:
  std::unordered_map<std::pair<const void*, const void*>, int32_t, TPairHash> FMap;
};

double Denominator(const TPeerMapOptions& o) {
  if (o.Kind == TPeerMapKind::Station) return double(StationCount);
  return double(o.Mode == 0 ? IpStationCount : IpxStationCount);
}

// For stations this is the fraction of all frames, worked out in double to match the plain
// threshold. For network nodes it is frames per counted station and can exceed 1: 500 frames over
// 100 stations give 5.
long double Share(const TPeerMapOptions& o, int32_t framesSent) {
  if (o.Kind == TPeerMapKind::Station)
    return TotalFrames > 0 ? static_cast<long double>(double(framesSent) / double(TotalFrames)) : 0.0L;
  const long double d = Denominator(o);
  return static_cast<long double>(framesSent) / (d > 0 ? d : 1.0L);
}

// Needs both role bits and an average of at least 18 bytes per frame sent. A station that fails
// can still be placed as another's peer.
bool Candidate(const TPeerMapOptions&, const TStationNode& n) {
  if ((n.Role & (rbSource | rbSelected)) != (rbSource | rbSelected)) return false;
  // A source that sent nothing has no average frame.
  return n.FramesSent > 0 && n.BytesSent / n.FramesSent >= 18;
}

// Here the mode selects the address family, and there is no test of frame size.
bool Candidate(const TPeerMapOptions& o, const TNetStationNode& n) {
  if ((n.Role & (rbSource | rbSelected)) != (rbSource | rbSelected)) return false;
  return o.Mode == 0 ? n.Family == pfIp : IsIpxFamily(n.Family);
}

bool DestinationPasses(const TPeerMapOptions& o, bool group) {
  switch (o.Destination) {
    case 1:
      return group;
    case 2:
      return !group;
    default:
      return true;
  }
}

// Adds the hops recorded in both directions; without a reverse record only the one side counts.
int HopCount(const TNetPeer& p, const TNetPeer* reverse) { return int(p.FHops) + (reverse ? int(reverse->FHops) : 0); }
// The last key gathers 10 hops and more: 4 one way and 7 back make 11, which falls to key 10.
int HopKey(int h) { return std::min(h, 10); }

// Compares the source's filter with the categories of the peer node as a whole, not of this pair.
// A pair can therefore pass here and still get no colours from PairCategories.
bool ModePasses(const TPeerMapOptions& o, const TStationNode& n, const TDLCPeer&, const TStationNode& q,
                const TReverseIndex<TStationKind>*) {
  switch (o.Mode) {
    case 0:
      return (n.ClassFilter & q.Classes) != 0;
    case 1:
      return (n.EncapFilter & q.Encaps) != 0;
    default:
      return (n.FamilyFilter & q.Families) != 0;
  }
}

bool ModePasses(const TPeerMapOptions& o, const TNetStationNode& n, const TNetPeer& p, const TNetStationNode& q,
                const TReverseIndex<TNetworkKind>* rev) {
  if (o.Mode != 2) return (n.ProtocolFilter & q.Protocols) != 0;
  const TNetPeer* r = rev ? rev->Reverse(n, q) : nullptr;
  return o.HopKeys[size_t(HopKey(HopCount(p, r)))];
}

// Numbers the nodes in tree order, hands candidates with their passing peers to RunDensity, and
// writes the outcome back into the nodes' roles.
template <class K>
TDensityResult MarkTree(const TPeerMapOptions& o) {
  using TNode = typename K::TNode;
  std::vector<TNode*> nodes;
  nodes.reserve(size_t(K::Tree().Count()));
  K::Tree().InOrder([&](TNode& n) { nodes.push_back(&n); });
  std::unordered_map<const TNode*, int32_t> index;
  index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) index.emplace(nodes[i], int32_t(i));

  TReverseIndex<K> rev;
  const bool hops = o.Kind == TPeerMapKind::Network && o.Mode == 2;
  // All nodes are indexed, not just candidates, because the hop sum needs the peer's record
  // whatever the peer's own role is.
  if (hops)
    for (TNode* n : nodes) rev.Add(*n);

  TDensityInput in;
  in.NodeCount = int32_t(nodes.size());
  in.Extended = o.Kind == TPeerMapKind::Network;
  std::vector<int32_t> passing;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const TNode& n = *nodes[i];
    if (!Candidate(o, n)) continue;
    passing.clear();
    WalkPeers<K>(n, [&](int32_t, const typename K::TPeer& p, const TNode& q) {
      if (ModePasses(o, n, p, q, hops ? &rev : nullptr) && DestinationPasses(o, K::Group(q)))
        passing.push_back(index[&q]);
    });
    if (!passing.empty()) in.AddSource(int32_t(i), Share(o, n.FramesSent), passing);
  }
  TDensityResult r = RunDensity(in, Denominator(o), o.DensityPosition, o.DensityMax);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // The bit is cleared on every node first, so marks from an earlier run do not linger.
    nodes[i]->Role = uint16_t(nodes[i]->Role & ~rbOnMap);
    if (r.Marks.OnMap[i]) nodes[i]->Role = uint16_t(nodes[i]->Role | rbOnMap);
  }
  return r;
}

uint16_t MapCoordinate(int32_t v) { return uint16_t(std::clamp(v, 0, 65535)); }

std::string RawAddress(const TMacAddress& a) { return a.Text(); }
std::string RawAddress(const TNetAddress& a) { return a.Text(); }

std::string LabelText(const TPeerMapOptions& o, const TStationNode& n) {
  return StationLabelText(n, o.SmartNames, o.ShowOUI);
}
std::string LabelText(const TPeerMapOptions& o, const TNetStationNode& n) {
  return NodeLabelText(n, o.SmartNames, o.ShowOUI);
}
// The text measured for the radius, or nothing.
bool MeasuredText(const TPeerMapOptions& o, const TStationNode& n, std::string& out) {
  out = StationMeasuredText(n, o.SmartNames);
  return true;
}
bool MeasuredText(const TPeerMapOptions& o, const TNetStationNode& n, std::string& out) {
  if (o.Mode == 0 ? n.Family != pfIp : !IsIpxFamily(n.Family)) return false;
  out = NodeLabelText(n, o.SmartNames, o.ShowOUI);
  return true;
}
bool IsIpxNode(const TStationNode&) { return false; }
bool IsIpxNode(const TNetStationNode& n) { return IsIpxFamily(n.Family); }

TColor StationClassColor(int c) { return c == fcBadFcs ? clRed : (c == fcGood ? clAqua : clNone); }

// The pair's categories with their colours, and the weight of the last one.
void PairCategories(const TPeerMapOptions& o, const TStationNode& n, const TDLCPeer& p, const TDLCPeer* r,
                    std::vector<TColor>& colors, int64_t& weight) {
  // Error mode gives colours only to bad-FCS and good frames; other classes add nothing. The
  // weight stays untouched, as these lines are not weighted.
  if (o.Mode == 0) {
    for (int c = 0; c < 8; ++c)
      if ((p.FClasses & n.ClassFilter) & (1u << c))
        if (const TColor col = StationClassColor(c); col != clNone) colors.push_back(col);
    return;
  }
  auto color = [&](int c) {
    const int key = PeerLineKey(o.Kind, o.Mode, c);
    return key >= 0 ? o.KeyColors.Back[size_t(key)] : clBtnText;
  };
  if (o.Mode == 1) {
    for (int c = 0; c < EncapsulationCount; ++c)
      if ((p.FEncaps & n.EncapFilter) & (1u << c)) {
        colors.push_back(color(c));
        // Frames of both directions count. With 60 one way and 50 back out of 1000 in total the
        // share is 0.11, which gives width 2.
        weight = int64_t(p.FEncapFrames[c]) + (r ? r->FEncapFrames[c] : 0);
      }
    return;
  }
  for (int c = 0; c < ProtocolFamilyCount; ++c)
    if ((p.FFamilies & n.FamilyFilter) & (1u << c)) {
      colors.push_back(color(c));
      weight = int64_t(p.FFamilyFrames[c]) + (r ? r->FFamilyFrames[c] : 0);
    }
}

// Hop mode yields at most one colour, that of the key for the summed hops, and none when that key
// is off.
void PairCategories(const TPeerMapOptions& o, const TNetStationNode& n, const TNetPeer& p, const TNetPeer* r,
                    std::vector<TColor>& colors, int64_t& weight) {
  if (o.Mode == 2) {
    const int key = HopKey(HopCount(p, r));
    if (o.HopKeys[size_t(key)]) colors.push_back(o.KeyColors.Back[size_t(key)]);
    return;
  }
  for (int c = 0; c < ProtocolCodeCount; ++c)
    if ((p.FProtocols & n.ProtocolFilter) & (1u << c)) {
      const int key = PeerLineKey(o.Kind, o.Mode, c);
      colors.push_back(key >= 0 ? o.KeyColors.Back[size_t(key)] : clBtnText);
      weight = int64_t(p.FProtocolFrames[c]) + (r ? r->FProtocolFrames[c] : 0);
    }
}

// Error mode is let through because PairCategories applies the class filter to the pair's own
// record.
bool LinkModePasses(const TPeerMapOptions& o, const TStationNode& n, const TDLCPeer& p, const TStationNode& q) {
  return o.Mode == 0 || ModePasses(o, n, p, q, nullptr);
}
// Nothing is tested here for network pairs; those whose protocols or hop key are filtered out end
// up without colours and are skipped.
bool LinkModePasses(const TPeerMapOptions&, const TNetStationNode&, const TNetPeer&, const TNetStationNode&) {
  return true;
}

// Relies on the rbOnMap bits and the threshold of the preceding marking. Labels come first because
// they store the map coordinates that the lines then read from both end nodes.
template <class K>
TPeerMapScene BuildScene(const TPeerMapOptions& o, const TDensityResult& marks, int width, int height,
                         const TTextMeasure& measure, const std::function<int32_t(int)>& heightAt) {
  using TNode = typename K::TNode;
  TPeerMapScene s;
  s.Width = width;
  s.Height = height;
  s.Placed = marks.Marks.Placed;
  s.DensityBar = marks.Bar;
  s.DensityStep = marks.Step;
  s.Threshold = marks.Threshold;

  std::vector<TNode*> placed;
  K::Tree().InOrder([&](TNode& n) {
    if (n.Role & rbOnMap) placed.push_back(&n);
  });
  std::vector<std::string> measured;
  for (TNode* n : placed) {
    std::string t;
    if (MeasuredText(o, *n, t)) measured.push_back(std::move(t));
  }
  auto widest = [&](int font) {
    int32_t w = 0;
    for (const std::string& t : measured) w = std::max(w, measure ? measure(t, font) : 0);
    return w;
  };
  s.Layout = ComputePeerMapLayout(width, height, s.Placed, o.Kind, widest, heightAt);
  const TPeerMapLayout& l = s.Layout;
  const int32_t textHeight = heightAt ? heightAt(l.FontSize) : 0;

  const std::vector<int> slots = PeerMapSlotNumbers(int32_t(placed.size()), l.Few);
  s.Labels.reserve(placed.size());
  int32_t overflowWidth = -1;
  for (size_t i = 0; i < placed.size(); ++i) {
    TNode& n = *placed[i];
    const int slot = slots[i];
    const TPeerMapSlot& p = l.Slots[size_t(slot)];
    TPeerLabel lab;
    lab.Slot = slot;
    lab.MapX = l.CX + p.X;
    lab.MapY = l.CY + p.Y;
    // The node's coordinates are kept in 16 bits, so they are clamped to 0..65535, while the label
    // keeps the unclamped values.
    n.MapX = MapCoordinate(lab.MapX);
    n.MapY = MapCoordinate(lab.MapY);
    lab.Source = (n.Role & rbSource) != 0;
    lab.Color = lab.Source ? clBtnText : clBtnShadow;
    lab.Ipx = IsIpxNode(n);
    lab.Address = RawAddress(n.Address);
    int32_t w;
    // Any node in the last slot shows the overflow text, even if it is the only one there. Its
    // width is measured once and reused.
    if (slot == kPeerMapSlots) {
      lab.Text = kOverflowLabel;
      if (overflowWidth < 0) overflowWidth = measure ? measure(lab.Text, l.FontSize) : 0;
      w = overflowWidth;
    } else {
      lab.Text = LabelText(o, n);
      w = measure ? measure(lab.Text, l.FontSize) : 0;
    }
    lab.Rect = PeerLabelRect(l, slot, w, textHeight);
    s.Labels.push_back(std::move(lab));
  }

  // Lines: only between placed stations, tested against the threshold the
  // marks were made with. The placed stations' pairs are resolved once; the
  // reverse of a pair is then found through an index.
  struct TPair {
    const TNode* Node;
    const typename K::TPeer* Peer;
    const TNode* Q;
  };
  // The pairs hold pointers into the tree and the record store, so neither may change until the
  // lines are done.
  std::vector<TPair> pairs;
  for (TNode* n : placed)
    WalkPeers<K>(*n, [&](int32_t, const typename K::TPeer& p, const TNode& q) { pairs.push_back({n, &p, &q}); });
  std::unordered_map<std::pair<const void*, const void*>, const typename K::TPeer*, TPairHash> reverse;
  reverse.reserve(pairs.size());
  for (const TPair& p : pairs) reverse.emplace(std::make_pair(static_cast<const void*>(p.Node), static_cast<const void*>(p.Q)), p.Peer);
  std::vector<TColor> colors;
  const TNode* current = nullptr;
  bool drawing = false;
  for (const TPair& pr : pairs) {
    const TNode& n = *pr.Node;
    // Pairs lie grouped by node, so this test runs once per node. A node that is on the map only
    // as a peer may fail it and then starts no lines of its own.
    if (&n != current) {
      current = &n;
      drawing = (n.Role & rbSelected) && Share(o, n.FramesSent) >= marks.Threshold;
    }
    if (!drawing) continue;
    const TNode& q = *pr.Q;
    const typename K::TPeer& p = *pr.Peer;
    if (!(q.Role & rbOnMap)) continue;
    if (!LinkModePasses(o, n, p, q) || !DestinationPasses(o, K::Group(q))) continue;
    colors.clear();
    int64_t weight = 0;
    // Only placed stations' chains are indexed; the peer here is placed.
    auto it = reverse.find({&q, &n});
    const typename K::TPeer* r = it == reverse.end() ? nullptr : it->second;
    PairCategories(o, n, p, r, colors, weight);
    // No category of this pair is switched on, so it gets neither a line nor a place in the count.
    if (colors.empty()) continue;
    int width = 1;
    const bool weighted = o.Kind == TPeerMapKind::Station ? o.Mode != 0 : o.Mode != 2;
    if (weighted && TotalFrames > 0) width = PeerLineWidth(double(weight) / double(TotalFrames));
    AppendLinePieces(s.Lines, n.MapX, n.MapY, q.MapX, q.MapY, colors, width);
    // Counts directions, not couples: when both ends pass the tests, the line is added and counted
    // from each side.
    ++s.Pairs;
  }
  return s;
}

}  // namespace

// Changes the role bits of the whole tree for the chosen kind, replacing any earlier marking.
TDensityResult MarkPeerMap(const TPeerMapOptions& o) {
  return o.Kind == TPeerMapKind::Station ? MarkTree<TStationKind>(o) : MarkTree<TNetworkKind>(o);
}

// The marks must come from MarkPeerMap with the same kind and options, and the tree must still
// carry the bits of that run.
TPeerMapScene BuildPeerMapScene(const TPeerMapOptions& o, const TDensityResult& marks, int width, int height,
                                const TTextMeasure& textWidth, const std::function<int32_t(int)>& textHeight) {
  return o.Kind == TPeerMapKind::Station ? BuildScene<TStationKind>(o, marks, width, height, textWidth, textHeight)
                                         : BuildScene<TNetworkKind>(o, marks, width, height, textWidth, textHeight);
}
