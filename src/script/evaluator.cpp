// The expression evaluator: one pass over the text, operands on a DataStack, pending
// operators on a small OperatorStack, applied as soon as precedence allows. Parentheses
// never enter the operator stack; they raise the effective precedence of the operators
// inside them (10 per level). Nothing is allocated: every buffer belongs to the call.
#include "script/evaluator.h"

#include <array>

#include "platform/text.h"
#include "script/function_table.h"
#include "script/nesting.h"
#include "script/number_text.h"
#include "script/operators.h"

namespace {

constexpr int OPERATOR_STACK_SIZE = 15;
constexpr int TOKEN_SIZE = 256;  // 255 characters and the NUL; longer tokens are cut


// Copies first..last into a token buffer, cut to 255 characters.
void TakeToken(const char* first, const char* last, std::array<char, TOKEN_SIZE>* token) {
  CopyText(*token, std::string_view(first, size_t(last - first)));
}

class Evaluation {
 public:
  Evaluation(const char* pos, const char* end, const ExecContext& context, VBlock* variables,
             int mode, const ReportContext& where)
      : pos_(pos), end_(end), context_(context), variables_(variables), mode_(mode),
        where_(where), level_(mode == EVAL_ARGUMENT ? 1 : 0) {}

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
  void PushOperand(const Value& v);
  bool Fail(int id, const char* message) {
    ReportMessage(MSG_ERROR, id, "%s", message, where_);
    return false;
  }

  const char* pos_;
  const char* const end_;
  const ExecContext& context_;
  VBlock* const variables_;
  const int mode_;
  const ReportContext& where_;

  bool expectOperand_ = true;
  int level_;
  bool continue_ = true;
  bool ok_ = true;
  int pending_ = 0;
  std::array<OperatorEntry, OPERATOR_STACK_SIZE> operators_;
  DataStack stack_;
  std::array<char, TOKEN_SIZE> token_;
};

bool Evaluation::AtCommandEnd() const {
  const size_t n = size_t(context_.iCmdEndLen);
  if (n == 0 || size_t(end_ - pos_) < n) return false;
  return AsciiEqualNoCase(std::string_view(pos_, n), std::string_view(context_.cCmdEnd.data(), n));
}

void Evaluation::Apply(const OperatorEntry& op) {
  if (!op.pHandler(&stack_, op.iArgCount, where_)) ok_ = false;
}

void Evaluation::PushOperator(OperatorId id) {
  OperatorEntry entry = OperatorTable[id];
  entry.iPrecedence += 10 * level_;
  if (entry.iKind == OK_BINARY) {
    while (ok_ && pending_ > 0 && operators_[pending_ - 1].iPrecedence >= entry.iPrecedence)
      Apply(operators_[--pending_]);
    if (!ok_) return;
  }
  if (pending_ >= OPERATOR_STACK_SIZE) {
    ReportMessage(MSG_ERROR, 263, "Too many pending operators in expression", nullptr, where_);
    ok_ = false;
    return;
  }
  operators_[pending_++] = entry;
}

void Evaluation::PushOperand(const Value& v) {
  if (!PushValue(v, &stack_, where_)) ok_ = false;
}

const char* Evaluation::Run(Value* result) {
  while (pos_ < end_ && continue_ && ok_) {
    if (AtCommandEnd()) break;
    if (!Step()) return pos_;
  }
  if (level_ > 0) ReportMessage(MSG_WARNING, 157, "Missing ) in expression", nullptr, where_);
  if (!ok_) return pos_;
  while (pending_ > 0) {
    Apply(operators_[--pending_]);
    if (!ok_) break;
  }
  if (stack_.iDepth == 1) {
    *result = stack_.Top();
  } else {
    ReportMessage(MSG_ERROR, 278, "Stack mismatch in expression", nullptr, where_);
  }
  return pos_;
}

bool Evaluation::Step() {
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

bool Evaluation::Bang() {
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
bool Evaluation::SingleOrDoubled(char c, OperatorId doubled, OperatorId single) {
  expectOperand_ = true;
  if (pos_ < end_ && *pos_ == c) {
    ++pos_;
    PushOperator(doubled);
  } else {
    PushOperator(single);
  }
  return true;
}

bool Evaluation::Ampersand() {
  ++pos_;
  if (expectOperand_) return Pointer();
  return SingleOrDoubled('&', OP_LOGAND, OP_BITAND);
}

bool Evaluation::CloseParenthesis() {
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

bool Evaluation::Comma() {
  if (expectOperand_)
    return Fail(274, mode_ == EVAL_ARGUMENT ? ", not expected yet in function parameter"
                                            : ", not expected");
  if (mode_ == EVAL_ARGUMENT) --level_;
  continue_ = false;
  return true;
}

bool Evaluation::Relational() {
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

bool Evaluation::VerticalBar() {
  ++pos_;
  if (expectOperand_) return Fail(272, "Operator not expected");
  return SingleOrDoubled('|', OP_LOGOR, OP_BITOR);
}

bool Evaluation::Name() {
  const char* nameStart = pos_;
  const char* p = pos_;
  while (p < end_ && IsNameChar(*p)) ++p;
  TakeToken(nameStart, p, &token_);
  OperatorEntry function;
  if (p - nameStart < NAME_SIZE && LookupFunction(token_.data(), &function)) {
    pos_ = p;
    return FunctionCall(function, nameStart);
  }
  return Variable(nameStart);
}

bool Evaluation::FunctionCall(const OperatorEntry& function, const char* nameStart) {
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
  int argc = 0;
  bool failed = false;
  Value argument;
  for (;;) {
    ++pos_;  // the "(" or ","
    ++argc;
    pos_ = EvaluateExpression(pos_, end_, context_, &argument, variables_, EVAL_ARGUMENT, where_);
    if (argument.iType == VT_NONE || !PushValue(argument, &stack_, where_)) {
      failed = true;
      break;
    }
    if (pos_ >= end_ || *pos_ != ',') break;
  }
  if (pos_ < end_) ++pos_;  // normally the ")" that closes the call
  if (failed || (function.iArgCount > 0 && argc != function.iArgCount)) {
    char text[VALUE_TEXT_SIZE];
    FormatText(text, sizeof text,
               "'%s()' requires %i parameter(s), not %i (or param #%i is invalid)",
               token_.data(), function.iArgCount, argc, argc);
    return Fail(279, text);
  }
  if (!function.pHandler(&stack_, argc, where_)) ok_ = false;
  expectOperand_ = false;
  return true;
}

bool Evaluation::Variable(const char* nameStart) {
  if (!expectOperand_) {
    pos_ = nameStart;
    return Fail(275, "Variable not expected");
  }
  char name[NAME_SIZE];
  pos_ = ParseVariableName(nameStart, end_, name, context_, variables_, where_);
  const int slot = LookupVariable(name, variables_, 1, where_);
  const VariableEntry* entry = variables_->entries[slot];
  if (entry) {
    PushOperand(entry->vValue);
  } else {
    PushOperand(Value{});  // a block without its slot 0: the empty Value all the same
  }
  expectOperand_ = false;
  return true;
}

bool Evaluation::Pointer() {
  pos_ = SkipBlanks(pos_, end_);
  if (pos_ >= end_ || !IsAsciiLetter(*pos_)) return Fail(272, "Operator not expected");
  char name[NAME_SIZE];
  pos_ = ParseVariableName(pos_, end_, name, context_, variables_, where_);
  int slot = LookupVariable(name, variables_, 0, where_);
  if (slot == 0 && AddVBlockEntry(nullptr, name, Value{}, variables_, where_))
    slot = variables_->iLast;
  if (slot == 0 || !variables_->entries[slot]) {
    ReportMessage(MSG_ERROR, 283, "Unable to create pointer to variable '%s'", name, where_);
    return false;
  }
  if (!PushValue(VT_POINTER, MakeVariableRef(*variables_, slot), 0.0, name, &stack_, where_))
    ok_ = false;
  expectOperand_ = false;
  return true;
}

void Evaluation::Number() {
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
  TakeToken(start, pos_, &token_);
  expectOperand_ = false;
  if (hasPoint) {
    if (!PushValue(VT_REAL, 0, ParseDecimalReal(token_.data(), true), nullptr, &stack_, where_))
      ok_ = false;
    return;
  }
  if (!PushValue(VT_INT, ParseAutoBaseInteger(token_.data()), 0.0, nullptr, &stack_, where_))
    ok_ = false;
}

void Evaluation::PointNumber() {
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
  TakeToken(start, pos_, &token_);
  expectOperand_ = false;
  if (!PushValue(VT_REAL, 0, ParseDecimalReal(token_.data(), true), nullptr, &stack_, where_))
    ok_ = false;
}

void Evaluation::StringConstant() {
  const char quote = *pos_++;
  const char* start = pos_;
  while (pos_ < end_ && *pos_ != quote) ++pos_;
  TakeToken(start, pos_, &token_);
  if (pos_ < end_) {
    ++pos_;
  } else {
    ReportMessage(MSG_ERROR, 270, "Missing end quote in string constant", nullptr, where_);
  }
  expectOperand_ = false;
  if (!PushValue(VT_STRING, 0, 0.0, token_.data(), &stack_, where_)) ok_ = false;
}

}  // namespace

const char* EvaluateExpression(const char* pos, const char* end, const ExecContext& context,
                               Value* result, VBlock* variables, int mode,
                               const ReportContext& where) {
  ClearValue(result);
  EvaluationGuard guard;
  if (!guard.Entered()) {
    ReportMessage(MSG_ERROR, 262, "Expression nested too deeply", nullptr, where);
    return pos;
  }
  Evaluation evaluation(pos, end, context, variables, mode, where);
  return evaluation.Run(result);
}
