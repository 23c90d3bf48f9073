/*
 * Turns small values into other forms and keeps no state between calls. A font is saved by copying
 * it into a TFontData and packing that into the fixed byte record; loading runs the same path
 * backwards and checks the record before any of it reaches the font. Rectangles are aligned one
 * axis at a time by a shared offset calculation. Byte counts are divided down to a unit, rounded
 * as text with a plain point, and only then given the locale's decimal sign.
 */
#include "library/global/OrvoGlobal.h"

#include <QFontInfo>
#include <QLocale>
#include <QWidget>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Numbers.h"
#include "platform/Registry.h"

namespace {

// The largest size the component library's font dialog offers.
constexpr int32_t kMaxFontSize = 1638;

// Shifting, not copying memory, fixes the byte order on every host: 300 is stored as 44, 1, 0, 0.
// The caller must leave four bytes from at.
void PutInt32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Load and save both take the name from here, so an empty one means the same value to both.
std::string FontValueName(const std::string& valueName) { return valueName.empty() ? "FontData" : valueName; }

}  // namespace

// The zero fill ends a short name. Nothing is range-checked here, so a size of 0 is written but
// refused by DecodeFontData.
std::vector<uint8_t> EncodeFontData(const TFontData& data) {
  std::vector<uint8_t> b(FontDataSize, 0);
  b[0] = data.Charset;
  PutInt32(b, 1, data.Color);
  for (size_t i = 0; i < data.Name.size() && i < FontNameSize; ++i) b[5 + i] = static_cast<uint8_t>(data.Name[i]);
  b[69] = data.Pitch;
  PutInt32(b, 70, data.Size);
  b[74] = data.Style;
  return b;
}

std::optional<TFontData> DecodeFontData(const std::vector<uint8_t>& b) {
  // Must come first: the fixed offsets below rely on this length.
  if (b.size() != FontDataSize) return std::nullopt;
  TFontData d;
  d.Charset = b[0];
  d.Color = GetInt32(b, 1);
  size_t len = 0;
  while (len < FontNameSize && b[5 + len] != 0) ++len;  // a full 64 bytes needs no NUL
  d.Name.assign(reinterpret_cast<const char*>(&b[5]), len);
  d.Pitch = b[69];
  d.Size = GetInt32(b, 70);
  d.Style = b[74];
  if (d.Name.empty() || d.Pitch > 2 || d.Size < 1 || d.Size > kMaxFontSize || (d.Style & ~0x0F) != 0)
    return std::nullopt;
  return d;
}

// The font is first touched after the last failing return, which is what leaves it unchanged on
// failure.
bool LoadFontFromRegistry(TFont& font, const std::string& key, const std::string& valueName) {
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(key)) return false;
  std::optional<std::vector<uint8_t>> bytes = reg.ReadBinary(FontValueName(valueName));
  if (!bytes) return false;
  std::optional<TFontData> d = DecodeFontData(*bytes);
  if (!d) return false;
  font.Charset = d->Charset;
  font.Color = d->Color;
  font.Pitch = d->Pitch;
  font.Font.setFamily(QString::fromLatin1(d->Name.data(), static_cast<qsizetype>(d->Name.size())));
  font.Font.setPointSize(d->Size);
  font.Font.setFixedPitch(d->Pitch == 2);
  font.Font.setBold((d->Style & fsBold) != 0);
  font.Font.setItalic((d->Style & fsItalic) != 0);
  font.Font.setUnderline((d->Style & fsUnderline) != 0);
  font.Font.setStrikeOut((d->Style & fsStrikeOut) != 0);
  return true;
}

void SaveFontToRegistry(const TFont& font, const std::string& key, const std::string& valueName) {
  TFontData d;
  d.Charset = font.Charset;
  d.Color = font.Color;
  // Latin-1 has one byte per character, so the cut cannot split one; characters outside it are
  // lost.
  d.Name = font.Font.family().toLatin1().left(static_cast<qsizetype>(FontNameSize)).toStdString();
  d.Pitch = font.Pitch;
  d.Size = font.Font.pointSize();
  // pointSize() is -1 for such a font, and a record holding that would be refused on loading.
  if (d.Size <= 0) d.Size = static_cast<int32_t>(RoundHalfEven(QFontInfo(font.Font).pointSizeF()));  // set in pixels
  d.Style = static_cast<uint8_t>((font.Font.bold() ? fsBold : 0) | (font.Font.italic() ? fsItalic : 0) |
                                 (font.Font.underline() ? fsUnderline : 0) |
                                 (font.Font.strikeOut() ? fsStrikeOut : 0));
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKey(key, true)) return;
  reg.WriteBinary(FontValueName(valueName), EncodeFontData(d));
}

namespace {

// Plain division rounds towards zero, which would shift negative values the other way: -3 gives -2
// here, not -1.
int64_t FloorHalf(int64_t x) { return x >= 0 ? x / 2 : -((-x + 1) / 2); }

// Returns a shift, not a position. The 64-bit sums keep extreme coordinates from overflowing.
int64_t AxisOffset(int32_t lo, int32_t hi, int32_t boundsLo, int32_t boundsHi, uint8_t align) {
  switch (align) {
    case 0: return int64_t{boundsLo} - lo;
    case 1: return FloorHalf(int64_t{boundsLo} + boundsHi - lo - hi + 1);
    case 2: return int64_t{boundsHi} - hi;
    default: return 0;
  }
}

}  // namespace

void AlignRect(TRect& r, const TRect& bounds, uint8_t hAlign, uint8_t vAlign) {
  int64_t dx = AxisOffset(r.Left, r.Right, bounds.Left, bounds.Right, hAlign);
  int64_t dy = AxisOffset(r.Top, r.Bottom, bounds.Top, bounds.Bottom, vAlign);
  r.Offset(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
}

void CenterRect(TRect& r, const TRect& bounds) { AlignRect(r, bounds, 1, 1); }

namespace {

// The component library's fixed format: the value rounded to `precision`
// significant digits, shown with `digits` decimals, halves away from zero as
// every fixed-point text; a value with more integer digits than that
// switches to scientific notation.
std::string FixedOrExponentText(double x, int precision, int digits) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
  digits = std::clamp(digits, 0, 18);
  const TFixedDigits d = RoundFixed(x, digits, precision);
  std::string sign = d.Negative ? "-" : "";
  // With precision 4, 12346 arrives as 12350 and becomes "1.235E4".
  if (d.Integer.size() > static_cast<size_t>(precision)) {
    // Past the precision the integer digits are the rounded mantissa and zeros.
    std::string mantissa = d.Integer.substr(0, 1);
    std::string rest = d.Integer.substr(1, static_cast<size_t>(precision) - 1);
    while (!rest.empty() && rest.back() == '0') rest.pop_back();
    if (!rest.empty()) mantissa += "." + rest;
    return sign + mantissa + "E" + std::to_string(d.Integer.size() - 1);
  }
  return sign + d.Integer + (d.Fraction.empty() ? "" : "." + d.Fraction);
}

}  // namespace

// The limits are strict, so exactly 1048576 with two digits reads "1024.00 KB". Negative values
// and NaN fail every comparison and end up as bytes.
QString FormatByteSize(int digits, double x) {
  constexpr double kKB = 1024.0, kMB = 1024.0 * 1024.0, kGB = 1024.0 * 1024.0 * 1024.0;
  std::string text;
  if (x > kGB) text = FixedOrExponentText(x / kGB, 4, digits) + " GB";
  else if (x > kMB) text = FixedOrExponentText(x / kMB, 4, digits) + " MB";
  else if (x > kKB) text = FixedOrExponentText(x / kKB, 4, digits) + " KB";
  else text = FixedOrExponentText(x, 4, 0) + " B";
  QString result = QString::fromStdString(text);
  QString point = QLocale().decimalPoint();
  if (point != QLatin1String(".")) result.replace(QLatin1Char('.'), point);
  return result;
}

// False leaves the flags alone and does not undo an earlier call. Changing the flag hides a window
// already shown.
void HideTaskbarButton(QWidget* window, bool toolWindow) {
  // Qt has no hidden application window that owns the taskbar button; a
  // tool window gets none of its own.
  if (window && toolWindow) window->setWindowFlag(Qt::Tool, true);
}
