#pragma once
// One page expansion, as the exported Quivexpand makes it: the expander's whole work for
// one request, with the function table that the page's script runs with.
#include "platform/files.h"
#include "platform/isapi.h"
#include "script/function_table.h"

// Quivexpand (core/exports.h) with the functions that scripts call.
// pageSeen, when given, is the version of the file at pagePath as the caller has just seen
// it (the filter's look for a link): the page is then known to exist without another look.
void ExpandPage(EXTENSION_CONTROL_BLOCK* ecb, HTTP_FILTER_CONTEXT* pfc, char* pagePath,
                char* iniPath, char* logPath, char* errPath, FunctionList functions,
                const FileVersion* pageSeen = nullptr);
