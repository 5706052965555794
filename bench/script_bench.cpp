// Script engine speed: a 10,000-pass WHILE loop (an assignment, a string concatenation and
// (Counting operators new/delete pair with malloc/free on purpose.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// a function call per pass) and a page of 200 small command blocks of WRITE and IF. A
// counting operator new / malloc shows what the evaluator and interpreter allocate: only
// variables and output pieces, nothing per token or statement.
#include <benchmark/benchmark.h>

#include <cstring>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "../tests/script/script_fixture.h"
#include "platform/clock.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

// The output pieces go through calloc; count those too.
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* calloc(size_t n, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}

namespace {

constexpr int PASSES = 10000;

const std::string kLoopPage =
    "{i = 0}{s = ''}"
    "{WHILE i < 10000}{i = i + 1}{s = SUBSTR(s + 'ab', 0, 40)}{n = STRLEN(s)}{ENDWHILE}"
    "{WRITE i, ' ', n}";

std::string BlocksPage() {
  std::string page;
  for (int k = 0; k < 100; ++k)
    page += "<p>{WRITE 'row ', " + std::to_string(k) + "}</p>{IF " + std::to_string(k % 2) +
            "}odd{ENDIF}\n";
  return page;  // 200 command blocks (the ENDIF closes its IF)
}

void BM_WhileLoop(benchmark::State& state) {
  ScriptHarness run(-1);
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    const std::string out = run.Run(kLoopPage);
    allocations += g_allocations.load() - before;
    if (out != "10000 40") state.SkipWithError(("unexpected output: " + out).c_str());
  }
  state.counters["ns_per_pass"] = benchmark::Counter(
      double(state.iterations()) * PASSES, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_pass"] = double(allocations) / double(state.iterations()) / PASSES;
  state.counters["allocs_per_run"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_WhileLoop)->Unit(benchmark::kMillisecond);

// The same loop under a wall-clock budget (an hour, never reached): the clock is read
// before every statement, so this against BM_WhileLoop is the cost of the check.
void BM_WhileLoopUnderTimeBudget(benchmark::State& state) {
  ScriptHarness run(-1);
  run.run().budget.iSeconds = 3600;
  run.run().budget.iDeadline = CoarseMonotonicMilliseconds() + 3600 * 1000;
  for (auto _ : state) {
    const std::string out = run.Run(kLoopPage);
    if (out != "10000 40") state.SkipWithError(("unexpected output: " + out).c_str());
  }
  state.counters["ns_per_pass"] = benchmark::Counter(
      double(state.iterations()) * PASSES, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WhileLoopUnderTimeBudget)->Unit(benchmark::kMillisecond);

void BM_CommandBlocks(benchmark::State& state) {
  ScriptHarness run;
  const std::string page = BlocksPage();
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    run.Run(page);
    allocations += g_allocations.load() - before;
  }
  state.counters["ns_per_block"] = benchmark::Counter(
      double(state.iterations()) * 200, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_block"] = double(allocations) / double(state.iterations()) / 200;
}
BENCHMARK(BM_CommandBlocks)->Unit(benchmark::kMicrosecond);

// The comparison's scripted page (a 50-row table from a WHILE loop that CALLs a subroutine
// with SUBSTR, STRUPR, LTRIM, RTRIM, IIF, STRLEN and STRPOS), its lead tag left out.
const std::string kScriptedPage =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Scripted page</title>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Fifty rows</h1>\n"
    "<table>\n"
    "{i = 1}{WHILE i <= 50}{CALL row(i)}{i = i + 1}{ENDWHILE}</table>\n"
    "</body>\n"
    "</html>\n"
    "{SUBROUTINE row(n)}{s = SUBSTR('alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec romeo sierra tango ', (n * 7) - ((n * 7) / 100) * 100, 12)}{name = STRUPR(LTRIM(RTRIM(s)))}<tr class=\"{WRITE IIF(n - (n / 2) * 2, 'odd', 'even')}\"><td>{WRITE n}</td><td>{WRITE name}</td><td>{WRITE STRLEN(name)}</td><td>{WRITE STRPOS(s, ' ', 0)}</td></tr>\n"
    "{RETURN}\n";

void BM_ScriptedPage(benchmark::State& state) {
  ScriptHarness run(-1);
  const std::string expected = run.Run(kScriptedPage);
  if (expected.find("<td>50</td>") == std::string::npos) state.SkipWithError("no 50th row");
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    const std::string out = run.Run(kScriptedPage);
    allocations += g_allocations.load() - before;
    if (out != expected) state.SkipWithError("output changed between runs");
  }
  state.counters["allocs_per_run"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_ScriptedPage)->Unit(benchmark::kMicrosecond);

// What every run costs before and after its script: the run made as the expander makes
// one (the heap, its variables' predefined values loaded), a one-block page run, the run
// released.
void BM_RunSetup(benchmark::State& state) {
  const std::string page = "{x = 1}";
  for (auto _ : state) {
    auto run = MakeScriptRun(ScriptContext(-1), "page.htm");
    LoadPredefinedVariables(&run->variables, nullptr, nullptr, IniSnapshot{}, run->where);
    run->context.pTextStart = page.c_str();
    run->context.pTextEnd = page.c_str() + page.size();
    Quivexecute(*run);
    benchmark::DoNotOptimize(run->mblock.iCount);
  }
}
BENCHMARK(BM_RunSetup)->Unit(benchmark::kMicrosecond);

// Reference in the same run: the loop's work written directly in C++ with fixed buffers
// (the same string operations on 1 KiB texts), so the figures read as ratios to it.
void BM_ReferenceNativeLoop(benchmark::State& state) {
  for (auto _ : state) {
    char s[1024] = "", t[1024];
    int i = 0, n = 0;
    while (i < PASSES) {
      i = i + 1;
      snprintf(t, sizeof t, "%sab", s);
      memcpy(s, t, 40);
      s[strlen(t) < 40 ? strlen(t) : 40] = 0;
      n = int(strlen(s));
      benchmark::DoNotOptimize(s);
    }
    benchmark::DoNotOptimize(n);
  }
  state.counters["ns_per_pass"] = benchmark::Counter(
      double(state.iterations()) * PASSES, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceNativeLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
