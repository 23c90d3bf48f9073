/*
 * Runs tables of cases through ColorToQColor, QColorToColor and ReadableTextColor. Plain values
 * are converted both ways, while system colours go one way only, through a palette the test fills
 * itself, so the desktop's theme has no say in the result. The last test needs no palette: it
 * gives a background and expects black or white back.
 */
#include <gtest/gtest.h>

#include "library/Colors.h"

namespace {

// A plain TColor keeps red in its low byte and blue in its third: 0x00123456 gives red 0x56, green
// 0x34 and blue 0x12. Swapping the two ends would still pass for black, white and lime, so the
// other rows matter.
TEST(ColorsTest, PlainValuesAreBlueGreenRed) {
  const struct {
    TColor Color;
    QColor Expected;
  } cases[] = {
      {clRed, QColor(255, 0, 0)},        {clBlue, QColor(0, 0, 255)},     {clLime, QColor(0, 255, 0)},
      {0x00123456, QColor(0x56, 0x34, 0x12)}, {clBlack, QColor(0, 0, 0)}, {clWhite, QColor(255, 255, 255)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorToQColor(c.Color, QPalette()), c.Expected) << std::hex << c.Color;
    EXPECT_EQ(QColorToColor(c.Expected), c.Color);
  }
}

TEST(ColorsTest, SystemColoursFollowThePalette) {
  // Every role a distinct colour, so a wrong mapping shows.
  QPalette palette;
  int n = 0;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      // The counter runs on across the groups instead of starting again, so red alone tells both
      // group and role. It must stay below 256, which three groups allow for up to 85 roles.
      palette.setColor(group, static_cast<QPalette::ColorRole>(role), QColor(n, 1, 7));
      ++n;
    }
  const struct {
    TColor Color;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
  } cases[] = {
      {clBtnFace, QPalette::Active, QPalette::Button},
      {clBtnText, QPalette::Active, QPalette::ButtonText},
      {clBtnShadow, QPalette::Active, QPalette::Dark},
      {clBtnHighlight, QPalette::Active, QPalette::Light},
      {cl3DDkShadow, QPalette::Active, QPalette::Shadow},
      {cl3DLight, QPalette::Active, QPalette::Midlight},
      {clWindow, QPalette::Active, QPalette::Base},
      {clWindowText, QPalette::Active, QPalette::Text},
      {clHighlight, QPalette::Active, QPalette::Highlight},
      {clHighlightText, QPalette::Active, QPalette::HighlightedText},
      {clGrayText, QPalette::Disabled, QPalette::Text},
      {clInfoBk, QPalette::Active, QPalette::ToolTipBase},
      {clInfoText, QPalette::Active, QPalette::ToolTipText},
      {SystemColor(25), QPalette::Active, QPalette::Window},  // no counterpart
      {SystemColor(200), QPalette::Active, QPalette::Window},
      {clDefault, QPalette::Active, QPalette::Window},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColorToQColor(c.Color, palette), palette.color(c.Group, c.Role)) << std::hex << c.Color;
  // clNone stands for no colour at all, so what counts is full transparency and not a palette
  // entry.
  EXPECT_EQ(ColorToQColor(clNone, palette).alpha(), 0);
}

// Contrast ratios worked out by hand from the sRGB luminance: pure red has
// L = 0.2126, so 4.0 against white and 5.25 against black.
TEST(ColorsTest, TextOnAGroundIsBlackOrWhiteWhicheverContrastsMore) {
  const struct {
    QColor Ground;
    QColor Expected;
  } cases[] = {
      {QColor(255, 255, 255), Qt::black},  {QColor(0, 0, 0), Qt::white},
      {QColor(255, 0, 0), Qt::black},      // 5.25 : 4.0, though its grey level is 76
      {QColor(0, 0, 255), Qt::white},      // 8.6 : 2.4
      {QColor(128, 128, 128), Qt::black},  // 5.3 : 3.9
      {QColor(96, 96, 96), Qt::white},     // 6.3 : 3.3
      {QColor(0, 128, 128), Qt::white},    // teal, the receive colour: 4.8 : 4.4
      {QColor(255, 255, 0), Qt::black},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadableTextColor(c.Ground), c.Expected) << c.Ground.name().toStdString();
}

}  // namespace
