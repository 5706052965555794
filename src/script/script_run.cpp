#include "script/script_run.h"

#include <cstdlib>
#include <cstring>

bool ScriptCacheEnabled() {
  static const bool enabled = [] {
    const char* setting = std::getenv("QUIVEX_SCRIPT_CACHE");
    return !(setting && std::strcmp(setting, "0") == 0);
  }();
  return enabled;
}

ScriptRun::ScriptRun(const ExecContext& context, const ScriptPage& page,
                     const ReportContext& where, FunctionList functions, PageServices* services)
    : context(context), page(page), functions(functions),
      functionIndex(functions, ScriptCacheEnabled()), services(services), where(where) {
  variables.pool = &entries;
  AttachVBlock(&resources, &variables);
}

ScriptRun::~ScriptRun() {
  DetachVBlock(&resources, &variables);
  ReleaseVBlock(&variables);
  ReleaseMBlock(&mblock);
}
