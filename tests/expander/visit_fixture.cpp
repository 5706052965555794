/*
 * Drives a page visit inside the test process, with a FakeServer behind the filter context. Its
 * callbacks find their FakeServer again through ServerContext, answer from its map and keep the
 * blocks they hand out. A test fills the settings, builds a Visit on a scratch directory, calls
 * BuildTags and then reads the tag table through Substitute or Tag. The settings are global, so a
 * changed value stays until something sets it again.
 */
#include "visit_fixture.h"

#include <cstdlib>
#include <cstring>

#include "expander/date_format.h"
#include "expander/tag_table.h"
#include "platform/text.h"
#include "server/settings.h"

// Sizes count the terminating NUL. A value "abc" asked for with *size 3 fails and sets *size to 4,
// so the caller can retry. An unknown name also fails but leaves *size alone.
static BOOL WINAPI FakeGetServerVariable(HTTP_FILTER_CONTEXT* pfc, LPSTR name, LPVOID buffer,
                                         LPDWORD size) {
  auto* server = static_cast<FakeServer*>(pfc->ServerContext);
  server->lastAsked = name;
  auto it = server->vars.find(name);
  if (it == server->vars.end()) return 0;
  if (it->second.size() + 1 > *size) {
    *size = DWORD(it->second.size() + 1);
    return 0;
  }
  std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
  *size = DWORD(it->second.size() + 1);
  return 1;
}

static void* WINAPI FakeAllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  auto* server = static_cast<FakeServer*>(pfc->ServerContext);
  // A request for 0 bytes still gets one byte, so a null result means only that memory ran out.
  void* block = std::calloc(1, size ? size : 1);
  if (block) server->blocks.push_back(block);
  return block;
}

FakeServer::FakeServer() {
  pfc.cbSize = sizeof pfc;
  pfc.ServerContext = this;
  pfc.GetServerVariable = FakeGetServerVariable;
  pfc.AllocMem = FakeAllocMem;
}

FakeServer::~FakeServer() {
  for (void* block : blocks) std::free(block);
}

void UseDefaultSettings() {
  Settings& s = g_Settings;
  CopyText(s.TagStart, "%");
  CopyText(s.TagEnd, "%");
  CopyText(s.CmdStart, "{");
  CopyText(s.CmdEnd, "}");
  CopyText(s.DateFormat, "%m/%d/%y");
  CopyText(s.TimeFormat, "%H:%M:%S");
  CopyText(s.IgnoreAddress, "");
  CopyText(s.AdminEmail, "webmaster@example.org");
  CopyText(s.AdminName, "Web Master");
  CopyText(s.HostName, "testhost");
  s.DigitCnt = 0;
  for (int d = 0; d < 10; ++d) FormatText(s.Digits[d].data(), s.Digits[d].size(), "/%d.gif", d);
  s.MaxLogFileSize = 0;
  s.GenerateLogs = 1;
  s.GenerateErrFiles = 0;
  s.MaxLoop = 10000;
}

Visit::Visit(const ScratchDir& dir, FakeServer* server, const std::string& page)
    : page_(std::make_unique<PageContext>()) {
  // Only the last extension is dropped: "page.htm" gives page.ini, page.log and page.err beside
  // the page. A name without a dot is used whole.
  std::string stem = dir / page.substr(0, page.rfind('.'));
  pagePath_ = dir / page;
  ini_ = stem + ".ini";
  log_ = stem + ".log";
  err_ = stem + ".err";
  // The context gets pointers into this Visit's own members, so they hold only while the Visit
  // lives and stays at its address.
  CopyText(pathBuffer_, pagePath_);
  PageContext& p = *page_;
  p.pfc = &server->pfc;
  p.pPagePath = pathBuffer_;
  p.pIniPath = ini_.c_str();
  p.pLogPath = log_.c_str();
  p.pErrPath = err_.c_str();
  // 7 December 1996, 09:05:06, a Saturday.
  p.now = SystemTime{1996, 12, 6, 7, 9, 5, 6, 0};
  p.tmNow = MakeBrokenDownTime(p.now);
}

void Visit::BuildTags() {
  PageContext* p = page_.get();
  AddFixedTags(p);
  ReadPageConfiguration(p);
  DecideCountFlag(p);
  DetermineLogStartDate(p);
  LoadDigitImages(p);
  AddCounterTags(p);
  AddRemoteHostTag(p);
  AddRequestTags(p);
}

std::string Visit::Substitute(const std::string& text) {
  std::string_view ts = ViewOf(page_->cTagStart), te = ViewOf(page_->cTagEnd);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t start = text.find(ts, pos);
    if (start == std::string::npos) break;
    out.append(text, pos, start - pos);
    size_t end = text.find(te, start + ts.size());
    if (end == std::string::npos) {
      pos = start;
      break;
    }
    size_t len = end - start - ts.size();
    // A name of 32 or more characters is plain text. The copy stops before the closing delimiter,
    // which is then tried as the start of the next tag.
    if (len >= 32) {
      out.append(text, start, end - start);
      pos = end;
      continue;
    }
    char value[TAG_VALUE_SIZE];
    size_t n = ResolveTag(page_.get(), std::string_view(text).substr(start + ts.size(), len),
                          value, sizeof value);
    out.append(value, n);
    pos = end + te.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

void Visit::Record() {
  RecordVisit(page_.get());
  FinishAccessLog(page_.get());
}

std::string Visit::Tag(const std::string& key) {
  TagEntry* entry = FindTag(&page_->tags, key);
  return entry ? std::string(TagValue(*page_, entry)) : "<none>";
}
