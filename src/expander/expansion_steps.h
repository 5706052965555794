#pragma once
// The steps of one expansion that ExpandPage calls in order (see expand_page.cpp), and
// the tag resolver of the substitution loop. Each takes the expansion's PageContext.
#include <cstddef>
#include <string_view>

#include "expander/page_context.h"
#include "script/exec_context.h"

// Step 9, in this order.
void AddFixedTags(PageContext* page);           // tags 1-10: product, admin, host, REMOTE_ADDR,
                                                // HTTP_REFERER, HTTP_COOKIE
void ReadPageConfiguration(PageContext* page);  // [Config], [Log]: delimiters, error file in
                                                // use, formats, log limit, ignore patterns
void DecideCountFlag(PageContext* page);
void DetermineLogStartDate(PageContext* page);  // tag 11
void LoadDigitImages(PageContext* page);
void AddCounterTags(PageContext* page);         // tags 12-15 (takes the counter lock when
                                                // the visit will write the count)
void AddRemoteHostTag(PageContext* page);       // tag 16
void AddRequestTags(PageContext* page);         // tags 17-42, unless just-count

// Step 11.5: the replacement of the tag whose name (0-31 characters, between the
// delimiters in use) is `name`; may append an entry. Writes into out (capacity cap,
// terminated) and returns the length.
size_t ResolveTag(PageContext* page, std::string_view name, char* out, size_t cap);

// Step 12: the last-access record, then the access log of this visit (opened, and under
// its lock size-checked, zapped when too large and given the visit's record), then the
// release of the counter lock.
void RecordVisit(PageContext* page);
// Whether this visit writes a record in the page's access log (its count decides whether
// a record goes in; the log is opened and its size checked either way).
bool WillWriteLogRecord(const PageContext& page);

// Step 13, called when the page's commands are to run: runs the command blocks of the
// tag-expanded output with the [Exec] settings above, writes the header side file when
// the script asked for headers, releases the output buffer and stores the joined result
// (or the error page of 298/299) in pfc->pFilterContext.
void ExecutePageCommands(PageContext* page);

// The run settings of the page's script: the command delimiters and loop limit of its
// [Exec] keys (the settings where it has none) over the output buffer's text.
ExecContext MakeExecContext(const PageContext& page);

// Step 15: appends the script's LOG lines with one write under the log's lock (after a
// repeated section line of the visit's number when another record came after its own);
// closes the log.
void FinishAccessLog(PageContext* page);
