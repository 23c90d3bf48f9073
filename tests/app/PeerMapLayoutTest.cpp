// Peer map geometry and density as plain functions: slots, radius and font
// steps, label rectangles and hits, line pieces and widths, and the density
// loop against the step-by-step loop it replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "app/PeerMapLayout.h"
#include "engine/TraceModel.h"

namespace {

// Fixed metrics: labels get narrower and lower with the font size.
int32_t Widest(int font) { return 7 * font + 4; }
int32_t Height(int font) { return font + 5; }

TEST(PeerMapLayout, RingByStationCount) {
  struct TCase {
    int32_t placed;
    TPeerMapKind kind;
    int32_t n, e;
    bool few;
    int32_t radius;
    int font;
  } cases[] = {
      {1, TPeerMapKind::Station, 4, 1, false, 190, 8},  {1, TPeerMapKind::Network, 1, 1, false, 190, 8},
      {2, TPeerMapKind::Station, 4, 1, false, 190, 8},  {3, TPeerMapKind::Station, 4, 2, true, 190, 8},
      {4, TPeerMapKind::Network, 4, 2, true, 190, 8},   {5, TPeerMapKind::Station, 5, 2, false, 190, 8},
      {20, TPeerMapKind::Station, 20, 6, false, 188, 8}, {180, TPeerMapKind::Station, 180, 46, false, 172, 5},
      {200, TPeerMapKind::Network, 180, 46, false, 172, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.placed);
    const TPeerMapLayout l = ComputePeerMapLayout(600, 400, c.placed, c.kind, Widest, Height);
    EXPECT_EQ(l.CX, 300);
    EXPECT_EQ(l.CY, 200);
    EXPECT_EQ(l.SlotCount, c.n);
    EXPECT_EQ(l.E, c.e);
    EXPECT_EQ(l.Few, c.few);
    EXPECT_EQ(l.Radius, c.radius);
    EXPECT_EQ(l.FontSize, c.font);
    EXPECT_DOUBLE_EQ(l.Step, 4.0 * c.radius / (c.n + 3));
    // Clockwise from 9 o'clock: up to the top, 3 o'clock at 2E, back at 4E - 1.
    EXPECT_EQ(l.Slots[1], (TPeerMapSlot{-c.radius, 0}));
    EXPECT_EQ(l.Slots[size_t(2 * c.e)], (TPeerMapSlot{c.radius, 0}));
    if (4 * c.e - 1 <= kPeerMapSlots) {
      EXPECT_EQ(l.Slots[size_t(4 * c.e - 1)], (TPeerMapSlot{-c.radius, 0}));
    }
    if (c.e > 1) {
      EXPECT_LT(l.Slots[2].Y, 0);           // the left side upwards first
      EXPECT_GT(l.Slots[size_t(2 * c.e + 1)].Y, 0);  // then below 3 o'clock
    }
  }
}

TEST(PeerMapLayout, FewStationsUseTheFourDiagonalSlots) {
  const TPeerMapLayout l = ComputePeerMapLayout(600, 400, 3, TPeerMapKind::Station, Widest, Height);
  // Step 108.57: v = 109, u = round(sqrt(190^2 - 109^2)) = 156.
  EXPECT_EQ(l.Slots[2], (TPeerMapSlot{-156, -109}));
  EXPECT_EQ(l.Slots[3], (TPeerMapSlot{156, -109}));
  EXPECT_EQ(l.Slots[5], (TPeerMapSlot{156, 109}));
  EXPECT_EQ(l.Slots[6], (TPeerMapSlot{-156, 109}));
  EXPECT_EQ(PeerMapSlotNumbers(3, true), (std::vector<int>{2, 3, 6}));
  EXPECT_EQ(PeerMapSlotNumbers(4, true), (std::vector<int>{2, 3, 6, 7}));
  EXPECT_EQ(PeerMapSlotNumbers(2, false), (std::vector<int>{1, 2}));
  const std::vector<int> many = PeerMapSlotNumbers(200, false);
  EXPECT_EQ(many[178], 179);
  EXPECT_TRUE(std::all_of(many.begin() + 179, many.end(), [](int s) { return s == kPeerMapSlots; }));
}

TEST(PeerMapLayout, FontShrinksUntilLabelsFitTheSlotSpacing) {
  // Step of 60 stations in 600 x 400: 4 x 184 / 63 = 11.68, rounded 12.
  struct TCase {
    int32_t (*height)(int);
    int font;
  } cases[] = {
      {[](int f) { return f + 5; }, 8},       // 11 <= 12
      {[](int f) { return 2 * f; }, 7},       // 14 - 2 fits
      {[](int f) { return 2 * f + 2; }, 6},   // 16 - 2 at 7, 14 - 2 at 6
      {[](int f) { return 4 * f; }, 5},       // never fits: four tries at most
  };
  for (const auto& c : cases) {
    const TPeerMapLayout l = ComputePeerMapLayout(600, 400, 60, TPeerMapKind::Station, Widest, c.height);
    EXPECT_EQ(l.FontSize, c.font);
    EXPECT_EQ(l.LabelWidth, Widest(c.font));  // measured at the final size
  }
  // A label width that changes the radius: the radius of the final font.
  const TPeerMapLayout narrow = ComputePeerMapLayout(200, 400, 60, TPeerMapKind::Station, Widest,
                                                     [](int f) { return 4 * f; });
  EXPECT_EQ(narrow.Radius, 100 - Widest(5) - 6);
}

TEST(PeerMapLayout, TinyBoxKeepsRadiusOne) {
  for (int32_t placed : {0, 1, 200}) {
    const TPeerMapLayout l = ComputePeerMapLayout(3, 3, placed, TPeerMapKind::Network, Widest, Height);
    EXPECT_EQ(l.Radius, 1);
    for (int s = 1; s <= kPeerMapSlots; ++s) {
      EXPECT_LE(std::abs(l.Slots[size_t(s)].X), 1);
      EXPECT_LE(std::abs(l.Slots[size_t(s)].Y), 1);
    }
  }
}

TEST(PeerMapLayout, LabelsBesideTheirPointsAndTheHitRule) {
  const TPeerMapLayout l = ComputePeerMapLayout(600, 400, 20, TPeerMapKind::Station, Widest, Height);
  // 9 o'clock: the label ends 5 pixels left of the point.
  const TRect left = PeerLabelRect(l, 1, 50, 13);
  EXPECT_EQ(left.Right, l.CX - l.Radius - 5);
  EXPECT_EQ(left.Top, l.CY - 5);
  // 3 o'clock is X = R > 0: 7 pixels right of the point.
  const TRect right = PeerLabelRect(l, 12, 50, 13);
  EXPECT_EQ(right.Left, l.CX + l.Radius + 7);
  // Near the top labels move up by up to 9 pixels.
  const TPeerMapSlot top = l.Slots[6];
  const TRect up = PeerLabelRect(l, 6, 50, 13);
  EXPECT_EQ(up.Top, l.CY + top.Y - 5 + int32_t(std::nearbyint(9.0 * top.Y / l.Radius)));
  EXPECT_LT(up.Top, l.CY + top.Y - 5 - 7);

  const TRect r{10, 20, 60, 33};
  struct {
    int x, y;
    bool hit;
  } probes[] = {{11, 22, true}, {10, 22, false}, {60, 22, false}, {59, 31, true}, {30, 21, false}, {30, 32, false}};
  for (const auto& p : probes) EXPECT_EQ(PeerLabelHit(r, p.x, p.y), p.hit) << p.x << "," << p.y;
}

TEST(PeerMapLayout, EveryLineCategoryTakesTheColourOfItsKey) {
  // Keys 0-based (Key1 = 0); -1 is the plain text colour.
  const struct {
    TPeerMapKind Kind;
    int Mode, Category, Key;
  } cases[] = {
      // Station window, Encapsulation.
      {TPeerMapKind::Station, 1, ecEtype, 2}, {TPeerMapKind::Station, 1, ecLlc, 0},
      {TPeerMapKind::Station, 1, ecNovRaw, 3}, {TPeerMapKind::Station, 1, ecSnap, 1},
      {TPeerMapKind::Station, 1, ecMac, 2},
      // Station window, Protocol.
      {TPeerMapKind::Station, 2, pfAppletalk, 0}, {TPeerMapKind::Station, 2, pfArp, 2},
      {TPeerMapKind::Station, 2, pfBpdu, 12}, {TPeerMapKind::Station, 2, pfDecnet, 1},
      {TPeerMapKind::Station, 2, pfIp, 3}, {TPeerMapKind::Station, 2, pfIpx, 4},
      {TPeerMapKind::Station, 2, pfIso, 5}, {TPeerMapKind::Station, 2, pfLat, 1},
      {TPeerMapKind::Station, 2, pfLavc, 1}, {TPeerMapKind::Station, 2, pfNetBiosLlc, 6},
      {TPeerMapKind::Station, 2, pfNetBiosIp, 7}, {TPeerMapKind::Station, 2, pfNetBiosIpx, 8},
      {TPeerMapKind::Station, 2, pfSna, 9}, {TPeerMapKind::Station, 2, pfXns, 10},
      {TPeerMapKind::Station, 2, pfVines, 11}, {TPeerMapKind::Station, 2, pfMac, -1},
      {TPeerMapKind::Station, 2, pfOther, -1},
      // Network window, IP.
      {TPeerMapKind::Network, 0, pcUdp, 0}, {TPeerMapKind::Network, 0, pcTcp, 1},
      {TPeerMapKind::Network, 0, pcIcmp, 2}, {TPeerMapKind::Network, 0, pcEgp, 3},
      {TPeerMapKind::Network, 0, pcGgp, 4}, {TPeerMapKind::Network, 0, pcIgmp, 5},
      {TPeerMapKind::Network, 0, pcIgrp, 6}, {TPeerMapKind::Network, 0, pcIpOther, -1},
      // Network window, IPX.
      {TPeerMapKind::Network, 1, pcNcp, 0}, {TPeerMapKind::Network, 1, pcSpx, 1},
      {TPeerMapKind::Network, 1, pcSpxII, 2}, {TPeerMapKind::Network, 1, pcNetBios, 3},
      {TPeerMapKind::Network, 1, pcRip, 4}, {TPeerMapKind::Network, 1, pcSap, 5},
      {TPeerMapKind::Network, 1, pcPBurst, 6}, {TPeerMapKind::Network, 1, pcEcho, 7},
      {TPeerMapKind::Network, 1, pcWanBdcast, 8}, {TPeerMapKind::Network, 1, pcError, 9},
      {TPeerMapKind::Network, 1, pcSmb, -1}, {TPeerMapKind::Network, 1, pcNetWareLite, -1},
      {TPeerMapKind::Network, 1, pcLipEcho, -1}, {TPeerMapKind::Network, 1, pcIpxOther, -1},
      {TPeerMapKind::Network, 1, pcOther, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PeerLineKey(c.Kind, c.Mode, c.Category), c.Key)
        << (c.Kind == TPeerMapKind::Station ? "station" : "network") << " mode " << c.Mode << " category "
        << c.Category;
}

TEST(PeerMapLayout, LineWidthsAndPieces) {
  EXPECT_EQ(PeerLineWidth(0.0999), 1);
  EXPECT_EQ(PeerLineWidth(0.1), 2);
  EXPECT_EQ(PeerLineWidth(0.1999), 2);
  EXPECT_EQ(PeerLineWidth(0.2), 3);

  std::vector<TPeerLine> one;
  AppendLinePieces(one, 0, 0, 100, 50, {clRed}, 2);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].X2, 100);
  EXPECT_EQ(one[0].Width, 2);

  std::vector<TPeerLine> two;
  AppendLinePieces(two, 100, 0, 0, 40, {clRed, clAqua}, 1);
  ASSERT_EQ(two.size(), 4u);
  const TColor want[] = {clRed, clAqua, clRed, clAqua};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(two[i].Color, want[i]);
    if (i > 0) {
      EXPECT_EQ(two[i].X1, two[i - 1].X2);
      EXPECT_EQ(two[i].Y1, two[i - 1].Y2);
    }
  }
  EXPECT_EQ(two[0].X2, 75);
  EXPECT_EQ(two[3].X2, 0);  // the last piece ends at the peer
  EXPECT_EQ(two[3].Y2, 40);

  // Many categories: no fixed table limit.
  std::vector<TColor> many(20, clBlue);
  std::vector<TPeerLine> pieces;
  AppendLinePieces(pieces, 0, 0, 400, 0, many, 1);
  EXPECT_EQ(pieces.size(), 40u);
  EXPECT_EQ(pieces.back().X2, 400);
}

// ---------------------------------------------------------------------------
// Density: the loop of the design, one marking pass per 0.01 step, written
// out plainly over the same input.

struct TRefResult {
  std::set<int32_t> Marks;
  int64_t Step = 0;
  bool Bar = false;
};

std::set<int32_t> RefMark(const TDensityInput& in, long double t) {
  std::set<int32_t> m;
  for (size_t s = 0; s < in.SourceNode.size(); ++s) {
    if (!(in.Share[s] >= t) || in.PeerStart[s] == in.PeerStart[s + 1]) continue;
    for (uint32_t i = in.PeerStart[s]; i < in.PeerStart[s + 1]; ++i) m.insert(in.PeerNode[i]);
    m.insert(in.SourceNode[s]);
  }
  return m;
}

TRefResult RefLoop(const TDensityInput& in, double d, int position) {
  TRefResult r;
  r.Marks = RefMark(in, 0);
  if (r.Marks.size() <= 20) return r;
  r.Bar = true;
  int64_t k = 0;
  for (;; ++k) {
    r.Marks = RefMark(in, DensityThreshold(k, in.Extended));
    const double p = double(r.Marks.size());
    if (r.Marks.empty() || p / d <= position / 20.0) break;
  }
  r.Step = k;
  return r;
}

std::set<int32_t> AsSet(const TMarking& m) {
  std::set<int32_t> s;
  for (size_t i = 0; i < m.OnMap.size(); ++i)
    if (m.OnMap[i]) s.insert(int32_t(i));
  return s;
}

void ExpectSameAsLoop(const TDensityInput& in, double d, int position) {
  const TRefResult want = RefLoop(in, d, position);
  const TDensityResult got = RunDensity(in, d, position, 20);
  EXPECT_EQ(got.Bar, want.Bar);
  EXPECT_EQ(got.Step, want.Step);
  EXPECT_EQ(got.Threshold, DensityThreshold(want.Step, in.Extended));
  EXPECT_EQ(AsSet(got.Marks), want.Marks);
  EXPECT_EQ(got.Marks.Placed, int32_t(want.Marks.size()));
}

// count sources, each with its own peer, shares given.
TDensityInput Pairs(const std::vector<long double>& shares, bool extended = false) {
  TDensityInput in;
  in.Extended = extended;
  in.NodeCount = int32_t(2 * shares.size());
  for (size_t i = 0; i < shares.size(); ++i) in.AddSource(int32_t(2 * i), shares[i], {int32_t(2 * i + 1)});
  return in;
}

TEST(PeerMapDensity, SameResultAsTheStepByStepLoop) {
  std::vector<long double> ramp;
  for (int i = 1; i <= 15; ++i) ramp.push_back(i / 100.0L);
  std::vector<long double> ties(12, 0.3L);
  ties.insert(ties.end(), 6, 0.07L);  // 0.07 lies on a step
  struct TCase {
    TDensityInput in;
    double d;
    int position;
  } cases[] = {
      {Pairs(ramp), 30, 10},   {Pairs(ramp), 30, 1},      {Pairs(ramp), 30, 20},
      {Pairs(ties), 36, 8},    {Pairs(ties, true), 36, 5}, {Pairs({45.5L, 3.25L, 12.0L, 0.5L, 0.5L, 7.77L, 1, 2, 3, 4,
                                                                   5, 6},
                                                                  true),
                                                            12, 3},
  };
  for (const auto& c : cases) ExpectSameAsLoop(c.in, c.d, c.position);

  // Random share sets with shared peers, ties and sources without peers.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    TDensityInput in;
    in.Extended = round % 2 == 1;
    in.NodeCount = 40;
    for (int s = 0; s < 30; ++s) {
      std::vector<int32_t> peers;
      const int np = int(rng() % 4);
      for (int j = 0; j < np; ++j) peers.push_back(int32_t(rng() % 40));
      const long double share = (rng() % 120) * (round % 3 == 0 ? 0.005L : 0.013L);
      in.AddSource(int32_t(rng() % 40), share, peers);
    }
    ExpectSameAsLoop(in, double(10 + rng() % 50), int(1 + rng() % 20));
  }
}

TEST(PeerMapDensity, EndsWhereTheLoopWouldGiveUp) {
  // Twenty placed or fewer: no bar, the marks of threshold 0.
  const TDensityResult few = RunDensity(Pairs(std::vector<long double>(10, 0.001L)), 20, 1, 20);
  EXPECT_FALSE(few.Bar);
  EXPECT_EQ(few.Marks.Placed, 20);
  EXPECT_EQ(few.Step, 0);

  // No denominator: the step-by-step loop would never end; nothing is left.
  const TDensityResult none = RunDensity(Pairs(std::vector<long double>(15, 2.0L), true), 0, 20, 20);
  EXPECT_TRUE(none.Bar);
  EXPECT_EQ(none.Marks.Placed, 0);
  EXPECT_EQ(none.Step, 201);

  // Shares of frames per node reach 10^5: ten million steps, jumped.
  std::vector<long double> big;
  for (int i = 0; i < 30; ++i) big.push_back(100000.0L - i * 1000);
  const TDensityResult far = RunDensity(Pairs(big, true), 60, 10, 20);
  EXPECT_EQ(far.Marks.Placed, 30);  // the 15 largest sources and their peers
  EXPECT_GT(far.Threshold, 85000.0L);
  EXPECT_LE(far.Threshold, 86000.0L);
  EXPECT_EQ(far.Step, 8500001);  // the first step above 85,000
}

}  // namespace
