// Counting a visit: the count flag from the ignore-address patterns, the log start date
// and the counter tags.
#include <climits>

#include "core/date_format.h"
#include "core/ini_refusal.h"
#include "core/settings.h"
#include "expander/expansion_steps.h"
#include "expander/tag_table.h"
#include "platform/text.h"

namespace {

// The address cut after its n-th dot (n = 1..3) with one ".*" for every part dropped:
// 192.168.1.7 gives 192.168.1.* (n 3), 192.168.*.* (n 2), 192.*.*.* (n 1). False when the
// address has fewer than three dots: then no pattern can be formed.
bool MakeWildcardPattern(std::string_view address, int n, char* out, size_t cap) {
  size_t dots[3];
  int found = 0;
  for (size_t i = 0; i < address.size() && found < 3; ++i)
    if (address[i] == '.') dots[found++] = i;
  if (found < 3) return false;
  CopyText(out, cap, address.substr(0, dots[n - 1]));
  for (int k = n; k < 4; ++k) AppendText(out, cap, ".*");
  return true;
}

}  // namespace

// Only substring containment counts: the full address itself is never compared, and a
// pattern found inside a longer one (110.1.2.* holds 10.1.2.*) matches too.
void DecideCountFlag(PageContext* page) {
  page->bCount = true;
  std::string_view patterns = ViewOf(page->cIgnoreAddress);
  if (AsciiFindNoCase(patterns, "*.*.*.*") != std::string_view::npos) {
    page->bCount = false;
    return;
  }
  std::string_view address = ViewOf(page->cClientAddress);
  for (int n = 3; n >= 1; --n) {
    char pattern[160];
    if (!MakeWildcardPattern(address, n, pattern, sizeof pattern)) return;
    if (patterns.find(pattern) != std::string_view::npos) {
      page->bCount = false;
      return;
    }
  }
}

// The date written back to [Log] cStartDate goes with the last-access record, under the
// same lock (RecordVisit), so a first visit fixes it at most once.
void DetermineLogStartDate(PageContext* page) {
  char today[64];
  FormatDateTime(today, sizeof today, page->cDateFormat.data(), page->tmNow);
  page->config.ReadString("Log", "cStartDate", today, page->cLogStartDate.data(),
                          page->cLogStartDate.size());
  AddTag(&page->tags, "%LogStartDate%", ViewOf(page->cLogStartDate));
}

static bool WillWriteCount(const PageContext& page) {
  return page.bCount && page.bRealPage && page.bWriteConfig;
}

static void AddGraphicCounterTag(PageContext* page, const char* name, int32_t n) {
  TagEntry* entry = AddTag(&page->tags, name, " ");
  if (entry)
    AppendGraphicCounter(n, page->iDigitCnt, page->digits, entry->value.data(), entry->value.size());
}

namespace {

// A lock that the file system refused: the file and the system's error code.
struct RefusedLock {
  const char* file = nullptr;
  int error = 0;
};

// The access log opened and locked for the record of a visit that counts (when the visit
// writes one), with the counter's lock held: a log that cannot be locked leaves the visit
// uncounted rather than counted without its record. A log that does not open is left to
// RecordVisit, which reports it.
bool LockAccessLogForRecord(PageContext* page, RefusedLock* refused) {
  if (!WillWriteLogRecord(*page)) return true;
  File& file = page->log.file();
  file = File::Open(page->pLogPath, File::Mode::ReadWriteCreateHere);
  if (!file.IsOpen()) return true;
  if (file.LockExclusive()) {
    page->bLogLocked = true;
    return true;
  }
  *refused = RefusedLock{page->pLogPath, LastSystemError()};
  file.Close();
  page->bWriteLog = false;  // this visit writes nothing there (its LOG commands say so)
  return false;
}

// The counter's transaction, with the access log locked beside it; a refused lock on
// either leaves the visit uncounted (*refused says which and why).
void LockCounter(PageContext* page, RefusedLock* refused) {
  page->counterLock = std::make_unique<IniTransaction>(page->pIniPath, IniLinks::Refuse);
  if (!page->counterLock->Locked()) {
    if (LastIniRefusal() == IniRefusal::LockRefused)
      *refused = RefusedLock{page->pIniPath, LastIniLockError()};
    page->counterLock.reset();
  } else if (!LockAccessLogForRecord(page, refused)) {
    page->counterLock.reset();
  }
  if (refused->file) page->bCount = false;
}

}  // namespace

// A visit that will write its count holds the file's lock from this read until its
// last-access record and its log record are written (RecordVisit), so that concurrent
// visits of the page (threads or processes) never read the same count.
void AddCounterTags(PageContext* page) {
  page->iLastCnt = 0;
  RefusedLock refused;
  if (WillWriteCount(*page) && page->pIniPath) LockCounter(page, &refused);
  if (page->counterLock)
    page->iLastCnt = page->counterLock->ReadInt("LastAccess", "iCnt", 0);
  else
    page->iLastCnt = page->config.ReadInt("LastAccess", "iCnt", 0);

  // The counter only grows: at the largest count it stays there rather than wrap.
  page->iCnt = page->iLastCnt;
  if (page->bCount && page->iCnt < INT32_MAX) ++page->iCnt;
  FormatText(page->cCnt.data(), page->cCnt.size(), "%i", page->iCnt);

  char text[16];
  FormatText(text, sizeof text, "%i", page->iLastCnt);
  AddTag(&page->tags, "%LastCnt%", text);
  AddGraphicCounterTag(page, "%LastGraphCnt%", page->iLastCnt);
  AddTag(&page->tags, "%CurrentCnt%", ViewOf(page->cCnt));
  AddGraphicCounterTag(page, "%CurrentGraphCnt%", page->iCnt);
  // A configuration file that is a link, a device or too large was read as missing and
  // is not written: said once per visit, now that the visit's section is known.
  if (page->pIniPath) ReportIniRefusal(page->config.Refusal(), page->pIniPath, page->Where());
  if (refused.file)
    ReportLockRefused(210, "Unable to lock %s - visit neither counted nor logged", refused.file,
                      refused.error, page->Where());
  char advice[PATH_SIZE + 160];
  if (page->counterLock && page->counterLock->TakeFileSystemAdvice(advice, sizeof advice))
    ReportToPageAndServer(MSG_WARNING, 107,
                          "%s: counts can be lost when other hosts serve the same pages - see "
                          "docs/scale-out.md",
                          advice, page->Where());
}
