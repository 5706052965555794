#pragma once
// Checks over a page's script outline: subroutines and their calls, variables read before
// anything sets them, loops that nothing can end. They are made on the page's own run, and
// on each definition's body while it is in the outline (see OutlineBuilder).
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "lint/findings.h"
#include "lint/script_outline.h"

struct ScriptNames {
  std::set<std::string> predefined;  // variables a run starts with (bases, upper case)
  std::set<std::string> changing;    // the system variables, which change by themselves
  int maxLoop = 64;                  // the page's loop limit
};

class ScriptChecks {
 public:
  // The definitions of outline are all known (its bodies may still be walked later).
  ScriptChecks(ScriptOutline* outline, const ExecContext& context, const ScriptNames& names,
               Findings* findings);
  ~ScriptChecks();

  // Resolves the CALLs among the statements added since mark as a run would (the page's
  // definitions in their order, the registry only for a page without any).
  void Calls(const OutlineMark& since);
  // Variables read before anything sets them in the run of level: the page's (def null),
  // or def's body, which sees the predefined variables and its parameters only.
  void Variables(int level, const SubroutineOutline* def);
  // WHILE and REPEAT loops among the statements added since mark that nothing can end.
  void Loops(const OutlineMark& since);
  // The definitions themselves, once every CALL is resolved: defined twice, never
  // called, never found.
  void Definitions();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
