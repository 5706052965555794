#include "lint/expression_reader.h"

#include "builtins/builtins.h"
#include "platform/text.h"
#include "script/nesting.h"

namespace {

void SetUnknown(Value* v) {
  v->iType = VT_UNKNOWN;
  v->iValue = 0;
  v->dValue = 0.0;
  v->cValue[0] = '\0';
}

}  // namespace

std::string VariableBase(const std::string& name) {
  std::string base = name.substr(0, name.find('['));
  for (char& c : base) c = AsciiUpper(c);
  return base;
}

const char* ExpressionReader::Read(const char* pos, int mode, Value* result) {
  const char* stop = Evaluate(pos, context_.pTextEnd, mode, result);
  const VisitorFlow* flow = FlowOf(*result);
  facts_->flow = flow ? *flow : VisitorFlow{};
  return stop;
}

const VisitorFlow* ExpressionReader::FlowOf(const Value& v) const {
  if (v.iType != VT_UNKNOWN || v.iValue <= 0 || size_t(v.iValue) > flows_.size()) return nullptr;
  return &flows_[size_t(v.iValue) - 1];
}

const VariableUse* ExpressionReader::PointerOf(const Value& v) const {
  if (v.iType != VT_UNKNOWN || v.iValue >= 0 || size_t(-int64_t(v.iValue)) > pointers_.size())
    return nullptr;
  return &pointers_[size_t(-int64_t(v.iValue)) - 1];
}

void ExpressionReader::SetFlow(Value* v, VisitorFlow flow) {
  SetUnknown(v);
  if (flow.Empty()) return;
  flows_.push_back(std::move(flow));
  v->iValue = int32_t(flows_.size());
}

const char* ExpressionReader::Evaluate(const char* from, const char* end, int mode,
                                       Value* result) {
  ClearValue(result);
  EvaluationGuard guard(evaluationDepth_);
  if (!guard.Entered()) {
    Report(from, MSG_ERROR, 262, "Expression nested too deeply", nullptr);
    return from;
  }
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
  const VisitorTags::Tag* tag = visitor_ ? visitor_->Overlapping(OffsetOf(first), OffsetOf(last))
                                         : nullptr;
  if (!tag) return Push(stack, type, i, d, text);
  if (!Push(stack, VT_UNKNOWN, 0, 0.0, nullptr)) return 0;
  VisitorFlow flow;
  flow.tag = true;
  flow.tagSource = {tag->text, tag->first};
  SetFlow(&stack->Top(), std::move(flow));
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
  VisitorFlow flow;
  if (op.iKind == OK_BINARY && AsciiEqualNoCase(ViewOf(op.cName), "ADD")) {
    for (int k = 1; k <= 2; ++k)
      if (const VisitorFlow* f = FlowOf(stack->Arg(2, k))) flow.Merge(*f);
  }
  stack->iDepth -= op.iArgCount - 1;
  SetFlow(&stack->Top(), std::move(flow));
  return true;
}

void ExpressionReader::CheckCall(const OperatorEntry& function, DataStack* stack, int argc,
                                 const char* nameStart) {
  if (!AsciiEqualNoCase(ViewOf(function.cName), "STR") || argc != 2) return;
  const Value& format = stack->Arg(argc, 1);
  const Value& value = stack->Arg(argc, 2);
  if (format.iType != VT_STRING) return;
  bool suits = false;
  if (value.iType == VT_INT || value.iType == VT_REAL || value.iType == VT_STRING) {
    suits = StrFormatSuits(format.cValue.data(), value.iType);
  } else {
    for (int32_t type : {VT_INT, VT_REAL, VT_STRING, VT_POINTER})
      suits |= StrFormatSuits(format.cValue.data(), type);
  }
  if (!suits)
    Report(nameStart, MSG_ERROR, 266, "%s",
           "STR() format must hold one conversion that suits the value");
}

bool ExpressionReader::Call(DataStack* stack, const OperatorEntry& function, int argc,
                            const char* nameStart) {
  ++facts_->calls;
  CheckCall(function, stack, argc, nameStart);
  // What the arguments hold of visitor data: the result's, as the function's rule says,
  // and that of every variable the function sets through a pointer.
  VisitorFlow arguments;
  for (int k = 1; k <= argc; ++k)
    if (const VisitorFlow* f = FlowOf(stack->Arg(argc, k))) arguments.Merge(*f);
  for (int k = 1; k <= argc; ++k)
    if (const VariableUse* p = PointerOf(stack->Arg(argc, k)))
      facts_->pointerFlows.push_back({*p, arguments});
  VisitorFlow result;
  switch (FlowRuleOf(ViewOf(function.cName))) {
    case FlowRule::Source:
      result.direct = true;
      result.source = {std::string(ViewOf(function.cName)) + "()", OffsetOf(nameStart)};
      break;
    case FlowRule::Carries: result = std::move(arguments); break;
    case FlowRule::Decodes:
      result = std::move(arguments);
      result.Decode();
      break;
    case FlowRule::Escapes:
    case FlowRule::Number: break;
  }
  stack->iDepth -= argc - 1;
  SetFlow(&stack->Top(), std::move(result));
  return true;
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

bool ExpressionReader::Suffix(const Value& index, char* name) {
  if (index.iType == VT_UNKNOWN) {
    AppendText(name, NAME_SIZE, "[*]");
    return true;
  }
  return AppendIndexSuffix(index, name);
}

// A variable's value holds what the variable holds; GET and POST are the request itself.
bool ExpressionReader::PushVariable(DataStack* stack, const char* name, const char* nameStart) {
  facts_->reads.push_back({name, OffsetOf(nameStart)});
  lastVariableStart_ = nameStart;
  lastVariableEnd_ = nameStart;
  while (lastVariableEnd_ < context_.pTextEnd && IsNameChar(*lastVariableEnd_)) ++lastVariableEnd_;
  if (!Push(stack, VT_UNKNOWN, 0, 0.0, nullptr)) return false;
  VisitorFlow flow;
  const std::string base = VariableBase(name);
  if (base == "GET" || base == "POST") {
    flow.direct = true;
    flow.source = {std::string(nameStart, size_t(lastVariableEnd_ - nameStart)), OffsetOf(nameStart)};
  } else {
    flow.variables.push_back({name, OffsetOf(nameStart), false});
  }
  SetFlow(&stack->Top(), std::move(flow));
  return true;
}

PointerOutcome ExpressionReader::PushPointer(DataStack* stack, const char* name,
                                             const char* nameStart) {
  facts_->pointers.push_back({name, OffsetOf(nameStart)});
  if (!Push(stack, VT_UNKNOWN, 0, 0.0, nullptr)) return PointerOutcome::NoRoom;
  pointers_.push_back({name, OffsetOf(nameStart)});
  stack->Top().iValue = -int32_t(pointers_.size());
  return PointerOutcome::Pushed;
}

void ExpressionReader::Report(const char* at, uint32_t kind, int id, const char* format,
                              const char* arg) {
  // A "(" right after a variable: the name was meant as a function that does not exist.
  if (id == 273 && at && *at == '(' && lastVariableEnd_ && lastVariableEnd_ <= at) {
    const char* p = lastVariableEnd_;
    p = SkipBlanks(p, at);
    if (p == at) {
      const std::string name(lastVariableStart_, size_t(lastVariableEnd_ - lastVariableStart_));
      if (!facts_->reads.empty() && facts_->reads.back().offset == OffsetOf(lastVariableStart_))
        facts_->reads.pop_back();
      findings_->AddLint(OffsetOf(lastVariableStart_), LINT_UNKNOWN_FUNCTION, name);
      return;
    }
  }
  findings_->AddSystem(at ? OffsetOf(at) : OffsetOf(current_), kind, id, format, arg);
}
