/*
 * Pins RoundHalfEven on ties, on ordinary fractions and at the ends of int64_t: a tie goes to the
 * even neighbour, NaN gives 0 and values out of range clamp.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "platform/Numbers.h"

namespace {

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  // 4503599627370497 is 2^52 + 1: adding 0.5 to it would round to the even 4503599627370498.
  const struct {
    double X;
    int64_t Expected;
  } cases[] = {
      {0.5, 0},   {1.5, 2},    {2.5, 2},   {3.5, 4},     {-0.5, 0},          {-1.5, -2},
      {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {1.0 / 18 * 100, 6}, {17.0 / 18 * 100, 94},
      {4503599627370497.0, 4503599627370497}, {-7.0, -7},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.X), c.Expected) << c.X;
}

TEST(RoundHalfEvenTest, ValuesBeyondTheRangeSaturate) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
  EXPECT_EQ(RoundHalfEven(inf), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(RoundHalfEven(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(RoundHalfEven(-inf), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(RoundHalfEven(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
}

}  // namespace
