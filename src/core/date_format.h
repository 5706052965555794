#pragma once
// The one date formatter of tags, headers and date functions: strftime conversions with
// English day and month names whatever the process locale, and %x as m/d/yy, %X as
// H:MM:SS (no leading zero on either's first number), %c as both joined by a space.
#include <cstddef>
#include <ctime>

#include "platform/clock.h"

// The broken-down time of a system time: year - 1900, month 0-11, day, hour, minute,
// second, weekday (0 = Sunday), day of the year (0-365), daylight flag -1.
std::tm MakeBrokenDownTime(const SystemTime& time);

// Formats t with format into out (capacity cap, always terminated). Returns the length.
size_t FormatDateTime(char* out, size_t cap, const char* format, const std::tm& t);
