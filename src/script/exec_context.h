#pragma once
// Run settings of one script run, filled once per page and passed by value to every level.
#include <array>
#include <cstdint>

struct ExecContext {
  const char* pTextStart;  // first character of the whole page text
  const char* pTextEnd;    // the NUL that ends it
  std::array<char, 64> cSubroutineTag;  // cCmdStart + "SUBROUTINE"
  int32_t bFilterMode;
  std::array<char, 16> cCmdStart;
  std::array<char, 16> cCmdEnd;
  int32_t iCmdStartLen;
  int32_t iCmdEndLen;
  int32_t iMaxLoop;
  std::array<char, 32> cMaxLoop;  // iMaxLoop as "%i"
  // Wall-clock budget of the run: it stops, as EXIT stops it, once the coarse monotonic
  // clock (platform/clock.h) reaches iScriptDeadline. 0: no budget.
  int32_t iMaxScriptSeconds = 0;
  int64_t iScriptDeadline = 0;
  // The page text in which CALL looks for SUBROUTINE definitions. A subroutine body runs
  // over a copy of its text (pTextStart..pTextEnd then cover the copy), while definitions
  // are still found in the page. Null: pTextStart..pTextEnd (the expander need not set it).
  const char* pDefinitionsStart = nullptr;
  const char* pDefinitionsEnd = nullptr;
};
