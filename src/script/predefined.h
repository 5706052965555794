#pragma once
// The predefined variables of a page's VBlock, loaded before its script runs: the
// constants and system variables (slots 0-16), GET and POST in extension mode, the
// registry "Variables" values, then the [Variables] keys of the page configuration.
#include "platform/ini.h"
#include "script/vblock.h"

// getText and postText are null in filter mode (no GET and POST variables). Failures of
// single variables are reported (257, 259) and the rest still attempted.
void LoadPredefinedVariables(VBlock* vblock, const char* getText, const char* postText,
                             const IniSnapshot& pageConfig, const ReportContext& where);
