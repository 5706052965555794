#pragma once
// A page's script walked as the interpreter reads it: each level (the page, the body of an
// IF, ELSE, WHILE or REPEAT, a subroutine's body) statement by statement, with the
// interpreter's own statement classes, block matching (script/statement.h, through
// BlockIndex) and expression pass (script/evaluation.h), taking every branch and every loop
// body once, so that the checks see all of the script without running any of it. What the
// walk reads goes to the checks as it is read (ScriptChecks); nothing of it is kept.
#include <cstdint>
#include <string_view>
#include <vector>

#include "lint/block_index.h"
#include "lint/definitions.h"
#include "lint/delimiter_search.h"
#include "lint/expression_reader.h"
#include "lint/findings.h"
#include "lint/script_checks.h"
#include "script/exec_context.h"

// Where a statement's command end lies, when its reading already looked for it before it
// walked the statement's body (IF, WHILE and REPEAT): the check of the block's end then
// need not search the body's text again.
struct KnownEnd {
  const char* from = nullptr;
  const char* close = nullptr;
};

// A statement while it is read: its class, its block, and the variables it assigns,
// which count after its expressions, with what the assigned value holds of visitor data.
struct WalkedStatement {
  int kind = 0;                   // StatementClass
  const char* block = nullptr;    // its command-start delimiter
  int targetCount = 0;
  uint32_t targets[16] = {};      // bases of the variables an assignment sets
  VisitorTaint value;
};

// Walks the script of context's text; findings get the messages a run would give on its
// text (syntax and structure) and those of the checker about blocks, and the checks what
// each run reads. The page's own run is walked first, then each definition's body as a run
// of its own: bodies may overlap, and all of them together can be many times the page's
// text, so the caller decides how many of them are walked.
class ScriptWalker {
 public:
  ScriptWalker(const ExecContext& context, Findings* findings);

  // The definitions in the order CALL searches them, and the SUBROUTINE blocks it never
  // reaches (offsets); made before any walk, which needs them for its CALLs.
  void FindDefinitions();
  std::vector<PageDefinition>& Definitions() { return definitions_; }
  const std::vector<uint32_t>& HiddenDefinitions() const { return hidden_; }
  NameTable* Bases() { return &uses_.bases; }

  // The page's own run, into checks.
  void WalkPage(ScriptChecks* checks);
  // The body of definition k as a run of its own, into checks; in *extent how far into the
  // text after the body's start its walk read.
  void WalkBody(size_t k, ScriptChecks* checks, size_t* extent);
  // The same, again, for the visitor data its parameters got since it was walked
  // (VisitorChecks::NextToFollow): what the walk itself reports was reported the first
  // time, and goes nowhere now.
  void FollowBody(size_t k, ScriptChecks* checks, size_t* extent);

 private:
  void Body(size_t k, ScriptChecks* checks, size_t* extent, bool followOnly);
  ExpressionReader Reader() {
    return ExpressionReader(c_, c_.pTextStart, findings_, &uses_, checks_->Visitor());
  }

  // One level from first to end (end excluded).
  void WalkLevel(const char* first, const char* end, int depth, bool inIf, bool subroutine);

  // Each reads the statement st (its text starts at s) and returns where its reading
  // stopped; *next is set where the level goes on when that is not just after the command
  // end that follows, *ends when the statement ends its level, *readsText when text left
  // before the command end would be ignored.
  const char* ReadStatement(WalkedStatement* st, const char* s, const char* end, int depth,
                            bool inIf, bool subroutine, const char** next, bool* ends,
                            bool* readsText, KnownEnd* known);
  const char* ReadWord(WalkedStatement* st, const char* s);
  const char* ReadCall(WalkedStatement* st, const char* s);
  // inIf: the statement lies in the body of an IF, whose block matching passes over it.
  const char* ReadIf(WalkedStatement* st, const char* s, const char* end, int depth,
                     bool subroutine, bool inIf, const char** next, bool* ends,
                     KnownEnd* known);
  const char* ReadWhile(WalkedStatement* st, const char* s, const char* end, int depth,
                        bool subroutine, bool inIf, const char** next, bool* ends,
                        KnownEnd* known);
  const char* ReadRepeat(WalkedStatement* st, const char* s, const char* end, int depth,
                         bool subroutine, bool inIf, const char** next, bool* ends,
                         KnownEnd* known);

  // An expression read from pos, handed to the checks; *value gets its result.
  const char* Expression(const char* pos, int mode, Value* value);
  // What a reader found, handed to the checks; the uses are dropped then.
  void Hand(const ExpressionReader& reader);
  // A condition (IF, WHILE, UNTIL) read from pos into *condition, its facts not yet handed
  // (a loop's check looks at them first).
  const char* Condition(const char* pos, ScriptChecks::LoopCondition* condition,
                        ExpressionFacts* facts);
  // Parameters of WRITE (a list: each value goes to the visitor data check while the
  // statement's reads name its variables) and of the commands with fixed parameters.
  const char* ParameterList(const char* pos);
  const char* Parameters(const char* pos, int count);

  // SkipPastCommandEnd and the block search, through the remembered searches.
  const char* SkipPastEnd(const char* position, const char* keyword);
  const char* NextBlock(const char* from) { return starts_.From(from); }

  void CheckEnd(const char* block, const char* stop, bool completed, const KnownEnd& known);
  void CheckNesting(const char* block, const char* s, bool inIf);
  PageDefinition Describe(const char* block);

  uint32_t OffsetOf(const char* p) const { return uint32_t(p - c_.pTextStart); }
  const char* SkipCommas(const char* p) const {
    while (p < c_.pTextEnd && *p == ',') ++p;
    return p;
  }

  const ExecContext& c_;
  Findings* findings_;  // the page's, but while a body is followed again
  DelimiterSearch starts_;
  DelimiterSearch ends_;
  BlockIndex matches_;
  ScriptUses uses_;
  std::vector<PageDefinition> definitions_;
  std::vector<uint32_t> hidden_;
  ScriptChecks* checks_ = nullptr;  // of the walk in progress
  bool reportedUnclosed_ = false;
  bool reportedDepth_ = false;
  const char* furthest_;  // the last block the walk read
};
