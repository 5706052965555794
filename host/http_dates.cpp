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

namespace {

char* PutTwoDigits(char* p, int value) {
  *p++ = char('0' + value / 10 % 10);
  *p++ = char('0' + value % 10);
  return p;
}

char* PutText(char* p, const char* text) {
  while (*text) *p++ = *text++;
  return p;
}

}  // namespace

// Written digit by digit (as "%s, %02d %s %04d %02d:%02d:%02d GMT" would write it): this
// runs for every file sent, and the printf machinery cost more than the rest of it.
size_t FormatHttpDate(std::time_t t, char (&out)[HTTP_DATE_CAPACITY]) {
  std::tm tm{};
  BreakDownUtc(t, &tm);
  const int year = tm.tm_year + 1900;
  const bool plain = year >= 0 && year <= 9999 && tm.tm_mday >= 0 && tm.tm_mday <= 99 &&
                     tm.tm_hour >= 0 && tm.tm_hour <= 99 && tm.tm_min >= 0 &&
                     tm.tm_min <= 99 && tm.tm_sec >= 0 && tm.tm_sec <= 99;
  if (!plain) {  // widths beyond the usual: printf's own rules
    int n = std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                          DAY[tm.tm_wday % 7], tm.tm_mday, MONTH[tm.tm_mon % 12], year,
                          tm.tm_hour, tm.tm_min, tm.tm_sec);
    return n < 0 ? 0 : std::min(size_t(n), sizeof out - 1);
  }
  char* p = PutText(out, DAY[tm.tm_wday % 7]);
  p = PutText(p, ", ");
  p = PutTwoDigits(p, tm.tm_mday);
  *p++ = ' ';
  p = PutText(p, MONTH[tm.tm_mon % 12]);
  *p++ = ' ';
  p = PutTwoDigits(p, year / 100);
  p = PutTwoDigits(p, year % 100);
  *p++ = ' ';
  p = PutTwoDigits(p, tm.tm_hour);
  *p++ = ':';
  p = PutTwoDigits(p, tm.tm_min);
  *p++ = ':';
  p = PutTwoDigits(p, tm.tm_sec);
  p = PutText(p, " GMT");
  *p = '\0';
  return size_t(p - out);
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
