// Text helpers and name tables, with the number locale pinned.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "PipeRelease.h"
#include "TestEnv.h"
#include "engine/CommonData.h"
#include "engine/TraceModel.h"

namespace {

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

class PinnedLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = NumberLocale;
    NumberLocale = TNumberLocale{",", "."};
  }
  void TearDown() override { NumberLocale = saved_; }

 private:
  TNumberLocale saved_;
};

using FormatCountTest = PinnedLocale;

TEST_F(FormatCountTest, FormatsTheExactIntegerWithGrouping) {
  struct Case {
    int64_t n;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {16777216, "16,777,216"},
      {16777217, "16,777,217"},  // the first count a single-precision float loses
      {2147483647, "2,147,483,647"},
      {2147483648LL, "2,147,483,648"},
      {4294967297LL, "4,294,967,297"},
      {-60000, "-60,000"},
      {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCount(c.n), c.text) << c.n;
}

TEST_F(FormatCountTest, FollowsTheLocaleSeparator) {
  NumberLocale.GroupSeparator = ".";
  EXPECT_EQ(FormatCount(16777217), "16.777.217");
  NumberLocale.GroupSeparator = "";
  EXPECT_EQ(FormatCount(16777217), "16777217");
}

using FormatFixedTest = PinnedLocale;

// The design's formats round the value's decimal form (18 significant
// digits) half away from zero. A time the design divides as it formats it
// (microseconds / 1000) comes in extended precision and reads as its exact
// decimal; a double stored first keeps the digits of its binary value.
TEST_F(FormatFixedTest, RoundsTheDecimalFormHalfAwayFromZero) {
  const struct {
    long double X;
    int Decimals;
    bool Grouped;
    int Precision;
    const char* Text;
  } cases[] = {
      {255585.0L / 1000, 2, true, 18, "255.59"},   // double scaling lands on 25558.5 and goes down
      {207905.0L / 1000, 2, true, 18, "207.91"},
      {274885.0L / 1000, 2, true, 18, "274.89"},   // its double is 274.884999...
      {1005.0L / 1000, 2, true, 18, "1.01"},
      {20125.0L / 1000, 2, true, 18, "20.13"},
      {2500000.0L / 1000000, 0, true, 18, "3"},
      {0.0595, 3, true, 18, "0.059"},              // the double is 0.059499999999999997
      {0.125, 2, true, 18, "0.13"},                // an exact half goes away from zero
      {2.5, 0, true, 18, "3"},
      {-2.5, 0, true, 18, "-3"},
      {0.5, 0, true, 18, "1"},
      {9.9996, 3, true, 18, "10.000"},             // the carry adds a digit
      {-0.0004, 3, true, 18, "0.000"},             // no sign on a zero
      {1234567.125, 2, true, 18, "1,234,567.13"},
      {1234567.125, 2, false, 18, "1234567.13"},
      {1e20, 2, true, 18, "100,000,000,000,000,000,000.00"},
      {12.345, 2, true, 3, "12.30"},               // three significant digits, two decimals
      {99.96, 2, true, 3, "100.00"},
      {0.001234, 2, true, 3, "0.00"},
      {0.0, 6, true, 18, "0.000000"},
      {std::numeric_limits<double>::quiet_NaN(), 2, true, 18, "0.00"},
      {std::numeric_limits<double>::infinity(), 1, true, 18, "0.0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.X, c.Decimals, c.Grouped, c.Precision), c.Text) << double(c.X) << " " << c.Decimals;
  NumberLocale = TNumberLocale{".", ","};
  EXPECT_EQ(FormatFixed(1234.5, 2), "1.234,50");
}

TEST(NumberLocaleTest, TheCLocaleHasNoGroupingAndAPoint) {
  // The test process never sets a locale, so the C library's is "C".
  const TNumberLocale c = SystemNumberLocale();
  EXPECT_EQ(c.GroupSeparator, "");
  EXPECT_EQ(c.DecimalSeparator, ".");
}

using FormatRatioTest = PinnedLocale;

TEST_F(FormatRatioTest, LargerSideOverSmaller) {
  struct Case {
    int64_t a, b;
    const char* text;
  };
  const Case cases[] = {
      {5, 2, "2.5:1"},   {6, 3, "2:1"},      {0, 7, "0:7"},    {4, 0, "4:0"},
      {0, 0, "0:0"},     {1, 100, "1:100"},  {2, 5, "1:2.5"},  {7, 7, "1:1"},
      {1000, 999, "1:1"},                    // 1.001 shows as 1.0
      // The binary quotient as printf rounds it: 2.05 lies just below, 2.15
      // just below, 10.05 just above its half.
      {41, 20, "2:1"},   {43, 20, "2.1:1"},  {201, 20, "10.1:1"}, {20, 201, "1:10.1"},
      {10, 1, "10:1"},   {101, 10, "10.1:1"},
      {1, 3, "1:3"},     {3, 10, "1:3.3"},
      {3000000000LL, 1, "3000000000:1"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRatio(c.a, c.b), c.text) << c.a << " " << c.b;
}

TEST_F(FormatRatioTest, DecimalCommaKeepsItsZeroDecimal) {
  NumberLocale.DecimalSeparator = ",";
  EXPECT_EQ(FormatRatio(5, 2), "2,5:1");
  EXPECT_EQ(FormatRatio(6, 3), "2,0:1");
  EXPECT_EQ(FormatRatio(0, 7), "0:7");
  EXPECT_EQ(FormatRatio(4, 0), "4:0");
}

TEST(FormatTimeUsTest, HoursMinutesSecondsMilliseconds) {
  struct Case {
    double us;
    const char* text;
  };
  const Case cases[] = {
      {0, "00:00:00.000"},
      {999, "00:00:00.000"},
      {1001000, "00:00:01.001"},
      {3723004500.0, "01:02:03.004"},
      {86399999999.0, "23:59:59.999"},
      {90000000000.0, "25:00:00.000"},  // hours are not reduced to a day
      {360000000000000.0, "100000:00:00.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimeUs(c.us), c.text) << c.us;
}

TEST(AddressTextTest, HexForms) {
  EXPECT_EQ(MacToHex(B({0x00, 0x00, 0x1B, 0x12, 0xAB, 0xFF})), "00001B12ABFF");
  const uint8_t mac[6] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
  EXPECT_EQ(MacToHex(mac), "C00000000008");
  EXPECT_EQ(NetToHex(B({0x00, 0x00, 0x00, 0x01})), "00000001");
  // A short string formats what it has and reads nothing beyond it.
  EXPECT_EQ(MacToHex(B({0xAB})), "AB");
  EXPECT_EQ(MacToHex(std::string_view{}), "");
}

TEST(AddressTextTest, DottedDecimal) {
  struct Case {
    std::string addr;
    bool pad;
    const char* text;
  };
  const Case cases[] = {
      {B({10, 1, 2, 3}), false, "10.1.2.3"},
      {B({10, 1, 2, 3}), true, " 10.  1.  2.  3"},
      {B({255, 255, 255, 0}), false, "255.255.255.0"},
      {B({0, 0, 0, 0}), true, "  0.  0.  0.  0"},
  };
  for (const Case& c : cases) EXPECT_EQ(IpToText(c.addr, c.pad), c.text);
}

TEST(AddressTextTest, TextToIpReadsFourParts) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"10.1.2.3", B({10, 1, 2, 3})},
      {"192.168.000.255", B({192, 168, 0, 255})},
      {"1.2", B({1, 2, 0, 0})},              // missing parts
      {"300.1.x.4", B({0, 1, 0, 4})},        // out of range, not a number
      {"", B({0, 0, 0, 0})},
      {"1.2.3.4.5", B({1, 2, 3, 4})},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToIp(c.text), c.bytes) << c.text;
}

TEST(AddressTextTest, HexToBytesTakesPairs) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"00001B", B({0x00, 0x00, 0x1B})},
      {"C00000000008", B({0xC0, 0, 0, 0, 0, 0x08})},
      {"ABC", B({0xAB})},  // odd last character ignored
      {"", ""},
      {"G1", B({0x01})},   // no hex digit: 0
  };
  for (const Case& c : cases) EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text;
}

class IpxText : public ::testing::Test {
 protected:
  void TearDown() override {
    OUITable.clear();
    OUICount = 0;
  }
};

TEST_F(IpxText, NetworkAndNodeWithAndWithoutVendor) {
  const std::string addr = B({0, 0, 0, 1, 0x00, 0x00, 0x1B, 0x12, 0x34, 0x56});
  const std::string zeroNet = B({0, 0, 0, 0, 0x00, 0x00, 0x1B, 0x12, 0x34, 0x56});
  // Before the vendor table is loaded, asking for the vendor changes nothing.
  EXPECT_EQ(IpxToText(addr, false, true), "1.00001B123456");

  OUITable = {TOUIEntry{}, TOUIEntry{{0x00, 0x00, 0x0C}, "Cisco"}, TOUIEntry{{0x00, 0x00, 0x1B}, "Acme"}};
  OUICount = 2;
  struct Case {
    const std::string& addr;
    bool keepZeros, useOUI;
    const char* text;
  };
  const Case cases[] = {
      {addr, false, false, "1.00001B123456"},
      {addr, true, false, "00000001.00001B123456"},
      {addr, false, true, "1.Acme123456"},
      {addr, true, true, "00000001.Acme123456"},
      {zeroNet, false, false, "0.00001B123456"},  // one digit stays before the point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IpxToText(c.addr, c.keepZeros, c.useOUI), c.text) << c.keepZeros << c.useOUI;
  }
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(addr.data());
  EXPECT_EQ(IpxToText(raw, false, true), "1.Acme123456");
}

TEST(NameTables, ProtocolNamesTakeTheCodeModulo128) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {
      {pcIcmp, "ICMP"},   {pcTcp, "TCP"},       {131, "TCP"},         {pcIpOther, "Unknown"},
      {pcNcp, "NCP"},     {pcSpxII, "SPXII"},   {pcWanBdcast, "WAN Bdcast"},
      {pcNetWareLite, "NetWare Lite"},          {pcLipEcho, "LIP Echo"}, {pcIpxOther, "Unknown"},
      {pcOther, "Other"}, {127, "Other"},       {255, "Other"},       {-1, "Other"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ProtocolName(c.code), c.name) << c.code;
}

TEST(NameTables, FamilyNamesAndColoursStayInBounds) {
  struct Case {
    int family;
    const char* name;
    int32_t color;
  };
  const Case cases[] = {
      {pfAppletalk, "Appletalk", 0x0000FF}, {pfArp, "ARP/RARP", 0xC0DCC0},
      {pfIp, "IP", 0xFF0000},               {pfIpx, "IPX", 0x800080},
      {pfIso, "ISO", 0x000000},             {pfNetBiosIpx, "NetBIOS-IPX", 0x808000},
      {pfMac, "MAC", 0xFFFF00},             {pfOther, "Other", 0xFFFFFF},
      {17, "Other", 0xFFFFFF},              {127, "Other", 0xFFFFFF},
      {-1, "Other", 0xFFFFFF},              {1000, "Other", 0xFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ProtocolFamilyName(c.family), c.name) << c.family;
    EXPECT_EQ(ProtocolFamilyColor(c.family), c.color) << c.family;
  }
  // The colour table is looked up by the family modulo 128.
  EXPECT_EQ(ProtocolFamilyColor(128 + pfIp), 0xFF0000);
}

TEST(NameTables, EncapsulationAndSocketNames) {
  const std::pair<int, const char*> encaps[] = {{ecEtype, "Etype"}, {ecLlc, "LLC"},  {ecNovRaw, "NovRaw"},
                                                {ecSnap, "SNAP"},   {ecMac, "MAC"},  {5, "Other"},
                                                {-1, "Other"},      {200, "Other"}};
  for (const auto& [code, name] : encaps) EXPECT_STREQ(EncapsulationName(code), name) << code;

  const std::pair<uint16_t, const char*> sockets[] = {
      {0x0451, "NCP"},  {0x0452, "SAP"},       {0x0453, "RIP"},  {0x0455, "NetBIOS"},
      {0x0456, "Diag"}, {0x0457, "Serialize"}, {0x0454, "0454"}, {0x4000, "4000"},
      {0x00AB, "00AB"}, {0xFFFF, "FFFF"},
  };
  for (const auto& [socket, name] : sockets) EXPECT_EQ(IpxSocketName(socket), name) << socket;
}

// Sets LC_ALL for one scope, as a user's environment would.
class ScopedTimeLocale {
 public:
  explicit ScopedTimeLocale(const char* name) {
    const char* old = std::getenv("LC_ALL");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("LC_ALL", name, 1);
  }
  ~ScopedTimeLocale() {
    if (had_) {
      setenv("LC_ALL", old_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

std::string DatedFile(int64_t mtime) {
  const std::string path = testenv::MakeTempDir("filedate") + "/trace.cap";
  testenv::WriteFileBytes(path, "x");
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return path;
}

// The locale's long date and short time, with the day and month names
// abbreviated: German and French in their own order, the day before the
// month, on a 24-hour clock; American English month first, on a 12-hour
// clock. Names outside ASCII stay whole.
TEST(FileDateTextTest, LongDateAndShortTimeOfTheLocale) {
  struct Case {
    const char* Locale;
    int64_t Mtime;  // UTC, and TZ is UTC
    const char* Text;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", 1772618700, "Mi., 4. März 2026 10:05"},      // 2026-03-04 10:05
      {"de_DE.UTF-8", 1797447240, "Mi., 16. Dez. 2026 18:54"},     // 2026-12-16 18:54
      {"de_DE.UTF-8", 1778051280, "Mi., 6. Mai 2026 07:08"},
      {"fr_FR.UTF-8", 1770199500, "mer. 4 févr. 2026 10:05"},      // 2026-02-04
      {"fr_FR.UTF-8", 1785922200, "mer. 5 août 2026 09:30"},       // 2026-08-05
      {"fr_FR.UTF-8", 1797447240, "mer. 16 déc. 2026 18:54"},
      {"en_US.UTF-8", 1709647380, "Tue, Mar 5, 2024 2:03 PM"},     // 2024-03-05 14:03
      {"en_US.UTF-8", 1797447240, "Wed, Dec 16, 2026 6:54 PM"},
      {"en_US.UTF-8", 1797379500, "Wed, Dec 16, 2026 12:05 AM"},   // just after midnight
  };
  for (const Case& c : cases) {
    const ScopedTimeLocale locale(c.Locale);
    EXPECT_EQ(FileDateText(DatedFile(c.Mtime)), c.Text) << c.Locale << " " << c.Mtime;
  }
}

TEST(FileDateTextTest, ModificationTimeInLocalTime) {
  const ScopedTimeLocale locale("en_US.UTF-8");
  // 2024-03-05 14:03:27 UTC, a Tuesday.
  const std::string path = DatedFile(1709647407);
  EXPECT_EQ(FileDateText(path), "Tue, Mar 5, 2024 2:03 PM");
  const std::string old = testenv::SetTimeZone("America/New_York");
  EXPECT_EQ(FileDateText(path), "Tue, Mar 5, 2024 9:03 AM");
  testenv::SetTimeZone(old);

  EXPECT_EQ(FileDateText(testenv::MakeTempDir("filedate") + "/missing.cap"), "");
}

// The trace's date is taken after its read, when a pipe may stand in its
// place: nothing writes to it, and the open must not wait for a writer.
TEST(FileDateTextTest, APipeInTheTracesPlaceDoesNotStallTheOpen) {
  const std::string pipe = testenv::MakeTempDir("filedate") + "/trace.cap";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  testenv::TPipeRelease release(pipe);
  FileDateText(pipe);
  EXPECT_FALSE(release.Released());
}

}  // namespace
