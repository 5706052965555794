// Recording a visit: the last-access record in the configuration file and the visit's
// access-log record, written with one append under the log's lock at the end.
#include <cstdint>

#include "expander/expansion_steps.h"
#include "platform/text.h"
#include "server/settings.h"

namespace {

constexpr uint64_t kFourGigabytes = uint64_t(1) << 32;

struct LastAccessField {
  const char* key;
  std::string_view value;
};

// Written in this order; the values are kept as sent (the INI writer replaces line breaks).
void WriteLastAccess(PageContext* page) {
  const LastAccessField fields[] = {
      {"cDate", ViewOf(page->cDate)},         {"cTime", ViewOf(page->cTime)},
      {"cIP", ViewOf(page->cClientAddress)},  {"cHost", ViewOf(page->cClientHost)},
      {"cBrowser", ViewOf(page->cBrowser)},   {"cReferer", ViewOf(page->cReferer)},
      {"iCnt", ViewOf(page->cCnt)},
  };
  char value[TAG_VALUE_SIZE];
  if (IniTransaction* t = page->counterLock.get()) {
    t->WriteString("Log", "cStartDate", page->cLogStartDate.data());
    for (const LastAccessField& f : fields) {
      CopyText(value, f.value);
      t->WriteString("LastAccess", f.key, value);
    }
    t->Commit();  // failed writes are not reported
    page->counterLock.reset();
    return;
  }
  // The file could not be locked (its directory is missing, for instance): plain writes,
  // which fail the same way.
  IniWriteString("Log", "cStartDate", page->cLogStartDate.data(), page->pIniPath,
                 IniLinks::Refuse);
  for (const LastAccessField& f : fields) {
    CopyText(value, f.value);
    IniWriteString("LastAccess", f.key, value, page->pIniPath, IniLinks::Refuse);
  }
}

void CollectLogRecord(PageContext* page) {
  char section[24];
  FormatText(section, sizeof section, "\r\n[%i]\r\n", page->iCnt);
  AccessLog& log = page->log;
  log.AppendRaw(section);
  log.AppendField("cDate", ViewOf(page->cDate));
  log.AppendField("cTime", ViewOf(page->cTime));
  log.AppendField("cIP", ViewOf(page->cClientAddress));
  log.AppendField("cHost", ViewOf(page->cClientHost));
  log.AppendField("cBrowser", ViewOf(page->cBrowser));
  log.AppendField("cReferer", ViewOf(page->cReferer));
  if (page->cCookie[0]) log.AppendField("cCookie", ViewOf(page->cCookie));
}

// Too large: more than the limit in kilobytes (a limit of 0 means none), or 4 GB or more.
bool LogMustBeZapped(uint64_t size, int limitKb) {
  if (limitKb <= 0) return false;
  return size > uint64_t(limitKb) * 1024 || size >= kFourGigabytes;
}

void ReportZapped(const PageContext& page) {
  char text[PATH_SIZE + 128];
  FormatText(text, sizeof text,
             "The Log file %s has grown over the allowed size of %i kilobyte(s), and has been "
             "zapped",
             page.pLogPath, page.iMaxLogFileSize);
  ReportMessage(MSG_INFORMATION, 9, "%s", text, page.Where());
}

}  // namespace

void RecordVisit(PageContext* page) {
  if (page->bCount && page->bRealPage && page->bWriteConfig && page->pIniPath)
    WriteLastAccess(page);
  page->counterLock.reset();

  if (!g_Settings.GenerateLogs || !page->bWriteLog || !page->bRealPage || !page->pLogPath) return;
  page->log.file() = File::Open(page->pLogPath, File::Mode::ReadWriteCreateHere);
  if (!page->log.file().IsOpen()) {
    ReportMessage(MSG_ERROR, 208, "Unable to open or create '%s' log file", page->pLogPath,
                  page->Where());
    return;
  }
  page->bLogOpen = true;
  if (page->bCount) CollectLogRecord(page);
}

// The size check, the zapping and the write happen under the log's lock, so no two
// visits' records (and their scripts' LOG lines) mix, and no visit's record is lost to
// another's zapping.
void FinishAccessLog(PageContext* page) {
  if (!page->bLogOpen) return;
  File& file = page->log.file();
  const std::string& text = page->log.Pending();
  bool locked = file.LockExclusive();
  uint64_t size = 0;
  file.GetSize(&size);
  page->bZap = LogMustBeZapped(size, page->iMaxLogFileSize);
  if (page->bZap) {
    ReportZapped(*page);
    if (file.Seek(0) && (text.empty() || file.WriteAll(text.data(), text.size())))
      file.Truncate(text.size());
  } else if (!text.empty() && file.SeekEnd()) {
    file.WriteAll(text.data(), text.size());
  }
  if (locked) file.Unlock();
  file.Close();
  page->bLogOpen = false;
}
