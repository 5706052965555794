#pragma once
// One expression from a text position to a Value, in a single pass.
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
