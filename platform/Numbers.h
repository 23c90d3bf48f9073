#pragma once
// Nearest-integer rounding with halves to even (0.5 -> 0, 2.5 -> 2), the one
// rounding every real-to-integer conversion uses unless truncation is meant.
#include <cstdint>
#include <string>

int64_t RoundHalfEven(double x);

// The digits of a fixed-point text, rounded as the design's number formats
// round: the value's decimal form (18 significant digits), cut to at most
// `precision` significant digits and to `decimals` decimals, half away from
// zero (0.125 gives 0.13). A quotient the design formats as it is computed
// (255585 us / 1000) is passed in extended precision, whose 18 digits read
// 255.585 exactly and give 255.59; a double stored first keeps its own
// digits (0.0595 is 0.05949999... and gives 0.059). Not a number or
// infinity gives 0. Fraction has exactly `decimals` digits (0 to 30).
struct TFixedDigits {
  bool Negative = false;  // never for a result of 0
  std::string Integer;    // at least "0"
  std::string Fraction;
};
TFixedDigits RoundFixed(long double x, int decimals, int precision = 18);
