#pragma once
// The expression language in one place: the single pass of the evaluator over the text,
// its tokens, operator precedences, function calls, variable references and pointers.
// What the pass does with what it reads is left to a backend:
//
//   int  Push(DataStack*, type, iValue, dValue, text)   a constant operand (0: no room)
//   int  PushConstantAt(..., first, last)               optional: the same, with the
//                                                        constant's place in the text
//   bool Apply(DataStack*, const OperatorEntry&)        a pending operator
//   bool Call(DataStack*, const OperatorEntry&, argc, nameStart)   a function, arguments on
//                                                        the stack
//   const char* Argument(from, end, Value*)             a nested evaluation in argument mode
//   const char* Reference(from, end, char* name)        a variable name with its [index]
//   bool PushVariable(DataStack*, name, nameStart)      a variable read (false: no room)
//   PointerOutcome PushPointer(DataStack*, name, nameStart)
//   void Report(at, kind, id, format, arg)              a message about the text at `at`
//
// The script run's backend computes values (evaluator.cpp); a checker's backend records
// what the expression holds without running anything. Nothing is allocated: every buffer
// belongs to the evaluation.
#include <array>
#include <cstring>

#include "platform/text.h"
#include "script/evaluator.h"
#include "script/exec_context.h"
#include "script/function_table.h"
#include "script/number_text.h"
#include "script/operators.h"
#include "script/value.h"
#include "script/vblock.h"

enum class PointerOutcome { Pushed, NoRoom, NoVariable };

namespace expression_detail {

constexpr int OPERATOR_STACK_SIZE = 15;
constexpr int TOKEN_SIZE = 256;  // 255 characters and the NUL; longer tokens are cut


// Copies first..last into a token buffer, cut to 255 characters.
inline void TakeToken(const char* first, const char* last, std::array<char, TOKEN_SIZE>* token) {
  CopyText(*token, std::string_view(first, size_t(last - first)));
}

}  // namespace expression_detail

// A name that the function table holds is a function wherever it stands; any other name
// is a variable.
inline bool NameIsFunction(FunctionList functions, const char* token, size_t length,
                           OperatorEntry* entry) {
  return length < size_t(NAME_SIZE) && LookupFunction(functions, token, entry);
}
inline bool NameIsFunction(const FunctionIndex& functions, const char* token, size_t length,
                           OperatorEntry* entry) {
  return length < size_t(NAME_SIZE) && functions.Lookup(token, length, entry);
}

// How a call of a built-in function ended.
enum class CallOutcome {
  Refused,  // error 279: the handler was not called
  Failed,   // the handler failed (it reported why)
  Done,
};

// The call of a built-in function, in an expression and as a statement alike: from p, at
// the "(" after the name (or the character that stands in its place), each argument is
// evaluated by the backend in argument mode and pushed onto stack, up to the "," or ")"
// that ends it, and the ")" is stepped over. A type-0 argument, a stack without room or a
// count other than the function's gives error 279, reported at nameStart with the name as
// the script wrote it (written), and the handler is not called; otherwise the backend calls
// it. Returns where the call ended.
template <typename Backend>
const char* CallFunction(Backend& backend, const OperatorEntry& function, const char* written,
                         const char* nameStart, const char* p, const char* end,
                         DataStack* stack, CallOutcome* outcome) {
  int argc = 0;
  bool failed = false;
  Value argument;
  for (;;) {
    if (p < end) ++p;  // the "(" (or what stands in its place) or the ","
    ++argc;
    if (stack->iDepth < DATA_STACK_SIZE) {
      // Evaluated straight into the place it is pushed to: the nested evaluation has a
      // stack of its own, and the place lies above the top until the push.
      Value& place = stack->values[size_t(stack->iDepth)];
      p = backend.Argument(p, end, &place);
      if (place.iType == VT_NONE) {
        failed = true;
        break;
      }
      ++stack->iDepth;
    } else {
      p = backend.Argument(p, end, &argument);
      if (argument.iType == VT_NONE ||
          !backend.Push(stack, argument.iType, argument.iValue, argument.dValue,
                        argument.cValue.data())) {
        failed = true;
        break;
      }
    }
    if (p >= end || *p != ',') break;
  }
  if (p < end) ++p;  // normally the ")" that closes the call
  if (failed || (function.iArgCount > 0 && argc != function.iArgCount)) {
    char text[VALUE_TEXT_SIZE];
    FormatText(text, sizeof text,
               "'%s()' requires %i parameter(s), not %i (or param #%i is invalid)", written,
               function.iArgCount, argc, argc);
    backend.Report(nameStart, MSG_ERROR, 279, "%s", text);
    *outcome = CallOutcome::Refused;
    return p;
  }
  *outcome = backend.Call(stack, function, argc, nameStart) ? CallOutcome::Done
                                                            : CallOutcome::Failed;
  return p;
}

template <typename Backend>
class Evaluation {
 public:
  // context: the command-end delimiter that ends an expression; functions: the names
  // that are functions, looked up through index when there is one (the same table's).
  Evaluation(const char* pos, const char* end, const ExecContext& context,
             FunctionList functions, int mode, Backend& backend,
             const FunctionIndex* index = nullptr)
      : pos_(pos), start_(pos), end_(end), context_(context), functions_(functions),
        index_(index), mode_(mode), backend_(backend), level_(mode == EVAL_ARGUMENT ? 1 : 0) {}

  // Evaluates to the end of the expression: *result receives its value, or the empty
  // Value when the evaluation fails.
  const char* Run(Value* result);

 private:
  // Each step returns false when the evaluation ends at once (a syntax error).
  bool Step();
  bool Bang();
  bool SingleOrDoubled(char c, OperatorId doubled, OperatorId single);
  bool Ampersand();
  bool CloseParenthesis();
  bool Comma();
  bool Relational();
  bool VerticalBar();
  bool Name();
  bool FunctionCall(const OperatorEntry& function, const char* nameStart);
  bool Variable(const char* nameStart);
  bool Pointer();
  void Number();
  void PointNumber();
  void StringConstant();

  bool AtCommandEnd() const;
  void PushOperator(OperatorId id);
  void Apply(const OperatorEntry& op);
  // A backend that wants to know where a constant stands in the text (a checker) has
  // PushConstantAt(stack, type, i, d, text, first, last) for it; the run's has not.
  void PushConstant(int32_t type, int32_t i, double d, const char* text) {
    int pushed;
    if constexpr (requires { backend_.PushConstantAt(&stack_, type, i, d, text, pos_, pos_); })
      pushed = backend_.PushConstantAt(&stack_, type, i, d, text, tokenStart_, pos_);
    else
      pushed = backend_.Push(&stack_, type, i, d, text);
    if (!pushed) ok_ = false;
  }
  bool Fail(int id, const char* message) { return FailAt(tokenStart_, id, message); }
  bool FailAt(const char* at, int id, const char* message) {
    backend_.Report(at, MSG_ERROR, id, "%s", message);
    return false;
  }

  const char* pos_;
  const char* const start_;
  const char* const end_;
  const ExecContext& context_;
  const FunctionList functions_;
  const FunctionIndex* const index_;
  const int mode_;
  Backend& backend_;

  const char* tokenStart_ = nullptr;
  bool expectOperand_ = true;
  int level_;
  bool continue_ = true;
  bool ok_ = true;
  int pending_ = 0;
  std::array<OperatorEntry, expression_detail::OPERATOR_STACK_SIZE> operators_;
  DataStack stack_;
  std::array<char, expression_detail::TOKEN_SIZE> token_;
};

template <typename Backend>
bool Evaluation<Backend>::AtCommandEnd() const {
  const size_t n = size_t(context_.iCmdEndLen);
  if (n == 0 || size_t(end_ - pos_) < n) return false;
  // Asked before every token: the first character settles it nearly always.
  if (AsciiUpper(*pos_) != AsciiUpper(context_.cCmdEnd[0])) return false;
  return AsciiEqualNoCase(std::string_view(pos_, n), std::string_view(context_.cCmdEnd.data(), n));
}

template <typename Backend>
void Evaluation<Backend>::Apply(const OperatorEntry& op) {
  if (!backend_.Apply(&stack_, op)) ok_ = false;
}

template <typename Backend>
void Evaluation<Backend>::PushOperator(OperatorId id) {
  OperatorEntry entry = OperatorTable[id];
  entry.iPrecedence += 10 * level_;
  if (entry.iKind == OK_BINARY) {
    while (ok_ && pending_ > 0 && operators_[pending_ - 1].iPrecedence >= entry.iPrecedence)
      Apply(operators_[--pending_]);
    if (!ok_) return;
  }
  if (pending_ >= expression_detail::OPERATOR_STACK_SIZE) {
    backend_.Report(tokenStart_, MSG_ERROR, 263, "Too many pending operators in expression",
                    nullptr);
    ok_ = false;
    return;
  }
  operators_[pending_++] = entry;
}

template <typename Backend>
const char* Evaluation<Backend>::Run(Value* result) {
  while (pos_ < end_ && continue_ && ok_) {
    if (AtCommandEnd()) break;
    tokenStart_ = pos_;
    if (!Step()) {
      ClearValue(result);
      return pos_;
    }
  }
  if (level_ > 0) backend_.Report(pos_, MSG_WARNING, 157, "Missing ) in expression", nullptr);
  if (!ok_) {
    ClearValue(result);
    return pos_;
  }
  while (pending_ > 0) {
    Apply(operators_[--pending_]);
    if (!ok_) break;
  }
  if (stack_.iDepth == 1) {
    CopyValue(result, stack_.Top());
  } else {
    ClearValue(result);
    backend_.Report(start_, MSG_ERROR, 278, "Stack mismatch in expression", nullptr);
  }
  return pos_;
}

template <typename Backend>
bool Evaluation<Backend>::Step() {
  const char c = *pos_;
  if (IsBlank(c)) {
    ++pos_;
    return true;
  }
  switch (c) {
    case '!': return Bang();
    case '"':
    case '\'':
      if (!expectOperand_) return Fail(271, "String constant not expected");
      StringConstant();
      return true;
    case '&': return Ampersand();
    case '(':
      ++pos_;
      if (!expectOperand_) return Fail(273, "( not expected");
      ++level_;
      return true;
    case ')': return CloseParenthesis();
    case '*':
    case '/':
      ++pos_;
      if (expectOperand_) return Fail(272, "Operator not expected");
      PushOperator(c == '*' ? OP_MUL : OP_DIV);
      expectOperand_ = true;
      return true;
    case '+':
      ++pos_;
      if (!expectOperand_) {
        PushOperator(OP_ADD);
        expectOperand_ = true;
      }
      return true;
    case ',': return Comma();
    case '-':
      ++pos_;
      if (expectOperand_) {
        PushOperator(OP_NEG);
      } else {
        PushOperator(OP_SUB);
        expectOperand_ = true;
      }
      return true;
    case '.':
      if (!expectOperand_) return Fail(271, "Real constant not expected");
      PointNumber();
      return true;
    case '<':
    case '=':
    case '>': return Relational();
    case '|': return VerticalBar();
    default: break;
  }
  if (IsAsciiLetter(c) || c == '_') return Name();
  if (IsAsciiDigit(c)) {
    Number();
    return true;
  }
  continue_ = false;  // a character that starts no token ends the expression before it
  return true;
}

template <typename Backend>
bool Evaluation<Backend>::Bang() {
  ++pos_;
  if (expectOperand_) {
    PushOperator(OP_NOT);
    return true;
  }
  if (pos_ < end_ && *pos_ == '=') {
    ++pos_;
    PushOperator(OP_NE);
    expectOperand_ = true;
    return true;
  }
  return Fail(273, "Invalid operator");
}

// After an operand, c doubled ("&&", "||") is the logical operator, c alone the bitwise one.
template <typename Backend>
bool Evaluation<Backend>::SingleOrDoubled(char c, OperatorId doubled, OperatorId single) {
  expectOperand_ = true;
  if (pos_ < end_ && *pos_ == c) {
    ++pos_;
    PushOperator(doubled);
  } else {
    PushOperator(single);
  }
  return true;
}

template <typename Backend>
bool Evaluation<Backend>::Ampersand() {
  ++pos_;
  if (expectOperand_) return Pointer();
  return SingleOrDoubled('&', OP_LOGAND, OP_BITAND);
}

template <typename Backend>
bool Evaluation<Backend>::CloseParenthesis() {
  if (mode_ == EVAL_ARGUMENT) {
    if (expectOperand_) return Fail(273, ") not expected yet in function");
    if (--level_ == 0) {
      continue_ = false;  // the parenthesis that closes the call
    } else {
      ++pos_;
    }
    return true;
  }
  ++pos_;
  if (expectOperand_) return Fail(273, ") not expected");
  if (level_ > 0) --level_;  // one that closes nothing is ignored
  return true;
}

template <typename Backend>
bool Evaluation<Backend>::Comma() {
  if (expectOperand_)
    return Fail(274, mode_ == EVAL_ARGUMENT ? ", not expected yet in function parameter"
                                            : ", not expected");
  if (mode_ == EVAL_ARGUMENT) --level_;
  continue_ = false;
  return true;
}

template <typename Backend>
bool Evaluation<Backend>::Relational() {
  if (expectOperand_) return Fail(272, "Operator not expected");
  const char first = *pos_++;
  const char second = pos_ < end_ ? *pos_ : '\0';
  struct Pair { char a, b; OperatorId id; };
  static constexpr Pair pairs[] = {{'<', '<', OP_SHL}, {'<', '=', OP_LE}, {'=', '<', OP_LE},
                                   {'<', '>', OP_NE},  {'>', '<', OP_NE}, {'=', '=', OP_EQ},
                                   {'>', '=', OP_GE},  {'=', '>', OP_GE}, {'>', '>', OP_SHR}};
  for (const Pair& p : pairs) {
    if (p.a != first || p.b != second) continue;
    ++pos_;
    PushOperator(p.id);
    expectOperand_ = true;
    return true;
  }
  if (first == '=') return Fail(273, "Invalid operator");
  PushOperator(first == '<' ? OP_LT : OP_GT);
  expectOperand_ = true;
  return true;
}

template <typename Backend>
bool Evaluation<Backend>::VerticalBar() {
  ++pos_;
  if (expectOperand_) return Fail(272, "Operator not expected");
  return SingleOrDoubled('|', OP_LOGOR, OP_BITOR);
}

template <typename Backend>
bool Evaluation<Backend>::Name() {
  const char* nameStart = pos_;
  const char* p = pos_;
  while (p < end_ && IsNameChar(*p)) ++p;
  OperatorEntry function;
  const size_t length = size_t(p - nameStart);
  bool isFunction;
  if (index_ && index_->Indexed()) {
    // The index is asked about the name where it stands; the token is taken only for a
    // function, whose messages quote it.
    isFunction = NameIsFunction(*index_, nameStart, length, &function);
    if (isFunction) expression_detail::TakeToken(nameStart, p, &token_);
  } else {
    expression_detail::TakeToken(nameStart, p, &token_);
    isFunction = index_ ? NameIsFunction(*index_, token_.data(), length, &function)
                        : NameIsFunction(functions_, token_.data(), length, &function);
  }
  if (isFunction) {
    pos_ = p;
    return FunctionCall(function, nameStart);
  }
  return Variable(nameStart);
}

template <typename Backend>
bool Evaluation<Backend>::FunctionCall(const OperatorEntry& function, const char* nameStart) {
  if (!expectOperand_) {
    pos_ = nameStart;
    return Fail(274, "Function not expected");
  }
  const char* afterName = pos_;
  pos_ = SkipBlanks(pos_, end_);
  if (pos_ >= end_ || *pos_ != '(') {
    pos_ = afterName;
    return Fail(276, "( expected after function name");
  }
  CallOutcome outcome;
  pos_ = CallFunction(backend_, function, token_.data(), nameStart, pos_, end_, &stack_, &outcome);
  if (outcome == CallOutcome::Refused) return false;  // the evaluation ends at once
  if (outcome == CallOutcome::Failed) ok_ = false;
  expectOperand_ = false;
  return true;
}

template <typename Backend>
bool Evaluation<Backend>::Variable(const char* nameStart) {
  if (!expectOperand_) {
    pos_ = nameStart;
    return Fail(275, "Variable not expected");
  }
  char name[NAME_SIZE];
  pos_ = backend_.Reference(nameStart, end_, name);
  if (!backend_.PushVariable(&stack_, name, nameStart)) ok_ = false;
  expectOperand_ = false;
  return true;
}

template <typename Backend>
bool Evaluation<Backend>::Pointer() {
  pos_ = SkipBlanks(pos_, end_);
  if (pos_ >= end_ || !IsAsciiLetter(*pos_)) return Fail(272, "Operator not expected");
  const char* nameStart = pos_;
  char name[NAME_SIZE];
  pos_ = backend_.Reference(pos_, end_, name);
  switch (backend_.PushPointer(&stack_, name, nameStart)) {
    case PointerOutcome::NoVariable:
      backend_.Report(nameStart, MSG_ERROR, 283, "Unable to create pointer to variable '%s'",
                      name);
      return false;
    case PointerOutcome::NoRoom: ok_ = false; break;
    case PointerOutcome::Pushed: break;
  }
  expectOperand_ = false;
  return true;
}

template <typename Backend>
void Evaluation<Backend>::Number() {
  const char* start = pos_;
  bool hasPoint = false;
  while (pos_ < end_ && (IsAsciiDigit(*pos_) || *pos_ == '.')) hasPoint |= (*pos_++ == '.');
  if (pos_ < end_) {
    const char c = *pos_;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++pos_;
      if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
      while (pos_ < end_ && IsAsciiDigit(*pos_)) ++pos_;
    } else if (c == 'X' || c == 'x') {
      ++pos_;
      while (pos_ < end_ && HexDigitValue(*pos_) >= 0) ++pos_;
    }
  }
  expression_detail::TakeToken(start, pos_, &token_);
  expectOperand_ = false;
  if (hasPoint) {
    PushConstant(VT_REAL, 0, ParseDecimalReal(token_.data(), true), nullptr);
    return;
  }
  PushConstant(VT_INT, ParseAutoBaseInteger(token_.data()), 0.0, nullptr);
}

template <typename Backend>
void Evaluation<Backend>::PointNumber() {
  const char* start = pos_;
  while (pos_ < end_ && (IsAsciiDigit(*pos_) || *pos_ == '.')) ++pos_;
  if (pos_ < end_) {
    const char c = *pos_;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++pos_;
      if (pos_ < end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
      while (pos_ < end_ && IsAsciiDigit(*pos_)) ++pos_;
    }
  }
  expression_detail::TakeToken(start, pos_, &token_);
  expectOperand_ = false;
  PushConstant(VT_REAL, 0, ParseDecimalReal(token_.data(), true), nullptr);
}

template <typename Backend>
void Evaluation<Backend>::StringConstant() {
  const char quote = *pos_++;
  const char* start = pos_;
  const void* closing = std::memchr(pos_, quote, size_t(end_ - pos_));
  pos_ = closing ? static_cast<const char*>(closing) : end_;
  expression_detail::TakeToken(start, pos_, &token_);
  if (pos_ < end_) {
    ++pos_;
  } else {
    backend_.Report(tokenStart_, MSG_ERROR, 270, "Missing end quote in string constant", nullptr);
  }
  expectOperand_ = false;
  PushConstant(VT_STRING, 0, 0.0, token_.data());
}

// A variable reference: the name characters (cut to 63) and an optional [index], whose
// value becomes the name's suffix ("[007]" for an integer, "[KEY]" for a string). The
// index is evaluated through the backend (Argument is not used: an index is a plain
// expression, which the backend's Index gives):
//
//   const char* Index(from, end, Value*)      a nested evaluation in plain mode
//   bool Suffix(const Value& index, char* name)   false when the index has no usable type
//   void Report(at, kind, id, format, arg)
template <typename Backend>
const char* ReadVariableReference(const char* pos, const char* end, char* nameOut,
                                  Backend& backend) {
  int length = 0;
  while (pos < end && IsNameChar(*pos)) {
    if (length < NAME_SIZE - 1) nameOut[length++] = *pos;  // longer names are cut
    ++pos;
  }
  nameOut[length] = '\0';
  if (pos >= end || *pos != '[') return pos;

  const char* bracket = pos;
  Value index;
  pos = backend.Index(pos + 1, end, &index);
  if (!backend.Suffix(index, nameOut)) {
    backend.Report(bracket, MSG_ERROR, 281, "Invalid array index - must be integer or string",
                   nullptr);
    return pos;
  }
  if (pos < end && *pos == ']') return pos + 1;
  backend.Report(bracket, MSG_ERROR, 261, "Missing ] after array index", nullptr);
  return pos;
}
