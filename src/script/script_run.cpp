#include "script/script_run.h"

ScriptRun::ScriptRun(const ExecContext& context, const ScriptPage& page,
                     const ReportContext& where, FunctionList functions, PageServices* services)
    : context(context), page(page), functions(functions), services(services), where(where) {
  variables.pool = &entries;
  AttachVBlock(&resources, &variables);
}

ScriptRun::~ScriptRun() {
  DetachVBlock(&resources, &variables);
  ReleaseVBlock(&variables);
  ReleaseMBlock(&mblock);
}
