/*
 * Maps each refusal reason to its own error message; the switch has no default, so a reason
 * without a case would go unreported.
 */
#include "server/ini_refusal.h"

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
  }
}
