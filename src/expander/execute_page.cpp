// Step 13 of an expansion: run the page's command blocks over the tag-expanded text, hand
// over the response headers, and join the output pieces into the result block.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "expander/expansion_steps.h"
#include "expander/failure_page.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "script/exec_context.h"
#include "script/interpreter.h"
#include "script/predefined.h"
#include "script/run_resources.h"
#include "script/vblock.h"
#include "server/settings.h"

namespace {

// A delimiter from the page configuration, else from the settings, else the default; an
// empty delimiter would match everywhere.
int ChooseDelimiter(const std::array<char, 16>& page, const std::array<char, 16>& setting,
                    const char* fallback, std::array<char, 16>* out) {
  const char* chosen = page[0] ? page.data() : setting[0] ? setting.data() : fallback;
  return int(CopyText(*out, chosen));
}

// The wall-clock budget of a run in seconds: MaxScriptSeconds, which the page's [Exec]
// iMaxScriptSeconds may lower but never raise (0 or less there asks for nothing). 0: none.
int32_t ScriptBudgetSeconds(int32_t setting, int32_t page) {
  if (setting < 0) setting = 0;
  if (page <= 0) return setting;
  return setting == 0 ? page : std::min(setting, page);
}

ExecContext MakeExecContext(const PageContext& page) {
  ExecContext c{};
  c.pTextStart = page.pOutput;
  c.pTextEnd = page.pOutput + page.outputLength;
  c.bFilterMode = page.bFilterMode ? 1 : 0;
  c.iCmdStartLen = ChooseDelimiter(page.cCmdStart, g_Settings.CmdStart, "{", &c.cCmdStart);
  c.iCmdEndLen = ChooseDelimiter(page.cCmdEnd, g_Settings.CmdEnd, "}", &c.cCmdEnd);
  // The page's [Exec] values are filled together; without them the settings apply.
  c.iMaxLoop = page.cCmdStart[0] ? page.iMaxLoop : g_Settings.MaxLoop;
  FormatText(c.cMaxLoop.data(), c.cMaxLoop.size(), "%i", c.iMaxLoop);
  c.iMaxScriptSeconds = ScriptBudgetSeconds(g_Settings.MaxScriptSeconds, page.iMaxScriptSeconds);
  if (c.iMaxScriptSeconds > 0)
    c.iScriptDeadline = CoarseMonotonicMilliseconds() + int64_t(c.iMaxScriptSeconds) * 1000;
  FormatText(c.cSubroutineTag.data(), c.cSubroutineTag.size(), "%sSUBROUTINE",
             c.cCmdStart.data());
  return c;
}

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

// The pieces, in order, as one text from the filter context's AllocMem.
void JoinPieces(PageContext* page, const MBlock& mblock) {
  uint64_t total = 0;
  for (int k = 1; k <= mblock.iCount; ++k) total += mblock.sizes[k];
  HTTP_FILTER_CONTEXT* pfc = page->pfc;
  char* block = nullptr;
  if (total + 1 <= 0xFFFFFFFFull) block = static_cast<char*>(pfc->AllocMem(pfc, DWORD(total + 1), 0));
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
  block[at] = '\0';
  pfc->pFilterContext = block;
}

void ReleaseOutputBuffer(PageContext* page) {
  if (!page->bOutputFromAllocMem) std::free(page->pOutput);
  page->pOutput = nullptr;
  page->outputSize = page->outputLength = 0;
}

}  // namespace

void ExecutePageCommands(PageContext* page) {
  auto mblock = std::unique_ptr<MBlock>(new (std::nothrow) MBlock);  // not zero-filled
  auto resources = std::unique_ptr<RunResources>(new (std::nothrow) RunResources());
  if (!mblock || !resources) {
    ReleaseOutputBuffer(page);
    ReportMessage(MSG_ERROR, 299, "Quivexecute returned no memory block", nullptr, page->Where());
    StoreErrorPage(page, 299);
    return;
  }
  ReportContext where = page->Where();
  where.pRun = resources.get();
  const ExecContext context = MakeExecContext(*page);

  VBlock vblock;
  AttachVBlock(resources.get(), &vblock);
  if (page->bFilterMode || !page->pECB) {
    LoadPredefinedVariables(&vblock, nullptr, nullptr, page->config, where);
  } else {
    char get[VALUE_TEXT_SIZE], post[VALUE_TEXT_SIZE];
    RequestTexts(*page, get, post, sizeof get);
    LoadPredefinedVariables(&vblock, get, post, page->config, where);
  }

  int32_t runFlag = 1;
  Quivexecute(context.pTextStart, context.pTextEnd, context, mblock.get(), &vblock,
              page->bLogOpen ? &page->log : nullptr, &runFlag, where, 1, &page->headers);

  if (page->headers.iCount > 0) {
    char fileName[512];
    const void* owner = page->bFilterMode ? static_cast<const void*>(page->pfc)
                                          : static_cast<const void*>(page->pECB);
    MakeHeaderFileName(owner, fileName, sizeof fileName);
    WriteHeaderSideFile(page->headers, fileName);
  }
  DetachVBlock(resources.get(), &vblock);
  ReleaseVBlock(&vblock);
  ReleaseOutputBuffer(page);

  if (mblock->iCount > 0) {
    JoinPieces(page, *mblock);
  } else {
    ReportMessage(MSG_ERROR, 299, "Quivexecute returned no memory block", nullptr, page->Where());
    StoreErrorPage(page, 299);
  }
  ReleaseMBlock(mblock.get());
}
