// The command interpreter's main loop and its control structures. Text between command
// blocks goes to the MBlock as it stands; each block holds one statement. A body (of IF,
// ELSE, WHILE, REPEAT, or a subroutine) runs as a new level of the same loop.
#include "script/interpreter.h"

#include "platform/clock.h"
#include "platform/text.h"
#include "script/evaluator.h"
#include "script/nesting.h"
#include "script/statement.h"

namespace {

// The block that closes one at this level (FindMatchingCommand): in the page's own text
// from the run's memory, so that the passes of a loop search once.
const char* MatchingBlock(const Level& level, const char* start, const char* end,
                          const char* target, const char* open, const char* close) {
  const ExecContext& c = level.frame.context;
  const ExecContext& page = level.run.context;
  if (ScriptCacheEnabled() && c.pTextStart == page.pTextStart && c.pTextEnd == page.pTextEnd)
    return level.run.matches.Find(start, end, c, target, open, close);
  return FindMatchingCommand(start, end, c, target, open, close);
}

void SyntaxError(const Level& level, const char* text) {
  ReportMessage(MSG_ERROR, 251, "%s", text, level.run.where);
}

// The truth of the condition that starts at from; *stop receives where it ended.
bool EvaluateCondition(const Level& level, const char* from, const char** stop) {
  Value condition;
  *stop = EvaluateAt(level, from, &condition, EVAL_PLAIN);
  return IsTrueValue(condition, level.run.where) != 0;
}

void ExecuteIf(Level& level, const char* s) {
  const ExecContext& c = level.frame.context;
  const char* stop;
  const bool truth = EvaluateCondition(level, s + 2, &stop);
  const char* b = SkipPastCommandEnd(stop, c, "");
  const char* e = MatchingBlock(level, b, level.end, "ENDIF", "IF ", "ENDIF");
  if (!e) {
    SyntaxError(level, "Syntax: ENDIF missing");
    level.go = false;
    return;
  }
  const char* x = MatchingBlock(level, b, e, "ELSE", "IF ", "ENDIF");
  if (truth) {
    RunBody(level, b, x ? x : e);
  } else if (x) {
    RunBody(level, SkipPastCommandEnd(x, c, "ELSE"), e);
  }
  level.pos = SkipPastCommandEnd(e, c, "ENDIF");
}

// Counts one more pass of a loop of this level; true when the budget is used up (a
// negative limit, compared unsigned, is in effect no limit).
bool LoopBudgetSpent(const Level& level, uint32_t* counter, const char* message) {
  ++*counter;
  if (*counter <= uint32_t(level.frame.context.iMaxLoop)) return false;
  ReportMessage(MSG_WARNING, 151, message, level.frame.context.cMaxLoop.data(), level.run.where);
  return true;
}

void ExecuteWhile(Level& level, const char* s) {
  const ExecContext& c = level.frame.context;
  const char* stop;
  const bool truth = EvaluateCondition(level, s + 5, &stop);
  const char* b = SkipPastCommandEnd(stop, c, "");
  const char* e = MatchingBlock(level, b, level.end, "ENDWHILE", "WHILE", "ENDWHILE");
  if (!e) {
    SyntaxError(level, "Syntax: ENDWHILE missing");
    if (truth) RunBody(level, b, level.end);
    level.go = false;
    return;
  }
  if (!truth) {
    level.pos = SkipPastCommandEnd(e, c, "ENDWHILE");
    return;
  }
  RunBody(level, b, e);
  if (LoopBudgetSpent(level, &level.whileCount,
                      "WHILE-ENDWHILE loop terminated after %s iterations")) {
    level.pos = SkipPastCommandEnd(e, c, "ENDWHILE");
  } else {
    level.pos = level.blockStart;  // read the WHILE block again
  }
}

void ExecuteRepeat(Level& level, const char* s) {
  const ExecContext& c = level.frame.context;
  const char* b = SkipPastCommandEnd(s, c, "REPEAT");
  const char* u = MatchingBlock(level, b, level.end, "UNTIL", "REPEAT", "UNTIL");
  if (!u) {
    SyntaxError(level, "Syntax: UNTIL missing");
    RunBody(level, b, level.end);
    level.go = false;
    return;
  }
  RunBody(level, b, u);
  const char* stop;
  const bool done = EvaluateCondition(level, u + c.iCmdStartLen + 5, &stop);
  level.pos = SkipPastCommandEnd(stop, c, "");
  if (done) return;
  if (!LoopBudgetSpent(level, &level.repeatCount,
                       "REPEAT-UNTIL loop terminated after %s iterations"))
    level.pos = level.blockStart;
}

void StrayClosingBlock(Level& level, const char* s, const char* message, const char* keyword) {
  SyntaxError(level, message);
  level.pos = SkipPastCommandEnd(s, level.frame.context, keyword);
}

void ExecuteStatement(Level& level, const char* s) {
  const ExecContext& c = level.frame.context;
  switch (ClassifyStatement(s)) {
    case SC_IF: ExecuteIf(level, s); break;
    case SC_WHILE: ExecuteWhile(level, s); break;
    case SC_REPEAT: ExecuteRepeat(level, s); break;
    case SC_WRITE: ExecuteWrite(level, s); break;
    case SC_FILE: ExecuteFile(level, s); break;
    case SC_LOG: ExecuteLog(level, s); break;
    case SC_EVENT: ExecuteEvent(level, s); break;
    case SC_RETURN: ExecuteReturn(level, s, 6); break;
    case SC_EXIT: ExecuteReturn(level, s, 4); break;
    case SC_SETHEADER: ExecuteHeader(level, s, 9, false); break;
    case SC_ADDHEADER: ExecuteHeader(level, s, 9, true); break;
    case SC_HEADER: ExecuteHeader(level, s, 6, true); break;
    case SC_CALL: ExecuteCall(level, s); break;
    case SC_ELSE: StrayClosingBlock(level, s, "Syntax: ELSE before IF", "ELSE"); break;
    case SC_ENDIF: StrayClosingBlock(level, s, "Syntax: ENDIF before IF", "ENDIF"); break;
    case SC_UNTIL: StrayClosingBlock(level, s, "Syntax: UNTIL before REPEAT", "UNTIL"); break;
    case SC_ENDWHILE:
      StrayClosingBlock(level, s, "Syntax: ENDWHILE before WHILE", "ENDWHILE");
      break;
    case SC_SUBROUTINE:
      level.pos = SkipPastCommandEnd(s, c, "");
      EndLevelOrRun(level, RunStop::Definitions);
      break;
    case SC_INVALID:
      ReportMessage(MSG_ERROR, 250, "%s", "Syntax: Keyword invalid or missing", level.run.where);
      level.pos = s;  // the block's text goes out with the next piece
      break;
    case SC_COMMENT: level.pos = SkipPastCommandEnd(s, c, ""); break;
    default: ExecuteWord(level, s); break;
  }
}

// Appends first..end (end excluded) as a piece and records the outcome in runFlag. An empty
// text is stored only while the MBlock is still empty (so that a run that reached a
// command block leaves a piece); later ones would add nothing to the page, and in a loop
// they would use up the MBlock's pieces after a few thousand passes.
bool AppendPiece(Level& level, const char* first, const char* end) {
  if (first >= end && level.run.mblock.iCount > 0) return true;
  level.run.runFlag = AddMBlockEntry(first, end - 1, &level.run.mblock, level.run.where);
  return level.run.runFlag != 0;
}

// The run's wall-clock budget, checked before every statement (and so on every pass of
// a loop, whose statement is read again each time) on a clock that costs no system call.
// Spent: the whole run stops as EXIT stops it, whatever the level, keeping its output.
bool RunOutOfTime(const Level& level) {
  const ScriptBudget& budget = level.run.budget;
  if (budget.iDeadline == 0 || CoarseMonotonicMilliseconds() < budget.iDeadline) return false;
  level.run.runFlag = 0;
  char seconds[16];
  FormatText(seconds, sizeof seconds, "%i", budget.iSeconds);
  ReportMessage(MSG_ERROR, 267, "Script stopped after %s seconds", seconds, level.run.where);
  return true;
}

// The first reason the whole run stopped, with the block that stopped it.
void NoteStop(ScriptRun& run, RunStop reason) {
  if (run.stop != RunStop::None) return;
  run.stop = reason;
  run.pStopBlock = PagePositionOf(run.position);
}

// Runs the level; returns where its text stopped being read: its end when it was read to
// the end, else where it would have gone on.
const char* RunLevel(Level& level) {
  const ExecContext& c = level.frame.context;
  while (level.go) {
    if (level.pos >= level.end) return level.end;
    if (level.run.runFlag == 0 || RunOutOfTime(level)) {
      NoteStop(level.run, RunStop::Error);  // unless EXIT or RETURN said why first
      return level.pos;
    }
    const char* d = FindDelimiter(level.pos, c, c.cCmdStart.data(), c.iCmdStartLen);
    if (!d) {
      AppendPiece(level, level.pos, c.pTextEnd);
      return level.end;
    }
    if (d >= level.end) {
      AppendPiece(level, level.pos, level.end);
      return level.end;
    }
    if (!AppendPiece(level, level.pos, d)) {
      NoteStop(level.run, RunStop::Error);
      return level.pos;
    }
    const char* s = d + c.iCmdStartLen;
    s = SkipBlanks(s, c.pTextEnd);
    level.blockStart = d;
    ExecuteStatement(level, s);
  }
  return level.blockStart ? level.blockStart : level.pos;
}

}  // namespace

void EndLevelOrRun(Level& level, RunStop reason) {
  if (level.frame.topLevel) {
    level.run.runFlag = 0;
    NoteStop(level.run, reason);
  } else {
    level.go = false;
  }
}

void RunBody(const Level& level, const char* first, const char* end) {
  RunLevelOf(level.run, level.frame, first, end);
}

const char* RunLevelOf(ScriptRun& run, const ScriptFrame& frame, const char* first,
                       const char* end) {
  LevelGuard guard(run.depth.level);
  if (!guard.Entered()) {
    ReportMessage(MSG_ERROR, 264, "Command blocks nested too deeply", nullptr, run.where);
    return first;
  }
  // The statement that runs this body is the place of its messages again once it is done
  // (a loop's limit, say).
  const char* const* const statement = run.position.ppBlock;
  Level level{run, frame, end, first, nullptr};
  run.position.ppBlock = &level.blockStart;
  const char* const rest = RunLevel(level);
  run.position.ppBlock = statement;
  return rest;
}

void Quivexecute(ScriptRun& run) {
  run.definitions.Clear();  // what was known of another text (a run object used again)
  run.matches.Clear();
  run.position = RunPosition{nullptr, run.context.pTextStart, run.context.pTextStart, nullptr};
  run.stop = RunStop::None;
  run.pStopBlock = nullptr;
  const ScriptFrame page{run.context, &run.variables, 1};
  run.pStopRest = RunLevelOf(run, page, run.context.pTextStart, run.context.pTextEnd);
}
