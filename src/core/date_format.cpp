// The date formatter: strftime's conversions, written out here so that day and month
// names are English whatever the process locale is.
#include "core/date_format.h"

#include <cstring>

#include "platform/text.h"

namespace {

// Indexed by tm_wday, so Sunday has to stay first.
constexpr const char* kDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Zero-based day of the year: the days before the month, the leap day from March on, then day - 1.
// 1 March 2024 gives 59 + 1 + 0 = 60. A month outside 1-12 counts as January, which keeps the
// table index in range.
int DayOfYear(int year, int month1, int day) {
  static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int m = (month1 >= 1 && month1 <= 12) ? month1 : 1;
  return kBefore[m - 1] + (m > 2 && IsLeap(year) ? 1 : 0) + day - 1;
}

// ISO 8601 week number and week-based year.
void IsoWeek(const std::tm& t, int* week, int* year) {
  int y = t.tm_year + 1900;
  int wday = (t.tm_wday + 6) % 7;  // Monday = 0
  // An ISO week belongs to the year that holds its Thursday; this quotient is 0 for days that come
  // before week 1.
  int w = (t.tm_yday - wday + 10) / 7;
  if (w < 1) {
    --y;
    // The day falls in the last week of the year before, so it is counted on from that year's
    // start. Friday 1 January 2021: (0 + 366 - 4 + 10) / 7 = 53, year 2020.
    int prevDays = IsLeap(y) ? 366 : 365;
    w = (t.tm_yday + prevDays - wday + 10) / 7;
  } else {
    int days = IsLeap(y) ? 366 : 365;
    // tm_yday - wday is the week's Monday and + 3 its Thursday; a Thursday past the year's end
    // makes this week 1 of the next year. Tuesday 31 December 2024: 365 - 1 + 3 = 367 >= 366.
    if (w == 53 && (t.tm_yday - wday + 3) >= days) {
      w = 1;
      ++y;
    }
  }
  *week = w;
  *year = y;
}

// The formatter's text, and the numbers of its conversions.
class Writer : public TextBuilder {
 public:
  using TextBuilder::TextBuilder;
  // With noPad the width is dropped to 0, which is how the '#' flag removes leading zeros.
  void Number(int value, int width, bool noPad) {
    char buf[16];
    FormatDecimal(buf, sizeof buf, value, noPad ? 0 : width);
    Put(buf);
  }
};

// An index outside the table gives "?" instead of a read past its end, so a broken-down time with
// bad fields still formats.
const char* Name(const char* const* names, int count, int index) {
  return (index >= 0 && index < count) ? names[index] : "?";
}

// strncpy adds no terminator when it copies three characters; the zeroed fourth byte supplies it.
// "?" passes through unchanged.
void Abbrev(Writer& w, const char* name) {
  char buf[4] = {};
  std::strncpy(buf, name, 3);
  w.Put(buf);
}

// Writes one conversion; alt is the '#' flag and goes to Number as noPad. %c calls back into this
// function for %x and %X, whose padding is fixed, so the flag changes nothing there.
void Convert(Writer& w, char conv, bool alt, const std::tm& t) {
  const int year = t.tm_year + 1900;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
  switch (conv) {
    case 'a': Abbrev(w, Name(kDays, 7, t.tm_wday)); break;
    case 'A': w.Put(Name(kDays, 7, t.tm_wday)); break;
    case 'b':
    case 'h': Abbrev(w, Name(kMonths, 12, t.tm_mon)); break;
    case 'B': w.Put(Name(kMonths, 12, t.tm_mon)); break;
    case 'c':
      Convert(w, 'x', alt, t);
      w.Put(' ');
      Convert(w, 'X', alt, t);
      break;
    case 'C': w.Number(year / 100, 2, alt); break;
    case 'd': w.Number(t.tm_mday, 2, alt); break;
    case 'D':
      w.Number(t.tm_mon + 1, 2, alt); w.Put('/');
      w.Number(t.tm_mday, 2, alt); w.Put('/');
      w.Number(year % 100, 2, alt);
      break;
    // Padded with a space, not a zero, and the '#' flag is ignored.
    case 'e': {
      char buf[8];
      FormatText(buf, sizeof buf, "%2d", t.tm_mday);
      w.Put(buf);
      break;
    }
    case 'F':
      w.Number(year, 4, alt); w.Put('-');
      w.Number(t.tm_mon + 1, 2, alt); w.Put('-');
      w.Number(t.tm_mday, 2, alt);
      break;
    case 'g':
    case 'G':
    case 'V': {
      int week, isoYear;
      // The ISO year can differ from %Y near New Year: 31 December 2024 gives %G 2025, so %V
      // belongs with %G or %g.
      IsoWeek(t, &week, &isoYear);
      if (conv == 'V') w.Number(week, 2, alt);
      else if (conv == 'G') w.Number(isoYear, 4, alt);
      else w.Number(isoYear % 100, 2, alt);
      break;
    }
    case 'H': w.Number(t.tm_hour, 2, alt); break;
    case 'I': w.Number(hour12, 2, alt); break;
    case 'j': w.Number(t.tm_yday + 1, 3, alt); break;
    case 'm': w.Number(t.tm_mon + 1, 2, alt); break;
    case 'M': w.Number(t.tm_min, 2, alt); break;
    case 'n': w.Put('\n'); break;
    case 'p': w.Put(t.tm_hour < 12 ? "AM" : "PM"); break;
    case 'r':
      w.Number(hour12, 2, alt); w.Put(':');
      w.Number(t.tm_min, 2, alt); w.Put(':');
      w.Number(t.tm_sec, 2, alt); w.Put(' ');
      w.Put(t.tm_hour < 12 ? "AM" : "PM");
      break;
    case 'R':
      w.Number(t.tm_hour, 2, alt); w.Put(':');
      w.Number(t.tm_min, 2, alt);
      break;
    case 'S': w.Number(t.tm_sec, 2, alt); break;
    case 't': w.Put('\t'); break;
    case 'T':
      w.Number(t.tm_hour, 2, alt); w.Put(':');
      w.Number(t.tm_min, 2, alt); w.Put(':');
      w.Number(t.tm_sec, 2, alt);
      break;
    case 'u': w.Number(t.tm_wday == 0 ? 7 : t.tm_wday, 1, alt); break;
    // Weeks start on Sunday, and days before the first Sunday are week 0: Saturday 1 January gives
    // (0 + 7 - 6) / 7 = 0, the next day (1 + 7 - 0) / 7 = 1. %W does the same with Monday.
    case 'U': w.Number((t.tm_yday + 7 - t.tm_wday) / 7, 2, alt); break;
    case 'w': w.Number(t.tm_wday, 1, alt); break;
    case 'W': w.Number((t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, 2, alt); break;
    case 'x':  // month and day without leading zeros, two-digit year: 12/7/96
      w.Number(t.tm_mon + 1, 1, true); w.Put('/');
      w.Number(t.tm_mday, 1, true); w.Put('/');
      w.Number(year % 100, 2, false);
      break;
    case 'X':  // hour without a leading zero: 9:05:06
      w.Number(t.tm_hour, 1, true); w.Put(':');
      w.Number(t.tm_min, 2, false); w.Put(':');
      w.Number(t.tm_sec, 2, false);
      break;
    case 'y': w.Number(year % 100, 2, alt); break;
    case 'Y': w.Number(year, 4, alt); break;
    case 'z':
    case 'Z': break;  // no time zone is attached to these times
    case '%': w.Put('%'); break;
    default:  // not a conversion: copied as it stands
      w.Put('%');
      if (alt) w.Put('#');
      if (conv) w.Put(conv);
      break;
  }
}

}  // namespace

std::tm MakeBrokenDownTime(const SystemTime& time) {
  std::tm t{};
  t.tm_year = time.wYear - 1900;
  t.tm_mon = time.wMonth - 1;
  t.tm_mday = time.wDay;
  t.tm_hour = time.wHour;
  t.tm_min = time.wMinute;
  t.tm_sec = time.wSecond;
  t.tm_wday = time.wDayOfWeek;
  // DayOfYear wants the full year and the 1-based month, not the shifted tm fields.
  t.tm_yday = DayOfYear(time.wYear, time.wMonth, time.wDay);
  t.tm_isdst = -1;
  return t;
}

size_t FormatDateTime(char* out, size_t cap, const char* format, const std::tm& t) {
  Writer w(out, cap);
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      w.Put(*p);
      continue;
    }
    bool alt = p[1] == '#';  // "%#d": without leading zeros
    if (alt) ++p;
    char conv = p[1];
    // A format ending in "%" or "%#" is copied literally; leaving the loop here keeps p from
    // stepping over the terminator.
    if (!conv) {
      w.Put('%');
      if (alt) w.Put('#');
      break;
    }
    ++p;
    Convert(w, conv, alt, t);
  }
  return w.Length();
}
