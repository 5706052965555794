#pragma once
// The interpreter's own parts: statement classes, block matching, and the state of one
// level that the statements work on (interpreter.cpp, statement.cpp, commands.cpp,
// subroutine.cpp).
#include <cstdint>

#include "script/exec_context.h"
#include "script/interpreter.h"
#include "script/script_run.h"
#include "script/value.h"

// Statement classes: the keywords in the order they are searched, then three more.
enum StatementClass : int {
  SC_IF, SC_WHILE, SC_REPEAT, SC_WRITE, SC_FILE, SC_LOG, SC_EVENT, SC_RETURN, SC_EXIT,
  SC_SETHEADER, SC_ADDHEADER, SC_HEADER, SC_CALL, SC_ELSE, SC_ENDIF, SC_UNTIL, SC_ENDWHILE,
  SC_SUBROUTINE,
  SC_INVALID = 18,  // a block that starts with no letter and no comment mark
  SC_WORD = 19,     // a function call or an assignment
  SC_COMMENT = 20,
};
constexpr int KEYWORD_COUNT = 18;
extern const char* const Keywords[KEYWORD_COUNT];

// Class of the statement at position (a NUL-terminated text).
int ClassifyStatement(const char* position);

// The command-start delimiter of the first block from start on whose text begins with
// target at nesting depth 0 (blocks beginning with open / close raise / lower the depth),
// or null. Delimiters are searched to the end of the whole text.
const char* FindMatchingCommand(const char* start, const char* end, const ExecContext& context,
                                const char* target, const char* open, const char* close);

// Just after the next command-end delimiter at or after position; without one, position
// moved on by the length of keyword (never beyond the end of the text).
const char* SkipPastCommandEnd(const char* position, const ExecContext& context,
                               const char* keyword);

// First occurrence of the delimiter text at or after from, before the end of the whole
// text, or null.
const char* FindDelimiter(const char* from, const ExecContext& context, const char* delimiter,
                          int length);

// What a body runs with: the text it lies in (the page's, or a subroutine body's copy),
// its variables, and whether it is the page's own script (topLevel 1: EXIT, RETURN and a
// reached SUBROUTINE block end the whole run) or a subroutine's (0: they end the level).
struct ScriptFrame {
  const ExecContext& context;
  VBlock* vblock;
  int topLevel;
};

// Runs first..end as one level of run within frame. Returns where its text stopped being
// read: end when it was read to the end.
const char* RunLevelOf(ScriptRun& run, const ScriptFrame& frame, const char* first,
                       const char* end);

// One level of the interpreter: the run, the frame it runs in, and its own state.
struct Level {
  ScriptRun& run;
  const ScriptFrame& frame;

  const char* end;          // this level's end (excluded)
  const char* pos;          // where the main loop goes on
  const char* blockStart;   // command-start delimiter of the statement being executed
                            // (null before the first)
  bool go = true;           // cleared to end this level only
  uint32_t whileCount = 0;  // loop budgets of this level, never reset while it runs
  uint32_t repeatCount = 0;
};

// Runs first..end as a new level in the frame of `level`.
void RunBody(const Level& level, const char* first, const char* end);

// A reached SUBROUTINE block or RETURN/EXIT: the whole run ends on the page's own level
// (for reason), only the current level inside a subroutine.
void EndLevelOrRun(Level& level, RunStop reason);

// Evaluates from `from` to the end of the text with the level's variables.
const char* EvaluateAt(const Level& level, const char* from, Value* result, int mode);

// Statements; each sets level.pos (and may clear level.go or run.runFlag). s is the statement
// start, just after the delimiter and any blanks.
void ExecuteWord(Level& level, const char* s);  // assignment or function call
void ExecuteWrite(Level& level, const char* s);
void ExecuteFile(Level& level, const char* s);
void ExecuteLog(Level& level, const char* s);
void ExecuteEvent(Level& level, const char* s);
void ExecuteReturn(Level& level, const char* s, int keywordLength);
void ExecuteHeader(Level& level, const char* s, int keywordLength, bool add);
void ExecuteCall(Level& level, const char* s);
