#pragma once
// Small shared routines: a font kept in the registry as one binary value,
// rectangle alignment, the text of a byte count, and hiding a program's
// taskbar button.
#include <QFont>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ColorValues.h"
#include "platform/Rect.h"

class QWidget;

// Style bits of TFontData.Style.
constexpr uint8_t fsBold = 1;
constexpr uint8_t fsItalic = 2;
constexpr uint8_t fsUnderline = 4;
constexpr uint8_t fsStrikeOut = 8;

// The registry record of a font: 75 bytes, packed, little-endian:
// Charset @0 (1), Color @1 (4), Name @5 (64, NUL-terminated when shorter),
// Pitch @69 (1), Size @70 (4, points), Style @74 (1).
constexpr size_t FontDataSize = 75;
constexpr size_t FontNameSize = 64;

// Horizontal text alignment of the library's controls.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

struct TFontData {
  uint8_t Charset = 0;
  TColor Color = 0;
  std::string Name;   // at most 64 Latin-1 bytes
  uint8_t Pitch = 0;  // 0 default, 1 variable, 2 fixed
  int32_t Size = 0;
  uint8_t Style = 0;  // fsBold | fsItalic | fsUnderline | fsStrikeOut
};

std::vector<uint8_t> EncodeFontData(const TFontData& data);
// nullopt unless the bytes are a whole, sensible record: exactly 75 bytes, a
// face name of at least one character, a size of 1 to 1638 points, a pitch of
// 0 to 2 and no style bits beyond the four.
std::optional<TFontData> DecodeFontData(const std::vector<uint8_t>& bytes);

// A font with what QFont does not carry: its colour, character set and the
// pitch as stored (QFont knows only fixed or not). Defaults are those of a
// new font of the component library: "MS Sans Serif" 8 pt, window text.
struct TFont {
  QFont Font{QStringLiteral("MS Sans Serif"), 8};
  TColor Color = clWindowText;
  uint8_t Charset = 1;  // DEFAULT_CHARSET
  uint8_t Pitch = 0;
};

// Reads the value (ValueName "" means "FontData") of Key under
// HKEY_CURRENT_USER into font. False, with font unchanged, when the key or
// value is missing or the value is not a valid record; never throws.
bool LoadFontFromRegistry(TFont& font, const std::string& key, const std::string& valueName = "");
// Writes font as a 75-byte binary value, creating Key; nothing happens when
// the key cannot be opened or created.
void SaveFontToRegistry(const TFont& font, const std::string& key, const std::string& valueName = "");

// Moves r against bounds per axis: 0 to the left/top edge, 1 centred (floor
// of the halved difference, so a larger r is centred over bounds), 2 to the
// right/bottom edge, other values not at all.
void AlignRect(TRect& r, const TRect& bounds, uint8_t hAlign, uint8_t vAlign);
void CenterRect(TRect& r, const TRect& bounds);

// "1024 B", "1.50 KB", "256.00 MB", "3.00 GB": x above 2^30, 2^20 or 1024
// divided down, four significant digits, digits decimals (bytes: none).
QString FormatByteSize(int digits, double x);

// Gives window no taskbar button (a tool window) when toolWindow is true.
// Call it before the window is shown.
void HideTaskbarButton(QWidget* window, bool toolWindow = true);
