#pragma once
// A script run outside Quivexpand: a page text, its variables (the predefined ones), a
// page that keeps the run's headers and access-log lines, and the joined output.
#include <memory>
#include <string>
#include <utility>

#include "expander/access_log.h"
#include "expander/header_list.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "script/evaluator.h"
#include "script/exec_context.h"
#include "script/interpreter.h"
#include "script/nesting.h"
#include "script/operators.h"
#include "script/predefined.h"
#include "script/run_resources.h"
#include "script/script_run.h"
#include "script/vblock.h"
#include "support/script_runs.h"

// The page side of a test run: headers up to the list's bound, log lines while logging.
struct TestPage final : PageServices {
  bool AppendLogLine(const char* name, const char* value) override {
    if (!logging) return false;
    log.AppendField(name, value);
    return true;
  }
  bool AddHeader(std::string_view name, std::string_view value, bool add) override {
    return AppendHeader(&headers, name, value, add);
  }
  bool logging = true;
  AccessLog log;
  HeaderList headers;
};

class ScriptHarness {
 public:
  // pagePath: the page the run expands (FILE takes relative paths from its folder).
  explicit ScriptHarness(int maxLoop = 64, const char* start = "{", const char* end = "}",
                         std::string pagePath = "page.htm")
      : path_(std::move(pagePath)),
        run_(MakeScriptRun(ScriptContext(maxLoop, start, end), path_.c_str(), nullptr, &page_)) {
    LoadPredefinedVariables(&run_->variables, nullptr, nullptr, IniSnapshot{}, run_->where);
  }

  // Runs text as a page and returns the joined output.
  std::string Run(const std::string& text, bool withLog = true) {
    SetText(text);
    run_->runFlag = 1;
    ReleaseMBlock(&run_->mblock);
    page_.logging = withLog;
    Quivexecute(*run_);
    return Output();
  }

  std::string Output() const {
    std::string out;
    for (int k = 1; k <= run_->mblock.iCount; ++k) out += run_->mblock.blocks[k];
    return out;
  }

  // Evaluates text as one expression (plain mode); *stopped receives the characters read.
  Value Eval(const std::string& text, size_t* stopped = nullptr) {
    SetText(text);
    Value v;
    const char* p = EvaluateExpression(run_->context.pTextStart, run_->context.pTextEnd, *run_,
                                       &v, &run_->variables, EVAL_PLAIN);
    if (stopped) *stopped = size_t(p - run_->context.pTextStart);
    return v;
  }

  // The variable's value, or a Value of type -1 when it does not exist.
  Value Var(const char* name) {
    const int slot = LookupVariable(name, &run_->variables, 0, run_->where);
    if (slot == 0) {
      Value none{};
      none.iType = -1;
      return none;
    }
    return run_->variables.entries[slot]->vValue;
  }

  ScriptRun& run() { return *run_; }
  ExecContext& context() { return run_->context; }
  VBlock& vblock() { return run_->variables; }
  MBlock& mblock() { return run_->mblock; }
  HeaderList& headers() { return page_.headers; }
  AccessLog& log() { return page_.log; }
  int32_t runFlag() const { return run_->runFlag; }
  const ReportContext& where() const { return run_->where; }

 private:
  void SetText(const std::string& text) {
    text_ = text;
    run_->context.pTextStart = text_.c_str();
    run_->context.pTextEnd = text_.c_str() + text_.size();
  }

  const std::string path_;  // before run_, which keeps a pointer to it
  TestPage page_;
  std::unique_ptr<ScriptRun> run_;
  std::string text_;
};

inline std::string Describe(const Value& v) {
  switch (v.iType) {
    case VT_INT: return "int " + std::to_string(v.iValue);
    case VT_REAL: {
      // %g prints six significant digits, so even -1.79769e+308 fits with room to spare.
      char t[64];
      snprintf(t, sizeof t, "real %g", v.dValue);
      return t;
    }
    case VT_STRING: return "str '" + std::string(v.cValue.data()) + "'";
    case VT_POINTER: return "ptr " + std::string(v.cValue.data());
    case VT_NONE: return "none";
    default: return "type " + std::to_string(v.iType);
  }
}
