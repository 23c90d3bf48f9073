#pragma once
// Placement of a pie chart's marks as a plain function: each mark beside the
// slice it belongs to, on the slice's side of the pie, moved along that side
// just far enough that no two marks overprint each other, with a leader line
// from the slice to the mark. Text sizes come in, so no widget is needed.
#include <cstdint>
#include <vector>

#include "platform/Rect.h"

struct TMarkPoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TMarkPoint&) const = default;
};

struct TPieFrame {
  double CenterX = 0;
  double CenterY = 0;
  double Radius = 0;
};

struct TPieMarkInput {
  double MidAngle = 0;  // degrees, clockwise from 12 o'clock
  double Offset = 0;    // how far the slice is pushed out from the centre
  int32_t Width = 0;    // the text's size
  int32_t Height = 0;
};

struct TPieMark {
  TRect Text;
  // The leader: from the slice's rim over the elbow to the text.
  TMarkPoint Anchor, Elbow, End;
};

// Gap kept between two marks on the same side.
constexpr int32_t kMarkGap = 2;

// One mark per input, in input order. Marks stay inside bounds where they
// fit; where a side holds more than bounds can take, they run on below it
// rather than overprint.
std::vector<TPieMark> LayoutPieMarks(const TPieFrame& pie, const std::vector<TPieMarkInput>& marks,
                                     const TRect& bounds);

// Whether two rectangles share a pixel.
bool Overlap(const TRect& a, const TRect& b);
