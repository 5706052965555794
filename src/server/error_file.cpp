#include "server/error_file.h"

#include <cstdint>

#include "platform/ini.h"
#include "platform/text.h"
#include "server/report_text.h"

void WriteErrorFileMessage(const char* errFile, int section, const char* key, const char* text,
                           int limitKb) {
  IniSectionAppender file(errFile, IniLinks::Refuse);
  if (!file.Locked()) return;  // the reporter reports nothing about itself
  char sectionName[16];
  FormatText(sectionName, sizeof sectionName, "%i", section);
  if (limitKb > 0 && file.Size() > uint64_t(limitKb) * 1024 && file.Clear()) {
    char zapped[REPORT_TEXT_SIZE];
    FormatText(zapped, sizeof zapped,
               "The error file %s has grown over the allowed size of %i kilobyte(s), and has "
               "been zapped",
               errFile, limitKb);
    file.Write(sectionName, "I010", zapped);
  }
  file.Write(sectionName, key, text);
}
