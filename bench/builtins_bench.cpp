// Cost of the built-in functions that read the page configuration file on every call
// (GRAPHCNT, DECODEDATE with an empty format) against the same calls that need no file.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "builtins/builtins.h"
#include "core/settings.h"
#include "platform/text.h"
#include "support/script_runs.h"
#include "support/test_support.h"

namespace {

Value Int(int32_t i) {
  Value v{};
  v.iType = VT_INT;
  v.iValue = i;
  return v;
}

Value Str(const char* s) {
  Value v{};
  v.iType = VT_STRING;
  CopyText(v.cValue, s);
  return v;
}

void Call(benchmark::State& state, Handler handler, const Value& a, const Value& b,
          ScriptRun& run) {
  DataStack stack;
  for (auto _ : state) {
    // The handler gets the stack by pointer and may change it, so depth and arguments are set
    // again on every pass; that copying is part of the measured time.
    stack.iDepth = 2;
    stack.values[0] = a;
    stack.values[1] = b;
    benchmark::DoNotOptimize(handler(&stack, 2, run));
  }
}

// The configuration file sets a date format and digit count that differ from the global settings,
// and it is written before the script run is made.
struct Page {
  Page() {
    CopyText(g_Settings.DateFormat, "%A, %B %d, %Y.");
    g_Settings.DigitCnt = 5;
    WriteFile(dir / "page.ini", "[Log]\ncDateFormat=%d.%m.%Y\niDigitCnt=6\n[Digits]\nc3=/three.gif\n");
    path = dir / "page.htm";
    run = MakeScriptRun(ScriptContext(), path.c_str());
  }
  // Declared before run, so the directory is destroyed after it.
  ScratchDir dir;
  std::string path;
  std::unique_ptr<ScriptRun> run;
};

// Built on first use and shared by the benchmarks below.
Page& ThePage() {
  static Page page;
  return page;
}

// The low half is 8192 + 384 + 7 = 8583 and the high half 26624 + 32 + 23 = 26679, which is below
// 32768, so the value stays positive in an int32_t.
constexpr int32_t kPacked = ((16 << 9) | (12 << 5) | 7) | (((13 << 11) | (1 << 5) | 23) << 16);

void BM_DecodeDate_GivenFormat(benchmark::State& s) {
  Call(s, FnDECODEDATE, Int(kPacked), Str("%d.%m.%Y"), *ThePage().run);
}
void BM_DecodeDate_PageFormat(benchmark::State& s) {
  Call(s, FnDECODEDATE, Int(kPacked), Str(""), *ThePage().run);
}
void BM_GraphCnt_PageImages(benchmark::State& s) {
  Call(s, FnGRAPHCNT, Int(1234567), Int(0), *ThePage().run);
}
// The wanted field is the third of four, so a search from the front has two to pass.
void BM_GetFormField(benchmark::State& s) {
  Call(s, FnGETFORMFIELD, Str("word="), Str("a=1&bb=2&word=hello+there&c=3"), *ThePage().run);
}
// Has its own loop because Call passes two arguments and this handler is given one.
void BM_EncodeFormFieldData(benchmark::State& s) {
  Value text = Str("name=A b&c=d/e ~ 100% sure");
  DataStack stack;
  for (auto _ : s) {
    stack.iDepth = 1;
    stack.values[0] = text;
    benchmark::DoNotOptimize(FnENCODEFORMFIELDDATA(&stack, 1, *ThePage().run));
  }
}

BENCHMARK(BM_DecodeDate_GivenFormat);
BENCHMARK(BM_DecodeDate_PageFormat);
BENCHMARK(BM_GraphCnt_PageImages);
BENCHMARK(BM_GetFormField);
BENCHMARK(BM_EncodeFormFieldData);

}  // namespace

BENCHMARK_MAIN();
