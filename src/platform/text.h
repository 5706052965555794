#pragma once
// Text services of the system's code page. Texts are byte strings; upper-casing changes
// only the ASCII letters, so UTF-8 pages and paths pass through unharmed.
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string_view>

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Upper-cases the ASCII letters of a NUL-terminated text in place.
void AsciiUpperInPlace(char* text);

// Upper-cases a NUL-terminated text in place as the system does with file names and
// settings: the letters of the ANSI code page on Windows (CharUpperBuff), the ASCII
// letters elsewhere (where paths are usually UTF-8).
void SystemUpperInPlace(char* text);

// Case-insensitive (ASCII) comparisons.
bool AsciiEqualNoCase(std::string_view a, std::string_view b);
bool AsciiStartsWithNoCase(std::string_view text, std::string_view prefix);
// First occurrence of needle in hay ignoring ASCII case, or npos.
size_t AsciiFindNoCase(std::string_view hay, std::string_view needle);

// Copies src into dst[0..cap-1] and terminates it, cutting src to cap-1 bytes.
// Returns the number of bytes copied. cap 0 writes nothing.
// memcpy for large page texts. On x86 the C library copies large blocks with REP MOVSB,
// which runs up to twenty times slower when the destination lies a few bytes above the
// source modulo 4 KB (as two heap blocks of similar size often do); pieces of 2 KB stay
// below the size where it is used, and go at full speed whatever the two addresses.
void CopyBytes(char* dst, const char* src, size_t n);

size_t CopyText(char* dst, size_t cap, std::string_view src);
template <size_t N>
size_t CopyText(std::array<char, N>& dst, std::string_view src) {
  return CopyText(dst.data(), N, src);
}
template <size_t N>
size_t CopyText(char (&dst)[N], std::string_view src) {
  return CopyText(dst, N, src);
}

// Appends src to the NUL-terminated text in dst, cutting to the capacity.
size_t AppendText(char* dst, size_t cap, std::string_view src);
template <size_t N>
size_t AppendText(std::array<char, N>& dst, std::string_view src) {
  return AppendText(dst.data(), N, src);
}

// snprintf that never overruns and always terminates; returns the length written
// (cut to cap-1), never a negative number. On Windows the C99 formatter of the toolchain
// is used (not the system C library's), so %zu and the other C99 conversions hold there too.
#ifdef _WIN32
#define QUIVEX_PRINTF_FORMAT gnu_printf
#else
#define QUIVEX_PRINTF_FORMAT printf
#endif
size_t FormatText(char* dst, size_t cap, const char* format, ...)
    __attribute__((format(QUIVEX_PRINTF_FORMAT, 3, 4)));
size_t FormatTextV(char* dst, size_t cap, const char* format, va_list args);

// FormatText(dst, cap, "%0*d", width, value) (width 0: "%d") without the printf machinery,
// for the numbers of dates and counters written on every request. The same bytes and
// return value.
size_t FormatDecimal(char* dst, size_t cap, int value, int width);

template <size_t N>
std::string_view ViewOf(const std::array<char, N>& text) {
  return std::string_view(text.data(), strnlen(text.data(), N));
}
