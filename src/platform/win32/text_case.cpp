#include <array>
#include <cstring>

#include "platform/text.h"
#include "platform/win32/windows_headers.h"

void SystemUpperInPlace(char* text) {
  size_t n = std::strlen(text);
  if (n > 0) CharUpperBuffA(text, DWORD(n));
}

// Both pieces upper-cased as the system upper-cases names, in buffers of their own. A
// piece longer than any setting or file name part the module compares falls back to the
// ASCII letters.
bool EqualAsFileNames(std::string_view a, std::string_view b) {
  constexpr size_t kRoom = 512;
  if (a.size() != b.size()) return false;
  if (a.size() >= kRoom) return AsciiEqualNoCase(a, b);
  std::array<char, kRoom> upperA, upperB;  // filled up to the size compared
  std::memcpy(upperA.data(), a.data(), a.size());
  std::memcpy(upperB.data(), b.data(), b.size());
  if (!a.empty()) {
    CharUpperBuffA(upperA.data(), DWORD(a.size()));
    CharUpperBuffA(upperB.data(), DWORD(b.size()));
  }
  return std::memcmp(upperA.data(), upperB.data(), a.size()) == 0;
}
