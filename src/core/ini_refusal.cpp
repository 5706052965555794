#include "core/ini_refusal.h"

#include <cstring>

#include "core/side_paths.h"
#include "platform/text.h"

void ReportIniRefusal(IniRefusal refusal, const char* file, const ReportContext& where) {
  switch (refusal) {
    case IniRefusal::None: return;
    case IniRefusal::NotRegularFile:
      ReportMessage(MSG_ERROR, 288, "'%s' is not a regular file - INI file not used", file,
                    where);
      return;
    case IniRefusal::TooLarge:
      ReportMessage(MSG_ERROR, 289, "'%s' is over 16 MiB - INI file not used", file, where);
      return;
    case IniRefusal::LockRefused:
      ReportLockRefused(211, "Unable to lock %s - INI file not used", file, LastIniLockError(),
                        where);
      return;
  }
}

void ReportLockRefused(int id, const char* format, const char* file, int error,
                       const ReportContext& where) {
  char named[PATH_SIZE + 128];
  FormatText(named, sizeof named, "'%s' (%s)", file, std::strerror(error));
  ReportMessage(MSG_ERROR, id, format, named, where);
  // The page's error file may lie on the same file system and refuse its lock as well:
  // the server's own log (the debug console, else the event log) gets the message too.
  if (where.pErrFile) ReportMessage(MSG_ERROR, id, format, named, where.pPage, nullptr, 0);
}
