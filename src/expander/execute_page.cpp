// Step 13 of an expansion: run the page's command blocks over the tag-expanded text, hand
// over the response headers, and join the output pieces into the result block.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/expansion_steps.h"
#include "expander/failure_page.h"
#include "expander/hand_over.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "script/exec_context.h"
#include "script/interpreter.h"
#include "script/predefined.h"
#include "script/script_run.h"
#include "script/vblock.h"

namespace {

// A delimiter from the page configuration, else from the settings, else the default; an
// empty delimiter would match everywhere.
int ChooseDelimiter(const std::array<char, 16>& page, const std::array<char, 16>& setting,
                    const char* fallback, std::array<char, 16>* out) {
  const char* chosen = page[0] ? page.data() : setting[0] ? setting.data() : fallback;
  return int(CopyText(*out, chosen));
}

}  // namespace

ExecContext MakeExecContext(const PageContext& page) {
  ExecContext c{};
  c.pTextStart = page.output.Text();
  c.pTextEnd = page.output.Text() + page.output.Length();
  c.bFilterMode = page.bFilterMode ? 1 : 0;
  c.iCmdStartLen = ChooseDelimiter(page.cCmdStart, g_Settings.CmdStart, "{", &c.cCmdStart);
  c.iCmdEndLen = ChooseDelimiter(page.cCmdEnd, g_Settings.CmdEnd, "}", &c.cCmdEnd);
  // The page's [Exec] values are filled together; without them the settings apply.
  c.iMaxLoop = page.cCmdStart[0] ? page.iMaxLoop : g_Settings.MaxLoop;
  FormatText(c.cMaxLoop.data(), c.cMaxLoop.size(), "%i", c.iMaxLoop);
  FormatText(c.cSubroutineTag.data(), c.cSubroutineTag.size(), "%sSUBROUTINE",
             c.cCmdStart.data());
  return c;
}

namespace {

// The wall-clock budget of a run in seconds: MaxScriptSeconds, which the page's [Exec]
// iMaxScriptSeconds may lower but never raise (0 or less there asks for nothing). 0: none.
int32_t ScriptBudgetSeconds(int32_t setting, int32_t page) {
  if (setting < 0) setting = 0;
  if (page <= 0) return setting;
  return setting == 0 ? page : std::min(setting, page);
}

// The run's budget, counted from now.
ScriptBudget MakeScriptBudget(const PageContext& page) {
  ScriptBudget budget;
  budget.iSeconds = ScriptBudgetSeconds(g_Settings.MaxScriptSeconds, page.iMaxScriptSeconds);
  if (budget.iSeconds > 0)
    budget.iDeadline = CoarseMonotonicMilliseconds() + int64_t(budget.iSeconds) * 1000;
  return budget;
}

// What the page's script asks of this expansion: lines for the visit's access-log record
// (while the log is open), and response headers for the HeaderList.
class ExpansionServices final : public PageServices {
 public:
  explicit ExpansionServices(PageContext* page) : page_(page) {}
  bool AppendLogLine(const char* name, const char* value) override {
    if (!page_->bLogOpen) return false;
    page_->log.AppendField(name, value);
    return true;
  }
  bool AddHeader(std::string_view name, std::string_view value, bool add) override {
    return AppendHeader(&page_->headers, name, value, add);
  }

 private:
  PageContext* const page_;
};

// GET and POST of an extension call: the query string, and the body bytes already received
// when the request announces one (as text, cut to what a Value holds).
void RequestTexts(const PageContext& page, char* get, char* post, size_t cap) {
  const EXTENSION_CONTROL_BLOCK* ecb = page.pECB;
  CopyText(get, cap, ecb->lpszQueryString ? ecb->lpszQueryString : "");
  post[0] = '\0';
  if (ecb->cbTotalBytes != 0 && ecb->lpbData) {
    const char* data = reinterpret_cast<const char*>(ecb->lpbData);
    CopyText(post, cap, std::string_view(data, strnlen(data, ecb->cbAvailable)));
  }
}

// The error page replaces the page (its text is the library's own: it needs no AllocMem,
// which may just have failed, and it goes out with status 500).
void StoreErrorPage(PageContext* page, int id) {
  page->pfc->pFilterContext = const_cast<char*>(FailurePageText(id));
}

// The pieces, in order, as one text from the filter context's AllocMem, handed over with
// the header side file of the headers the script asked for. The side file is written only
// once the text that names it is there: a request's side file is always reachable from
// its own hand-over, and so can always be removed when the request ends.
void JoinPieces(PageContext* page, const MBlock& mblock) {
  uint64_t total = 0;
  for (int k = 1; k <= mblock.iCount; ++k) total += mblock.sizes[k];
  HeaderFileName headerFile{};
  if (page->headers.iCount > 0) MakeHeaderFileName(headerFile.data(), headerFile.size());
  const std::string_view headerPath(headerFile.data());
  HTTP_FILTER_CONTEXT* pfc = page->pfc;
  char* block = nullptr;
  if (total <= 0xFFFFFFFFull - HandOverSize(0, headerPath))
    block = static_cast<char*>(pfc->AllocMem(pfc, DWORD(HandOverSize(total, headerPath)), 0));
  if (!block) {
    char size[24];
    FormatText(size, sizeof size, "%llu", static_cast<unsigned long long>(total));
    ReportMessage(MSG_ERROR, 298, "AllocMem(pfc,%s,0) failed - Quivexecute output lost", size,
                  page->Where());
    StoreErrorPage(page, 298);
    return;
  }
  size_t at = 0;
  for (int k = 1; k <= mblock.iCount; ++k) {
    const size_t n = strnlen(mblock.blocks[k], mblock.sizes[k]);
    std::memcpy(block + at, mblock.blocks[k], n);
    at += n;
  }
  EndHandOver(block + at, headerPath);
  if (!headerPath.empty()) WriteHeaderSideFile(page->headers, headerFile.data());
  pfc->pFilterContext = block;
}

// A script that ended before the end of its page, by EXIT or RETURN or by an error, with
// text left that was not sent (more than blanks): the host's listener hears where. A run
// that reached its SUBROUTINE blocks ended as meant.
void ReportEarlyStop(const PageContext& page, const ScriptRun& run) {
  if (!page.positions || (run.stop != RunStop::Exit && run.stop != RunStop::Error)) return;
  const char* end = run.context.pTextEnd;
  const char* rest = run.pStopRest ? SkipBlanks(run.pStopRest, end) : end;
  if (rest >= end) return;
  const char* cause = run.stop == RunStop::Exit ? "EXIT or RETURN" : "An error";
  const MessagePlace from = page.positions->PlaceOfExecuted(rest);
  char why[160];
  if (from.iLine > 0)
    FormatText(why, sizeof why,
               "%s stopped the script: the rest of the page, from line %i, was not sent", cause,
               from.iLine);
  else
    FormatText(why, sizeof why, "%s stopped the script: the rest of the page was not sent",
               cause);
  ReportScriptStopped(page.origin, page.positions->PlaceOfExecuted(run.pStopBlock), why);
}

}  // namespace

void ExecutePageCommands(PageContext* page) {
  ExpansionServices services(page);
  const ScriptPage scriptPage{page->pPagePath, page->pErrFileInUse};
  // The run's output pieces alone take 192 KB: it lives on the heap (its places are not
  // zero-filled).
  auto run = std::unique_ptr<ScriptRun>(new (std::nothrow) ScriptRun(
      MakeExecContext(*page), scriptPage, page->Where(), page->functions, &services));
  if (!run) {
    page->output.Release();
    ReportMessage(MSG_ERROR, 299, "Quivexecute returned no memory block", nullptr, page->Where());
    StoreErrorPage(page, 299);
    return;
  }
  run->budget = MakeScriptBudget(*page);
  run->random = page->random;

  if (page->bFilterMode || !page->pECB) {
    LoadPredefinedVariables(&run->variables, nullptr, nullptr, page->config, run->where);
  } else {
    char get[VALUE_TEXT_SIZE], post[VALUE_TEXT_SIZE];
    RequestTexts(*page, get, post, sizeof get);
    LoadPredefinedVariables(&run->variables, get, post, page->config, run->where);
  }

  // The places of the run's messages come from the statement it runs.
  if (page->positions)
    page->positions->AttachRun(run->context.pTextStart,
                               size_t(run->context.pTextEnd - run->context.pTextStart),
                               &run->position);
  Quivexecute(*run);
  ReportEarlyStop(*page, *run);
  if (page->positions) page->positions->DetachRun();
  page->output.Release();

  if (run->mblock.iCount > 0) {
    JoinPieces(page, run->mblock);
  } else {
    ReportMessage(MSG_ERROR, 299, "Quivexecute returned no memory block", nullptr, page->Where());
    StoreErrorPage(page, 299);
  }
}
