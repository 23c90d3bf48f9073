#include "app/ChartMarks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

struct TSideItem {
  size_t Index;     // into the input
  double IdealTop;  // where the mark would stand beside its slice
  int32_t Height;
  double Angle;  // order of the slices going down the side
};

struct TBlock {
  size_t First = 0;
  size_t Count = 0;
  double Top = 0;
  double Height = 0;
  double SumDesired = 0;  // the members' ideal tops, each less its offset in the block
};

// The tops, going down one side, closest to the ideal ones with no two
// marks closer than the gap: runs of marks that would touch are moved as
// one block to the mean of where its members want it.
std::vector<int32_t> SpreadSide(const std::vector<TSideItem>& items, const TRect& bounds) {
  auto clampTop = [&](double top, double height) {
    const double lo = bounds.Top, hi = bounds.Bottom - height;
    return hi < lo ? lo : std::clamp(top, lo, hi);
  };
  std::vector<TBlock> blocks;
  for (size_t k = 0; k < items.size(); ++k) {
    TBlock b{k, 1, 0, double(items[k].Height), items[k].IdealTop};
    b.Top = clampTop(b.SumDesired, b.Height);
    blocks.push_back(b);
    while (blocks.size() >= 2) {
      TBlock& prev = blocks[blocks.size() - 2];
      const TBlock& cur = blocks.back();
      if (prev.Top + prev.Height + kMarkGap <= cur.Top) break;
      const double shift = prev.Height + kMarkGap;
      prev.SumDesired += cur.SumDesired - double(cur.Count) * shift;
      prev.Count += cur.Count;
      prev.Height += kMarkGap + cur.Height;
      prev.Top = clampTop(prev.SumDesired / double(prev.Count), prev.Height);
      blocks.pop_back();
    }
  }
  std::vector<int32_t> tops(items.size());
  for (const TBlock& b : blocks) {
    // Whole pixels; rounding every block down keeps the gaps between them.
    int32_t top = int32_t(std::floor(b.Top));
    for (size_t k = b.First; k < b.First + b.Count; ++k) {
      tops[k] = top;
      top += items[k].Height + kMarkGap;
    }
  }
  return tops;
}

}  // namespace

bool Overlap(const TRect& a, const TRect& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom &&
         b.Top < a.Bottom;
}

std::vector<TPieMark> LayoutPieMarks(const TPieFrame& pie, const std::vector<TPieMarkInput>& marks,
                                     const TRect& bounds) {
  std::vector<TPieMark> out(marks.size());
  const double cx = pie.CenterX, cy = pie.CenterY, r = std::max(pie.Radius, 0.0);
  const double arm = std::max(6.0, r * 0.15);
  std::vector<TSideItem> sides[2];  // 0 right, 1 left
  std::vector<double> rads(marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    double a = std::fmod(marks[i].MidAngle, 360.0);
    if (!std::isfinite(a)) a = 0;
    if (a < 0) a += 360.0;
    const double rad = rads[i] = a * std::numbers::pi / 180.0;
    const double rim = r + std::max(marks[i].Offset, 0.0);
    out[i].Anchor = {cx + rim * std::sin(rad), cy - rim * std::cos(rad)};
    const double idealMid = cy - (rim + arm) * std::cos(rad);
    const int32_t h = std::max(marks[i].Height, 0);
    const bool right = a < 180.0;
    // Down the right side the angle grows, down the left side it shrinks.
    sides[right ? 0 : 1].push_back({i, idealMid - h / 2.0, h, right ? a : 360.0 - a});
  }
  for (int side = 0; side < 2; ++side) {
    auto& items = sides[side];
    std::stable_sort(items.begin(), items.end(), [](const TSideItem& x, const TSideItem& y) {
      return x.IdealTop != y.IdealTop ? x.IdealTop < y.IdealTop : x.Angle < y.Angle;
    });
    const std::vector<int32_t> tops = SpreadSide(items, bounds);
    for (size_t k = 0; k < items.size(); ++k) {
      const size_t i = items[k].Index;
      const TPieMarkInput& in = marks[i];
      TPieMark& m = out[i];
      const int32_t top = tops[k], h = items[k].Height, w = std::max(in.Width, 0);
      const double rim = r + std::max(in.Offset, 0.0);
      const double mid = top + h / 2.0;
      const double dyNear = (top <= cy && cy <= top + h) ? 0.0 : std::min(std::abs(top - cy), std::abs(top + h - cy));
      auto across = [](double radius, double dy) { return std::sqrt(std::max(0.0, radius * radius - dy * dy)); };
      // The leader leaves the slice along its middle for half an arm; the
      // text clears the circle a whole arm outside the rim.
      const double rad = rads[i];
      m.Elbow = {cx + (rim + arm / 2) * std::sin(rad), cy - (rim + arm / 2) * std::cos(rad)};
      const double clear = across(rim + arm, dyNear);
      if (side == 0) {
        int32_t left = int32_t(std::ceil(std::max(m.Elbow.X + 4, cx + clear)));
        // Right-hand marks never reach left of the centre, left-hand ones
        // never right of it, so the two sides cannot meet.
        if (left + w > bounds.Right) left = std::max(bounds.Right - w, int32_t(std::ceil(cx)));
        m.Text = {left, top, left + w, top + h};
        m.End = {double(left) - 2, mid};
      } else {
        int32_t right = int32_t(std::floor(std::min(m.Elbow.X - 4, cx - clear)));
        if (right - w < bounds.Left) right = std::min(bounds.Left + w, int32_t(std::floor(cx)));
        m.Text = {right - w, top, right, top + h};
        m.End = {double(right) + 2, mid};
      }
    }
  }
  return out;
}
