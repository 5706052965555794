// The expression evaluator of a script run: the single pass of evaluation.h with a backend
// that computes. Operands go on the evaluation's DataStack, operators and functions are
// applied by their handlers, variables are read from and pointers made into the given
// VBlock, and every message goes where the run's messages go.
#include "script/evaluator.h"

#include "script/evaluation.h"
#include "script/nesting.h"
#include "script/script_run.h"

namespace {

class RunBackend {
 public:
  RunBackend(ScriptRun& run, VBlock* variables) : run_(run), variables_(variables) {}

  int Push(DataStack* stack, int32_t type, int32_t i, double d, const char* text) {
    return PushValue(type, i, d, text, stack, run_.where);
  }
  bool Apply(DataStack* stack, const OperatorEntry& op) {
    return op.pHandler(stack, op.iArgCount, run_) != 0;
  }
  bool Call(DataStack* stack, const OperatorEntry& function, int argc, const char*) {
    return function.pHandler(stack, argc, run_) != 0;
  }
  const char* Argument(const char* from, const char* end, Value* result) {
    return EvaluateExpression(from, end, run_, result, variables_, EVAL_ARGUMENT);
  }
  const char* Reference(const char* from, const char* end, char* name) {
    return ParseVariableName(from, end, name, run_, variables_);
  }
  bool PushVariable(DataStack* stack, const char* name, const char*) {
    const int slot = LookupVariable(name, variables_, 1, run_.where);
    const VariableEntry* entry = variables_->entries[slot];
    // A block without its slot 0 pushes the empty Value all the same.
    if (!entry) return PushValue(VT_NONE, 0, 0.0, nullptr, stack, run_.where) != 0;
    return PushValue(entry->vValue, stack, run_.where) != 0;
  }
  PointerOutcome PushPointer(DataStack* stack, const char* name, const char*) {
    int slot = LookupVariable(name, variables_, 0, run_.where);
    if (slot == 0 && AddVBlockEntry(nullptr, name, Value{}, variables_, run_.where))
      slot = variables_->iLast;
    if (slot == 0 || !variables_->entries[slot]) return PointerOutcome::NoVariable;
    if (!PushValue(VT_POINTER, MakeVariableRef(*variables_, slot), 0.0, name, stack, run_.where))
      return PointerOutcome::NoRoom;
    return PointerOutcome::Pushed;
  }
  void Report(const char*, uint32_t kind, int id, const char* format, const char* arg) {
    ReportMessage(kind, id, format, arg, run_.where);
  }

 private:
  ScriptRun& run_;
  VBlock* const variables_;
};

}  // namespace

const char* EvaluateExpression(const char* pos, const char* end, ScriptRun& run, Value* result,
                               VBlock* variables, int mode) {
  EvaluationGuard guard(run.depth.evaluation);
  if (!guard.Entered()) {
    ClearValue(result);
    ReportMessage(MSG_ERROR, 262, "Expression nested too deeply", nullptr, run.where);
    return pos;
  }
  RunBackend backend(run, variables);
  Evaluation<RunBackend> evaluation(pos, end, run.context, run.functions, mode, backend,
                                    &run.functionIndex);
  return evaluation.Run(result);
}

const char* CallFunctionStatement(ScriptRun& run, VBlock* variables, const OperatorEntry& function,
                                  const char* written, const char* nameStart, const char* p,
                                  const char* end) {
  RunBackend backend(run, variables);
  DataStack stack;  // the statement's own
  CallOutcome outcome;
  return CallFunction(backend, function, written, nameStart, p, end, &stack, &outcome);
}
