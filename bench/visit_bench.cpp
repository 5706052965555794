// One visit of a 6 KB page with 20 built-in tags through Quivexpand (filter mode, no
// script run): counted (configuration read, counter written, log record appended), under
// " justcount", and from an ignored client address; and the INI work of a counted visit
// alone, to give its share of the whole.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

struct BenchServer {
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<void*> blocks;
  std::string remoteAddr = "10.1.2.3";
};

BOOL WINAPI GetVariable(HTTP_FILTER_CONTEXT* pfc, LPSTR name, LPVOID buffer, LPDWORD size) {
  auto* server = static_cast<BenchServer*>(pfc->ServerContext);
  const char* value = nullptr;
  if (!std::strcmp(name, "REMOTE_ADDR")) value = server->remoteAddr.c_str();
  else if (!std::strcmp(name, "HTTP_USER_AGENT")) value = "Mozilla/5.0 (X11; Linux x86_64)";
  else if (!std::strcmp(name, "SERVER_NAME")) value = "www.example.org";
  if (!value || std::strlen(value) + 1 > *size) return 0;
  *size = DWORD(std::strlen(value) + 1);
  std::memcpy(buffer, value, *size);
  return 1;
}

void* AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  void* block = std::calloc(1, size);
  static_cast<BenchServer*>(pfc->ServerContext)->blocks.push_back(block);
  return block;
}

// 6 KB of text with 20 built-in tags spread through it.
std::string MakePage(const char* options) {
  static const char* kTags[] = {
      "REMOTE_ADDR", "HTTP_REFERER", "LastCnt", "CurrentCnt", "CurrentGraphCnt", "REMOTE_HOST",
      "SERVER_NAME", "QUERY_STRING", "HTTP_ACCEPT", "LastAccessDate", "LastAccessTime",
      "LastClientIPAddress", "LastClientBrowser", "CurrentAccessDate", "CurrentAccessTime",
      "CurrentClientIPAddress", "HTTP_USER_AGENT", "CurrentClientBrowser", "LogStartDate",
      "HOSTNAME"};
  std::string page = std::string("<!Quivex") + options + ">\n<html><body>\n";
  const std::string filler(280, 'x');
  for (const char* tag : kTags) page += "<p>" + filler + " %" + tag + "% </p>\n";
  page.resize(6 * 1024, ' ');
  return page;
}

class Site {
 public:
  explicit Site(const char* options, const char* ini = "") {
    WriteFile(dir_ / "page.htm", MakePage(options));
    WriteFile(dir_ / "page.ini", ini);
    setenv("QUIVEX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    LoadSettings();
    server_.pfc.ServerContext = &server_;
    server_.pfc.GetServerVariable = GetVariable;
    server_.pfc.AllocMem = AllocMem;
  }
  ~Site() { FreeBlocks(); }
  void Expand() {
    char page[256], ini[256], log[256], err[256];
    CopyText(page, dir_ / "page.htm");
    CopyText(ini, dir_ / "page.ini");
    CopyText(log, dir_ / "page.log");
    CopyText(err, dir_ / "page.err");
    server_.pfc.pFilterContext = nullptr;
    Quivexpand(nullptr, &server_.pfc, page, ini, log, err);
    FreeBlocks();
  }
  std::string Path(const char* name) const { return dir_ / name; }

 private:
  void FreeBlocks() {
    for (void* b : server_.blocks) std::free(b);
    server_.blocks.clear();
  }
  ScratchDir dir_;
  BenchServer server_;
};

void BM_CountedVisit(benchmark::State& state) {
  Site site("", "[Log]\niMaxLogFileSize=256\n");
  for (auto _ : state) site.Expand();
}
BENCHMARK(BM_CountedVisit);

void BM_JustCountVisit(benchmark::State& state) {
  Site site(" justcount", "[Log]\niMaxLogFileSize=256\n");
  for (auto _ : state) site.Expand();
}
BENCHMARK(BM_JustCountVisit);

// The same page under " justcount" reports W106 for each of its 14 tags that are not built
// then; here those reports go to the debug console (a temporary file) instead of the
// page's error file.
void BM_JustCountVisitWithoutErrorFile(benchmark::State& state) {
  Site site(" justcount", "[Log]\niMaxLogFileSize=256\n[Config]\niGenerateErrFiles=0\n");
  MessageCapture console;
  for (auto _ : state) site.Expand();
}
BENCHMARK(BM_JustCountVisitWithoutErrorFile);

void BM_IgnoredAddressVisit(benchmark::State& state) {
  Site site("", "[Log]\niMaxLogFileSize=256\ncIgnoreAddress=10.1.2.*\n");
  for (auto _ : state) site.Expand();
}
BENCHMARK(BM_IgnoredAddressVisit);

// The INI reads and writes of one counted visit without the rest of the expansion: the
// configuration snapshot, the counter read under the lock, the eight writes, the commit
// (by a new file, or by rewriting the file as a counted visit does).
void IniWorkOfACountedVisit(benchmark::State& state, IniCommitWay way) {
  Site site("", "[Log]\niMaxLogFileSize=256\n");
  site.Expand();  // the file as a visited page has it
  const std::string ini = site.Path("page.ini");
  char value[128];
  for (auto _ : state) {
    IniSnapshot snapshot = IniSnapshot::Load(ini.c_str());
    for (const char* key : {"cTagStart", "cTagEnd", "iGenerateErrFiles"})
      snapshot.ReadString("Config", key, "", value, sizeof value);
    for (const char* key : {"cDateFormat", "cTimeFormat", "iMaxLogFileSize", "cIgnoreAddress",
                            "cStartDate", "iDigitCnt"})
      snapshot.ReadString("Log", key, "", value, sizeof value);
    IniTransaction t(ini.c_str());
    int count = t.ReadInt("LastAccess", "iCnt", 0);
    for (const char* key : {"cDate", "cTime", "cIP", "cHost", "cBrowser", "cReferer"}) {
      t.ReadString("LastAccess", key, "", value, sizeof value);
      t.WriteString("LastAccess", key, value);
    }
    t.WriteString("Log", "cStartDate", "today");
    FormatText(value, sizeof value, "%i", count + 1);
    t.WriteString("LastAccess", "iCnt", value);
    t.Commit(way);
  }
}

void BM_IniWorkOfACountedVisit(benchmark::State& state) {
  IniWorkOfACountedVisit(state, IniCommitWay::NewFile);
}
BENCHMARK(BM_IniWorkOfACountedVisit);

void BM_IniWorkOfACountedVisitRewritten(benchmark::State& state) {
  IniWorkOfACountedVisit(state, IniCommitWay::Rewrite);
}
BENCHMARK(BM_IniWorkOfACountedVisitRewritten);

}  // namespace

BENCHMARK_MAIN();
