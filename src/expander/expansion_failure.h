#pragma once
// An expansion that fails leaves the server to send the page file as it stands. For a file
// with nothing to expand that is the page; for one with tags or command blocks it would be
// the page's source, scripts included, so such a page gets the error page instead (status
// 500). Only failures pay for the decision: it reads the page once more at most.
#include <string_view>

#include "expander/page_context.h"

// True when text, taken as the expansion takes it, holds a tag (0 to 31 characters
// between the tag delimiters) or, when execute is set, the start of a command block.
bool HasSomethingToExpand(std::string_view text, std::string_view tagStart,
                          std::string_view tagEnd, std::string_view cmdStart, bool execute);

// After a failed step (id, already reported): leaves the error page of id in
// pFilterContext unless a result was already handed over, or the page is found to have
// nothing to expand (not expanded at all, or no tag and no command block). When the page
// cannot be looked at, the error page is left.
void FailExpansion(PageContext* page, int id);
