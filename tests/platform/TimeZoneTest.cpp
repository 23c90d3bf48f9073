/*
 * Checks the bias in seconds, which is what must be added to local time to get UTC: negative east
 * of Greenwich, positive west of it. Each case sets the zone before it asks, and since the zone is
 * shared by the whole process, the fixture sets UTC again after each test.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "platform/TimeZone.h"

namespace {

struct TZoneCase {
  const char* Zone;
  int64_t Seconds;  // 1970-based, UTC or local wall clock
  int32_t Bias;
  const char* What;
};

class TimeZoneTest : public ::testing::Test {
 protected:
  void TearDown() override { testenv::SetTimeZone("UTC"); }
};

// Cases on either side of a change lie one second apart: 1711846799 still gives Berlin -3600 and
// 1711846800 gives -7200.
TEST_F(TimeZoneTest, BiasAtUtcInstantsFollowsDaylightTime) {
  const TZoneCase cases[] = {
      {"UTC", 1705320000, 0, "winter"},
      {"UTC", 1721044800, 0, "summer"},
      {"Europe/Berlin", 1705320000, -3600, "2024-01-15 12:00Z winter"},
      {"Europe/Berlin", 1721044800, -7200, "2024-07-15 12:00Z summer"},
      {"Europe/Berlin", 1711846799, -3600, "last second before the spring change"},
      {"Europe/Berlin", 1711846800, -7200, "first second of summer time"},
      {"Europe/Berlin", 1729990799, -7200, "last second of summer time"},
      {"Europe/Berlin", 1729990800, -3600, "back to winter time"},
      {"Australia/Sydney", 1705320000, -39600, "January is summer"},
      {"Australia/Sydney", 1721044800, -36000, "July is winter"},
      {"Australia/Sydney", 1712419199, -39600, "last second of daylight time"},
      {"Australia/Sydney", 1712419200, -36000, "standard time again"},
      {"America/New_York", 1721044800, 14400, "west of Greenwich is positive"},
  };
  for (const auto& c : cases) {
    testenv::SetTimeZone(c.Zone);
    EXPECT_EQ(TimeZoneBiasAtUtc(c.Seconds), c.Bias) << c.Zone << ": " << c.What;
  }
}

// The same numbers now stand for the clock on the wall: 1721044800 is 12:00 in Berlin, which is
// 10:00 UTC.
TEST_F(TimeZoneTest, BiasAtLocalWallClockTimes) {
  const TZoneCase cases[] = {
      {"UTC", 1721044800, 0, "summer"},
      {"Europe/Berlin", 1705320000, -3600, "2024-01-15 12:00 local"},
      {"Europe/Berlin", 1721044800, -7200, "2024-07-15 12:00 local"},
      {"Australia/Sydney", 1705320000, -39600, "2024-01-15 12:00 local"},
      {"Australia/Sydney", 1721044800, -36000, "2024-07-15 12:00 local"},
  };
  for (const auto& c : cases) {
    testenv::SetTimeZone(c.Zone);
    EXPECT_EQ(TimeZoneBiasAtLocal(c.Seconds), c.Bias) << c.Zone << ": " << c.What;
  }
}

TEST_F(TimeZoneTest, InstantsOutsideTheCalendarDoNotFail) {
  testenv::SetTimeZone("Europe/Berlin");
  // The two extremes lie in years too large for a tm to hold. The instant -1 is a valid one, the
  // second before 1970, but also the value mktime returns for an error.
  for (int64_t t : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), int64_t{-1}}) {
    int32_t utcBias = TimeZoneBiasAtUtc(t);
    int32_t localBias = TimeZoneBiasAtLocal(t);
    // No exact bias is expected, only one within a day.
    EXPECT_LE(std::abs(utcBias), 24 * 3600) << t;
    EXPECT_LE(std::abs(localBias), 24 * 3600) << t;
  }
}

}  // namespace
