#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

int64_t RoundHalfEven(double x) {
  if (std::isnan(x)) return 0;
  // Out-of-range values saturate instead of converting with undefined behaviour.
  if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (x < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::nearbyint(x));  // default mode: to nearest, ties to even
}

TFixedDigits RoundFixed(long double x, int decimals, int precision) {
  decimals = std::clamp(decimals, 0, 30);
  precision = std::clamp(precision, 1, 18);
  TFixedDigits r;
  r.Integer.assign(1, '0');
  r.Fraction.assign(size_t(decimals), '0');
  if (!std::isfinite(x) || x == 0) return r;

  // The 18 significant digits d0 d1 ... with the value 0.d0d1... x 10^(e + 1).
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17Le", std::fabs(x));
  std::string digits;
  for (const char* c = buf; *c && *c != 'e'; ++c)
    if (*c >= '0' && *c <= '9') digits += *c;
  const char* e = std::strchr(buf, 'e');
  int exponent = e ? std::atoi(e + 1) : 0;

  const int keep = std::min(precision, exponent + 1 + decimals);
  if (keep < 0) return r;
  std::string kept = digits.substr(0, size_t(keep));
  if (digits[size_t(keep)] >= '5') {
    int i = keep - 1;
    while (i >= 0 && kept[size_t(i)] == '9') kept[size_t(i--)] = '0';
    if (i >= 0) {
      ++kept[size_t(i)];
    } else {
      kept.assign(kept.size() + 1, '0');  // 9.99 -> 10.00: one digit more in front
      kept[0] = '1';
      ++exponent;
    }
  }
  if (kept.find_first_not_of('0') == std::string::npos) return r;

  // Digit of the power 10^p: kept[exponent - p], zero outside kept.
  auto at = [&](int p) {
    const int i = exponent - p;
    return i >= 0 && size_t(i) < kept.size() ? kept[size_t(i)] : '0';
  };
  r.Negative = x < 0;
  r.Integer.clear();
  for (int p = std::max(exponent, 0); p >= 0; --p) r.Integer += at(p);
  for (int p = 1; p <= decimals; ++p) r.Fraction[size_t(p - 1)] = at(-p);
  return r;
}
