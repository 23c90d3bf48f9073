/*
 * Checks the texts and figures reported for the operating system, processor and memory. The info
 * classes take a query function that fills a record and returns whether it succeeded, so most
 * tests pass in small functions describing invented machines. A failed version query makes the
 * constructor throw, while a failed memory query leaves zeros. The last test goes through
 * MyComputer() to the machine it runs on, so it can only ask for plausible values.
 */
#include <gtest/gtest.h>
#include <stdexcept>

#include "library/global/OrvoGlobal.h"
#include "library/OrvoSystem.h"

namespace {

TEST(OrvoSystemTest, TextTablesByCode) {
  EXPECT_EQ(PlatformText(0), "Win32s on Windows 3.x");
  EXPECT_EQ(PlatformText(1), "Windows 95");
  EXPECT_EQ(PlatformText(2), "Windows NT");
  EXPECT_EQ(PlatformText(3), "Unknown Platform");
  EXPECT_EQ(PlatformText(PlatformIdOther), "Unknown Platform");
  // The last two codes are not in the table and must give the fallback text, not an empty one.
  const std::pair<uint32_t, const char*> architectures[] = {
      {0, "x86"}, {1, "MIPS"}, {2, "Alpha"}, {3, "PowerPC"}, {9, "Unknown Architecture"}, {0xFFFF, "Unknown Architecture"}};
  for (const auto& [code, text] : architectures) EXPECT_EQ(ArchitectureText(code), text) << code;
  const std::pair<uint32_t, const char*> types[] = {{386, "80386"}, {486, "80486"}, {586, "Pentium"},
                                                    {4000, "R4000"}, {21064, "21064"}, {8664, "Unknown Type"},
                                                    {0, "Unknown Type"}};
  for (const auto& [code, text] : types) EXPECT_EQ(ProcessorTypeText(code), text) << code;
}

bool FailingOS(TOSVersion&) { return false; }
bool OldWindows(TOSVersion& v) {
  // The record is reset first, so any field not set below has its default whatever the caller
  // passed in.
  v = TOSVersion{};
  v.PlatformId = PlatformIdNT;
  v.Major = 5;
  v.Minor = 1;
  v.Build = 0x0A280A28;  // only the low 16 bits are the build: 2600
  return true;
}
bool Linux(TOSVersion& v) {
  v = TOSVersion{};
  v.SystemName = "Linux";
  v.Major = 6;
  v.Minor = 12;
  v.Build = 3;
  return true;
}
bool Pentium(TProcessorFacts& p) {
  p = TProcessorFacts{};
  p.Architecture = ArchitectureIntel;
  p.ProcessorType = 586;
  p.Machine = "i686";
  return true;
}
bool Modern(TProcessorFacts& p) {
  p = TProcessorFacts{};
  p.Machine = "x86_64";
  p.ModelName = "Some CPU @ 3.00GHz";
  return true;
}

TEST(OrvoSystemTest, OperatingSystemAndProcessorTexts) {
  TOSInfo windows(OldWindows);
  EXPECT_EQ(windows.GetPlatformText(), "Windows NT");
  EXPECT_EQ(windows.GetVersionText(), "5.1");
  EXPECT_EQ(windows.GetBuildNumber(), 2600u);
  TOSInfo linux(Linux);
  // The name comes from SystemName here; the query sets no platform code of its own.
  EXPECT_EQ(linux.GetPlatformText(), "Linux");
  EXPECT_EQ(linux.GetVersionText(), "6.12");
  EXPECT_EQ(linux.GetBuildNumber(), 3u);

  TProcessorInfo old(OldWindows, Pentium);
  EXPECT_EQ(old.PlatformId(), PlatformIdNT);
  // Pentium() fills both the architecture code and Machine, and the text of the code wins: "x86",
  // not "i686". Modern() sets neither code, so its texts are Machine and ModelName as they stand.
  EXPECT_EQ(old.GetArchitectureText(), "x86");
  EXPECT_EQ(old.GetProcessorTypeText(), "Pentium");
  TProcessorInfo modern(Linux, Modern);
  EXPECT_EQ(modern.GetArchitectureText(), "x86_64");
  EXPECT_EQ(modern.GetProcessorTypeText(), "Some CPU @ 3.00GHz");
}

TEST(OrvoSystemTest, FailedVersionQueriesRaiseTheirMessages) {
  try {
    TOSInfo info(FailingOS);
    // FAIL() also returns from the test, so if this constructor does not throw, the processor half
    // below is not run.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "TOSInfo.Create: Call to GetVersionEx failed.");
  }
  try {
    // The processor query would succeed; the exception comes from the version query, which
    // TProcessorInfo needs as well.
    TProcessorInfo info(FailingOS, Pentium);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "TProcessorInfo.Create: Call to GetOSVersionInfo failed.");
  }
}

// 3 x 2^30 bytes, more than a signed 32-bit number can hold.
bool ThreeGigabytes(TMemoryStatus& m) {
  m.TotalPhysical = 3221225472ull;
  m.AvailablePhysical = 805306368ull;  // a quarter
  return true;
}
bool SixteenTerabytes(TMemoryStatus& m) {
  // The ull suffix makes this a 64-bit shift; a plain int cannot be shifted by 40. The free share
  // is 3 / 16 = 18.75 percent.
  m.TotalPhysical = 16ull << 40;
  m.AvailablePhysical = 3ull << 40;
  return true;
}
// The query succeeds but reports a total of 0, so the percentage has to avoid dividing by it.
bool NoMemoryFigure(TMemoryStatus& m) {
  m = TMemoryStatus{};
  return true;
}
bool FailingMemory(TMemoryStatus&) { return false; }

TEST(OrvoSystemTest, MemoryFiguresAre64BitAndAZeroTotalIsGuarded) {
  TMemoryInfo three(ThreeGigabytes);
  EXPECT_EQ(three.GetTotalPhysical(), 3221225472ull);
  EXPECT_EQ(FormatByteSize(2, static_cast<double>(three.GetTotalPhysical())), "3.00 GB");
  EXPECT_EQ(three.GetAvailablePercent(), 25);
  TMemoryInfo huge(SixteenTerabytes);
  EXPECT_EQ(huge.GetTotalPhysical(), 17592186044416ull);
  EXPECT_EQ(huge.GetAvailablePercent(), 19);  // 18.75 rounds to 19
  EXPECT_EQ(TMemoryInfo(NoMemoryFigure).GetAvailablePercent(), 0);
  EXPECT_EQ(TMemoryInfo(FailingMemory).GetTotalPhysical(), 0u);
  EXPECT_EQ(TMemoryInfo(FailingMemory).GetAvailablePercent(), 0);
}

TEST(OrvoSystemTest, MyComputerMakesEachPartOnceAndOnThisMachine) {
  TMyComputer& computer = MyComputer();
  // Comparing addresses shows that the same object comes back each time, not an equal copy.
  EXPECT_EQ(&computer, &MyComputer());
  EXPECT_EQ(&computer.GetOSInfo(), &computer.GetOSInfo());
  EXPECT_EQ(&computer.GetMemoryInfo(), &computer.GetMemoryInfo());
  EXPECT_FALSE(computer.GetOSInfo().GetPlatformText().isEmpty());
  EXPECT_NE(computer.GetOSInfo().GetPlatformText(), "Windows NT");
  EXPECT_FALSE(computer.GetProcessorInfo().GetArchitectureText().isEmpty());
  EXPECT_GT(computer.GetMemoryInfo().GetTotalPhysical(), 0u);
  QSize screen = computer.GetMetricsInfo().GetScreenResolution();  // the offscreen screen
  EXPECT_GT(screen.width(), 0);
  EXPECT_GT(screen.height(), 0);
}

}  // namespace
