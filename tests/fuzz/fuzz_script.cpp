// Script text through the evaluator and through the interpreter.
#include <string_view>

#include "expander/header_list.h"
#include "harnesses.h"
#include "script/evaluator.h"
#include "script/interpreter.h"
#include "script_fixture.h"

// Both harnesses skip text with more than four loop keywords, build a fresh FuzzScript for each
// run, and trap if the evaluator or the interpreter breaks one of its bounds.
int FuzzEvaluate(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (TooManyLoops(text)) return 0;
  FuzzScript script(text);
  ScriptRun& run = *script.run;
  Value result{};
  const char* stop = EvaluateExpression(run.context.pTextStart, run.context.pTextEnd, run,
                                        &result, &run.variables, EVAL_PLAIN);
  // The evaluator never returns a position outside the text it was given.
  if (stop && (stop < run.context.pTextStart || stop > run.context.pTextEnd)) __builtin_trap();
  return 0;
}

int FuzzExecute(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // ENDWHILE also contains WHILE, so a closed loop counts twice: two give 4 and run, three give 6
  // and are skipped.
  if (TooManyLoops(text)) return 0;
  FuzzScript script(text);
  Quivexecute(*script.run);
  // A count equal to the limit is legal, a full block.
  const int pieces = script.run->mblock.iCount;
  if (pieces < 0 || pieces > MBLOCK_PIECES || script.page.headers.iCount > MAX_HEADERS) __builtin_trap();
  return 0;
}
