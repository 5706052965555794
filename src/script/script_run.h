#pragma once
// ScriptRun: everything of one script run, from the first statement of the page to the
// last: the page's text and run settings, the output pieces, the page's variables, the
// resources its functions open, the stop flag, the nesting depths, the time budget, the
// function table in use, the page being expanded and what the run asks of it, and where
// the messages of the code now running go. The expander makes one per executed page; the
// interpreter, the evaluator and every handler work on it, and nothing of a run is kept
// anywhere else (no state between runs, none per thread).
#include <cstdint>
#include <string_view>

#include "core/random.h"
#include "core/report.h"
#include "script/exec_context.h"
#include "script/function_table.h"
#include "script/nesting.h"
#include "script/run_resources.h"
#include "script/block_match.h"
#include "script/subroutine.h"
#include "script/vblock.h"

// What a script asks of the page being expanded. The expander implements it; a run without
// a page (a test, a tool) may have none, and LOG and HEADER then fail as they do on a page
// that writes no log and takes no more headers.
class PageServices {
 public:
  // The line name=value for the access-log record of the visit. False when the page
  // writes no log.
  virtual bool AppendLogLine(const char* name, const char* value) = 0;
  // A response header, its name ending with ':', to be added (or set, when add is false).
  // False when the page takes no more headers.
  virtual bool AddHeader(std::string_view name, std::string_view value, bool add) = 0;

 protected:
  ~PageServices() = default;
};

// The page being expanded, as the functions that work on it see it (GETFILENAMES, the
// page configuration of DECODEDATE, DECODETIME and GRAPHCNT), at whatever level the
// script runs: inside a subroutine too, whose messages name the subroutine instead.
struct ScriptPage {
  const char* pPath = "";          // the page's path; its side files are named from it
  const char* pErrFile = nullptr;  // the error file its messages go to, or null
};

// The wall-clock budget of a run: it stops, as EXIT stops it, once the coarse monotonic
// clock (platform/clock.h) reaches the deadline (error 267).
struct ScriptBudget {
  int32_t iSeconds = 0;   // 0: no budget
  int64_t iDeadline = 0;  // milliseconds of the coarse monotonic clock
};

// Where the run is, for a message that wants its place in the page: the command block of
// the statement now running, in the text it lies in (the page's, or the copy of a
// subroutine's body), and where that text lies in the page's. The block is the running
// level's own record of its statement, so nothing is done per statement; the place is
// worked out from it only when a message asks.
struct RunPosition {
  const char* const* ppBlock = nullptr;  // the running level's statement (its
                                         // command-start delimiter, null before the
                                         // first); null outside every level
  const char* pTextStart = nullptr;  // start of the text pBlock lies in
  const char* pPageStart = nullptr;  // where pTextStart lies in the page's text; null when
                                     // the text is not the page's (a registry subroutine)
  const char* pCallBlock = nullptr;  // then: the page's block that led there (its CALL)
};

// pBlock's position in the page's text, or the CALL that led to a text outside it; null
// before the first statement.
inline const char* PagePositionOf(const RunPosition& position) {
  const char* block = position.ppBlock ? *position.ppBlock : nullptr;
  if (!block) return nullptr;
  if (!position.pPageStart) return position.pCallBlock;
  return position.pPageStart + (block - position.pTextStart);
}

// Why the page's script ended before the end of its text.
enum class RunStop {
  None,         // it ran to the end
  Exit,         // EXIT or RETURN on the page's own level
  Definitions,  // it reached the page's first SUBROUTINE block: the script's end
  Error,        // an error stopped the whole run (output full, time budget)
};

struct ScriptRun {
  // context: the page's text (pTextStart..pTextEnd) and run settings; where: the page's
  // messages. The run starts with no output, empty variables and runFlag 1.
  ScriptRun(const ExecContext& context, const ScriptPage& page, const ReportContext& where,
            FunctionList functions, PageServices* services);
  // Releases the output pieces and the page's variables; closes every search left open.
  ~ScriptRun();
  ScriptRun(const ScriptRun&) = delete;
  ScriptRun& operator=(const ScriptRun&) = delete;

  ExecContext context;         // the page's text, in which CALL finds definitions
  const ScriptPage page;
  const FunctionList functions;
  const FunctionIndex functionIndex;  // of functions, for the run's lookups
  PageServices* const services;  // null: none
  ScriptBudget budget;
  RandomGenerator random;        // RND's numbers (the expander hands over its own)

  MBlock mblock;                 // the output pieces, in order
  DefinitionMemo definitions;    // the page's subroutines that CALLs found
  BlockMatchMemo matches;        // the closing blocks that the page's blocks found
  EntryPool entries;             // variable entries of released subroutine blocks, reused
  VBlock variables;              // the page's own variables
  RunResources resources;        // searches, and the variable blocks pointers may name
  NestingDepths depth;
  int32_t runFlag = 1;           // cleared by any level to stop the whole run
  RunPosition position;          // the statement now running
  // How the page's script ended: the reason, the block that ended it (in the page's text,
  // null when not known) and where the page's text stopped being read (the end of the
  // text when it was read to the end).
  RunStop stop = RunStop::None;
  const char* pStopBlock = nullptr;
  const char* pStopRest = nullptr;

  // Where the messages of the code now running go: the page's context, or inside a
  // subroutine one that names the subroutine's header in place of the page (MessageScope).
  ReportContext where;
};

// Whether a run keeps what it learns about its page's text once for its later use (the
// function index, the subroutine definitions CALL found, the closing blocks of its IF,
// WHILE and REPEAT blocks): on unless the environment
// variable QUIVEX_SCRIPT_CACHE is "0" when it is first asked, so that the same runs can
// be checked both ways.
bool ScriptCacheEnabled();

// While it lives, the run's messages go to `where` (a subroutine body's); then again where
// they went before.
class MessageScope {
 public:
  MessageScope(ScriptRun& run, const ReportContext& where) : run_(run), before_(run.where) {
    run_.where = where;
  }
  ~MessageScope() { run_.where = before_; }
  MessageScope(const MessageScope&) = delete;
  MessageScope& operator=(const MessageScope&) = delete;

 private:
  ScriptRun& run_;
  const ReportContext before_;
};
