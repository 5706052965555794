/*
 * Decides how a static file answers conditional and range requests. ValidatorsOf derives the
 * entity tag and Last-Modified text from an open file; IsNotModified holds them against the
 * client's cached copy, and SelectRange against If-Range before it picks the bytes to send. Header
 * values that can't be understood make a condition fail or a range be ignored, so the client gets
 * the whole file rather than an error.
 */
#include "static_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "http_dates.h"

namespace {

// The position is the month number that std::tm uses: January is 0.
constexpr std::array<const char*, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int MonthOf(const char* name) {
  for (size_t i = 0; i < MONTHS.size(); ++i)
    if (std::strcmp(name, MONTHS[i]) == 0) return int(i);
  return -1;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Drops the weak mark, so that W/"x" and "x" compare equal.
std::string_view Opaque(std::string_view tag) {
  tag = Trim(tag);
  if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
  return tag;
}

// If-None-Match compares weakly: W/"x" matches "x".
bool NoneMatchHolds(std::string_view list, std::string_view etag) {
  if (Trim(list) == "*") return true;
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (Opaque(list.substr(0, comma)) == etag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// At most 19 digits, so the value can't overflow 64 bits.
bool ParseNumber(std::string_view digits, uint64_t* out) {
  if (digits.empty() || digits.size() > 19) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  *out = value;
  return true;
}

// If-Range holds an entity tag (compared strongly) or a date (the exact Last-Modified).
bool IfRangeHolds(std::string_view ifRange, const StaticValidators& file) {
  ifRange = Trim(ifRange);
  if (ifRange.empty()) return true;
  // The file's own tag has no W/ mark, so a weak tag from the client can't equal it; that makes
  // the comparison strong.
  if (ifRange.front() == '"' || ifRange.substr(0, 2) == "W/") return ifRange == file.etag();
  std::time_t date;
  return ParseHttpDate(ifRange, &date) && date == file.modified;
}

// value in lower-case hexadecimal without leading zeros ("0" for zero): at most 16 digits.
char* PutHex(char* p, unsigned long long value) {
  // Sixteen digits hold 64 bits at four bits each. They come out lowest first and are copied in
  // reverse: 26 is stored as "a1" and written as "1a". No terminator is added; the caller goes on
  // at the returned position.
  char digits[16];
  size_t n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  while (n) *p++ = digits[--n];
  return p;
}

}  // namespace

StaticValidators ValidatorsOf(const ServedFile& file) {
  StaticValidators v;
  v.modified = std::time_t(file.ModifiedSeconds());
  static_assert(sizeof v.lastModified_ == HTTP_DATE_CAPACITY);
  v.lastModifiedLength_ = FormatHttpDate(v.modified, v.lastModified_);
  // "\"%llx-%llx\"", written digit by digit.
  char* p = v.etag_;
  *p++ = '"';
  // The tag joins modification time and size, so a change of either gives a new tag: 26 and 255
  // make "1a-ff", quotes included.
  p = PutHex(p, (unsigned long long)file.ModifiedNanoseconds());
  *p++ = '-';
  p = PutHex(p, (unsigned long long)file.Size());
  *p++ = '"';
  *p = '\0';
  v.etagLength_ = size_t(p - v.etag_);
  return v;
}

// Tries the three HTTP date forms in turn. Each attempt must fill all its fields and use up the
// whole text, which is what consumed checks; trailing characters make it fail. The weekday is read
// but not compared with the date.
bool ParseHttpDate(std::string_view text, std::time_t* out) {
  std::string value(Trim(text));
  std::tm tm{};
  // One byte more than the scan widths, for the terminator: "Wednesday" fills nine of day's ten.
  char month[4] = {}, zone[4] = {}, day[10] = {};
  int consumed = 0;
  if (std::sscanf(value.c_str(), "%3[A-Za-z], %2d %3s %4d %2d:%2d:%2d %3s%n", day, &tm.tm_mday,
                  month, &tm.tm_year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, zone, &consumed) == 8 &&
      size_t(consumed) == value.size()) {
    tm.tm_year -= 1900;  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  } else if (std::sscanf(value.c_str(), "%9[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d %3s%n", day,
                         &tm.tm_mday, month, &tm.tm_year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec,
                         zone, &consumed) == 8 &&
             size_t(consumed) == value.size()) {
    // tm_year counts from 1900: 94 stays 1994, while 06 becomes 106, the year 2006.
    if (tm.tm_year < 70) tm.tm_year += 100;  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  } else if (std::sscanf(value.c_str(), "%3[A-Za-z] %3s %2d %2d:%2d:%2d %4d%n", day, month,
                         &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tm.tm_year,
                         &consumed) == 7 &&
             size_t(consumed) == value.size()) {
    tm.tm_year -= 1900;  // asctime: Sun Nov  6 08:49:37 1994
    // This form names no zone; filling it in lets the check below serve all three forms.
    std::strcpy(zone, "GMT");
  } else {
    return false;
  }
  tm.tm_mon = MonthOf(month);
  // A second of 60 is let through for leap seconds.
  if (tm.tm_mon < 0 || std::strcmp(zone, "GMT") != 0 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
      tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return false;
  *out = UtcTimeOf(&tm);
  return *out != std::time_t(-1);
}

bool IsNotModified(const HttpRequest& request, const StaticValidators& file) {
  if (request.method != "GET" && request.method != "HEAD") return false;
  // If-None-Match overrides If-Modified-Since. The loop looks for the header itself, so one with
  // an empty value still decides and the date is not consulted.
  for (const auto& [name, value] : request.headers)
    if (strcasecmp(name.c_str(), "If-None-Match") == 0) return NoneMatchHolds(value, file.etag());
  std::string_view since = request.Header("If-Modified-Since");
  std::time_t date;
  return !since.empty() && ParseHttpDate(since, &date) && file.modified <= date;
}

RangeAnswer SelectRange(const HttpRequest& request, const StaticValidators& file,
                        uint64_t size, ByteRange* range) {
  std::string_view header = Trim(request.Header("Range"));
  // Whole means that the Range header is ignored. *range is written only when the answer is
  // Partial.
  if (request.method != "GET" || header.substr(0, 6) != "bytes=") return RangeAnswer::Whole;
  if (!IfRangeHolds(request.Header("If-Range"), file)) return RangeAnswer::Whole;
  std::string_view byteRange = Trim(header.substr(6));
  size_t dash = byteRange.find('-');
  // A list of several ranges is answered with the whole file.
  if (dash == std::string_view::npos || byteRange.find(',') != std::string_view::npos)
    return RangeAnswer::Whole;
  std::string_view from = Trim(byteRange.substr(0, dash)), to = Trim(byteRange.substr(dash + 1));
  uint64_t first = 0, last = 0;
  if (from.empty()) {  // the last N bytes
    if (!ParseNumber(to, &last)) return RangeAnswer::Whole;
    if (last == 0 || size == 0) return RangeAnswer::Unsatisfiable;
    // "bytes=-500" of a 1000-byte file starts at 500; of a 200-byte file it gives all 200 bytes
    // from 0.
    range->length = last < size ? last : size;
    range->first = size - range->length;
    return RangeAnswer::Partial;
  }
  if (!ParseNumber(from, &first)) return RangeAnswer::Whole;
  // "bytes=100-" of 1000 bytes runs to 999. An empty file would make size - 1 wrap around, so last
  // is 0 there and the next check answers Unsatisfiable.
  if (to.empty()) last = size ? size - 1 : 0;
  else if (!ParseNumber(to, &last) || last < first) return RangeAnswer::Whole;
  // Must come before last is cut to the file's end: a first beyond the end would make the length
  // below wrap around.
  if (first >= size) return RangeAnswer::Unsatisfiable;
  if (last >= size) last = size - 1;
  range->first = first;
  // Both ends are inclusive: "bytes=900-2000" of 1000 bytes becomes 900 to 999, a length of 100.
  range->length = last - first + 1;
  return RangeAnswer::Partial;
}
