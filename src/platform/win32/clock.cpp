// Clock and system information from the Win32 time and memory functions.
#include "platform/clock.h"

#include "platform/win32/windows_headers.h"

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;

int64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  // The division drops what is below 100 ns: 250 nanoseconds add 2 units.
  return (seconds + kUnixEpochInFileTimeSeconds) * FILETIME_UNITS_PER_SECOND + nanoseconds / 100;
}

static SystemTime FromSystemTime(const SYSTEMTIME& st) {
  SystemTime t;
  t.wYear = st.wYear;
  t.wMonth = st.wMonth;
  t.wDayOfWeek = st.wDayOfWeek;
  t.wDay = st.wDay;
  t.wHour = st.wHour;
  t.wMinute = st.wMinute;
  t.wSecond = st.wSecond;
  t.wMilliseconds = st.wMilliseconds;
  return t;
}

// Splits the count into its 32-bit halves: 0x100000002 gives high 1 and low 2. A negative count
// would turn into a huge unsigned one, so the callers test the sign themselves.
static FILETIME AsFileTime(int64_t fileTime) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(uint64_t(fileTime) & 0xFFFFFFFFu);
  ft.dwHighDateTime = DWORD(uint64_t(fileTime) >> 32);
  return ft;
}

int64_t CurrentFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// A file time before 1601 (or past the year 30827) cannot be broken down: all zero.
SystemTime FileTimeToUtc(int64_t fileTime) {
  SYSTEMTIME st{};
  FILETIME ft = AsFileTime(fileTime);
  if (fileTime < 0 || !FileTimeToSystemTime(&ft, &st)) return SystemTime{};
  return FromSystemTime(st);
}

SystemTime FileTimeToLocal(int64_t fileTime) {
  SYSTEMTIME utc{}, local{};
  FILETIME ft = AsFileTime(fileTime);
  // Going through UTC lets the zone's daylight rule apply to the date being converted, not to
  // today. The null zone means the system's current one; if either step fails, the result is all
  // zero.
  if (fileTime < 0 || !FileTimeToSystemTime(&ft, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return SystemTime{};
  return FromSystemTime(local);
}

SystemTime LocalTimeNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return FromSystemTime(st);
}

SystemTime UtcTimeNow() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return FromSystemTime(st);
}

// Wraps to 0 after about 49.7 days; an unsigned difference of two readings stays right across one
// wrap.
uint32_t TickCount32() { return uint32_t(GetTickCount()); }

// GetTickCount64: the system tick (10 to 16 ms), read without a system call.
int64_t CoarseMonotonicMilliseconds() { return int64_t(GetTickCount64()); }

uint32_t MemoryLoadPercent() {
  MEMORYSTATUSEX status;
  // The call fails unless dwLength holds the structure's size beforehand.
  status.dwLength = sizeof status;
  // A failure reads as a load of 0 percent.
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return uint32_t(status.dwMemoryLoad);
}
