// Script text through the evaluator and through the interpreter.
#include <string_view>

#include "expander/header_list.h"
#include "harnesses.h"
#include "script/evaluator.h"
#include "script/interpreter.h"
#include "script_fixture.h"

int FuzzEvaluate(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (TooManyLoops(text)) return 0;
  FuzzScript script(text);
  Value result{};
  const char* stop = EvaluateExpression(script.context.pTextStart, script.context.pTextEnd,
                                        script.context, &result, &script.vblock, EVAL_PLAIN,
                                        script.where);
  // The evaluator never returns a position outside the text it was given.
  if (stop && (stop < script.context.pTextStart || stop > script.context.pTextEnd)) __builtin_trap();
  return 0;
}

int FuzzExecute(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (TooManyLoops(text)) return 0;
  FuzzScript script(text);
  MBlock mblock;
  HeaderList headers;
  int32_t runFlag = 1;
  Quivexecute(script.context.pTextStart, script.context.pTextEnd, script.context, &mblock,
              &script.vblock, nullptr, &runFlag, script.where, 1, &headers);
  if (mblock.iCount < 0 || mblock.iCount > MBLOCK_PIECES || headers.iCount > MAX_HEADERS) __builtin_trap();
  ReleaseMBlock(&mblock);
  return 0;
}
