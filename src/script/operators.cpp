/*
 * Evaluates the expression language's operators on the DataStack. An OpXXX handler passes its
 * operator and its refusal text to Arithmetic, Comparison or Bitwise, or, for the logical
 * operators and the two prefix ones, works on the stack itself. A binary handler writes its result
 * over the left operand and then has PopValues drop the right one, so the result ends up where the
 * operands were. Operands of a wrong type are left unchanged and the handler returns 0. Apart from
 * the stack, the handlers use only run.where, which says where messages go.
 */
#include "script/operators.h"

#include <cstring>

#include "platform/text.h"
#include "script/script_run.h"

// Rows must stand in the order of OperatorId, since the id is the index: OP_LE is 3 and row 3 is
// LE. A row left out still compiles, because std::array fills the tail with zeroed entries. BITOR
// shares level 4 with ADD and SUB, and BITAND shares level 5 with MUL and DIV, which differs from
// C.
const std::array<OperatorEntry, OPERATOR_COUNT> OperatorTable{{
    {OK_BINARY, 1, {"LOGOR"}, 2, OpLOGOR},
    {OK_BINARY, 2, {"LT"}, 2, OpLT},
    {OK_BINARY, 2, {"GT"}, 2, OpGT},
    {OK_BINARY, 2, {"LE"}, 2, OpLE},
    {OK_BINARY, 2, {"GE"}, 2, OpGE},
    {OK_BINARY, 2, {"EQ"}, 2, OpEQ},
    {OK_BINARY, 2, {"NE"}, 2, OpNE},
    {OK_BINARY, 3, {"LOGAND"}, 2, OpLOGAND},
    {OK_BINARY, 4, {"ADD"}, 2, OpADD},
    {OK_BINARY, 4, {"SUB"}, 2, OpSUB},
    {OK_BINARY, 4, {"BITOR"}, 2, OpBITOR},
    {OK_BINARY, 5, {"MUL"}, 2, OpMUL},
    {OK_BINARY, 5, {"DIV"}, 2, OpDIV},
    {OK_BINARY, 5, {"BITAND"}, 2, OpBITAND},
    {OK_BINARY, 6, {"SHL"}, 2, OpSHL},
    {OK_BINARY, 6, {"SHR"}, 2, OpSHR},
    {OK_PREFIX, 7, {"NOT"}, 1, OpNOT},
    {OK_PREFIX, 7, {"NEG"}, 1, OpNEG},
}};

namespace {

bool IsNumber(const Value& v) { return v.iType == VT_INT || v.iType == VT_REAL; }
// The conversion is exact, as a double represents any 32-bit integer without rounding.
double AsReal(const Value& v) { return v.iType == VT_INT ? double(v.iValue) : v.dValue; }
// Reads the 32 bits as two's complement: 4294967295 becomes -1.
int32_t Wrap(uint32_t bits) { return int32_t(bits); }

void Refuse(const char* message, const ReportContext& where) {
  ReportMessage(MSG_ERROR, 282, message, nullptr, where);
}

enum class Arith { Add, Sub, Mul, Div };

// Integer arithmetic modulo 2^32. It is done on unsigned copies because signed overflow is
// undefined in C++: 2147483647 + 1 gives -2147483648. Division truncates toward zero, so -7 / 2 is
// -3.
int32_t IntegerResult(Arith op, int32_t a, int32_t b, const ReportContext& where) {
  const uint32_t ua = uint32_t(a), ub = uint32_t(b);
  switch (op) {
    case Arith::Add: return Wrap(ua + ub);
    case Arith::Sub: return Wrap(ua - ub);
    case Arith::Mul: return Wrap(ua * ub);
    case Arith::Div:
      if (b == 0) {
        ReportMessage(MSG_WARNING, 156, "Division by 0, 0 returned", nullptr, where);
        return 0;
      }
      // The true quotient, 2147483648, does not fit in 32 bits and the division would be
      // undefined; the wrapped value is returned instead.
      if (a == INT32_MIN && b == -1) return INT32_MIN;
      return a / b;
  }
  return 0;
}

double RealResult(Arith op, double a, double b, const ReportContext& where) {
  switch (op) {
    case Arith::Add: return a + b;
    case Arith::Sub: return a - b;
    case Arith::Mul: return a * b;
    case Arith::Div:
      // Without this test the division would yield an infinity or a NaN instead of the 0.0 that
      // the warning announces.
      if (b == 0.0) {  // 0.0 and -0.0 alike
        ReportMessage(MSG_WARNING, 156, "Division by 0, 0 returned", nullptr, where);
        return 0.0;
      }
      return a / b;
  }
  return 0.0;
}

// Concatenation, cut at the 1023 characters that a string Value holds.
void Concatenate(Value* left, const Value& right) {
  AppendText(left->cValue, ViewOf(right.cValue));
}

// Picks the kind of result from the operand types: two integers give an integer, a mix with a real
// gives a real, and two strings are joined by Add alone. So 7 / 2 is 3, but 7 / 2.0 is 3.5. The
// type handed to PopValues is that of the value just stored.
int Arithmetic(Arith op, const char* message, DataStack* stack, const ReportContext& where) {
  // Arg(2, 1) needs two values on the stack, so this check has to come before the references are
  // taken.
  if (stack->iDepth < 2) return PopValues(stack, 1, VT_INT, where);
  Value& l = stack->Arg(2, 1);
  const Value& r = stack->Arg(2, 2);
  if (l.iType == VT_INT && r.iType == VT_INT) {
    SetIntValue(&l, IntegerResult(op, l.iValue, r.iValue, where));
    return PopValues(stack, 1, VT_INT, where);
  }
  // At least one operand is real here, because the integer pair has already returned.
  if (IsNumber(l) && IsNumber(r)) {
    SetRealValue(&l, RealResult(op, AsReal(l), AsReal(r), where));
    return PopValues(stack, 1, VT_REAL, where);
  }
  if (op == Arith::Add && l.iType == VT_STRING && r.iType == VT_STRING) {
    Concatenate(&l, r);
    return PopValues(stack, 1, VT_STRING, where);
  }
  Refuse(message, where);
  return 0;
}

enum class Relation { Eq, Lt, Gt };

// The relation of the two operands as 1 or 0, or false for operands that cannot be compared.
bool Relate(Relation rel, const Value& l, const Value& r, int32_t* result) {
  // Integers are compared as integers; a mixed pair is compared as doubles below, so 1 equals 1.0.
  if (l.iType == VT_INT && r.iType == VT_INT) {
    *result = rel == Relation::Eq ? l.iValue == r.iValue
              : rel == Relation::Lt ? l.iValue < r.iValue
                                    : l.iValue > r.iValue;
    return true;
  }
  if (IsNumber(l) && IsNumber(r)) {
    const double a = AsReal(l), b = AsReal(r);
    *result = rel == Relation::Eq ? a == b : rel == Relation::Lt ? a < b : a > b;
    return true;
  }
  if (l.iType == VT_STRING && r.iType == VT_STRING) {
    // Strings are ordered byte by byte, so case matters and "10" is less than "9".
    const int c = std::strcmp(l.cValue.data(), r.cValue.data());  // unsigned bytes
    *result = rel == Relation::Eq ? c == 0 : rel == Relation::Lt ? c < 0 : c > 0;
    return true;
  }
  return false;
}

// Three relations serve six operators: NE, GE and LE are the negations of Eq, Lt and Gt. For 3 <=
// 3, Gt gives 0 and negate turns it into 1. This is also why a refused <= is reported with the
// text of >.
int Comparison(Relation rel, bool negate, const char* message, DataStack* stack,
               const ReportContext& where) {
  if (stack->iDepth < 2) return PopValues(stack, 1, VT_INT, where);
  Value& l = stack->Arg(2, 1);
  int32_t result = 0;
  // Relate fails for mixed kinds, such as a string and an integer, and for pointers; nothing has
  // been stored by then.
  if (!Relate(rel, l, stack->Arg(2, 2), &result)) {
    Refuse(message, where);
    return 0;
  }
  SetIntValue(&l, negate ? !result : result);
  return PopValues(stack, 1, VT_INT, where);
}

enum class Bits { And, Or, Shl, Shr };

// Takes integers only, with no conversion from real. The left operand is checked first and a
// failure ends the call, so the right one is then not checked.
int Bitwise(Bits op, const char* leftMessage, const char* rightMessage, DataStack* stack,
            const ReportContext& where) {
  if (stack->iDepth < 2) return PopValues(stack, 1, VT_INT, where);
  Value& l = stack->Arg(2, 1);
  const Value& r = stack->Arg(2, 2);
  if (!CheckValueType(l, VT_INT, leftMessage, where)) return 0;
  if (!CheckValueType(r, VT_INT, rightMessage, where)) return 0;
  const uint32_t a = uint32_t(l.iValue), b = uint32_t(r.iValue);
  // Only the low five bits of the count are used, because shifting a 32-bit value by 32 or more is
  // undefined: a count of 33 shifts by 1, and -1 shifts by 31.
  const uint32_t count = b & 31;
  uint32_t result = 0;
  switch (op) {
    case Bits::And: result = a & b; break;
    case Bits::Or: result = a | b; break;
    case Bits::Shl: result = a << count; break;
    // The shift is unsigned, so zeros enter from the left: -8 >> 1 gives 2147483644, not -4.
    case Bits::Shr: result = a >> count; break;
  }
  SetIntValue(&l, Wrap(result));
  return PopValues(stack, 1, VT_INT, where);
}

}  // namespace

int OpADD(DataStack* s, int, ScriptRun& run) {
  return Arithmetic(Arith::Add, "+ failed on bad or incompatible arguments", s, run.where);
}
int OpSUB(DataStack* s, int, ScriptRun& run) {
  return Arithmetic(Arith::Sub, "- failed on bad or incompatible arguments", s, run.where);
}
int OpMUL(DataStack* s, int, ScriptRun& run) {
  return Arithmetic(Arith::Mul, "* failed on bad or incompatible arguments", s, run.where);
}
int OpDIV(DataStack* s, int, ScriptRun& run) {
  return Arithmetic(Arith::Div, "/ failed on bad or incompatible arguments", s, run.where);
}

int OpEQ(DataStack* s, int, ScriptRun& run) {
  return Comparison(Relation::Eq, false, "== failed on bad or incompatible arguments", s,
                    run.where);
}
int OpNE(DataStack* s, int, ScriptRun& run) {
  return Comparison(Relation::Eq, true, "== failed on bad or incompatible arguments", s, run.where);
}
int OpLT(DataStack* s, int, ScriptRun& run) {
  return Comparison(Relation::Lt, false, "< failed on bad or incompatible arguments", s, run.where);
}
int OpGE(DataStack* s, int, ScriptRun& run) {
  return Comparison(Relation::Lt, true, "< failed on bad or incompatible arguments", s, run.where);
}
int OpGT(DataStack* s, int, ScriptRun& run) {
  return Comparison(Relation::Gt, false, "> failed on bad or incompatible arguments", s, run.where);
}
int OpLE(DataStack* s, int, ScriptRun& run) {
  return Comparison(Relation::Gt, true, "> failed on bad or incompatible arguments", s, run.where);
}

// Both operands are already evaluated; only the truth tests are cut short.
int OpLOGAND(DataStack* s, int, ScriptRun& run) {
  if (s->iDepth < 2) return PopValues(s, 1, VT_INT, run.where);
  Value& l = s->Arg(2, 1);
  // The truth value is kept in a local because SetIntValue overwrites l. The right operand is
  // tested only when the left one is true.
  const int result = IsTrueValue(l, run.where) && IsTrueValue(s->Arg(2, 2), run.where);
  SetIntValue(&l, result);
  return PopValues(s, 1, VT_INT, run.where);
}
int OpLOGOR(DataStack* s, int, ScriptRun& run) {
  if (s->iDepth < 2) return PopValues(s, 1, VT_INT, run.where);
  Value& l = s->Arg(2, 1);
  // Here the right operand is tested only when the left one is false.
  const int result = IsTrueValue(l, run.where) || IsTrueValue(s->Arg(2, 2), run.where);
  SetIntValue(&l, result);
  return PopValues(s, 1, VT_INT, run.where);
}

int OpBITAND(DataStack* s, int, ScriptRun& run) {
  return Bitwise(Bits::And, "AND left operand must be integer",
                 "AND right operand must be integer", s, run.where);
}
int OpBITOR(DataStack* s, int, ScriptRun& run) {
  return Bitwise(Bits::Or, "OR left operand must be integer",
                 "OR right operand must be integer", s, run.where);
}
int OpSHL(DataStack* s, int, ScriptRun& run) {
  return Bitwise(Bits::Shl, "<< left operand must be integer",
                 "<< right operand must be integer", s, run.where);
}
int OpSHR(DataStack* s, int, ScriptRun& run) {
  return Bitwise(Bits::Shr, ">> left operand must be integer",
                 ">> right operand must be integer", s, run.where);
}

int OpNOT(DataStack* s, int, ScriptRun& run) {
  if (s->iDepth < 1) return PopValues(s, 0, VT_INT, run.where);
  Value& top = s->Top();
  // The argument is evaluated before SetIntValue runs, so top is tested before it is overwritten.
  SetIntValue(&top, !IsTrueValue(top, run.where));
  return PopValues(s, 0, VT_INT, run.where);
}

int OpNEG(DataStack* s, int, ScriptRun& run) {
  if (s->iDepth < 1) return PopValues(s, 0, VT_INT, run.where);
  Value& top = s->Top();
  if (top.iType == VT_INT) {
    // Subtracting from zero in unsigned arithmetic keeps the smallest integer defined: -2147483648
    // negates to itself.
    top.iValue = Wrap(0u - uint32_t(top.iValue));
    // Type and depth stay as they were, so PopValues is not needed.
    return 1;
  }
  if (top.iType == VT_REAL) {
    top.dValue = -top.dValue;
    return 1;
  }
  Refuse("Negation defined on numeric argument only", run.where);
  return 0;
}
