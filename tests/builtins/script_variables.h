#pragma once
// Script variables for handler tests: a VBlock attached to a run, so that pointer Values
// (&name) resolve as they do in a page's script.
#include <string>

#include "platform/ini.h"
#include "platform/text.h"
#include "script/predefined.h"
#include "script/run_resources.h"
#include "script/vblock.h"

class ScriptVariables {
 public:
  explicit ScriptVariables(const char* page = "", const char* errFile = nullptr) {
    AttachVBlock(&run_, &vblock_);
    where_.pPage = page;
    where_.pErrFile = errFile;
    where_.pRun = &run_;
    // Slot 0 and the system variables come first, as in a page's run.
    LoadPredefinedVariables(&vblock_, nullptr, nullptr, IniSnapshot{}, where_);
  }
  ~ScriptVariables() {
    DetachVBlock(&run_, &vblock_);
    ReleaseVBlock(&vblock_);
  }
  ScriptVariables(const ScriptVariables&) = delete;
  ScriptVariables& operator=(const ScriptVariables&) = delete;

  const ReportContext& where() const { return where_; }
  RunResources& run() { return run_; }
  VBlock* vblock() { return &vblock_; }

  // &name, creating the variable with the given value (the empty Value by default).
  Value Pointer(const std::string& name, const Value& initial = Value{}) {
    if (LookupVariable(name.c_str(), &vblock_, 0, where_) == 0)
      AddVBlockEntry(nullptr, name.c_str(), initial, &vblock_, where_);
    int slot = LookupVariable(name.c_str(), &vblock_, 0, where_);
    Value p{};
    p.iType = VT_POINTER;
    p.iValue = MakeVariableRef(vblock_, slot);
    CopyText(p.cValue, name);
    return p;
  }
  const Value& Get(const std::string& name) {
    int slot = LookupVariable(name.c_str(), &vblock_, 0, where_);
    return vblock_.entries[size_t(slot)]->vValue;
  }
  std::string Text(const std::string& name) { return Get(name).cValue.data(); }

 private:
  RunResources run_;
  VBlock vblock_;
  ReportContext where_;
};
