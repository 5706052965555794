// The conversions INT and REAL, the arithmetic functions SQRT and RND, and the value
// functions VALTYPE and IIF.
#include <cmath>
#include <cstdio>

#include "builtins/builtins.h"
#include "script/number_text.h"

namespace {

// The integer part of a real as "%f" writes it, read back with 32-bit wrap-around.
int32_t TruncateViaText(double d) {
  // The largest double has 309 digits before the point; with sign, point, six decimals and NUL
  // that is 318 characters.
  char text[400];
  // "%f" rounds to six decimals before the fraction is dropped: 2.7 gives 2, but 2.9999999 is
  // written "3.000000" and gives 3.
  std::snprintf(text, sizeof text, "%f", d);
  const char* p = text;
  const bool negative = (*p == '-');
  if (negative) ++p;
  uint32_t value = 0;
  // Unsigned arithmetic wraps without undefined behaviour, so 4294967301.0 gives 5. Infinities and
  // NaNs are written without digits and give 0.
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + uint32_t(*p - '0');
  return int32_t(negative ? 0u - value : value);
}

}  // namespace

QUIVEX_BUILTIN(INT) {
  (void)argc;
  Value& v = stack->Top();
  switch (v.iType) {
    case VT_INT: return 1;
    case VT_REAL: SetIntValue(&v, TruncateViaText(v.dValue)); return 1;
    case VT_STRING: SetIntValue(&v, ParseAutoBaseInteger(v.cValue.data())); return 1;
    default:
      // An unsuitable type is only a warning: the handler still returns 1 and the script goes on
      // with 0.
      ReportMessage(MSG_WARNING, 154, "INT() on bad argument returned 0", nullptr, run.where);
      SetIntValue(&v, 0);
      return 1;
  }
}

QUIVEX_BUILTIN(REAL) {
  (void)argc;
  Value& v = stack->Top();
  switch (v.iType) {
    case VT_INT: SetRealValue(&v, double(v.iValue)); return 1;
    case VT_REAL: return 1;
    case VT_STRING: SetRealValue(&v, ParseDecimalReal(v.cValue.data(), false)); return 1;
    default:
      ReportMessage(MSG_WARNING, 154, "REAL() on bad argument returned 0.", nullptr, run.where);
      SetRealValue(&v, 0.0);
      return 1;
  }
}

QUIVEX_BUILTIN(SQRT) {
  (void)argc;
  Value& v = stack->Top();
  const char* warning = "SQRT() on negative argument returned 0";
  if (v.iType == VT_INT || v.iType == VT_REAL) {
    const double d = v.iType == VT_INT ? double(v.iValue) : v.dValue;
    if (d < 0.0) {
      ReportMessage(MSG_WARNING, 154, warning, nullptr, run.where);
      SetRealValue(&v, 0.0);
    } else {
      SetRealValue(&v, std::sqrt(d));
    }
    return 1;
  }
  ReportMessage(MSG_WARNING, 154, warning, nullptr, run.where);
  // An argument that is no number gets the integer 0, whereas a negative number gets the real 0.0.
  SetIntValue(&v, 0);
  v.cValue[0] = '\0';
  return 1;
}

QUIVEX_BUILTIN(RND) {
  Value& low = stack->Arg(argc, 1);
  const Value& high = stack->Arg(argc, 2);
  if (!CheckValueType(high, VT_INT, "RND() arg 2 must be integer", run.where)) return 0;
  if (!CheckValueType(low, VT_INT, "RND() arg 1 must be integer", run.where)) return 0;
  const int64_t r = run.random.Next();
  // The difference wraps to 32 bits, then widens so that r * span cannot overflow.
  const int64_t span = int32_t(uint32_t(high.iValue) - uint32_t(low.iValue));
  // Adding or subtracting 16383, about half the divisor, rounds to the nearest step, since
  // division truncates toward zero. For low 1, high 6 and r 16384: (81920 + 16383) / 32767 = 3, so
  // the result is 4. A high below low counts downward.
  const int64_t q = span >= 0 ? (r * span + 16383) / 32767 : (r * span - 16383) / 32767;
  SetIntValue(&low, int32_t(uint32_t(low.iValue) + uint32_t(q)));
  return PopValues(stack, argc - 1, VT_INT, run.where);
}

QUIVEX_BUILTIN(VALTYPE) {
  (void)argc;
  (void)run;
  Value& v = stack->Top();
  // A type outside the range from VT_INT to VT_POINTER gives 0; no argument is refused.
  const int32_t type = (v.iType >= VT_INT && v.iType <= VT_POINTER) ? v.iType : 0;
  SetIntValue(&v, type);
  return 1;
}

QUIVEX_BUILTIN(IIF) {
  Value& result = stack->Arg(argc, 1);
  const bool truth = IsTrueValue(result, run.where);
  CopyValue(&result, stack->Arg(argc, truth ? 2 : 3));
  return PopValues(stack, argc - 1, result.iType, run.where);
}
