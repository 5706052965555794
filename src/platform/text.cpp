/*
 * Compares texts without regard to ASCII case, and writes texts into buffers of a fixed capacity.
 * The prefix test and the search both rest on the equality test, which takes views and so needs no
 * terminator. CopyText and the formatters cut what does not fit, end the result with a NUL unless
 * the capacity is 0, and return the length that was kept.
 */
#include "platform/text.h"

#include <cstdio>

void AsciiUpperInPlace(char* text) {
  for (; *text; ++text) *text = AsciiUpper(*text);
}

bool AsciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

size_t AsciiFindNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  // An empty needle matches at once, so it is found at 0 even in an empty hay.
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (AsciiEqualNoCase(hay.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

size_t CopyText(char* dst, size_t cap, std::string_view src) {
  if (cap == 0) return 0;
  size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  if (n > 0) std::memmove(dst, src.data(), n);  // src may lie inside dst (or be empty and null)
  dst[n] = '\0';
  return n;
}

size_t AppendText(char* dst, size_t cap, std::string_view src) {
  size_t used = strnlen(dst, cap);
  // No NUL within cap: dst is left untouched and cap is returned.
  if (used >= cap) return used;
  return used + CopyText(dst + used, cap - used, src);
}

size_t FormatTextV(char* dst, size_t cap, const char* format, va_list args) {
  if (cap == 0) return 0;
  int n = std::vsnprintf(dst, cap, format, args);
  if (n < 0) {
    dst[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the whole text would need: 12 characters into a cap of 8 leave 7,
  // and 7 is returned.
  return size_t(n) < cap ? size_t(n) : cap - 1;
}

size_t FormatText(char* dst, size_t cap, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatTextV(dst, cap, format, args);
  va_end(args);
  return n;
}

void CopyBytes(char* dst, const char* src, size_t n) {
  constexpr size_t kPiece = 2048;
  // Called through a pointer the compiler cannot see through: knowing that a piece is at
  // most 2 KB, it would otherwise inline a REP MOVSQ of its own, slow in the same way.
  static void* (*volatile const libraryCopy)(void*, const void*, size_t) = &std::memcpy;
  // 5000 bytes go as 2048, 2048 and 904; as with memcpy, the two ranges must not overlap.
  while (n > 0) {
    const size_t piece = n < kPiece ? n : kPiece;
    libraryCopy(dst, src, piece);
    dst += piece;
    src += piece;
    n -= piece;
  }
}

size_t FormatDecimal(char* dst, size_t cap, int value, int width) {
  if (value < 0) return FormatText(dst, cap, "%0*d", width, value);  // rare: the sign's rules
  if (cap == 0) return 0;
  char digits[16];
  size_t n = 0;
  unsigned v = unsigned(value);
  // The digits come out last first, so the copy below walks back; do-while gives 0 its one digit.
  do digits[n++] = char('0' + v % 10); while ((v /= 10) != 0);
  // Value 7 with width 2 has one digit, so pad is 1 and the text is "07".
  size_t pad = width > 0 && size_t(width) > n ? size_t(width) - n : 0;
  size_t used = 0;
  for (; pad > 0 && used + 1 < cap; --pad) dst[used++] = '0';
  while (n > 0 && used + 1 < cap) dst[used++] = digits[--n];
  dst[used] = '\0';
  return used;
}
