#pragma once
// Time-zone bias from the C library's zone data (honours TZ).
#include <cstdint>

// Seconds to subtract from UTC to get local time at the UTC instant
// utcSeconds (seconds since 1970-01-01 00:00 UTC), daylight time included.
// Berlin in winter gives -3600, New York in summer 14400.
int32_t TimeZoneBiasAtUtc(int64_t utcSeconds);

// The same for a local wall-clock time, given as seconds since 1970-01-01
// 00:00 of the local calendar. Ambiguous or skipped hours resolve as the
// C library's mktime does.
int32_t TimeZoneBiasAtLocal(int64_t localSeconds);
