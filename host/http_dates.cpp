/*
 * Splits a time_t into calendar fields with the reentrant C calls, UTC for HttpDate and local time
 * for CommonLogDate, and prints them with snprintf and the fixed name tables.
 */
#include "http_dates.h"

#include <array>
#include <cstdio>

namespace {
constexpr std::array<const char*, 7> DAY = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MONTH = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

std::string HttpDate(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAY[tm.tm_wday % 7],
                tm.tm_mday, MONTH[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::string CommonLogDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // Time zone offsets stay within a day: hours and minutes have two digits each.
  int offset = int(tm.tm_gmtoff / 60 % (24 * 60));
  // The sign is taken off before the split, since / and % would leave it in both parts: -210
  // minutes give '-', 3 and 30, printed as -0330.
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d %c%02d%02d", tm.tm_mday,
                MONTH[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                sign, offset / 60, offset % 60);
  return text;
}
