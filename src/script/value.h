#pragma once
// The typed script value and the 16-place evaluation stack.
#include <array>
#include <cstdint>
#include <cstring>

#include "core/report.h"

// Type codes.
constexpr int32_t VT_NONE = 0;     // no value
constexpr int32_t VT_INT = 1;
constexpr int32_t VT_REAL = 2;
constexpr int32_t VT_STRING = 3;
constexpr int32_t VT_POINTER = 4;  // reference to a variable: iValue and cValue (its name)

constexpr int VALUE_TEXT_SIZE = 1024;  // 1023 characters and the NUL
constexpr int DATA_STACK_SIZE = 16;

struct Value {
  int32_t iType;
  int32_t iValue;
  double dValue;
  std::array<char, VALUE_TEXT_SIZE> cValue;
};

// The empty Value: every byte zero.
inline void ClearValue(Value* v) { *v = Value{}; }

// Gives *to the value of from: its type, numbers and text up to and with the NUL that ends
// it. What lies in the text's place after the NUL is never read as part of a Value (a
// pushed operand has there whatever its stack place held before), so it is not copied:
// most texts are a few bytes of the kilobyte.
inline void CopyValue(Value* to, const Value& from) {
  to->iType = from.iType;
  to->iValue = from.iValue;
  to->dValue = from.dValue;
  const size_t n = strnlen(from.cValue.data(), from.cValue.size());
  std::memcpy(to->cValue.data(), from.cValue.data(), n < from.cValue.size() ? n + 1 : n);
}

struct DataStack {
  int32_t iDepth = 0;  // Values on the stack; position 1 is the bottom, iDepth the top
  std::array<Value, DATA_STACK_SIZE> values;

  Value& Top() { return values[iDepth - 1]; }
  // Operand k (1..n) of a handler with n operands: k = 1 lies n-1 places below the top.
  Value& Arg(int n, int k) { return values[iDepth - n + k - 1]; }
};

// Returns 1, or 0 with error 277 when the stack already holds 16 Values. text may be null
// (empty text); it is cut to 1023 characters.
int PushValue(int32_t type, int32_t iValue, double dValue, const char* text, DataStack* stack,
              const ReportContext& where);
inline int PushValue(const Value& v, DataStack* stack, const ReportContext& where) {
  return PushValue(v.iType, v.iValue, v.dValue, v.cValue.data(), stack, where);
}

// Lowers the depth by n; error 280 when fewer than one Value is left (the depth stays
// lowered). Otherwise retypes the new top to resultType and returns 1.
int PopValues(DataStack* stack, int n, int32_t resultType, const ReportContext& where);

// 1 when v has the expected type; otherwise error 255 with message (through "%s"), 0.
int CheckValueType(const Value& v, int32_t expected, const char* message,
                   const ReportContext& where);

// The truth rule: integer not 0; real not +-0.0; string not empty; anything else false
// with warning 150.
int IsTrueValue(const Value& v, const ReportContext& where);

// Result helpers for handlers: write into *v, leaving the fields of other types as they
// were (only the field the type code names is meaningful).
void SetIntValue(Value* v, int32_t i);
void SetRealValue(Value* v, double d);
void SetStringValue(Value* v, const char* text);  // cut to 1023 characters
