#pragma once
// The structure of a page's script as the interpreter reads it: each level (the page, the
// body of an IF, ELSE, WHILE or REPEAT, a subroutine's body) with its statements in order,
// each statement with its class, its place, the blocks that close it and what its
// expressions read and write. It is built by walking the text with the interpreter's own
// statement classes, block matching (script/statement.h) and expression pass
// (script/evaluation.h), taking every branch and every loop body once, so that a check can
// look at all of the script without running any of it.
#include <string>
#include <vector>

#include "lint/expression_reader.h"
#include "lint/findings.h"
#include "script/exec_context.h"

struct OutlineStatement {
  int kind = 0;                  // StatementClass
  const char* block = nullptr;   // its command-start delimiter
  const char* start = nullptr;   // statement start (after the delimiter and blanks)
  int body = -1;                 // IF's body when true; WHILE's and REPEAT's loop body
  int alternative = -1;          // IF's ELSE body
  const char* closer = nullptr;  // the ENDIF, ENDWHILE or UNTIL block; null when missing
  std::vector<ExpressionFacts> expressions;  // in reading order (REPEAT: UNTIL's condition)
  std::vector<VariableUse> targets;          // variables an assignment sets
  Value condition{};             // IF, WHILE, UNTIL: the condition (VT_UNKNOWN unless constant)
  std::string called;            // CALL: the called name as written
  int arguments = 0;             // CALL: the arguments counted
  bool validArguments = true;    // CALL: every argument has a value
};

struct OutlineLevel {
  const char* first = nullptr;
  const char* end = nullptr;
  bool subroutine = false;  // a subroutine body, or a body inside one
  std::vector<OutlineStatement> statements;
};

struct SubroutineOutline {
  const char* block = nullptr;  // its SUBROUTINE block
  std::string header;           // name and parameter list, as CALL matches them
  std::string name;             // the name characters of the header
  std::vector<std::string> parameters;
  bool validParameters = true;
  int body = -1;                // the level of its body
  bool called = false;
};

struct ScriptOutline {
  std::vector<OutlineLevel> levels;            // levels[0]: the page's own run
  std::vector<SubroutineOutline> definitions;  // as CALL searches them, in order
  // Blocks that the interpreter reads as SUBROUTINE but CALL never finds.
  std::vector<const char*> hiddenDefinitions;
};

// Walks the script of context's text; findings get the messages a run would give on its
// text (syntax and structure) and those of the checker about blocks. visitor: the page's
// %HTTP_...% tags, whose text the expressions' visitor data then includes.
ScriptOutline BuildScriptOutline(const ExecContext& context, Findings* findings,
                                 const VisitorTags* visitor = nullptr);
