#pragma once
// The error page of a page that could not be expanded (status 500) tells a visitor on this
// machine why: the module's message and what to do about it. Any other visitor gets the
// library's constant page, which names nothing of the server.
#include <string_view>

#include "platform/isapi.h"

// In the stead of the constant error page failurePage (a 500 one), the same page with
// lastError ("E203 text") and a hint, as a hand-over from pfc->AllocMem that carries the
// page's status (expander/hand_over.h). Null when failurePage is no 500 page, lastError is
// empty, or no memory is to be had: the constant page then stays.
// Whether text is one of the library's constant error pages of status 500.
bool IsFailed500(const void* text);

char* MakeLocalFailurePage(HTTP_FILTER_CONTEXT* pfc, const void* failurePage,
                           std::string_view lastError);

// After an expansion: pfc->pFilterContext's constant 500 page replaced so, when the
// expansion reported an error and isLocal(), asked only then, says the visitor is on this
// machine (server/local_visitor.h).
template <typename IsLocal>
void ExplainFailureToLocalVisitor(HTTP_FILTER_CONTEXT* pfc, const char* lastError,
                                  IsLocal&& isLocal) {
  if (!pfc || !lastError || !*lastError || !IsFailed500(pfc->pFilterContext) || !isLocal())
    return;
  if (char* page = MakeLocalFailurePage(pfc, pfc->pFilterContext, lastError))
    pfc->pFilterContext = page;
}
