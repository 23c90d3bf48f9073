/*
 * Covers helpers for fonts, rectangles, byte sizes and window flags. The font tests share a
 * fixture that gives each one an empty registry in its own directory, then save through
 * SaveFontToRegistry and read back through LoadFontFromRegistry. Fonts are stored as packed
 * records of 75 bytes; one test checks that layout directly, and another uses the same offsets to
 * spoil a good record field by field. The remaining tests are independent of the registry and
 * mostly run tables of worked cases.
 */
#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "library/global/OrvoGlobal.h"
#include "platform/Registry.h"

namespace {

const std::string kKey = "\\Software\\Orvo Group\\Pelorant\\Visualizer";

class FontRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = testenv::MakeTempDir("font");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // The registry keeps what it has read in memory, so the cache must be dropped after the
    // directory changes, or the values of an earlier test would still be found.
    ResetRegistryCache();
  }
  void TearDown() override {
    // Goes back to the directory shared by the whole test run, again followed by a cache reset, so
    // later tests don't read from this one's directory.
    setenv("XDG_CONFIG_HOME", testenv::ConfigHome().c_str(), 1);
    ResetRegistryCache();
  }
};

TFont MakeFont(const QString& family, int size, bool bold, bool italic, bool underline, bool strike,
               TColor color, uint8_t charset, uint8_t pitch) {
  TFont f;
  f.Font = QFont(family, size);
  f.Font.setBold(bold);
  f.Font.setItalic(italic);
  f.Font.setUnderline(underline);
  f.Font.setStrikeOut(strike);
  f.Color = color;
  f.Charset = charset;
  f.Pitch = pitch;
  return f;
}

// Compares only what a stored record holds. Comparing the QFont objects as a whole would also take
// in the fixed-pitch flag, which loading derives from Pitch but MakeFont leaves alone.
void ExpectSameFont(const TFont& a, const TFont& b) {
  EXPECT_EQ(a.Font.family(), b.Font.family());
  EXPECT_EQ(a.Font.pointSize(), b.Font.pointSize());
  EXPECT_EQ(a.Font.bold(), b.Font.bold());
  EXPECT_EQ(a.Font.italic(), b.Font.italic());
  EXPECT_EQ(a.Font.underline(), b.Font.underline());
  EXPECT_EQ(a.Font.strikeOut(), b.Font.strikeOut());
  EXPECT_EQ(a.Color, b.Color);
  EXPECT_EQ(a.Charset, b.Charset);
  EXPECT_EQ(a.Pitch, b.Pitch);
}

TEST_F(FontRegistryTest, SavedFontLoadsBackUnderTheSameName) {
  const QString name64 = QString(64, QLatin1Char('N'));
  const struct {
    TFont Font;
    std::string ValueName;
  } cases[] = {
      {MakeFont("Courier New", 10, false, false, false, false, clBlack, 0, 2), "Font"},
      {MakeFont("Arial", 72, true, true, true, true, clWindowText, 255, 1), ""},
      {MakeFont("MS Sans Serif", 8, true, false, false, true, 0x00123456, 1, 0), "Other"},
      {MakeFont(QString::fromLatin1("Caf\xE9 Sans"), 1, false, true, false, false, clNone, 2, 0), "Latin1"},
      {MakeFont(name64, 1638, false, false, true, false, -1, 186, 2), "Full name"},
  };
  for (const auto& c : cases) {
    SaveFontToRegistry(c.Font, kKey, c.ValueName);
    // Forces the load to read what was really stored and not the copy in memory.
    ResetRegistryCache();
    TFont loaded;
    ASSERT_TRUE(LoadFontFromRegistry(loaded, kKey, c.ValueName)) << c.ValueName;
    ExpectSameFont(loaded, c.Font);
    // Only pitch 2 becomes Qt's fixed pitch; 0 and 1 leave it off.
    EXPECT_EQ(loaded.Font.fixedPitch(), c.Font.Pitch == 2);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  EXPECT_TRUE(reg.ValueExists("FontData"));  // the empty value name
  // The 64 characters fill the name field completely and leave no room for a closing NUL, so
  // decoding has to stop at the end of the field as well.
  EXPECT_EQ(reg.ReadBinary("Full name")->size(), FontDataSize);
}

TEST_F(FontRegistryTest, LongFaceNamesAreCutToSixtyFourCharacters) {
  TFont f = MakeFont(QString(70, QLatin1Char('x')), 9, false, false, false, false, clBlack, 1, 0);
  SaveFontToRegistry(f, kKey);
  TFont loaded;
  ASSERT_TRUE(LoadFontFromRegistry(loaded, kKey));
  // The name is cut when saving, since a longer one would push the pitch, size and style fields
  // out of their places.
  EXPECT_EQ(loaded.Font.family(), QString(64, QLatin1Char('x')));
}

TEST_F(FontRegistryTest, MissingKeyOrValueLeavesTheFontAndCreatesNothing) {
  TFont font = MakeFont("Arial", 11, true, false, false, false, clRed, 0, 1);
  const TFont before = font;
  EXPECT_FALSE(LoadFontFromRegistry(font, kKey));
  TRegistry reg;
  // Has to come before the OpenKey below, which creates the key. From there on the key exists and
  // only the value is missing.
  EXPECT_FALSE(reg.KeyExists(kKey));
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  EXPECT_FALSE(LoadFontFromRegistry(font, kKey, "Font"));
  ExpectSameFont(font, before);
}

// The base for the damaged records below, each of which differs from it in one respect, so a
// refusal can be tied to that one change.
std::vector<uint8_t> GoodRecord() {
  TFontData d;
  d.Charset = 1;
  d.Color = clBlue;
  d.Name = "Arial";
  d.Pitch = 0;
  d.Size = 10;
  d.Style = fsBold;
  return EncodeFontData(d);
}

TEST_F(FontRegistryTest, BadStoredValuesCountAsMissing) {
  // Offsets in the record: 0 is the charset, 1 to 4 the colour, 5 to 68 the name, 69 the pitch, 70
  // to 73 the size and 74 the style bits.
  auto with = [](size_t at, uint8_t byte) {
    std::vector<uint8_t> b = GoodRecord();
    b[at] = byte;
    return b;
  };
  const std::vector<uint8_t> good = GoodRecord();
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> sizeZero = GoodRecord();
  std::fill(sizeZero.begin() + 70, sizeZero.begin() + 74, 0);
  std::vector<uint8_t> sizeNegative = GoodRecord();
  // Four bytes of 0xFF read as a signed number give -1.
  std::fill(sizeNegative.begin() + 70, sizeNegative.begin() + 74, 0xFF);
  // A zero at offset 5 ends the name before its first character, so the name counts as empty. The
  // short and long records miss the right length by one byte each.
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } blobs[] = {
      {"empty", {}},
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 74)},
      {"long", longer},
      {"no face name", with(5, 0)},
      {"size 0", sizeZero},
      {"negative size", sizeNegative},
      {"pitch 3", with(69, 3)},
      {"unknown style bit", with(74, 0x10)},
  };
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kKey, true));
  // Differs from the good record in name, size, style, colour, charset and pitch, so a load that
  // fills in some fields before it gives up would show.
  TFont font = MakeFont("Courier New", 12, false, true, false, false, clGreen, 0, 2);
  const TFont before = font;
  for (const auto& b : blobs) {
    ASSERT_TRUE(reg.WriteBinary("Font", b.Bytes));
    EXPECT_FALSE(LoadFontFromRegistry(font, kKey, "Font")) << b.What;
    ExpectSameFont(font, before);
  }
  // Written under the same name, so it replaces the binary value: the name exists, but its type is
  // wrong.
  ASSERT_TRUE(reg.WriteString("Font", "Arial,10"));  // other types
  EXPECT_FALSE(LoadFontFromRegistry(font, kKey, "Font"));
  ASSERT_TRUE(reg.WriteInteger("Font", 10));
  EXPECT_FALSE(LoadFontFromRegistry(font, kKey, "Font"));
  ExpectSameFont(font, before);
  ASSERT_TRUE(reg.WriteBinary("Font", GoodRecord()));  // and a good one still loads
  EXPECT_TRUE(LoadFontFromRegistry(font, kKey, "Font"));
  EXPECT_EQ(font.Font.family(), "Arial");
}

TEST(FontDataTest, RecordLayoutIsPackedLittleEndian) {
  TFontData d;
  d.Charset = 0xA1;
  // The top bit is set so that the test covers all four bytes and the sign: low byte first, it is
  // stored as 08 00 00 80.
  d.Color = static_cast<TColor>(0x80000008);
  d.Name = "Ab";
  d.Pitch = 2;
  // 1290 is 0x050A, which has two different low bytes, so a wrong byte order can't go unnoticed.
  d.Size = 1290;
  d.Style = fsItalic | fsStrikeOut;
  std::vector<uint8_t> b = EncodeFontData(d);
  ASSERT_EQ(b.size(), 75u);
  EXPECT_EQ(b[0], 0xA1);
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + 1, b.begin() + 5)), (std::vector<uint8_t>{0x08, 0, 0, 0x80}));
  EXPECT_EQ(b[5], 'A');
  EXPECT_EQ(b[6], 'b');
  EXPECT_EQ(b[7], 0);
  EXPECT_EQ(b[69], 2);
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + 70, b.begin() + 74)), (std::vector<uint8_t>{0x0A, 0x05, 0, 0}));
  // Two style bits in one byte, 0x02 and 0x08.
  EXPECT_EQ(b[74], 0x0A);
  // Bytes after the NUL carry no meaning.
  b[40] = 'z';
  // The changed byte at 40 lies inside the name field but behind the NUL at 7, so the name must
  // still come back as "Ab".
  auto back = DecodeFontData(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name, "Ab");
  EXPECT_EQ(back->Color, d.Color);
  EXPECT_EQ(back->Size, 1290);
}

// On each axis 0 aligns to the near edge, 1 centres and 2 aligns to the far edge. Centring adds
// the two edges of the bounds, subtracts those of the rectangle, adds 1 and halves, rounding down.
// In the fourth row that is -13 + 5 + 1 = -7, so the move is -4 and -5 becomes -9; plain C++
// division would give -3 and land one pixel off.
TEST(AlignRectTest, MovesPerAxisWithFlooredCentring) {
  const struct {
    TRect R, Bounds;
    uint8_t H, V;
    TRect Expected;
  } cases[] = {
      {{0, 0, 16, 16}, {10, 10, 30, 20}, 1, 1, {12, 7, 28, 23}},    // dx = floor(25/2), dy = floor(15/2)
      {{0, 0, 43, 4}, {0, 0, 20, 4}, 1, 1, {-11, 0, 32, 4}},        // wider: floor(-22/2) = -11
      {{0, 0, 42, 6}, {0, 0, 20, 4}, 1, 1, {-11, -1, 31, 5}},       // floor(-21/2) = -11, floor(-1/2) = -1
      {{-5, -5, 0, 0}, {-10, -10, -3, -3}, 1, 1, {-9, -9, -4, -4}}, // negative coordinates
      {{5, 5, 9, 8}, {10, 20, 30, 40}, 0, 0, {10, 20, 14, 23}},
      {{5, 5, 9, 8}, {10, 20, 30, 40}, 2, 2, {26, 37, 30, 40}},
      {{5, 5, 9, 8}, {10, 20, 30, 40}, 0, 2, {10, 37, 14, 40}},
      {{5, 5, 9, 8}, {10, 20, 30, 40}, 3, 255, {5, 5, 9, 8}},       // other values: no move
  };
  for (const auto& c : cases) {
    TRect r = c.R;
    AlignRect(r, c.Bounds, c.H, c.V);
    EXPECT_EQ(r, c.Expected) << c.R.Left << "," << c.R.Top << " h" << int(c.H) << " v" << int(c.V);
    // The rectangle may only be moved, even when it is larger than the bounds.
    EXPECT_EQ(r.Width(), c.R.Width());
    EXPECT_EQ(r.Height(), c.R.Height());
    if (c.H == 1 && c.V == 1) {
      TRect centred = c.R;
      // CenterRect must agree with AlignRect centred on both axes, so the same rows serve for
      // both.
      CenterRect(centred, c.Bounds);
      EXPECT_EQ(centred, c.Expected);
    }
  }
}

// A larger unit is taken only when the value is above 1024 of the smaller one, which is why
// 1048576 is still 1024.00 KB. The number is first rounded to four significant digits and then
// written with the wanted decimals: 1234567 / 1048576 is 1.17737, cut to 1.177. Bytes are written
// without decimals whatever Digits says.
TEST(FormatByteSizeTest, ScalesAndRoundsToFourSignificantDigits) {
  const struct {
    int Digits;
    double X;
    const char* Expected;
  } cases[] = {
      {2, 0, "0 B"},
      {2, 1024, "1024 B"},  // 1024 is not above 1024
      {2, 1023.6, "1024 B"},
      {2, 1025, "1.00 KB"},
      {2, 1536, "1.50 KB"},
      {2, 1048576, "1024.00 KB"},
      {2, 1048577, "1.00 MB"},
      {2, 268435456, "256.00 MB"},
      {2, 123456789, "117.70 MB"},  // 117.737... has four significant digits: 117.7
      {3, 1234567, "1.177 MB"},
      {2, 1073741824, "1024.00 MB"},
      {2, 3221225472.0, "3.00 GB"},
      {2, 1099511627776.0, "1024.00 GB"},
      {2, 10995116277760.0, "1.024E4 GB"},  // more integer digits than the precision
      {0, 1536, "2 KB"},
      {1, 10229.76, "10.0 KB"},  // 9.99 rounds up into a new digit
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatByteSize(c.Digits, c.X).toStdString(), c.Expected) << c.Digits << " " << c.X;
}

// Exact halves, as every fixed-point text rounds them: away from zero, not
// to the even neighbour (which would give 2 KB, 1.12 KB, 100.2 KB ...).
TEST(FormatByteSizeTest, ExactHalvesRoundAwayFromZero) {
  // The units are powers of two, so a factor such as 1.125 comes back exactly after the division
  // and the case is a true half. A unit of 1000 would leave some just above or below it.
  constexpr double kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  const struct {
    int Digits;
    double X;
    const char* Expected;
  } cases[] = {
      {0, 2.5 * kKB, "3 KB"},
      {2, 1.125 * kKB, "1.13 KB"},
      {2, 1.625 * kKB, "1.63 KB"},
      {2, 1.375 * kKB, "1.38 KB"},
      {2, 100.25 * kKB, "100.30 KB"},  // four significant digits: one decimal left
      {3, 2.0625 * kMB, "2.063 MB"},
      {4, 1.03125 * kMB, "1.0310 MB"},  // the precision cuts before the half
      {2, 3.125 * kGB, "3.13 GB"},
      {2, 12345 * kGB, "1.235E4 GB"},  // the mantissa of the scientific form too
      {2, 1000.5, "1001 B"},
      {2, 1022.5, "1023 B"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatByteSize(c.Digits, c.X).toStdString(), c.Expected) << c.Digits << " " << c.X;
}

TEST(HideTaskbarButtonTest, MakesATaskbarlessToolWindow) {
  QWidget window;
  HideTaskbarButton(&window, true);
  // The mask removes the hint flags and leaves the window type, which is all that is compared.
  EXPECT_EQ(window.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  QWidget untouched;
  Qt::WindowFlags flags = untouched.windowFlags();
  HideTaskbarButton(&untouched, false);
  EXPECT_EQ(untouched.windowFlags(), flags);
  // A null window is accepted and does nothing; the check is that the call returns.
  HideTaskbarButton(nullptr);
}

}  // namespace
