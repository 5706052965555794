/*
 * Builds what a script test needs to run code: a context holding the delimiters, their lengths and
 * the loop limit, and a run that joins such a context to the built-in function table.
 */
#include "support/script_runs.h"

#include <cstring>

#include "builtins/builtins.h"
#include "platform/text.h"

ExecContext ScriptContext(int maxLoop, const char* cmdStart, const char* cmdEnd) {
  ExecContext context{};
  CopyText(context.cCmdStart, cmdStart);
  CopyText(context.cCmdEnd, cmdEnd);
  context.iCmdStartLen = int(std::strlen(cmdStart));
  context.iCmdEndLen = int(std::strlen(cmdEnd));
  context.iMaxLoop = maxLoop;
  // The limit is stored as text too, made from the same maxLoop so that both forms agree.
  FormatText(context.cMaxLoop.data(), context.cMaxLoop.size(), "%i", maxLoop);
  return context;
}

std::unique_ptr<ScriptRun> MakeScriptRun(const ExecContext& context, const char* path,
                                         const char* errFile, PageServices* services) {
  ReportContext where{};
  where.pPage = path;
  where.pErrFile = errFile;
  return std::make_unique<ScriptRun>(context, ScriptPage{path, errFile}, where, FunctionTable,
                                     services);
}
