#include "platform/TimeZone.h"

#include <cerrno>
#include <ctime>

int32_t TimeZoneBiasAtUtc(int64_t utcSeconds) {
  tzset();  // localtime_r need not notice a changed TZ by itself
  time_t t = static_cast<time_t>(utcSeconds);
  tm local {};
  if (!localtime_r(&t, &local)) return 0;  // beyond the C library's years
  return static_cast<int32_t>(-local.tm_gmtoff);
}

int32_t TimeZoneBiasAtLocal(int64_t localSeconds) {
  time_t t = static_cast<time_t>(localSeconds);
  tm wall {};
  if (!gmtime_r(&t, &wall)) return 0;
  wall.tm_isdst = -1;
  errno = 0;
  time_t utc = mktime(&wall);
  if (utc == static_cast<time_t>(-1) && errno != 0) return TimeZoneBiasAtUtc(localSeconds);
  // local = utc - bias, for the reading of the wall clock mktime chose.
  return static_cast<int32_t>(static_cast<int64_t>(utc) - localSeconds);
}
