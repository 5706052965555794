// Quivexpand, exported: a page expanded by the expander, its script run with the built-in
// functions. The entry points are where the module's parts are put together.
#include "builtins/builtins.h"
#include "core/exports.h"
#include "expander/expand_page.h"

void Quivexpand(EXTENSION_CONTROL_BLOCK* ecb, HTTP_FILTER_CONTEXT* pfc, char* pagePath,
                char* iniPath, char* logPath, char* errPath) {
  ExpandPage(ecb, pfc, pagePath, iniPath, logPath, errPath, FunctionTable);
}
