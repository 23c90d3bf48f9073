// The vendor table read from "OUI.TXT": layout, skipped lines, order, size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestEnv.h"
#include "app/VendorTable.h"
#include "engine/CommonData.h"

namespace {

// Writes vendor lists to temporary files, loads them and looks the codes up again. Loading fills
// the globals OUITable and OUICount, which outlive a test, so the fixture empties them. Entries
// run from 1 to OUICount; index 0 is no entry, and the lookup returns it for an unknown code. The
// last test loads the table made by the build and checks its text line by line against the loaded
// count.
std::string Hex6(uint32_t code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06X", code & 0xFFFFFF);
  return buf;
}

// Entries 0x100000, 0x100001, ... named "V<n>" (cut to 6 characters).
std::string Lines(int count, const std::string& eol = "\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += Hex6(0x100000 + i) + " V" + std::to_string(i) + eol;
  return text;
}

std::string WriteOUI(const std::string& text) {
  const std::string path = testenv::MakeTempDir("oui") + "/OUI.TXT";
  testenv::WriteFileBytes(path, text);
  return path;
}

std::string NameOf(uint32_t code) {
  // The lookup takes the code as three bytes, highest first: 0x00AA00 becomes 00, AA, 00.
  const uint8_t key[3] = {static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
                          static_cast<uint8_t>(code)};
  const int32_t i = LookupOUI(key);
  return i == 0 ? "<none>" : OUITable[static_cast<size_t>(i)].Name;
}

class OUIFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    OUITable.clear();
    OUICount = 0;
  }
};

TEST_F(OUIFileTest, LoadsEveryEntryAcrossTheGrowthSteps) {
  // The counts lie just below, at and just above 500, and at twice that, where storage that grows
  // in steps could lose an entry. Each load must replace the table of the one before.
  for (int count : {1, 499, 500, 501, 1000}) {
    ASSERT_TRUE(LoadOUIFileFrom(WriteOUI(Lines(count)))) << count;
    EXPECT_EQ(OUICount, count);
    EXPECT_EQ(OUITable.size(), static_cast<size_t>(count) + 1);
    EXPECT_EQ(NameOf(0x100000), "V0") << count;
    EXPECT_EQ(NameOf(0x100000 + count - 1), ("V" + std::to_string(count - 1)).substr(0, 6)) << count;
    // The code one past the last entry must not be found.
    EXPECT_EQ(NameOf(0x100000 + count), "<none>") << count;
  }
}

TEST_F(OUIFileTest, HoldsMoreEntriesThanSixteenBitsCount) {
  // A 16-bit count would wrap to 70000 - 65536 = 4464. "V69999" has just six characters, so no
  // name is cut.
  ASSERT_TRUE(LoadOUIFileFrom(WriteOUI(Lines(70000))));
  EXPECT_EQ(OUICount, 70000);
  EXPECT_EQ(NameOf(0x100000 + 69999), "V69999");
  EXPECT_EQ(NameOf(0x100000 + 65535), "V65535");
}

TEST_F(OUIFileTest, SkipsCommentsEmptyLinesAndCodesThatAreNotHex) {
  const std::string text =
      "/* vendor table */\r\n"
      "\r\n"
      "\n"
      "00/*00 Bogus\n"
      "00000C Cisco\r\n"
      "00AA00 Intel  \r\n"
      "0000G1 NotHex\n"
      "00-00-0 Dashes\n"
      "12345\n"
      "0050BA\n"
      "00a0c9 Lower\n"
      "080020 SunMicrosystems\n";
  ASSERT_TRUE(LoadOUIFileFrom(WriteOUI(text)));
  // Kept are 00000C, 00AA00, 0050BA, 00a0c9 and 080020. A line with only a code counts, with an
  // empty name, and lower case digits are read. "12345" is one digit short.
  EXPECT_EQ(OUICount, 5);
  struct {
    uint32_t Code;
    // Names are cut at six characters and not trimmed, so "Intel" followed by two blanks keeps one
    // of them.
    std::string Name;
  } cases[] = {{0x00000C, "Cisco"}, {0x00AA00, "Intel "}, {0x0050BA, ""}, {0x00A0C9, "Lower"},
               {0x080020, "SunMic"}, {0x000000, "<none>"}};
  for (const auto& c : cases) EXPECT_EQ(NameOf(c.Code), c.Name) << Hex6(c.Code);
}

TEST_F(OUIFileTest, AnUnsortedFileIsSortedAndTheFirstOfEqualCodesStays) {
  const std::string text =
      "FFFFFF Last\n"
      "000001 First\n"
      "800000 Middle\n"
      "000001 Second\n"
      "00FF00 Low\n";
  ASSERT_TRUE(LoadOUIFileFrom(WriteOUI(text)));
  EXPECT_EQ(OUICount, 4);
  // Starts at 1, the first real entry. Strictly rising codes also show that the second 000001 is
  // gone.
  for (int32_t i = 1; i < OUICount; ++i)
    EXPECT_LT(OUITable[static_cast<size_t>(i)].Code, OUITable[static_cast<size_t>(i + 1)].Code);
  EXPECT_EQ(NameOf(0x000001), "First");
  EXPECT_EQ(NameOf(0xFFFFFF), "Last");
  EXPECT_EQ(NameOf(0x800000), "Middle");
  EXPECT_EQ(NameOf(0x00FF00), "Low");
}

TEST_F(OUIFileTest, MissingFileLeavesAnEmptyTable) {
  // Filled first, so that the failed load has something to clear.
  ASSERT_TRUE(LoadOUIFileFrom(WriteOUI(Lines(3))));
  EXPECT_FALSE(LoadOUIFileFrom(testenv::MakeTempDir("oui-none") + "/OUI.TXT"));
  EXPECT_EQ(OUICount, 0);
  EXPECT_EQ(NameOf(0x100000), "<none>");
}

// The table the build makes from the IEEE list and puts beside the program.
TEST_F(OUIFileTest, BuiltTableIsSortedWithShortNames) {
  const std::string path = std::string(PELORANT_BINARY_DIR) + "/app/OUI.TXT";
  ASSERT_TRUE(LoadOUIFileFrom(path)) << path;
  EXPECT_GT(OUICount, 10000);
  const std::string text = testenv::ReadFileBytes(path);
  int32_t lines = 0;
  std::string previous;
  // Walks the text without the loader's help. A last line without a newline is still taken, and
  // then ends the loop.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (line.rfind("/*", 0) == 0) continue;
    ++lines;
    // Six digits, a blank and a name of one to six characters give 8 to 13.
    ASSERT_GE(line.size(), 8u) << line;
    ASSERT_LE(line.size(), 13u) << line;
    ASSERT_EQ(line[6], ' ') << line;
    // Comparing text gives numeric order because the codes have equal length and one letter case.
    // Equal codes fail too, so the loader has no duplicates to drop and the counts below can
    // match.
    ASSERT_LT(previous, line.substr(0, 6)) << "codes out of order at " << line;
    previous = line.substr(0, 6);
  }
  EXPECT_EQ(lines, OUICount);
  EXPECT_EQ(NameOf(0x00000C), "Cisco");
}

}  // namespace
