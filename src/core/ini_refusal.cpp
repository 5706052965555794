/*
 * Turns the reason an INI file was refused into a numbered error. Most reasons go straight to
 * ReportMessage; a refused lock passes through ReportLockRefused to ReportToPageAndServer, which
 * can send it twice.
 */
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
  // ReportMessage fills a single argument, so the file name and the system's reason are joined
  // into one text first.
  FormatText(named, sizeof named, "'%s' (%s)", file, std::strerror(error));
  // The page's error file may lie on the same file system and refuse its lock as well.
  ReportToPageAndServer(MSG_ERROR, id, format, named, where);
}

void ReportToPageAndServer(uint32_t kind, int id, const char* format, const char* arg,
                           const ReportContext& where) {
  ReportMessage(kind, id, format, arg, where);
  // With an error file, the first call went only there; without one it already went to the
  // server's sinks, and a repeat would double the message.
  if (where.pErrFile) ReportMessage(kind, id, format, arg, where.pPage, nullptr, 0);
}
