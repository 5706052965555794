#pragma once
// The messages of an INI file that was refused (platform/ini.h: not a regular file, or
// too large), reported by whoever named the file.
#include "core/report.h"
#include "platform/ini.h"

// Reports error 288, 289 or 211 for file; nothing for IniRefusal::None.
void ReportIniRefusal(IniRefusal refusal, const char* file, const ReportContext& where);

// Reports that the file system refused to lock file (error: the system's error code):
// message id with format, whose %s becomes the file and the system's reason. Goes to the
// server's own log as well as to the page's error file, which may refuse its lock too.
void ReportLockRefused(int id, const char* format, const char* file, int error,
                       const ReportContext& where);

// Reports a message to the page's error file and to the server's own log (the debug
// console, else the event log): for what the server's administrator must see even when
// the page's error file cannot be written.
void ReportToPageAndServer(uint32_t kind, int id, const char* format, const char* arg,
                           const ReportContext& where);
