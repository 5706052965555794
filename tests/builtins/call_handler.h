#pragma once
// Calls a built-in handler directly, the way the evaluator does: the arguments pushed on a
// fresh DataStack, the handler given their count and a run (a bare one unless given).
#include <initializer_list>
#include <string>

#include "builtins/builtins.h"
#include "support/script_runs.h"

inline Value IntArg(int32_t i) {
  Value v{};
  v.iType = VT_INT;
  v.iValue = i;
  return v;
}

inline Value RealArg(double d) {
  Value v{};
  v.iType = VT_REAL;
  v.dValue = d;
  return v;
}

inline Value StrArg(const std::string& s) {
  Value v{};
  v.iType = VT_STRING;
  s.copy(v.cValue.data(), VALUE_TEXT_SIZE - 1);
  return v;
}

struct CallResult {
  int ok = 0;          // the handler's return
  int depth = 0;       // stack depth afterwards
  Value top{};         // the top of the stack afterwards
  std::string Text() const { return top.cValue.data(); }
};

using BuiltinHandler = Handler;

inline CallResult CallHandler(BuiltinHandler handler, std::initializer_list<Value> args,
                              ScriptRun& run) {
  DataStack stack;
  for (const Value& v : args) stack.values[size_t(stack.iDepth++)] = v;
  CallResult r;
  r.ok = handler(&stack, int(args.size()), run);
  r.depth = stack.iDepth;
  if (stack.iDepth > 0) r.top = stack.Top();
  return r;
}

inline CallResult CallHandler(BuiltinHandler handler, std::initializer_list<Value> args) {
  return CallHandler(handler, args, *MakeScriptRun(ScriptContext()));
}
