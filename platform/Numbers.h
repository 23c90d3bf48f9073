#pragma once
// Nearest-integer rounding with halves to even (0.5 -> 0, 2.5 -> 2), the one
// rounding every real-to-integer conversion uses unless truncation is meant.
#include <cstdint>

int64_t RoundHalfEven(double x);
