#include "engine/Crc32.h"

#include <cstddef>

#include "engine/Trace.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Reflected order throughout: bit i of the register is the coefficient of
// x^(31-i), and the first bit of the message is its lowest bit.
constexpr uint32_t kPoly = 0xEDB88320u;

constexpr uint32_t Crc32Entry(uint32_t n) {
  uint32_t c = n;
  for (int k = 0; k < 8; ++k) c = (c & 1) ? kPoly ^ (c >> 1) : c >> 1;
  return c;
}

// Slicing-by-16: T[k][b] is the CRC register after byte b followed by k zero
// bytes, so sixteen bytes cost sixteen independent lookups instead of a chain
// of sixteen dependent ones. Same result as the byte-at-a-time loop.
struct TCrcSlices {
  uint32_t t[16][256];
  constexpr TCrcSlices() : t() {
    for (uint32_t i = 0; i < 256; ++i) t[0][i] = Crc32Entry(i);
    for (int k = 1; k < 16; ++k)
      for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
constexpr TCrcSlices kCrcSlices;

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The register after p[0..n-1], starting from reg.
uint32_t CrcTables(uint32_t reg, const uint8_t* p, size_t n) {
  const auto& t = kCrcSlices.t;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const uint32_t a = LoadLe32(p + i) ^ reg;
    const uint32_t b = LoadLe32(p + i + 4);
    const uint32_t c = LoadLe32(p + i + 8);
    const uint32_t d = LoadLe32(p + i + 12);
    reg = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  for (; i < n; ++i) reg = t[0][(reg ^ p[i]) & 0xFF] ^ (reg >> 8);
  return reg;
}

}  // namespace

const uint32_t Crc32Table[256] = {
#define R(i) kCrcSlices.t[0][i], kCrcSlices.t[0][i + 1], kCrcSlices.t[0][i + 2], kCrcSlices.t[0][i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

#if defined(__x86_64__)
namespace {

// Carry-less folding. A 16-byte register loaded from the message holds bit i
// for x^(127-i) of those 128 message bits; its low half alone holds bit b for
// x^(63-b) (times x^64), its high half likewise without the factor. The 64-bit
// constants below hold bit b for x^(32-b), so a product of a half by a
// constant comes out with bit r for x^(95-r): read as a register (x^(127-r))
// that is the product times x^32, which the constants account for.

// x^n mod P, reflected (bit i for x^(31-i)).
constexpr uint32_t XPowModP(int n) {
  uint32_t r = 0x80000000u;  // x^0
  for (int k = 0; k < n; ++k) r = (r & 1) ? (r >> 1) ^ kPoly : r >> 1;
  return r;
}
// A reflected remainder as a constant: bit b for x^(32-b).
constexpr uint64_t AsKey(uint32_t reflected) { return uint64_t(reflected) << 1; }

constexpr uint64_t Reflect(uint64_t v, int bits) {
  uint64_t r = 0;
  for (int i = 0; i < bits; ++i)
    if ((v >> i) & 1) r |= uint64_t(1) << (bits - 1 - i);
  return r;
}
constexpr uint64_t ClmulLow64(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  for (int i = 0; i < 64; ++i)
    if ((b >> i) & 1) r ^= a << i;
  return r;
}

// P in plain order (bit d for x^d), x^32 included.
constexpr uint64_t kPolyPlain = uint64_t(1) << 32 | Reflect(kPoly, 32);

// floor(x^64 / P) in plain order, by long division. After the leading step the
// remainder has degree below 64, so it fits.
constexpr uint64_t BarrettQuotient() {
  uint64_t q = uint64_t(1) << 32;
  uint64_t rem = (kPolyPlain & 0xFFFFFFFFu) << 32;
  for (int d = 63; d >= 32; --d)
    if ((rem >> d) & 1) {
      q |= uint64_t(1) << (d - 32);
      rem ^= kPolyPlain << (d - 32);
    }
  return q;
}
// x^64 = q * P + (x^64 mod P): the low 64 bits of q * P are the remainder.
static_assert(ClmulLow64(BarrettQuotient(), kPolyPlain) == Reflect(XPowModP(64), 32));
static_assert(XPowModP(32) == kPoly);

// Folding a register forward by d bits: its low half times x^(d+64), its high
// half times x^d, each with the x^32 of the product layout taken off.
struct TFoldKey {
  uint64_t lo, hi;
};
constexpr TFoldKey FoldKey(int d) { return {AsKey(XPowModP(d + 32)), AsKey(XPowModP(d - 32))}; }
constexpr TFoldKey kFold512 = FoldKey(512);
constexpr TFoldKey kFold384 = FoldKey(384);
constexpr TFoldKey kFold256 = FoldKey(256);
constexpr TFoldKey kFold128 = FoldKey(128);  // hi is x^96 mod P, the first reduction step too
constexpr uint64_t kReduce64 = AsKey(XPowModP(64));
constexpr uint64_t kMu = Reflect(BarrettQuotient(), 33);  // bit b for x^(32-b)
constexpr uint64_t kPolyKey = Reflect(kPolyPlain, 33);

// pshufb controls for the last 1..15 bytes: from offset r, the register's first
// r bytes moved to its top; from offset 16 + r, its other bytes moved down by
// r, with the high bit set on the r byte positions the message tail fills.
alignas(16) constexpr uint8_t kTailShuffle[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

#define PELORANT_CLMUL __attribute__((target("pclmul,sse4.1")))

PELORANT_CLMUL inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
PELORANT_CLMUL inline __m128i Key(TFoldKey k) { return _mm_set_epi64x(int64_t(k.hi), int64_t(k.lo)); }
PELORANT_CLMUL inline __m128i Fold(__m128i x, __m128i key) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, key, 0x00), _mm_clmulepi64_si128(x, key, 0x11));
}

// The register after p[0..n-1], starting from reg; n >= 16.
PELORANT_CLMUL uint32_t CrcClmul(uint32_t reg, const uint8_t* p, size_t n) {
  const uint8_t* const end = p + n;
  __m128i x = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(int(reg)));
  p += 16;
  const __m128i k128 = Key(kFold128);
  if (end - p >= 48) {
    // Four independent chains hide the multiplier's latency.
    __m128i x1 = Load(p), x2 = Load(p + 16), x3 = Load(p + 32);
    p += 48;
    const __m128i k512 = Key(kFold512);
    for (; end - p >= 64; p += 64) {
      x = _mm_xor_si128(Fold(x, k512), Load(p));
      x1 = _mm_xor_si128(Fold(x1, k512), Load(p + 16));
      x2 = _mm_xor_si128(Fold(x2, k512), Load(p + 32));
      x3 = _mm_xor_si128(Fold(x3, k512), Load(p + 48));
    }
    x = _mm_xor_si128(_mm_xor_si128(Fold(x, Key(kFold384)), Fold(x1, Key(kFold256))),
                      _mm_xor_si128(Fold(x2, k128), x3));
  }
  for (; end - p >= 16; p += 16) x = _mm_xor_si128(Fold(x, k128), Load(p));
  if (const size_t r = size_t(end - p); r > 0) {
    // The register followed by r bytes is its first r bytes shifted up by 128
    // bits plus one full block: its remaining bytes, then the tail (the last
    // 16 bytes of the message supply it).
    const __m128i down = Load(kTailShuffle + 16 + r);
    const __m128i head = _mm_shuffle_epi8(x, Load(kTailShuffle + r));
    const __m128i block = _mm_blendv_epi8(_mm_shuffle_epi8(x, down), Load(end - 16), down);
    x = _mm_xor_si128(Fold(head, k128), block);
  }
  // The CRC register is the polynomial of x times x^32, mod P: 128 -> 96 bits,
  // then 96 -> 64, then a Barrett step (quotient from mu, remainder from P).
  const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
  const __m128i reduce = _mm_set_epi64x(int64_t(kMu), int64_t(kReduce64));
  const __m128i w = _mm_xor_si128(_mm_clmulepi64_si128(x, k128, 0x10), _mm_srli_si128(x, 8));
  const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(w, low32), reduce, 0x00), _mm_srli_si128(w, 4));
  const __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(u, low32), reduce, 0x10), low32);
  const __m128i rem = _mm_xor_si128(u, _mm_clmulepi64_si128(q, _mm_cvtsi64_si128(int64_t(kPolyKey)), 0x00));
  return uint32_t(_mm_extract_epi32(rem, 1));
}

#undef PELORANT_CLMUL

bool ClmulUsable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}
const bool kClmulUsable = ClmulUsable();

}  // namespace
#endif

uint32_t EthernetCrc32(const void* data, int32_t len) {
  if (len < 60 || len >= 32768) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (kClmulUsable) return ~CrcClmul(0xFFFFFFFFu, p, size_t(len));
#endif
  return ~CrcTables(0xFFFFFFFFu, p, size_t(len));
}

uint32_t EthernetCrc32Portable(const void* data, int32_t len) {
  if (len < 60 || len >= 32768) return 0;
  return ~CrcTables(0xFFFFFFFFu, static_cast<const uint8_t*>(data), size_t(len));
}

uint32_t Crc32Of(const void* data, size_t len) {
  const auto* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
  if (kClmulUsable && len >= 16) return ~CrcClmul(0xFFFFFFFFu, p, len);
#endif
  return ~CrcTables(0xFFFFFFFFu, p, len);
}
