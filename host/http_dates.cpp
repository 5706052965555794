#include "http_dates.h"

#include <array>
#include <cstdio>
#include <algorithm>

#include "system.h"

namespace {
constexpr std::array<const char*, 7> DAY = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MONTH = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

size_t FormatHttpDate(std::time_t t, char (&out)[HTTP_DATE_CAPACITY]) {
  std::tm tm{};
  BreakDownUtc(t, &tm);
  int n = std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                        DAY[tm.tm_wday % 7], tm.tm_mday, MONTH[tm.tm_mon % 12],
                        tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return n < 0 ? 0 : std::min(size_t(n), sizeof out - 1);
}

std::string HttpDate(std::time_t t) {
  char text[HTTP_DATE_CAPACITY];
  return std::string(text, FormatHttpDate(t, text));
}

std::string_view HttpDateNow() {
  thread_local std::time_t formattedFor = -1;
  thread_local char text[HTTP_DATE_CAPACITY];
  thread_local size_t length = 0;
  const std::time_t now = std::time(nullptr);
  if (now != formattedFor) {
    length = FormatHttpDate(now, text);
    formattedFor = now;
  }
  return {text, length};
}

std::string CommonLogDate(std::time_t t) {
  std::tm tm{};
  long minutes = 0;
  BreakDownLocal(t, &tm, &minutes);
  // Time zone offsets stay within a day: hours and minutes have two digits each.
  int offset = int(minutes % (24 * 60));
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d %c%02d%02d", tm.tm_mday,
                MONTH[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                sign, offset / 60, offset % 60);
  return text;
}
