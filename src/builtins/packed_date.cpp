/*
 * Converts between calendar times and the packed date-time of scripts. Packing limits the year but
 * takes the other fields as they are, so they must already be in range; unpacking checks every
 * field before it works out the weekday. An odd second comes back one lower after a round trip.
 */
#include "builtins/packed_date.h"

#include "core/date_format.h"

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday (Sakamoto's method).
int DayOfWeek(int year, int month, int day) {
  static constexpr int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as part of the previous year, which puts the leap day at the year's
  // end. 1 January 1980 gives (1979 + 494 - 19 + 4 + 0 + 1) % 7 = 2, a Tuesday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

}  // namespace

int32_t PackDateTime(const SystemTime& time) {
  if (time.wYear < 1980) return (1 << 5) | 1;  // 1 January 1980, 00:00:00
  if (time.wYear > 2107)
    return int32_t((127u << 9) | (12u << 5) | 31u | (23u << 27) | (59u << 21) | (29u << 16));
  // 15 March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639.
  uint32_t date = (uint32_t(time.wYear - 1980) << 9) | (uint32_t(time.wMonth) << 5) | time.wDay;
  uint32_t clock = (uint32_t(time.wHour) << 11) | (uint32_t(time.wMinute) << 5) |
                   (uint32_t(time.wSecond) / 2);
  // Hours from 16 on set the top bit and make the result negative. The time lies above the date,
  // so comparing packed values does not order them by date.
  return int32_t(date | (clock << 16));
}

bool UnpackDateTime(int32_t packed, std::tm* out) {
  uint32_t bits = uint32_t(packed);
  int day = int(bits & 31);
  int month = int((bits >> 5) & 15);
  int year = int((bits >> 9) & 127) + 1980;
  int second = int((bits >> 16) & 31) * 2;
  int minute = int((bits >> 21) & 63);
  int hour = int((bits >> 27) & 31);
  // The month must be checked before DaysInMonth, which uses month - 1 as a table index; the
  // four-bit field can hold 0 and 13 to 15.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 58) return false;
  SystemTime time{};
  time.wYear = uint16_t(year);
  time.wMonth = uint16_t(month);
  time.wDay = uint16_t(day);
  time.wHour = uint16_t(hour);
  time.wMinute = uint16_t(minute);
  time.wSecond = uint16_t(second);
  time.wDayOfWeek = uint16_t(DayOfWeek(year, month, day));
  *out = MakeBrokenDownTime(time);
  return true;
}
