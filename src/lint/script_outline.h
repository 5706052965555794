#pragma once
// The structure of a page's script as the interpreter reads it: each level (the page, the
// body of an IF, ELSE, WHILE or REPEAT, a subroutine's body) with its statements in order,
// each statement with its class, its place, the blocks that close it and what its
// expressions read and write. It is built by walking the text with the interpreter's own
// statement classes, block matching (script/statement.h) and expression pass
// (script/evaluation.h), taking every branch and every loop body once, so that a check can
// look at all of the script without running any of it.
//
// Its records are small and held in a few flat lists (a statement is a few dozen bytes, a
// variable use eight), and blocks that tell the checks nothing (comments, stray closing
// blocks, blocks without a keyword) are not kept: a page may be made of nothing but
// statements, and the outline stays within a small multiple of its size.
#include <cstdint>
#include <string_view>
#include <vector>

#include "lint/block_index.h"
#include "lint/delimiter_search.h"
#include "lint/expression_reader.h"
#include "lint/findings.h"
#include "script/exec_context.h"

struct OutlineStatement {
  uint8_t kind = 0;               // StatementClass
  bool closed = false;            // IF, WHILE, REPEAT: its ENDIF, ENDWHILE or UNTIL found
  bool validArguments = true;     // CALL: every argument has a value
  uint8_t arguments = 0;          // CALL: the arguments counted
  uint8_t targetCount = 0;        // variables an assignment sets
  uint8_t calledLength = 0;       // CALL: the length of the called name as written
  int8_t conditionType = VT_NONE; // IF, WHILE, UNTIL: the condition's type (VT_UNKNOWN
                                  // unless it is a constant)
  bool conditionTrue = false;     // a constant condition's truth
  uint32_t block = 0;             // offset of its command-start delimiter
  uint32_t called = 0;            // CALL: offset of the called name
  int32_t body = -1;              // IF's body when true; WHILE's and REPEAT's loop body
  int32_t alternative = -1;       // IF's ELSE body
  int32_t next = -1;              // the next statement of its level
  int32_t condition = -1;         // IF, WHILE, REPEAT: its condition's facts; -1 when it
                                  // reads, points at and calls nothing
  uint32_t firstExpression = 0;   // its expressions' facts (those that are not empty), in
  uint32_t expressionCount = 0;   // reading order (REPEAT: UNTIL's condition)
  uint32_t firstTarget = 0;       // in ScriptOutline::targets
};

struct OutlineLevel {
  int32_t firstStatement = -1;
};

struct SubroutineOutline {
  uint32_t block = 0;           // offset of its SUBROUTINE block
  std::string_view header;      // name and parameter list as CALL matches them, cut after
                                // NAME_SIZE characters (longer than any called name)
  std::string_view name;        // the name characters of the header
  std::string_view list;        // the text from the parameter list's "(" on; empty when the
                                // header has no list (its parameters are invalid)
  int32_t body = -1;            // the level of its body
  uint8_t parameterCount = 0;
  bool validParameters = false;
  bool called = false;
};

struct ScriptOutline {
  std::vector<OutlineLevel> levels;  // levels[0]: the page's own run
  std::vector<OutlineStatement> statements;
  std::vector<ExpressionFacts> expressions;
  std::vector<VariableUse> targets;
  ScriptUses uses;                             // what the expressions read and point at
  std::vector<SubroutineOutline> definitions;  // as CALL searches them, in order
  // Offsets of blocks that the interpreter reads as SUBROUTINE but CALL never finds.
  std::vector<uint32_t> hiddenDefinitions;
};

// Where a statement's command end lies, when its reading already looked for it before it
// walked the statement's body (IF, WHILE and REPEAT): the check of the block's end then
// need not search the body's text again.
struct KnownEnd {
  const char* from = nullptr;
  const char* close = nullptr;
};

// How much an outline held, so that what was added after can be forgotten.
struct OutlineMark {
  size_t levels, statements, expressions, targets, reads, pointers;
};

// Walks the script of context's text; findings get the messages a run would give on its
// text (syntax and structure) and those of the checker about blocks. The page's own run
// is walked first, then each definition's body on its own, so that the checks of a body
// can be made and the body forgotten before the next one is walked: bodies may overlap,
// and all of them together can be many times the page's text.
class OutlineBuilder {
 public:
  OutlineBuilder(const ExecContext& context, Findings* findings);

  // The page's own run (levels[0] and those below it), and the definitions in the order
  // CALL searches them, their bodies not walked yet.
  void WalkPage();
  // The body of definition k as a level of its own and those below it; its level, and in
  // *extent how far into the text after the body's start its walk read.
  int WalkBody(size_t k, size_t* extent);
  ScriptOutline& Outline() { return outline_; }
  OutlineMark Mark() const;
  // Forgets the levels, statements and uses added since mark (names stay numbered).
  void Forget(const OutlineMark& mark);

 private:
  // One level from first to end (end excluded); returns its index.
  int WalkLevel(const char* first, const char* end, int depth, bool inIf, bool subroutine);

  // Each reads the statement st (its class and block set; its text starts at s) and
  // returns where its reading stopped; *next is set where the level goes on when that is
  // not just after the command end that follows, *ends when the statement ends its level,
  // *readsText when text left before the command end would be ignored.
  const char* ReadStatement(OutlineStatement* st, const char* s, const char* end, int depth,
                            bool inIf, bool subroutine, const char** next, bool* ends,
                            bool* readsText, KnownEnd* known);
  const char* ReadWord(OutlineStatement* st, const char* s);
  const char* ReadCall(OutlineStatement* st, const char* s);
  // inIf: the statement lies in the body of an IF, whose block matching passes over it.
  const char* ReadIf(OutlineStatement* st, const char* s, const char* end, int depth,
                     bool subroutine, bool inIf, const char** next, bool* ends,
                     KnownEnd* known);
  const char* ReadWhile(OutlineStatement* st, const char* s, const char* end, int depth,
                        bool subroutine, bool inIf, const char** next, bool* ends,
                        KnownEnd* known);
  const char* ReadRepeat(OutlineStatement* st, const char* s, const char* end, int depth,
                         bool subroutine, bool inIf, const char** next, bool* ends,
                         KnownEnd* known);

  // An expression of st read from pos; *value gets its result.
  const char* Expression(OutlineStatement* st, const char* pos, int mode, Value* value);
  // A condition of st (IF, WHILE, UNTIL) read from pos.
  const char* Condition(OutlineStatement* st, const char* pos);
  // Parameters of WRITE (a list) and of the commands with fixed parameters.
  const char* ParameterList(OutlineStatement* st, const char* pos);
  const char* Parameters(OutlineStatement* st, const char* pos, int count);
  // What one reader found, kept with st unless it is empty; its index, or -1.
  int32_t KeepFacts(OutlineStatement* st, const ExpressionFacts& facts);

  // SkipPastCommandEnd and the block search, through the remembered searches.
  const char* SkipPastEnd(const char* position, const char* keyword);
  const char* NextBlock(const char* from) { return starts_.From(from); }

  void CheckEnd(const char* block, const char* stop, bool completed, const KnownEnd& known);
  void CheckNesting(const char* block, const char* s, bool inIf);
  SubroutineOutline Describe(const char* block);
  void FindDefinitions();

  uint32_t OffsetOf(const char* p) const { return uint32_t(p - c_.pTextStart); }
  const char* SkipCommas(const char* p) const {
    while (p < c_.pTextEnd && *p == ',') ++p;
    return p;
  }

  const ExecContext& c_;
  Findings* const findings_;
  DelimiterSearch starts_;
  DelimiterSearch ends_;
  BlockIndex matches_;
  ScriptOutline outline_;
  bool reportedUnclosed_ = false;
  bool reportedDepth_ = false;
  const char* furthest_ = nullptr;  // the last block a body's walk read
};


// The parameter names of a definition, as CALL reads them from its header; false when the
// header has no valid list (error 293).
bool ReadDefinitionParameters(const SubroutineOutline& def, char (*names)[NAME_SIZE],
                              int* count);

// Every statement of a level and of the levels below it, in the order of the text.
template <typename Visit>
void ForEachStatement(const ScriptOutline& outline, int level, Visit&& visit) {
  if (level < 0) return;
  for (int32_t k = outline.levels[size_t(level)].firstStatement; k >= 0;
       k = outline.statements[size_t(k)].next) {
    const OutlineStatement& st = outline.statements[size_t(k)];
    visit(st);
    ForEachStatement(outline, st.body, visit);
    ForEachStatement(outline, st.alternative, visit);
  }
}

// The statements of one level, in order (not those of the levels below).
template <typename Visit>
void ForEachOfLevel(const ScriptOutline& outline, int level, Visit&& visit) {
  if (level < 0) return;
  for (int32_t k = outline.levels[size_t(level)].firstStatement; k >= 0;
       k = outline.statements[size_t(k)].next)
    visit(outline.statements[size_t(k)]);
}
