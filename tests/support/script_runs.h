#pragma once
// Script runs for tests and benchmarks outside a page expansion: the run settings a page
// gets by default and a run of the built-in functions over them.
#include <memory>

#include "script/script_run.h"

// The default delimiters { and }, a loop limit of maxLoop, and no text yet.
ExecContext ScriptContext(int maxLoop = 64, const char* cmdStart = "{", const char* cmdEnd = "}");

// A run with the built-in functions, for the page at path (its messages name it) with the
// error file errFile (may be null), asking services of the page (may be null).
std::unique_ptr<ScriptRun> MakeScriptRun(const ExecContext& context, const char* path = "",
                                         const char* errFile = nullptr,
                                         PageServices* services = nullptr);
