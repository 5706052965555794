#include "server/error_file.h"

#include <cstdint>

#include "platform/ini.h"
#include "platform/text.h"
#include "server/report.h"
#include "server/report_text.h"

namespace {

// false when the file held more than limitKb kilobytes: then it was cut to nothing
// instead, and key is not written.
bool WriteInLastSection(const char* errFile, int section, const char* key, const char* text,
                        int limitKb) {
  IniSectionAppender file(errFile, IniLinks::Refuse);
  if (!file.Locked()) return true;  // lost: the reporter reports nothing about itself
  if (limitKb > 0 && file.Size() > uint64_t(limitKb) * 1024 && file.Clear()) return false;
  char sectionName[16];
  FormatText(sectionName, sizeof sectionName, "%i", section);
  file.Write(sectionName, key, text);
  return true;
}

}  // namespace

void WriteErrorFileMessage(const char* errFile, int section, const char* key, const char* text,
                           int limitKb) {
  if (WriteInLastSection(errFile, section, key, text, limitKb)) return;
  char zapped[REPORT_TEXT_SIZE];
  FormatText(zapped, sizeof zapped,
             "The error file %s has grown over the allowed size of %i kilobyte(s), and has been "
             "zapped",
             errFile, limitKb);
  ReportMessage(MSG_INFORMATION, 10, "%s", zapped, nullptr, errFile, section);
  WriteInLastSection(errFile, section, key, text, 0);
}
