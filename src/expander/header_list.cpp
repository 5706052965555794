/*
 * Collects response headers in a fixed list and writes them as keyed lines to a file named after
 * the request. AppendHeader fills the list, also for AddCacheHeaders. WriteHeaderSideFile writes
 * what the list holds at that moment, so entries must be added before it runs.
 */
#include "expander/header_list.h"

#include <cinttypes>

#include "expander/date_format.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "server/settings.h"

bool AppendHeader(HeaderList* list, std::string_view name, std::string_view value, bool add) {
  if (list->iCount >= MAX_HEADERS) return false;
  int k = list->iCount++;
  CopyText(list->cName[k], name);
  CopyText(list->cValue[k], value);
  list->bAdd[k] = add ? 1 : 0;
  return true;
}

static void FormatHttpDate(int64_t fileTime, char* out, size_t cap) {
  std::tm t = MakeBrokenDownTime(FileTimeToUtc(fileTime));
  FormatDateTime(out, cap, "%a, %d %b %Y %H:%M:%S GMT", t);
}

void AddCacheHeaders(HeaderList* list) {
  // One clock reading serves both headers, so Expires is exactly 86400 seconds before
  // Last-Modified.
  const int64_t now = CurrentFileTime();
  char date[64];
  FormatHttpDate(now, date, sizeof date);
  AppendHeader(list, "Last-Modified:", date, false);
  FormatHttpDate(now - 86400 * FILETIME_UNITS_PER_SECOND, date, sizeof date);
  AppendHeader(list, "Expires:", date, false);
}

void MakeHeaderFileName(const void* owner, char* out, size_t cap) {
  FormatText(out, cap, "%s" PATH_SEPARATOR_TEXT "%08" PRIXPTR "-%u.TMP", g_Settings.TempDir.data(),
             reinterpret_cast<uintptr_t>(owner), CurrentProcessId());
}

void WriteHeaderSideFile(const HeaderList& list, const char* fileName) {
  for (int i = 0; i < list.iCount && i < MAX_HEADERS; ++i) {
    // The letter follows the list position, not the section: a set entry followed by an added one
    // gives cA under SetHeader and cB under AddHeader.
    char key[3] = {'c', char('A' + i), '\0'};
    char line[64 + 1 + 1024];
    FormatText(line, sizeof line, "%s %s", list.cName[i].data(), list.cValue[i].data());
    IniWriteString(list.bAdd[i] ? "AddHeader" : "SetHeader", key, line, fileName);
  }
}
