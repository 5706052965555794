#pragma once
// Clock and system information.
#include <cstdint>

// Calendar time broken into its fields, as the system clock gives it.
struct SystemTime {
  uint16_t wYear;
  uint16_t wMonth;      // 1-12
  uint16_t wDayOfWeek;  // 0 = Sunday
  uint16_t wDay;        // 1-31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

// File-time scale: 100-nanosecond units since 1601-01-01 00:00 UTC.
constexpr int64_t FILETIME_UNITS_PER_SECOND = 10000000;

int64_t CurrentFileTime();                      // now, UTC
SystemTime FileTimeToUtc(int64_t fileTime);     // broken down in UTC
SystemTime FileTimeToLocal(int64_t fileTime);   // broken down in the local time zone
int64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

SystemTime LocalTimeNow();
SystemTime UtcTimeNow();

// Milliseconds since the system started, as a 32-bit count that wraps around.
uint32_t TickCount32();
// Milliseconds of a monotonic clock that is cheap to read (a few nanoseconds, no system
// call) and only as fine as the scheduler's tick: for deadlines of seconds.
int64_t CoarseMonotonicMilliseconds();
// Percentage (0-100) of physical memory in use.
uint32_t MemoryLoadPercent();
