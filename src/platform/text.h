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

// Character classes of ASCII, whatever the process locale.
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
// The value of a hexadecimal digit (either case), -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The blanks of script text: space, tab, line feed and carriage return.
inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The first position at or after p (before end) that holds no blank; end when none.
inline const char* SkipBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(*p)) ++p;
  return p;
}

// text without the characters of `chars` at its start and its end.
inline std::string_view TrimChars(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}
// Without spaces and tabs, the blanks around the names and values of INI lines.
inline std::string_view TrimSpaceOrTab(std::string_view text) { return TrimChars(text, " \t"); }

// One line of a text: [start, end) is its content without the line feed that ends it and
// a carriage return before that (or before the end of the text); next is where the
// following line starts (the text's size after the last line).
struct TextLine {
  size_t start, end, next;
};
inline TextLine LineAt(std::string_view text, size_t start) {
  const size_t lf = text.find('\n', start);
  const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
  size_t end = lf == std::string_view::npos ? text.size() : lf;
  if (end > start && text[end - 1] == '\r') --end;
  return {start, end, next};
}

// Upper-cases the ASCII letters of a NUL-terminated text in place.
void AsciiUpperInPlace(char* text);

// Upper-cases a NUL-terminated text in place as the system does with file names and
// settings: the letters of the ANSI code page on Windows (CharUpperBuff), the ASCII
// letters elsewhere (where paths are usually UTF-8).
void SystemUpperInPlace(char* text);

// Whether the system's file names are the same name whatever their letters' case: true on
// Windows, false on POSIX, whose file systems tell "page.htm" from "page.HTM".
#ifdef _WIN32
constexpr bool FILE_NAMES_IGNORE_CASE = true;
#else
constexpr bool FILE_NAMES_IGNORE_CASE = false;
#endif

// Whether two pieces of file names (extensions, names) are the same as the file system
// compares them: byte for byte on POSIX; on Windows without regard to the case of the ANSI
// code page's letters (as SystemUpperInPlace upper-cases them).
bool EqualAsFileNames(std::string_view a, std::string_view b);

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

// A text built piece by piece in a buffer of cap bytes: cut at cap - 1 characters and
// always terminated (nothing is written when cap is 0), its length kept so that no piece
// scans the text again.
class TextBuilder {
 public:
  TextBuilder(char* out, size_t cap) : out_(out), cap_(cap) {
    if (cap_) out_[0] = '\0';
  }
  void Put(std::string_view piece) {
    if (Full()) return;
    const size_t take = piece.size() < cap_ - 1 - length_ ? piece.size() : cap_ - 1 - length_;
    std::memcpy(out_ + length_, piece.data(), take);
    length_ += take;
    out_[length_] = '\0';
  }
  void Put(char c) {
    if (Full()) return;
    out_[length_++] = c;
    out_[length_] = '\0';
  }
  bool Full() const { return length_ + 1 >= cap_; }
  size_t Length() const { return length_; }

 private:
  char* const out_;
  const size_t cap_;
  size_t length_ = 0;
};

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
