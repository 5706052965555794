#pragma once
// One page expansion, as the exported Quivexpand makes it: the expander's whole work for
// one request, with the function table that the page's script runs with.
#include <array>

#include "core/report_text.h"
#include "platform/files.h"
#include "platform/isapi.h"
#include "script/function_table.h"

// What a caller may want to know of an expansion besides its result.
struct ExpansionNotes {
  // The last error reported during the expansion ("E203 text"), or empty: the reason an
  // error page gives a visitor on this machine.
  std::array<char, REPORT_TEXT_SIZE> lastError;  // filled by ExpandPage
};

// Quivexpand (core/exports.h) with the functions that scripts call.
// pageSeen, when given, is the version of the file at pagePath as the caller has just seen
// it (the filter's look for a link): the page is then known to exist without another look.
// notes, when given, receives what ExpansionNotes holds.
void ExpandPage(EXTENSION_CONTROL_BLOCK* ecb, HTTP_FILTER_CONTEXT* pfc, char* pagePath,
                char* iniPath, char* logPath, char* errPath, FunctionList functions,
                const FileVersion* pageSeen = nullptr, ExpansionNotes* notes = nullptr);
