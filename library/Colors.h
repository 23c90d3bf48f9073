#pragma once
// 0x00BBGGRR colour values (platform/ColorValues.h) to and from QColor. The
// system colours resolve to roles of a palette, so they follow the style.
#include <QColor>
#include <QPalette>

#include "platform/ColorValues.h"

struct TPaletteColor {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// The palette entry standing for a system colour (top bit set); indexes
// without a counterpart use the window background.
TPaletteColor SystemColorRole(TColor color);

// clNone gives a transparent colour, clDefault the window background.
QColor ColorToQColor(TColor color, const QPalette& palette);
QColor ColorToQColor(TColor color);  // with the application's palette

// The RGB value of c as 0x00BBGGRR; alpha is dropped.
TColor QColorToColor(const QColor& c);

// Black or white, whichever has the higher contrast ratio against the ground
// (relative sRGB luminance): the colour of text drawn on that ground.
QColor ReadableTextColor(const QColor& ground);
