#pragma once
// One expression from a text position to a Value, in a single pass.
#include "script/function_table.h"
#include "script/value.h"
#include "script/vblock.h"

struct ScriptRun;

constexpr int EVAL_PLAIN = 0;
constexpr int EVAL_ARGUMENT = 1;

// Evaluates from pos (up to, not including, end) with the run's variables `variables`
// (the page's, or a subroutine's) and returns where it stopped. *result is cleared first
// and receives the value only when the evaluation succeeds.
const char* EvaluateExpression(const char* pos, const char* end, ScriptRun& run, Value* result,
                               VBlock* variables, int mode);

// A function-call statement: the call of function (its name written at nameStart as
// `written`) by the call protocol of expressions, its arguments evaluated with variables
// from p, at the "(" after the name or the character in its place. The result is dropped.
// Returns where the call ended.
const char* CallFunctionStatement(ScriptRun& run, VBlock* variables, const OperatorEntry& function,
                                  const char* written, const char* nameStart, const char* p,
                                  const char* end);
