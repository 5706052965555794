/*
 * Serves as the backend of the evaluator's pass, answering its callbacks with constants or unknown
 * operands instead of computing anything. Evaluate starts each pass, and Argument and Index come
 * back to it for nested expressions, so nesting is counted in one place. Variables and pointers
 * named on the way are added to the shared ScriptUses, while messages go to the findings. Marks of
 * visitor data are read from the operands before their stack slots are reused, then put on the
 * result. Pointer operands refer to entries of ScriptUses by position, so that list must not be
 * cleared while such an operand is in use.
 */
#include "lint/expression_reader.h"

#include "builtins/builtins.h"
#include "lint/visitor_checks.h"
#include "platform/text.h"
#include "script/nesting.h"

namespace {

// Every field is reset so that nothing of an earlier operand in the same slot survives. The zero
// iValue matters: PointedAt takes a negative one for a pointer.
void SetUnknown(Value* v) {
  v->iType = VT_UNKNOWN;
  v->iValue = 0;
  v->dValue = 0.0;
  v->cValue[0] = '\0';
}

}  // namespace

std::string VariableBase(const std::string& name) {
  // Without a "[", find gives npos and substr keeps the whole name; "a[001]" becomes "A".
  std::string base = name.substr(0, name.find('['));
  for (char& c : base) c = AsciiUpper(c);
  return base;
}

VariableUse ScriptUses::Use(const char* name, uint32_t offset) {
  const std::string_view full(name);
  VariableUse use;
  use.base = bases.BaseOf(full);
  use.offset = offset;
  // The start must be taken before the append. Offsets are stored rather than views because the
  // names string may move its buffer as it grows.
  use.nameAt = uint32_t(names.size());
  use.nameLength = uint32_t(full.size());
  names.append(full);
  return use;
}

const char* ExpressionReader::Read(const char* pos, int mode, Value* result) {
  return Evaluate(pos, context_.pTextEnd, mode, result);
}

const char* ExpressionReader::Evaluate(const char* from, const char* end, int mode,
                                       Value* result) {
  // Done ahead of the nesting check, so that the caller gets a cleared result even when the
  // expression is refused.
  ClearValue(result);
  EvaluationGuard guard(evaluationDepth_);
  if (!guard.Entered()) {
    Report(from, MSG_ERROR, 262, "Expression nested too deeply", nullptr);
    // Returning from itself tells the caller that nothing was read.
    return from;
  }
  // Nested arguments and indexes come through here too, so the outer start is put back afterwards;
  // otherwise later messages without a place of their own would point into the inner expression.
  const char* outer = current_;
  current_ = from;
  Evaluation<ExpressionReader> evaluation(from, end, context_, FunctionTable, mode, *this);
  const char* stop = evaluation.Run(result);
  current_ = outer;
  return stop;
}

const char* ExpressionReader::ReadReference(const char* pos, char* name) {
  return ReadVariableReference(pos, context_.pTextEnd, name, *this);
}

int ExpressionReader::Push(DataStack* stack, int32_t type, int32_t i, double d,
                           const char* text) {
  // A full stack is reported and left unchanged; callers must check for 0 before they touch Top().
  if (stack->iDepth >= DATA_STACK_SIZE) {
    Report(nullptr, MSG_ERROR, 277, "Data stack overflow", nullptr);
    return 0;
  }
  Value& top = stack->values[size_t(stack->iDepth++)];
  top.iType = type;
  top.iValue = i;
  top.dValue = d;
  CopyText(top.cValue, text ? text : "");
  return 1;
}

// A constant that stands where a %HTTP_...% tag was is what the visitor's browser sent:
// no constant at all.
int ExpressionReader::PushConstantAt(DataStack* stack, int32_t type, int32_t i, double d,
                                     const char* text, const char* first, const char* last) {
  const VisitorTaint tag = visitor_ ? visitor_->Constant(uint32_t(OffsetOf(first)),
                                                         uint32_t(OffsetOf(last)))
                                    : VisitorTaint{};
  // An untainted constant keeps its type and value, which CheckCall needs to test a literal
  // format.
  if (!tag.Tainted()) return Push(stack, type, i, d, text);
  if (!Push(stack, VT_UNKNOWN, 0, 0.0, nullptr)) return 0;
  tag.PutOn(&stack->Top());
  return 1;
}

// An operator takes its operands and leaves a result that only a run knows. Only "+" can
// pass text on (a concatenation); every other operator gives a number.
bool ExpressionReader::Apply(DataStack* stack, const OperatorEntry& op) {
  if (stack->iDepth < op.iArgCount) {
    stack->iDepth = 0;
    Report(nullptr, MSG_ERROR, 280, "Data stack underflow", nullptr);
    return false;
  }
  VisitorTaint result;
  if (op.iKind == OK_BINARY && AsciiEqualNoCase(ViewOf(op.cName), "ADD"))
    result = VisitorTaint::Stronger(TaintOf(stack->Arg(2, 1)), TaintOf(stack->Arg(2, 2)));
  // The result takes the slot of the deepest operand: a binary operator at depth 5 leaves 4, a
  // unary one leaves the depth as it was. The operands' marks have to be read before this.
  stack->iDepth -= op.iArgCount - 1;
  SetUnknown(&stack->Top());
  result.PutOn(&stack->Top());
  return true;
}

void ExpressionReader::CheckCall(const OperatorEntry& function, DataStack* stack, int argc,
                                 const char* nameStart) {
  if (!AsciiEqualNoCase(ViewOf(function.cName), "STR") || argc != 2) return;
  const Value& format = stack->Arg(argc, 1);
  const Value& value = stack->Arg(argc, 2);
  // A format that is only known in a run cannot be judged here.
  if (format.iType != VT_STRING) return;
  bool suits = false;
  if (value.iType == VT_INT || value.iType == VT_REAL || value.iType == VT_STRING) {
    suits = StrFormatSuits(format.cValue.data(), value.iType);
  } else {
    // When the value's type is not known, the format passes if it suits at least one of these
    // types, so an error is given only when none of them could fit.
    for (int32_t type : {VT_INT, VT_REAL, VT_STRING, VT_POINTER})
      suits |= StrFormatSuits(format.cValue.data(), type);
  }
  if (!suits)
    Report(nameStart, MSG_ERROR, 266, "%s",
           "STR() format must hold one conversion that suits the value");
}

bool ExpressionReader::Call(DataStack* stack, const OperatorEntry& function, int argc,
                            const char* nameStart) {
  ++facts_.calls;
  CheckCall(function, stack, argc, nameStart);
  // What the arguments hold of visitor data goes to the result, as the function's rule
  // says, and to every variable the function sets through a pointer, as it is set.
  VisitorTaint arguments;
  for (int k = 1; k <= argc; ++k)
    arguments = VisitorTaint::Stronger(arguments, TaintOf(stack->Arg(argc, k)));
  if (visitor_) {
    // Needs the arguments still on the stack, so it comes before the result replaces them. Each
    // variable pointed at receives the strongest mark found among all the arguments, not just its
    // own.
    for (int k = 1; k <= argc; ++k) {
      const uint32_t pointed = PointedAt(stack->Arg(argc, k));
      if (pointed != NameTable::NONE) visitor_->Set(pointed, arguments.Held());
    }
  }
  VisitorTaint result;
  // Escapes and Number leave the result unmarked, whatever the arguments held.
  switch (FlowRuleOf(ViewOf(function.cName))) {
    case FlowRule::Source:
      result.level = VisitorTaint::UNESCAPED;
      result.kind = VisitorTaint::FUNCTION;
      result.source = uint32_t(OffsetOf(nameStart));
      break;
    case FlowRule::Carries: result = arguments; break;
    case FlowRule::Decodes: result = arguments.Decoded(); break;
    case FlowRule::Escapes:
    case FlowRule::Number: break;
  }
  stack->iDepth -= argc - 1;
  SetUnknown(&stack->Top());
  result.PutOn(&stack->Top());
  return true;
}

uint32_t ExpressionReader::PointedAt(const Value& operand) const {
  if (operand.iType != VT_UNKNOWN || operand.iValue >= 0) return NameTable::NONE;
  // Undoes the numbering of PushPointer: -1 is entry 0 and -3 is entry 2. Widening to 64 bits
  // first keeps the negation from overflowing for the smallest int32_t.
  const size_t k = size_t(-int64_t(operand.iValue)) - 1;
  return k < uses_->pointers.size() ? uses_->pointers[k].base : NameTable::NONE;
}

const char* ExpressionReader::Argument(const char* from, const char* end, Value* result) {
  return Evaluate(from, end, EVAL_ARGUMENT, result);
}

const char* ExpressionReader::Index(const char* from, const char* end, Value* result) {
  return Evaluate(from, end, EVAL_PLAIN, result);
}

const char* ExpressionReader::Reference(const char* from, const char* end, char* name) {
  return ReadVariableReference(from, end, name, *this);
}

// An index without a known value cannot name one element, so A[i] is recorded as "A[*]";
// VariableBase still reduces that to "A".
bool ExpressionReader::Suffix(const Value& index, char* name) {
  if (index.iType == VT_UNKNOWN) {
    AppendText(name, NAME_SIZE, "[*]");
    return true;
  }
  return AppendIndexSuffix(index, name);
}

bool ExpressionReader::PushVariable(DataStack* stack, const char* name, const char* nameStart) {
  // Recorded before the push, so the read counts even when the stack turns out to be full.
  uses_->reads.push_back(uses_->Use(name, uint32_t(OffsetOf(nameStart))));
  ++facts_.readCount;
  // Kept for Report, which uses this stretch to tell a mistyped function call from a variable.
  lastVariableStart_ = nameStart;
  lastVariableEnd_ = nameStart;
  while (lastVariableEnd_ < context_.pTextEnd && IsNameChar(*lastVariableEnd_)) ++lastVariableEnd_;
  if (!Push(stack, VT_UNKNOWN, 0, 0.0, nullptr)) return false;
  // Its value holds what the variable holds now; GET and POST are the request itself.
  if (visitor_) {
    const VariableUse& read = uses_->reads.back();
    visitor_->Read(read.base, read.offset, uint32_t(uses_->reads.size() - 1))
        .PutOn(&stack->Top());
  }
  return true;
}

PointerOutcome ExpressionReader::PushPointer(DataStack* stack, const char* name,
                                             const char* nameStart) {
  uses_->pointers.push_back(uses_->Use(name, uint32_t(OffsetOf(nameStart))));
  ++facts_.pointerCount;
  if (!Push(stack, VT_UNKNOWN, 0, 0.0, nullptr)) return PointerOutcome::NoRoom;
  // The operand names its use, for a function that sets the variable (PointedAt).
  stack->Top().iValue = -int32_t(uses_->pointers.size());
  return PointerOutcome::Pushed;
}

void ExpressionReader::Report(const char* at, uint32_t kind, int id, const char* format,
                              const char* arg) {
  // A "(" right after a variable: the name was meant as a function that does not exist.
  if (id == 273 && at && *at == '(' && lastVariableEnd_ && lastVariableEnd_ <= at) {
    const char* p = lastVariableEnd_;
    p = SkipBlanks(p, at);
    // Only blanks may stand between the name and the "(": "Foo (1)" is taken as a call of an
    // unknown function Foo.
    if (p == at) {
      const std::string name(lastVariableStart_, size_t(lastVariableEnd_ - lastVariableStart_));
      // PushVariable has already recorded the name as a read. It is withdrawn so that the checks
      // do not also treat it as a variable; the count and the list have to shrink together,
      // because Facts() describes a stretch of that list. A readCount above 0 also ensures that
      // the list is not empty.
      if (facts_.readCount > 0 && uses_->reads.back().offset == OffsetOf(lastVariableStart_)) {
        uses_->reads.pop_back();
        --facts_.readCount;
      }
      findings_->AddLint(OffsetOf(lastVariableStart_), LINT_UNKNOWN_FUNCTION, name);
      return;
    }
  }
  // Push and Apply pass no place, so their messages are put at the start of the expression being
  // read.
  findings_->AddSystem(at ? OffsetOf(at) : OffsetOf(current_), kind, id, format, arg);
}
