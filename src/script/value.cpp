#include "script/value.h"

#include <cstring>

#include "platform/text.h"

int PushValue(int32_t type, int32_t iValue, double dValue, const char* text, DataStack* stack,
              const ReportContext& where) {
  if (stack->iDepth >= DATA_STACK_SIZE) {
    ReportMessage(MSG_ERROR, 277, "Data stack overflow", nullptr, where);
    return 0;
  }
  Value& top = stack->values[stack->iDepth++];
  top.iType = type;
  top.iValue = iValue;
  top.dValue = dValue;
  // Measured no further than the 1023 characters a Value keeps.
  const size_t n = text ? strnlen(text, VALUE_TEXT_SIZE - 1) : 0;
  if (n) std::memmove(top.cValue.data(), text, n);  // text may be a stack place
  top.cValue[n] = '\0';
  return 1;
}

int PopValues(DataStack* stack, int n, int32_t resultType, const ReportContext& where) {
  stack->iDepth -= n;
  if (stack->iDepth < 1) {
    if (stack->iDepth < 0) stack->iDepth = 0;  // nothing usable is left either way
    ReportMessage(MSG_ERROR, 280, "Data stack underflow", nullptr, where);
    return 0;
  }
  // Only the type code changes. From depth 5 with n = 1, the Value at index 3 becomes the top and
  // keeps its fields.
  stack->Top().iType = resultType;
  return 1;
}

int CheckValueType(const Value& v, int32_t expected, const char* message,
                   const ReportContext& where) {
  if (v.iType == expected) return 1;
  ReportMessage(MSG_ERROR, 255, "%s", message, where);
  return 0;
}

int IsTrueValue(const Value& v, const ReportContext& where) {
  switch (v.iType) {
    case VT_INT:
      return v.iValue != 0;
    case VT_REAL: {
      uint64_t bits;
      std::memcpy(&bits, &v.dValue, sizeof bits);
      // Masking the sign bit makes -0.0 false like 0.0, while a NaN has other bits set and counts
      // as true.
      return (bits & ~(uint64_t(1) << 63)) != 0;
    }
    case VT_STRING:
      return v.cValue[0] != '\0';
    default:
      ReportMessage(MSG_WARNING, 150, "Invalid logical value - FALSE returned", nullptr, where);
      return 0;
  }
}

void SetIntValue(Value* v, int32_t i) {
  v->iType = VT_INT;
  v->iValue = i;
}

void SetRealValue(Value* v, double d) {
  v->iType = VT_REAL;
  v->dValue = d;
}

void SetStringValue(Value* v, const char* text) {
  v->iType = VT_STRING;
  // Text that already lies in cValue is left alone, which avoids copying a buffer onto itself.
  if (text != v->cValue.data()) CopyText(v->cValue, text ? text : "");
}
