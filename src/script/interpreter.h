#pragma once
// The command interpreter: runs the command blocks of a text, one level per body.
#include "script/script_run.h"

// Runs the page's script, run.context.pTextStart up to pTextEnd, with the page's variables
// (run.variables) as the top level. Its effects are the output pieces, the variables, the
// headers, the log lines, the messages and run.runFlag.
void Quivexecute(ScriptRun& run);
