// One page expanded for one request (Quivexpand's work), from the page file to the text
// left in the filter context's pFilterContext. The steps run in order; a step that fails
// has reported why, and the expansion ends with whatever it had handed over (nothing, as a
// rule).
#include "expander/expand_page.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "core/date_format.h"
#include "core/settings.h"
#include "expander/control_tag.h"
#include "expander/expansion_failure.h"
#include "expander/expansion_steps.h"
#include "expander/failure_page.h"
#include "expander/output_buffer.h"
#include "expander/page_context.h"
#include "expander/page_load.h"
#include "expander/substitute.h"
#include "expander/unexpanded_pages.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Releases the page text when an expansion ends early (the output buffer frees itself).
struct ExpansionCleanup {
  PageContext* page;
  ~ExpansionCleanup() { ReleasePageText(page); }
};

// Step 6: the time of this visit, and the expansion's random generator seeded by it.
void TakeCurrentTime(PageContext* page) {
  page->now = LocalTimeNow();
  page->tmNow = MakeBrokenDownTime(page->now);
  page->random.Seed(page->now.wMilliseconds);
}

// Step 9: the tag table and the page configuration, in this order.
void BuildTagTable(PageContext* page) {
  AddFixedTags(page);
  ReadPageConfiguration(page);
  NormalizeTagDelimiters(page);
  DecideCountFlag(page);
  DetermineLogStartDate(page);
  LoadDigitImages(page);
  AddCounterTags(page);
  AddRemoteHostTag(page);
  if (!page->bJustCount) AddRequestTags(page);
}

// Steps 13 and 14: the script run (which hands over its own result), or the tag-expanded
// text itself, which then came from AllocMem.
void HandOverOutput(PageContext* page) {
  if (page->bExecute) {
    ExecutePageCommands(page);  // releases the output buffer
    return;
  }
  page->pfc->pFilterContext = page->output.HandOver();
}

// A step that fails has reported why; the page then gets the error page unless it has
// nothing to expand (expansion_failure.h).
void Expand(PageContext* page) {
  if (!ResolveFallbackPage(page)) return;                     // step 1
  // A file version already found not to be expanded ends here, as it would at step 8.
  if (page->bFilterMode && IsKnownUnexpanded(page->pathVersion, g_Settings.ExpandByDefault)) return;
  if (int failure = LoadPageText(page)) {                     // steps 2-5
    FailExpansion(page, failure);
    return;
  }
  TakeCurrentTime(page);                                      // step 6

  const size_t textLength = std::strlen(page->pPageText);     // a NUL ends the page
  ControlText control{};
  const bool found = TakeControlTag(page->pPageText, textLength, control);  // step 7
  if (!ApplyControlOptions(page, found, control.data())) {   // step 8
    if (page->bFilterMode) RememberUnexpanded(page->readVersion, g_Settings.ExpandByDefault);
    return;
  }
  page->bControlApplied = true;

  BuildTagTable(page);                                        // step 9
  if (!AllocateOutputBuffer(page, page->pageBufferSize)) {    // step 10
    FailExpansion(page, 207);
    return;
  }
  SubstituteTags(page, std::string_view(page->pPageText, textLength));  // step 11
  // Step 12; the places of the run's messages are found in the page's text, which then
  // stays with them.
  if (page->positions) {
    page->positions->OwnSource(page->pPageText);
    page->pPageText = nullptr;
  }
  ReleasePageText(page);
  RecordVisit(page);
  HandOverOutput(page);                                       // steps 13, 14
  if (page->bLogOpen) FinishAccessLog(page);                  // step 15
}

}  // namespace

void ExpandPage(EXTENSION_CONTROL_BLOCK* ecb, HTTP_FILTER_CONTEXT* pfc, char* pagePath,
                char* iniPath, char* logPath, char* errPath, FunctionList functions,
                const FileVersion* pageSeen, ExpansionNotes* notes) {
  if (!pfc || !pagePath) return;
  pagePath[PATH_SIZE - 1] = '\0';
  std::unique_ptr<PageContext> page;
  try {
    // Default-initialised, not value-initialised: the tag table's 63 entries (128 KB) are
    // written only as tags are added, so they are not zero-filled on every request.
    page.reset(new PageContext);
  } catch (...) {
    char size[32];
    FormatText(size, sizeof size, "%zu", sizeof(PageContext));
    ReportMessage(MSG_ERROR, 205, "GlobalAlloc(,%s) failed.", size, pagePath, nullptr, 0);
    // Nothing can be looked at without memory: the error page, which needs none.
    pfc->pFilterContext = const_cast<char*>(FailurePageText(205));
    return;
  }
  page->pECB = ecb;
  page->pfc = pfc;
  page->bFilterMode = ecb == nullptr;
  page->functions = functions;
  page->pPagePath = pagePath;
  CopyText(page->cRequestedPath, pagePath);
  page->pIniPath = iniPath;
  page->pLogPath = logPath;
  page->pErrPath = errPath;
  // The extension's filter context is its own substitute: its request is the control block.
  page->origin.pfc = ecb ? nullptr : pfc;
  page->origin.pECB = ecb;
  page->origin.pPage = page->pPagePath;
  if (notes) {
    notes->lastError[0] = '\0';
    page->origin.pLastError = notes->lastError.data();
    page->origin.lastErrorCap = notes->lastError.size();
  }
  if (MessagePlacesWanted()) {
    page->positions.reset(new (std::nothrow) PagePositions);
    page->origin.pLocator = page->positions.get();
  }
  if (pageSeen) {
    page->pathVersion = *pageSeen;
    page->bPathSeen = true;
  }
  ExpansionCleanup cleanup{page.get()};  // after the failure below has looked at the text
  try {
    Expand(page.get());
  } catch (...) {
    // Nothing may escape into the server. Memory ran out (or a library call threw) in the
    // middle of the expansion: reported as an allocation failure of unknown size.
    try {
      ReportMessage(MSG_ERROR, 205, "GlobalAlloc(,%s) failed.", nullptr, page->Where());
    } catch (...) {
    }
    FailExpansion(page.get(), 205);
  }
}
