#pragma once
// The command interpreter: runs the command blocks of a text, one level per body.
#include <cstdint>

#include "script/exec_context.h"
#include "script/vblock.h"

struct HeaderList;
class AccessLog;

// Runs first..end (end excluded). log is the visit's access log or null (logging off);
// *runFlag is cleared by any level to stop the whole run; topLevel is 1 for the page's
// own run and 0 inside a subroutine.
void Quivexecute(const char* first, const char* end, ExecContext context, MBlock* mblock,
                 VBlock* vblock, AccessLog* log, int32_t* runFlag, const ReportContext& where,
                 int topLevel, HeaderList* headers);
