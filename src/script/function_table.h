#pragma once
// Operators and built-in functions: one handler signature, one constant table.
#include <array>
#include <cstdint>

#include "script/value.h"

// Handlers take the stack, the call's argument count and the reporting context, and
// return 1 on success or 0 on failure (after reporting why).
using Handler = int (*)(DataStack* stack, int argc, const ReportContext& where);

constexpr int32_t OK_EMPTY = 0;
constexpr int32_t OK_PREFIX = 1;
constexpr int32_t OK_BINARY = 2;
constexpr int32_t OK_FUNCTION = 3;

struct OperatorEntry {
  int32_t iKind;
  int32_t iPrecedence;
  std::array<char, 64> cName;
  int32_t iArgCount;
  Handler pHandler;
};

constexpr int FUNCTION_COUNT = 34;

// Entry 0 and entry 35 are empty; 1..34 are the functions in their fixed order.
extern const std::array<OperatorEntry, FUNCTION_COUNT + 2> FunctionTable;

// Index 1..34 of the function called name (case-insensitive) and a copy of its entry in
// *entry; 0, *entry untouched, when there is none.
int LookupFunction(const char* name, OperatorEntry* entry);
