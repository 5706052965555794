#pragma once
// Checks of a page's script, made while the script is walked (script_walk.h): subroutines
// and their calls, variables read before anything sets them, loops that nothing can end,
// and visitor data written unescaped (visitor_checks.h).
// The walk tells what it reads in the order a run would meet it (the page's own run, then
// each definition's body as a run of its own), and nothing of the script is kept beyond
// what the checks need: a page may be made of nothing but statements.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lint/definitions.h"
#include "lint/expression_reader.h"
#include "lint/findings.h"
#include "lint/visitor_checks.h"

struct ScriptNames {
  std::set<std::string> predefined;  // variables a run starts with (bases, upper case)
  std::set<std::string> changing;    // the system variables, which change by themselves
  int maxLoop = 64;                  // the page's loop limit
};

class ScriptChecks {
 public:
  // defs: the page's definitions in CALL's order, all known before the walk (CALLs mark
  // those they reach); visitor: the check of visitor data, told what the walk reads.
  ScriptChecks(std::vector<PageDefinition>* defs, const ExecContext& context,
               const ScriptNames& names, NameTable* bases, VisitorChecks* visitor,
               Findings* findings);
  ~ScriptChecks();

  // A run begins: the page's own (def null), or def's body, which sees the predefined
  // variables and its parameters only. followOnly: a body walked again for the visitor
  // data its parameters got since (VisitorChecks::NextToFollow): the other checks have
  // seen it already and take nothing of this walk.
  void StartRun(const PageDefinition* def, bool followOnly = false);
  // What the expressions read ask about visitor data.
  VisitorChecks* Visitor();
  // An expression read: the variables it reads (warning 152 for one that nothing set
  // before), then those it points at, which it may set.
  void Expression(const ExpressionFacts& facts, const ScriptUses& uses);
  // A variable an assignment sets (by base), after the statement's expressions, to a value
  // holding value of visitor data.
  void Assign(uint32_t base, const VisitorTaint& value);
  // A value that WRITE puts into the page (uses: the statement's).
  void Write(const VisitorTaint& value, const ScriptUses& uses);
  // A CALL of called at block with its arguments counted, resolved as a run would (the
  // page's definitions in their order, the registry only for a page without any); taints:
  // what the first taintCount arguments hold of visitor data.
  void Call(uint32_t block, std::string_view called, int arguments, bool validArguments,
            const VisitorTaint* taints, int taintCount);
  // An EXIT or RETURN.
  void Leave();

  // A WHILE or REPEAT: where the walk stood when its body began, then its condition once
  // the body is walked. A loop whose condition reads nothing that the body (or the clock)
  // can change, and whose body holds no EXIT or RETURN, ends only at the loop limit.
  struct LoopStart {
    uint64_t changes;
    uint64_t leaves;
  };
  LoopStart BeginLoop() const;
  struct LoopCondition {
    bool repeat;                 // REPEAT ... UNTIL, else WHILE
    uint32_t block;              // the WHILE or REPEAT block
    int32_t type;                // the condition's value type (VT_UNKNOWN unless constant)
    bool truth;                  // a constant condition's truth
    uint32_t calls;              // functions it calls
    std::vector<uint32_t> reads; // the bases it reads
  };
  void EndLoop(const LoopCondition& condition, const LoopStart& start);

  // The definitions themselves, once every CALL is resolved: defined twice, never called;
  // and the SUBROUTINE blocks (offsets) that CALL never finds.
  void Definitions(const std::vector<uint32_t>& hidden);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
