// Recording a visit: the last-access record in the configuration file and the visit's
// access-log record, both before the script runs; the script's LOG lines when it has run.
#include <cstdint>
#include <string>
#include <utility>

#include "core/ini_refusal.h"
#include "core/settings.h"
#include "expander/expansion_steps.h"
#include "platform/text.h"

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
    // Written on every visit: rewritten, which creates no file per visit. Failed writes
    // are not reported; the lock is kept for the log record.
    t->Commit(IniCommitWay::Rewrite);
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

// The record of this visit (data model order), one text written with one write.
std::string MakeLogRecord(const PageContext& page) {
  char section[24];
  FormatText(section, sizeof section, "\r\n[%i]\r\n", page.iCnt);
  std::string record = section;
  record.reserve(256);
  AppendLogField(&record, "cDate", ViewOf(page.cDate));
  AppendLogField(&record, "cTime", ViewOf(page.cTime));
  AppendLogField(&record, "cIP", ViewOf(page.cClientAddress));
  AppendLogField(&record, "cHost", ViewOf(page.cClientHost));
  AppendLogField(&record, "cBrowser", ViewOf(page.cBrowser));
  AppendLogField(&record, "cReferer", ViewOf(page.cReferer));
  if (page.cCookie[0]) AppendLogField(&record, "cCookie", ViewOf(page.cCookie));
  return record;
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

namespace {

// The size check, the zapping and the visit's record, under the log's lock, so that no two
// visits' records mix and no record is lost to another visit's zapping. A zapped log is
// emptied before the record goes in, so a crash in between leaves no torn record behind.
void WriteLogRecord(PageContext* page) {
  File& file = page->log.file();
  if (!page->bLogLocked && !file.LockExclusive()) {
    // Nothing is written without the lock: another visit's record could be overwritten.
    ReportLockRefused(210, "Unable to lock %s - visit neither counted nor logged", page->pLogPath,
                      LastSystemError(), page->Where());
    return;
  }
  page->bLogLocked = false;
  uint64_t size = 0;
  const bool atEnd = file.SeekEnd(&size);  // the log's size, and where the record goes
  page->bZap = LogMustBeZapped(size, page->iMaxLogFileSize);
  bool emptied = false;
  if (page->bZap) {
    ReportZapped(*page);
    emptied = file.Truncate(0);
  }
  if (page->bCount && (emptied ? file.Seek(0) : atEnd)) {
    if (emptied) size = 0;
    std::string record = MakeLogRecord(*page);
    const uint64_t end = size + record.size();
    if (file.WriteAll(record.data(), record.size())) page->log.SetRecord(std::move(record), end);
  }
  file.Unlock();
}

}  // namespace

bool WillWriteLogRecord(const PageContext& page) {
  return g_Settings.GenerateLogs && page.bWriteLog && page.bRealPage && page.pLogPath;
}

// The last-access record is committed first and its lock kept until the log record is
// written: so the records of counted visits go into the log in the order of their numbers,
// and a number is in the log only once the .ini holds it.
void RecordVisit(PageContext* page) {
  if (page->bCount && page->bRealPage && page->bWriteConfig && page->pIniPath)
    WriteLastAccess(page);

  if (WillWriteLogRecord(*page)) {
    if (!page->bLogLocked)
      page->log.file() = File::Open(page->pLogPath, File::Mode::ReadWriteCreateHere);
    if (page->log.file().IsOpen()) {
      page->bLogOpen = true;
      WriteLogRecord(page);
    } else {
      ReportMessage(MSG_ERROR, 208, "Unable to open or create '%s' log file", page->pLogPath,
                    page->Where());
    }
  }
  page->counterLock.reset();
}

namespace {

// True when the file still ends with this visit's record, that is no other visit wrote
// to the log (or zapped it) since.
bool LogEndsWithOwnRecord(File& file, const AccessLog& log, uint64_t size) {
  const std::string& record = log.Record();
  if (record.empty() || size != log.RecordEnd()) return false;
  std::string tail(record.size(), '\0');
  return file.Seek(size - record.size()) && file.ReadExact(tail.data(), tail.size()) &&
         tail == record;
}

}  // namespace

// The script's LOG lines, with one append under the log's lock: directly after the visit's
// record when that is still the end of the file, else after a repeated section line with
// the visit's number, so that they stay in a section of their own visit.
void FinishAccessLog(PageContext* page) {
  if (!page->bLogOpen) return;
  File& file = page->log.file();
  const std::string& lines = page->log.Pending();
  if (!lines.empty() && !file.LockExclusive()) {
    ReportLockRefused(212, "Unable to lock %s - the script's LOG lines are not written",
                      page->pLogPath, LastSystemError(), page->Where());
  } else if (!lines.empty()) {
    uint64_t size = 0;
    file.GetSize(&size);
    std::string text;
    if (!LogEndsWithOwnRecord(file, page->log, size)) {
      char section[24];
      FormatText(section, sizeof section, "\r\n[%i]\r\n", page->iCnt);
      text = section;
    }
    text += lines;
    if (file.SeekEnd()) file.WriteAll(text.data(), text.size());
    file.Unlock();
  }
  file.Close();
  page->bLogOpen = false;
}
