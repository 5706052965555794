/*
 * Converts script text to numbers without depending on the locale. Both parsers skip leading white
 * space, take one optional sign and stop at the first character that does not fit. The integer
 * parser picks its base from the prefix; the real parser scans the text itself, then hands a
 * rebuilt copy to std::from_chars.
 */
#include "script/number_text.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A digit's value in any base up to 16; 99, above every base, for any other character.
static int DigitValue(char c) {
  const int value = HexDigitValue(c);
  return value < 0 ? 99 : value;
}

int32_t ParseAutoBaseInteger(const char* text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  int base = 10;
  // The prefix counts only with a hex digit after it: "0x1F" is 31, while "0x" reads as octal 0
  // and stops at the x. "010" gives 8.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t value = 0;
  for (; DigitValue(*p) < base; ++p) {
    value = value * uint64_t(base) + uint64_t(DigitValue(*p));
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull + 1;  // stays saturated
  }
  uint32_t bits = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value);
  // Unsigned negation wraps without overflow: "-1" becomes 0xFFFFFFFF, returned as -1.
  if (negative) bits = 0u - bits;
  return int32_t(bits);
}

double ParseDecimalReal(const char* text, bool allowDExponent, int* consumed) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  const char* mantissa = p;
  int digits = 0;
  while (IsAsciiDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsAsciiDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) {
    if (consumed) *consumed = 0;
    return 0.0;
  }
  const char* mantissaEnd = p;
  int exponent = 0;
  bool hasExponent = false;
  const char e = *p;
  if (e == 'e' || e == 'E' || (allowDExponent && (e == 'd' || e == 'D'))) {
    const char* q = p + 1;
    bool expNegative = false;
    if (*q == '+' || *q == '-') expNegative = (*q++ == '-');
    // Without a digit here the exponent letter is left unread, so "2e+" gives 2 with 1 character
    // consumed.
    if (IsAsciiDigit(*q)) {
      hasExponent = true;
      long long x = 0;
      for (; IsAsciiDigit(*q); ++q)
        if (x < 100000) x = x * 10 + (*q - '0');
      exponent = int(expNegative ? -x : x);
      p = q;
    }
  }
  if (consumed) *consumed = int(p - text);

  // Rebuild "mantissa e exponent" for the locale-independent conversion. Integer digits
  // beyond the buffer's room raise the exponent instead; fraction digits there are dropped.
  char buffer[400] = {};
  size_t n = 0;
  bool inFraction = false;
  for (const char* c = mantissa; c < mantissaEnd; ++c) {
    if (*c == '.') inFraction = true;
    if (n < 300) {
      buffer[n++] = *c;
    } else if (!inFraction) {
      ++exponent;
      hasExponent = true;
    }
  }
  if (hasExponent) {
    // Always 'e', since from_chars does not know the 'd' form: "1d3" becomes "1e3".
    buffer[n++] = 'e';
    auto r = std::to_chars(buffer + n, buffer + sizeof buffer, exponent);
    n = size_t(r.ptr - buffer);
  }
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(buffer, buffer + n, value, std::chars_format::general);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) value = exponent > 0 ? HUGE_VAL : 0.0;
  return negative ? -value : value;
}
