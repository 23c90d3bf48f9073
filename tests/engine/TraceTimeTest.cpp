// Time bases shared by the readers: Unix seconds to the capture date, the PC
// timer, the time-zone bias at the capture instant, and the file date.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <string>

#include "TestEnv.h"
#include "engine/Trace.h"

namespace {

struct TCivil {
  int y, m, d, hh, mm, ss;
  bool operator==(const TCivil&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TCivil& c) {
  return os << c.y << "-" << c.m << "-" << c.d << " " << c.hh << ":" << c.mm << ":" << c.ss;
}

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Decodes a date-time value by walking the calendar from 30 December 1899.
TCivil Decode(double dt) {
  long days = long(std::floor(dt));
  long secs = std::lround((dt - double(days)) * 86400.0);
  if (secs == 86400) {
    ++days;
    secs = 0;
  }
  static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 1899, m = 12, d = 30;
  for (long i = 0; i < days; ++i) {
    int len = (m == 2 && Leap(y)) ? 29 : kLen[m - 1];
    if (++d > len) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  return {y, m, d, int(secs / 3600), int(secs / 60 % 60), int(secs % 60)};
}

int64_t UtcSeconds(const TCivil& c) {
  std::tm tm{};
  tm.tm_year = c.y - 1900;
  tm.tm_mon = c.m - 1;
  tm.tm_mday = c.d;
  tm.tm_hour = c.hh;
  tm.tm_min = c.mm;
  tm.tm_sec = c.ss;
  return int64_t(timegm(&tm));
}

TEST(UnixTimeToCaptureTime, ConvertsCalendarDates) {
  const TCivil dates[] = {
      {1970, 1, 1, 0, 0, 0},    {1972, 2, 29, 12, 0, 0},  {1974, 1, 1, 0, 0, 1},
      {1998, 1, 1, 23, 59, 59}, {2000, 2, 29, 8, 30, 15}, {2000, 12, 31, 17, 45, 0},
      {2002, 1, 1, 0, 0, 0},    {2100, 2, 28, 23, 59, 59}, {2100, 3, 1, 6, 7, 8},
      {2106, 2, 7, 6, 28, 15},
  };
  for (const TCivil& c : dates) {
    const int64_t secs = UtcSeconds(c);
    ASSERT_LE(secs, int64_t(UINT32_MAX)) << c;
    UnixTimeToCaptureTime(uint32_t(secs), 0);
    EXPECT_EQ(Decode(CaptureDateTime), c) << c;
    EXPECT_EQ(StartTimeOfDayUs, (int64_t(c.hh) * 3600 + c.mm * 60 + c.ss) * 1000000) << c;
  }
}

TEST(UnixTimeToCaptureTime, AppliesTheBiasEitherWayAcrossMidnightAnd1970) {
  struct Case {
    uint32_t secs;
    int32_t bias;
    TCivil want;
  } cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0}},
      {100, 3700, {1969, 12, 31, 23, 0, 0}},     // local seconds below zero
      {0, 86400 * 3 + 1, {1969, 12, 28, 23, 59, 59}},
      {0, INT32_MAX, {1901, 12, 13, 20, 45, 53}},
      {UINT32_MAX, INT32_MIN, {2174, 2, 25, 9, 42, 23}},
      {uint32_t(UtcSeconds({2000, 2, 29, 23, 30, 0})), -3600, {2000, 3, 1, 0, 30, 0}},
      {uint32_t(UtcSeconds({2001, 1, 1, 0, 30, 0})), 36000, {2000, 12, 31, 14, 30, 0}},
  };
  for (const Case& c : cases) {
    UnixTimeToCaptureTime(c.secs, c.bias);
    EXPECT_EQ(Decode(CaptureDateTime), c.want) << c.secs << " " << c.bias;
    EXPECT_EQ(StartTimeOfDayUs, (int64_t(c.want.hh) * 3600 + c.want.mm * 60 + c.want.ss) * 1000000);
  }
}

TEST(PcTimerToMicroseconds, RemovesWholeDaysOnlyPastOneDay) {
  const double pit = UsPerPitTick, bios = UsPerBiosTick;
  // Round tick lengths make the day boundary exact.
  UsPerBiosTick = 1000000.0;
  UsPerPitTick = 1.0;
  const uint16_t hi = 1, mid = 86400 - 65536;  // 86,400 BIOS ticks = one day
  EXPECT_EQ(PcTimerToMicroseconds(hi, mid, 0), 86400000000.0);
  EXPECT_EQ(PcTimerToMicroseconds(hi, mid, 1), 1.0);
  EXPECT_EQ(PcTimerToMicroseconds(hi, mid, 65535), 65535.0);
  EXPECT_EQ(PcTimerToMicroseconds(0, 0, 0), 0.0);
  UsPerBiosTick = bios;
  UsPerPitTick = pit;
  // The real tick lengths: Hi:Mid counts BIOS ticks, Lo interval-timer ticks.
  EXPECT_DOUBLE_EQ(PcTimerToMicroseconds(0, 1, 1), 54925.41649846272 + 0.83809534452);
  EXPECT_DOUBLE_EQ(PcTimerToMicroseconds(2, 3, 0), (2.0 * 65536 + 3) * 54925.41649846272);
  // With these tick lengths 0x1800B0 ticks stay just under a day and
  // 0x1800B3 lie just past it.
  EXPECT_NEAR(PcTimerToMicroseconds(0x18, 0x00B0, 0), 0x1800B0 * 54925.41649846272, 1e-3);
  const double t = PcTimerToMicroseconds(0x18, 0x00B3, 0);
  EXPECT_NEAR(t, 0x1800B3 * 54925.41649846272 - 86400000000.0, 1e-3);
  EXPECT_LT(t, 100000.0);
  for (uint16_t h : {uint16_t(0x30), uint16_t(0xFFFF)}) {
    const double u = PcTimerToMicroseconds(h, 0xFFFF, 0xFFFF);
    EXPECT_GE(u, 0.0);
    EXPECT_LE(u, 86400000000.0);
  }
}

class TimeZoneBias : public ::testing::Test {
 protected:
  void TearDown() override { testenv::SetTimeZone("UTC"); }
};

TEST_F(TimeZoneBias, IsTheBiasInForceAtTheCaptureInstant) {
  struct Case {
    const char* zone;
    TCivil utc;
    int32_t bias;
  } cases[] = {
      {"UTC", {2001, 7, 1, 12, 0, 0}, 0},
      {"Europe/Berlin", {2001, 1, 15, 12, 0, 0}, -3600},
      {"Europe/Berlin", {2001, 7, 15, 12, 0, 0}, -7200},
      {"America/New_York", {2001, 1, 15, 12, 0, 0}, 18000},
      {"America/New_York", {2001, 7, 15, 12, 0, 0}, 14400},
      // Daylight time 02:00 EST = 07:00 UTC: half an hour before it is still standard.
      {"America/New_York", {2001, 4, 1, 6, 30, 0}, 18000},
      {"America/New_York", {2001, 4, 1, 7, 30, 0}, 14400},
      // Southern hemisphere: the daylight period spans the turn of the year.
      {"Australia/Sydney", {2000, 12, 31, 20, 0, 0}, -39600},
      {"Australia/Sydney", {2001, 1, 15, 2, 0, 0}, -39600},
      {"Australia/Sydney", {2001, 7, 15, 2, 0, 0}, -36000},
  };
  for (const Case& c : cases) {
    testenv::SetTimeZone(c.zone);
    const uint32_t secs = uint32_t(UtcSeconds(c.utc));
    // The Unix-time readers' sequence: UTC date, bias, local date.
    UnixTimeToCaptureTime(secs, 0);
    EXPECT_EQ(ComputeTimeZoneBias(), c.bias) << c.zone << " " << c.utc;
    EXPECT_EQ(TimeZoneBiasSecs, c.bias);
    UnixTimeToCaptureTime(secs, TimeZoneBiasSecs);
    EXPECT_EQ(ComputeTimeZoneBias(), c.bias) << c.zone << " " << c.utc << " (local date)";
    // A date set from a format's own local fields is judged as local time.
    CaptureUtcKnown = false;
    EXPECT_EQ(ComputeTimeZoneBias(), c.bias) << c.zone << " " << c.utc << " (local fields)";
  }
}

TEST_F(TimeZoneBias, FileDateIsTheCaptureDateOfFormatsWithoutOne) {
  testenv::SetTimeZone("Australia/Sydney");
  TraceFileName = testenv::MakeTempDir("filedate") + "/trace.bin";
  testenv::WriteFileBytes(TraceFileName, "x");
  const int64_t secs = UtcSeconds({2001, 1, 10, 22, 15, 30});  // 11 Jan 09:15:30 AEDT
  struct timespec times[2] = {{time_t(secs), 0}, {time_t(secs), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, TraceFileName.c_str(), times, 0), 0);
  TraceType = ttSnoop;
  InitTraceRead();
  EXPECT_EQ(Decode(CaptureDateTime), (TCivil{2001, 1, 11, 9, 15, 30}));
  EXPECT_EQ(TimeZoneBiasSecs, -39600);
  CloseTraceFile();
  FreeTraceBuffers();
  TraceType = ttUnknown;
}

}  // namespace
