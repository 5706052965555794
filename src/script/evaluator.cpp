// The expression evaluator of a script run: the single pass of evaluation.h with a backend
// that computes. Operands go on the evaluation's DataStack, operators and functions are
// applied by their handlers, variables are read from and pointers made into the run's
// VBlock, and every message goes to the run's reporting context.
#include "script/evaluator.h"

#include "script/evaluation.h"
#include "script/nesting.h"

namespace {

class RunBackend {
 public:
  RunBackend(const ExecContext& context, VBlock* variables, const ReportContext& where)
      : context_(context), variables_(variables), where_(where) {}

  int Push(DataStack* stack, int32_t type, int32_t i, double d, const char* text) {
    return PushValue(type, i, d, text, stack, where_);
  }
  bool Apply(DataStack* stack, const OperatorEntry& op) {
    return op.pHandler(stack, op.iArgCount, where_) != 0;
  }
  bool Call(DataStack* stack, const OperatorEntry& function, int argc, const char*) {
    return function.pHandler(stack, argc, where_) != 0;
  }
  const char* Argument(const char* from, const char* end, Value* result) {
    return EvaluateExpression(from, end, context_, result, variables_, EVAL_ARGUMENT, where_);
  }
  const char* Reference(const char* from, const char* end, char* name) {
    return ParseVariableName(from, end, name, context_, variables_, where_);
  }
  bool PushVariable(DataStack* stack, const char* name, const char*) {
    const int slot = LookupVariable(name, variables_, 1, where_);
    const VariableEntry* entry = variables_->entries[slot];
    // A block without its slot 0 pushes the empty Value all the same.
    return PushValue(entry ? entry->vValue : Value{}, stack, where_) != 0;
  }
  PointerOutcome PushPointer(DataStack* stack, const char* name, const char*) {
    int slot = LookupVariable(name, variables_, 0, where_);
    if (slot == 0 && AddVBlockEntry(nullptr, name, Value{}, variables_, where_))
      slot = variables_->iLast;
    if (slot == 0 || !variables_->entries[slot]) return PointerOutcome::NoVariable;
    if (!PushValue(VT_POINTER, MakeVariableRef(*variables_, slot), 0.0, name, stack, where_))
      return PointerOutcome::NoRoom;
    return PointerOutcome::Pushed;
  }
  void Report(const char*, uint32_t kind, int id, const char* format, const char* arg) {
    ReportMessage(kind, id, format, arg, where_);
  }

 private:
  const ExecContext& context_;
  VBlock* const variables_;
  const ReportContext& where_;
};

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
  RunBackend backend(context, variables, where);
  Evaluation<RunBackend> evaluation(pos, end, context, mode, backend);
  return evaluation.Run(result);
}
