#pragma once
// Script variables for handler tests: the page variables of a run, so that pointer Values
// (&name) resolve as they do in a page's script.
#include <memory>
#include <string>

#include "platform/ini.h"
#include "platform/text.h"
#include "script/predefined.h"
#include "script/script_run.h"
#include "support/script_runs.h"

class ScriptVariables {
 public:
  explicit ScriptVariables(const char* page = "", const char* errFile = nullptr)
      : run_(MakeScriptRun(ScriptContext(), page, errFile)) {
    // Slot 0 and the system variables come first, as in a page's run.
    LoadPredefinedVariables(vblock(), nullptr, nullptr, IniSnapshot{}, run_->where);
  }
  ScriptVariables(const ScriptVariables&) = delete;
  ScriptVariables& operator=(const ScriptVariables&) = delete;

  ScriptRun& run() { return *run_; }
  VBlock* vblock() { return &run_->variables; }

  // &name, creating the variable with the given value (the empty Value by default).
  Value Pointer(const std::string& name, const Value& initial = Value{}) {
    if (LookupVariable(name.c_str(), vblock(), 0, run_->where) == 0)
      AddVBlockEntry(nullptr, name.c_str(), initial, vblock(), run_->where);
    int slot = LookupVariable(name.c_str(), vblock(), 0, run_->where);
    Value p{};
    p.iType = VT_POINTER;
    p.iValue = MakeVariableRef(*vblock(), slot);
    CopyText(p.cValue, name);
    return p;
  }
  const Value& Get(const std::string& name) {
    int slot = LookupVariable(name.c_str(), vblock(), 0, run_->where);
    return vblock()->entries[size_t(slot)]->vValue;
  }
  std::string Text(const std::string& name) { return Get(name).cValue.data(); }

 private:
  std::unique_ptr<ScriptRun> run_;
};
