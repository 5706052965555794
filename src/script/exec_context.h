#pragma once
// Run settings of one script run, filled once per page and passed by value to every level.
// A subroutine's body runs with a copy whose text (pTextStart..pTextEnd) is the body's.
#include <array>
#include <cstdint>

struct ExecContext {
  const char* pTextStart;  // first character of the whole text
  const char* pTextEnd;    // the NUL that ends it
  std::array<char, 64> cSubroutineTag;  // cCmdStart + "SUBROUTINE"
  int32_t bFilterMode;
  std::array<char, 16> cCmdStart;
  std::array<char, 16> cCmdEnd;
  int32_t iCmdStartLen;
  int32_t iCmdEndLen;
  int32_t iMaxLoop;
  std::array<char, 32> cMaxLoop;  // iMaxLoop as "%i"
};
