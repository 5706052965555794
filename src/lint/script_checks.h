#pragma once
// Checks over a page's script outline: subroutines and their calls, variables read before
// anything sets them, loops that nothing can end.
#include <set>
#include <string>

#include "lint/findings.h"
#include "lint/script_outline.h"

struct ScriptNames {
  std::set<std::string> predefined;  // variables a run starts with (bases, upper case)
  std::set<std::string> changing;    // the system variables, which change by themselves
  int maxLoop = 64;                  // the page's loop limit
};

void CheckSubroutines(ScriptOutline* outline, const ExecContext& context, Findings* findings);
void CheckVariables(const ScriptOutline& outline, const ExecContext& context,
                    const ScriptNames& names, Findings* findings);
void CheckLoops(const ScriptOutline& outline, const ExecContext& context,
                const ScriptNames& names, Findings* findings);
