// The cost of a visit must not grow with the page's error file: a counted visit of a 6 KB
// page whose one unknown tag reports a warning (a new section of the .err per visit), with
// an empty .err and with one of 1 MiB of earlier visits' sections, in the same run. The
// .err is cut back to its starting size every 256 visits (outside the timing), so each
// case keeps its size. Compare the two medians:
//   build/bin/bench_error_file --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

constexpr int kRestoreEvery = 256;

void* AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  void* block = std::calloc(1, size);
  static_cast<std::vector<void*>*>(pfc->ServerContext)->push_back(block);
  return block;
}

BOOL WINAPI GetVariable(HTTP_FILTER_CONTEXT*, LPSTR name, LPVOID buffer, LPDWORD size) {
  const char* value = std::strcmp(name, "REMOTE_ADDR") == 0 ? "10.1.2.3" : nullptr;
  if (!value || std::strlen(value) + 1 > *size) return 0;
  *size = DWORD(std::strlen(value) + 1);
  std::memcpy(buffer, value, *size);
  return 1;
}

std::string Page() {
  std::string page = "<!Quivex nolog>\n<html><body>\n";
  const std::string filler(280, 'x');
  for (int i = 0; i < 20; ++i) page += "<p>" + filler + " %REMOTE_ADDR% </p>\n";
  page += "<p>%NoSuchTag%</p>\n";  // warning 106 on every visit
  page.resize(6 * 1024, ' ');
  return page;
}

// The error file of earlier visits: their sections until it holds errBytes.
std::string EarlierVisits(size_t errBytes, int* visits) {
  std::string err;
  *visits = 0;
  while (err.size() < errBytes)
    err += "[" + std::to_string(++*visits) + "]\nW106=Tag %NoSuchTag% is unknown\n";
  return err;
}

void Visits(benchmark::State& state, size_t errBytes) {
  ScratchDir dir;
  int earlier = 0;
  const std::string err = EarlierVisits(errBytes, &earlier);
  WriteFile(dir / "page.htm", Page());
  WriteFile(dir / "page.err", err);
  WriteFile(dir / "page.ini", "[Log]\niMaxLogFileSize=0\n[LastAccess]\niCnt=" +
                                  std::to_string(earlier) + "\n");
  setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
  LoadSettings();
  std::vector<void*> blocks;
  HTTP_FILTER_CONTEXT pfc{};
  pfc.ServerContext = &blocks;
  pfc.GetServerVariable = GetVariable;
  pfc.AllocMem = AllocMem;
  char page[256], ini[256], log[256], errPath[256];
  CopyText(page, dir / "page.htm");
  CopyText(ini, dir / "page.ini");
  CopyText(log, dir / "page.log");
  CopyText(errPath, dir / "page.err");
  int sinceRestore = 0;
  for (auto _ : state) {
    pfc.pFilterContext = nullptr;
    Quivexpand(nullptr, &pfc, page, ini, log, errPath);
    for (void* b : blocks) std::free(b);
    blocks.clear();
    if (++sinceRestore == kRestoreEvery) {
      state.PauseTiming();
      if (truncate(errPath, off_t(err.size())) != 0) state.SkipWithError("truncate failed");
      sinceRestore = 0;
      state.ResumeTiming();
    }
  }
  if (ReadFile(errPath).find("W106=Tag %NoSuchTag% is unknown") == std::string::npos)
    state.SkipWithError("the visits reported nothing to the error file");
  state.counters["err_bytes"] = double(err.size());
}

void BM_VisitWithEmptyErrorFile(benchmark::State& state) { Visits(state, 0); }
BENCHMARK(BM_VisitWithEmptyErrorFile)->Unit(benchmark::kMicrosecond);

void BM_VisitWithOneMegabyteErrorFile(benchmark::State& state) { Visits(state, 1 << 20); }
BENCHMARK(BM_VisitWithOneMegabyteErrorFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
