#include "platform/Numbers.h"

#include <cmath>
#include <limits>

int64_t RoundHalfEven(double x) {
  if (std::isnan(x)) return 0;
  // Out-of-range values saturate instead of converting with undefined behaviour.
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::nearbyint(x));  // default mode: to nearest, ties to even
}
