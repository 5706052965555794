#pragma once
// One expression from a text position to a Value, in a single pass.
#include "script/exec_context.h"
#include "script/value.h"
#include "script/vblock.h"

constexpr int EVAL_PLAIN = 0;
constexpr int EVAL_ARGUMENT = 1;

// Evaluates from pos (up to, not including, end) and returns where it stopped. *result is
// cleared first and receives the value only when the evaluation succeeds.
const char* EvaluateExpression(const char* pos, const char* end, const ExecContext& context,
                               Value* result, VBlock* variables, int mode,
                               const ReportContext& where);
