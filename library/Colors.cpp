#include "library/Colors.h"

#include <QGuiApplication>
#include <cmath>

TPaletteColor SystemColorRole(TColor color) {
  using P = QPalette;
  // Indexed by the Windows system colour number (COLOR_SCROLLBAR = 0 ...).
  static const TPaletteColor kRoles[] = {
      {P::Active, P::Button},           // 0 scroll bar
      {P::Active, P::Dark},             // 1 desktop
      {P::Active, P::Highlight},        // 2 active caption
      {P::Inactive, P::Highlight},      // 3 inactive caption
      {P::Active, P::Window},           // 4 menu
      {P::Active, P::Base},             // 5 window
      {P::Active, P::Shadow},           // 6 window frame
      {P::Active, P::WindowText},       // 7 menu text
      {P::Active, P::Text},             // 8 window text
      {P::Active, P::HighlightedText},  // 9 caption text
      {P::Active, P::Button},           // 10 active border
      {P::Inactive, P::Button},         // 11 inactive border
      {P::Active, P::Dark},             // 12 application work space
      {P::Active, P::Highlight},        // 13 highlight
      {P::Active, P::HighlightedText},  // 14 highlight text
      {P::Active, P::Button},           // 15 button face
      {P::Active, P::Dark},             // 16 button shadow
      {P::Disabled, P::Text},           // 17 grey text
      {P::Active, P::ButtonText},       // 18 button text
      {P::Inactive, P::HighlightedText},// 19 inactive caption text
      {P::Active, P::Light},            // 20 button highlight
      {P::Active, P::Shadow},           // 21 3D dark shadow
      {P::Active, P::Midlight},         // 22 3D light
      {P::Active, P::ToolTipText},      // 23 info text
      {P::Active, P::ToolTipBase},      // 24 info background
      {P::Active, P::Window},           // 25 (unused)
      {P::Active, P::Link},             // 26 hot light
      {P::Active, P::Highlight},        // 27 gradient active caption
      {P::Inactive, P::Highlight},      // 28 gradient inactive caption
      {P::Active, P::Highlight},        // 29 menu highlight
      {P::Active, P::Window},           // 30 menu bar
  };
  uint32_t index = static_cast<uint32_t>(color) & 0x00FFFFFFu;
  if (color >= 0 || index >= sizeof kRoles / sizeof kRoles[0]) return {P::Active, P::Window};
  return kRoles[index];
}

QColor ColorToQColor(TColor color, const QPalette& palette) {
  if (color == clNone) return QColor(Qt::transparent);
  if (color == clDefault) return palette.color(QPalette::Active, QPalette::Window);
  if (color < 0) {
    TPaletteColor p = SystemColorRole(color);
    return palette.color(p.Group, p.Role);
  }
  uint32_t c = static_cast<uint32_t>(color);
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

QColor ColorToQColor(TColor color) {
  // Without an application object there is no palette to ask.
  return ColorToQColor(color, qGuiApp ? QGuiApplication::palette() : QPalette());
}

TColor QColorToColor(const QColor& c) {
  QColor rgb = c.toRgb();
  return RGBColor(static_cast<uint8_t>(rgb.red()), static_cast<uint8_t>(rgb.green()),
                  static_cast<uint8_t>(rgb.blue()));
}

namespace {

double Luminance(const QColor& c) {
  auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

}  // namespace

// The contrast ratios (L1 + 0.05) / (L2 + 0.05) against white and black.
QColor ReadableTextColor(const QColor& ground) {
  const double l = Luminance(ground);
  return (1.05 / (l + 0.05)) >= ((l + 0.05) / 0.05) ? QColor(Qt::white) : QColor(Qt::black);
}
