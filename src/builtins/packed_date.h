#pragma once
// The packed date-time in which scripts hold file dates: the FAT file date in the low 16
// bits (day 0-4, month 5-8, year - 1980 9-15) and the file time in the high 16 bits
// (second / 2 16-20, minute 21-26, hour 27-31). It carries no time zone.
#include <cstdint>
#include <ctime>

#include "platform/clock.h"

// Packs a calendar time; seconds lose their last bit. Years before 1980 pack as the
// first moment of 1980, years after 2107 as its last, the range the format can hold.
int32_t PackDateTime(const SystemTime& time);

// Unpacks into a broken-down time with its weekday and day of the year. False when the
// value holds no valid date and time (month 0 or above 12, a day the month does not have,
// hour above 23, minute above 59, second field above 29).
bool UnpackDateTime(int32_t packed, std::tm* out);
