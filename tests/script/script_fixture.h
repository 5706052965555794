/*
 * Runs script text directly through the interpreter or the expression evaluator and hands back the
 * joined output or the value. Run and Eval copy their text into the object and point the context
 * at that copy, then pass along the shared variable block. Nothing here resets the variables,
 * headers or log between calls, so a later call works on what an earlier one left. Only the output
 * blocks and the run flag are set afresh, at the start of Run.
 */
#pragma once
// A script run outside Quivexpand: a page text, its variables (the predefined ones), the
// run's resources, headers and access log, and the joined output.
#include <memory>
#include <string>

#include "expander/access_log_impl.h"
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
#include "script/vblock.h"

class ScriptRun {
 public:
  // The variable block is attached to the run's resources, and where_ is pointed at them, before
  // the predefined variables are loaded, because the load already receives both.
  explicit ScriptRun(int maxLoop = 64, const char* start = "{", const char* end = "}") {
    context_ = ExecContext{};
    CopyText(context_.cCmdStart, start);
    CopyText(context_.cCmdEnd, end);
    // The delimiter lengths are stored apart from the texts, so a test that changes one through
    // context() must change the other.
    context_.iCmdStartLen = int(strlen(start));
    context_.iCmdEndLen = int(strlen(end));
    context_.iMaxLoop = maxLoop;
    FormatText(context_.cMaxLoop.data(), context_.cMaxLoop.size(), "%i", maxLoop);
    where_.pPage = "page.htm";
    where_.pRun = resources_.get();
    AttachVBlock(resources_.get(), &vblock_);
    LoadPredefinedVariables(&vblock_, nullptr, nullptr, IniSnapshot{}, where_);
  }
  ~ScriptRun() {
    // The destructor body runs before the members are destroyed, so the resources and blocks still
    // exist while they are detached and released.
    DetachVBlock(resources_.get(), &vblock_);
    ReleaseVBlock(&vblock_);
    ReleaseMBlock(mblock_.get());
  }

  // Runs text as a page and returns the joined output.
  std::string Run(const std::string& text, bool withLog = true) {
    text_ = text;
    context_.pTextStart = text_.c_str();
    context_.pTextEnd = text_.c_str() + text_.size();
    // The interpreter gets the address of this flag, so a value left by an earlier run must not
    // carry over.
    runFlag_ = 1;
    ReleaseMBlock(mblock_.get());
    Quivexecute(context_.pTextStart, context_.pTextEnd, context_, mblock_.get(), &vblock_,
                withLog ? &log_ : nullptr, &runFlag_, where_, 1, &headers_);
    return Output();
  }

  std::string Output() const {
    std::string out;
    // Blocks are counted from 1 and iCount is itself the last index, hence the <=.
    for (int k = 1; k <= mblock_->iCount; ++k) out += mblock_->blocks[k];
    return out;
  }

  // Evaluates text as one expression (plain mode); *stopped receives the characters read.
  Value Eval(const std::string& text, size_t* stopped = nullptr) {
    text_ = text;
    context_.pTextStart = text_.c_str();
    context_.pTextEnd = text_.c_str() + text_.size();
    Value v;
    const char* p = EvaluateExpression(context_.pTextStart, context_.pTextEnd, context_, &v,
                                       &vblock_, EVAL_PLAIN, where_);
    if (stopped) *stopped = size_t(p - context_.pTextStart);
    return v;
  }

  // The variable's value, or a Value of type -1 when it does not exist.
  Value Var(const char* name) {
    const int slot = LookupVariable(name, &vblock_, 0, where_);
    if (slot == 0) {
      Value none{};
      none.iType = -1;
      return none;
    }
    return vblock_.entries[slot]->vValue;
  }

  ExecContext& context() { return context_; }
  VBlock& vblock() { return vblock_; }
  MBlock& mblock() { return *mblock_; }
  HeaderList& headers() { return headers_; }
  AccessLog& log() { return log_; }
  int32_t runFlag() const { return runFlag_; }
  const ReportContext& where() const { return where_; }

 private:
  std::unique_ptr<RunResources> resources_ = std::make_unique<RunResources>();
  std::unique_ptr<MBlock> mblock_ = std::make_unique<MBlock>();
  VBlock vblock_;
  HeaderList headers_;
  AccessLog log_;
  ExecContext context_{};
  ReportContext where_{};
  // Backs the raw pointers in context_, which hold only until the next Run or Eval assigns a new
  // text.
  std::string text_;
  int32_t runFlag_ = 1;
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
