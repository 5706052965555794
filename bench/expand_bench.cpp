// Quivexpand on two pages, with a page configuration file present, against a plain copy
// of the same bytes in the same run:
//   BM_Memcpy64K        memcpy of the 64 KB page's bytes into a fresh block
//   BM_ReadPage64K      finding, opening and reading that page as an expansion does
//   BM_Expand64KNoTags  the 64 KB page without tags (not executed)
//   BM_Expand6K20Tags   a 6 KB page with 20 tags (not executed)
// (BM_Expand64KNoTags - BM_ReadPage64K) / BM_Memcpy64K is the cost of the expansion
// proper in copies of the page.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace {

// AllocMem of a server: a request pool whose blocks are recycled when the request is over
// (as a server's per-request pools are), so the run measures the module, not the kernel
// handing out and taking back fresh pages.
struct BenchFilter {
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<std::unique_ptr<char[]>> pool;
  std::vector<size_t> sizes;
  size_t used = 0;
  BenchFilter() {
    pfc.ServerContext = this;
    pfc.AllocMem = [](HTTP_FILTER_CONTEXT* c, DWORD size, DWORD) -> void* {
      auto* self = static_cast<BenchFilter*>(c->ServerContext);
      if (self->used == self->pool.size() || self->sizes[self->used] < size) {
        self->pool.resize(self->used + 1);
        self->sizes.resize(self->used + 1);
        self->pool[self->used].reset(new char[size]);
        self->sizes[self->used] = size;
      }
      return self->pool[self->used++].get();
    };
  }
  void EndRequest() {
    used = 0;
    pfc.pFilterContext = nullptr;
  }
};

struct BenchSite {
  ScratchDir dir;
  std::string tagFree, tagged;
  size_t tagFreeSize = 0;

  BenchSite() {
    setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    LoadSettings();
    g_Settings.ExecuteByDefault = 0;  // a bare control tag: expanded, not executed

    std::string text = "<!Quivex nolog>\n";
    const std::string line = "<p>Plain text of a page without tags, one line of many.</p>\n";
    while (text.size() + line.size() <= 64 * 1024) text += line;
    tagFree = dir / "plain.htm";
    WriteFile(tagFree, text);
    tagFreeSize = text.size();

    const char* names[] = {"REMOTE_ADDR", "HTTP_USER_AGENT", "HTTP_REFERER", "HOSTNAME",
                           "AdminName", "AdminEmail", "CurrentAccessDate",
                           "CurrentAccessTime", "CurrentCnt", "LastCnt"};
    std::string page = "<!Quivex nolog>\n";
    for (int i = 0; i < 20; ++i) {
      page += "<p>Visitor detail: %" + std::string(names[i % 10]) + "%</p>\n";
      while (page.size() < size_t(i + 1) * 300) page += "<p>Some words around the tags.</p>\n";
    }
    tagged = dir / "tags.htm";
    WriteFile(tagged, page);
    for (const std::string& p : {tagFree, tagged}) {
      std::string ini = p.substr(0, p.size() - 3) + "ini";
      // Every client address is ignored, so the visits are not counted: this measures the
      // expansion; bench_visit measures the counted visit.
      WriteFile(ini, "[Config]\niGenerateErrFiles=0\n[Log]\niDigitCnt=5\ncIgnoreAddress=*.*.*.*\n");
    }
  }
};

BenchSite& Site() {
  static BenchSite site;
  return site;
}

void ExpandOnce(const std::string& page, BenchFilter& filter, benchmark::State& state) {
  char path[256] = {};
  std::strncpy(path, page.c_str(), sizeof path - 1);
  std::string stem = page.substr(0, page.size() - 3);
  std::string ini = stem + "ini", log = stem + "log", err = stem + "err";
  Quivexpand(nullptr, &filter.pfc, path, ini.data(), log.data(), err.data());
  if (!filter.pfc.pFilterContext) state.SkipWithError("the page produced no output");
  benchmark::DoNotOptimize(filter.pfc.pFilterContext);
  filter.EndRequest();
}

void BM_Memcpy64K(benchmark::State& state) {
  std::string bytes = ReadFile(Site().tagFree);
  for (auto _ : state) {
    char* block = static_cast<char*>(std::malloc(bytes.size() + 8192));
    std::memcpy(block, bytes.data(), bytes.size() + 1);
    benchmark::DoNotOptimize(block);
    benchmark::ClobberMemory();
    std::free(block);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The fixed cost of finding, opening and reading the page the way an expansion does.
void BM_ReadPage64K(benchmark::State& state) {
  const char* path = Site().tagFree.c_str();
  for (auto _ : state) {
    if (!FileExists(path)) state.SkipWithError("page missing");
    File file = File::Open(path, File::Mode::ReadWriteExisting);
    FileInfo info;
    file.GetInfo(&info);
    char* text = static_cast<char*>(std::calloc(size_t(info.size) + 8192, 1));
    if (!file.ReadExact(text, size_t(info.size))) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
}

void BM_Expand64KNoTags(benchmark::State& state) {
  BenchFilter filter;
  for (auto _ : state) ExpandOnce(Site().tagFree, filter, state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Site().tagFreeSize));
}

void BM_Expand6K20Tags(benchmark::State& state) {
  BenchFilter filter;
  for (auto _ : state) ExpandOnce(Site().tagged, filter, state);
}

BENCHMARK(BM_Memcpy64K);
BENCHMARK(BM_ReadPage64K);
BENCHMARK(BM_Expand64KNoTags);
BENCHMARK(BM_Expand6K20Tags);

}  // namespace

BENCHMARK_MAIN();
