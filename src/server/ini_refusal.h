#pragma once
// The messages of an INI file that was refused (platform/ini.h: not a regular file, or
// too large), reported by whoever named the file.
#include "platform/ini.h"
#include "server/report.h"

// Reports error 288 or 289 for file; nothing for IniRefusal::None.
void ReportIniRefusal(IniRefusal refusal, const char* file, const ReportContext& where);
