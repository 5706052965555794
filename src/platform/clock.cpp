// Clock and system information.
#include "platform/clock.h"

#include <time.h>

#include <cstdio>
#include <cstring>

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;

// Shifts the epoch first, then scales to 100 ns units; nanoseconds below one unit are dropped. (0,
// 0) gives 116444736000000000.
int64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  return (seconds + kUnixEpochInFileTimeSeconds) * FILETIME_UNITS_PER_SECOND + nanoseconds / 100;
}

int64_t CurrentFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

// struct tm counts years from 1900 and months from 0, so a zeroed tm comes out as year 1900, month
// 1, day 0.
static SystemTime FromBrokenDown(const struct tm& tm, int milliseconds) {
  SystemTime t;
  t.wYear = uint16_t(tm.tm_year + 1900);
  t.wMonth = uint16_t(tm.tm_mon + 1);
  t.wDayOfWeek = uint16_t(tm.tm_wday);
  t.wDay = uint16_t(tm.tm_mday);
  t.wHour = uint16_t(tm.tm_hour);
  t.wMinute = uint16_t(tm.tm_min);
  t.wSecond = uint16_t(tm.tm_sec);
  t.wMilliseconds = uint16_t(milliseconds);
  return t;
}

// Splits a file time into Unix seconds and milliseconds, rounding towards the past.
static void SplitFileTime(int64_t fileTime, time_t* seconds, int* milliseconds) {
  int64_t s = fileTime / FILETIME_UNITS_PER_SECOND;
  int64_t rest = fileTime % FILETIME_UNITS_PER_SECOND;
  // Integer division truncates towards zero, so a negative file time leaves a negative remainder.
  // For -1, s = 0 and rest = -1 become s = -1 and rest = 9999999, which is millisecond 999 of the
  // second before.
  if (rest < 0) {
    rest += FILETIME_UNITS_PER_SECOND;
    --s;
  }
  *seconds = time_t(s - kUnixEpochInFileTimeSeconds);
  *milliseconds = int(rest / 10000);
}

// A file time broken down by gmtime_r or localtime_r; all zero when it cannot be.
static SystemTime BreakDownFileTime(int64_t fileTime,
                                    struct tm* (*breakDown)(const time_t*, struct tm*)) {
  time_t s;
  int ms;
  SplitFileTime(fileTime, &s, &ms);
  struct tm tm;
  // The conversion fails when the year does not fit tm_year; without the memset the fields would
  // be read uninitialised. The milliseconds are still passed on.
  if (!breakDown(&s, &tm)) std::memset(&tm, 0, sizeof tm);
  return FromBrokenDown(tm, ms);
}

SystemTime FileTimeToUtc(int64_t fileTime) { return BreakDownFileTime(fileTime, gmtime_r); }
SystemTime FileTimeToLocal(int64_t fileTime) { return BreakDownFileTime(fileTime, localtime_r); }

SystemTime LocalTimeNow() { return FileTimeToLocal(CurrentFileTime()); }
SystemTime UtcTimeNow() { return FileTimeToUtc(CurrentFileTime()); }

uint32_t TickCount32() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  // The count starts again at 0 after 4294967296 ms, about 49.7 days, so compare two ticks by
  // their unsigned difference, not by which is larger.
  return uint32_t(ms);  // wraps around like a 32-bit millisecond counter
}

int64_t CoarseMonotonicMilliseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// From /proc/meminfo: the share of MemTotal that is not MemAvailable.
uint32_t MemoryLoadPercent() {
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return 0;
  unsigned long long total = 0, available = 0, value;
  char line[256], name[64];
  while (std::fgets(line, sizeof line, f)) {
    // The width 63 leaves room for the terminator in name[64]. Lines without a name, a colon and a
    // number are skipped.
    if (std::sscanf(line, "%63[^:]: %llu", name, &value) != 2) continue;
    if (std::strcmp(name, "MemTotal") == 0) total = value;
    if (std::strcmp(name, "MemAvailable") == 0) available = value;
  }
  std::fclose(f);
  // A missing MemTotal would divide by zero, and an available above total would wrap the unsigned
  // subtraction. With total 16000 and available 4000 the result is 75.
  if (total == 0 || available > total) return 0;
  return uint32_t((total - available) * 100 / total);
}
