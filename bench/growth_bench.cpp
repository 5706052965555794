// How the cost of one expansion grows, each curve with its reference in the same program:
//   BM_Memcpy/<bytes>         memcpy of a page's bytes into a block of the same size (the
//                             same block every time: the copy alone; both blocks on page
//                             boundaries, since on some processors the string-move
//                             instruction that memcpy uses for mid-sized blocks runs many
//                             times slower when the two addresses are a little apart
//                             within a page, which would make the reference arbitrary)
//   BM_ReadPage/<bytes>       finding, opening and reading the page into a fresh block, as
//                             an expansion does
//   BM_ExpandNoTags/<bytes>   Quivexpand on a page of that size without tags (not executed)
//   BM_ExpandTags/<tags>      Quivexpand on a page of that many built-in tags, each in a
//                             line of the same few words (not executed)
//   BM_WhileLoop/<passes>     Quivexpand on an executed page whose WHILE loop runs that
//                             many passes (the page's loop limit lifted)
// Sizes run from 1 KB to 4 MB, tags from 10 to 10,000, passes from 10 to 100,000. Every
// expansion's output is checked, so a page that stopped early or was cut off fails the
// run instead of looking fast. bench/growth.sh reads the JSON output and draws the curves.
//
// The allocator starts as a server's is once it has served one large page: glibc gives a
// block above its threshold (128 KB at first) pages of its own, and raises the threshold
// to the size of such a block when it is freed. Without one such block freed first, the
// cost of the large pages would depend on which benchmark ran before (random order); with
// the threshold left at 128 KB, every large block is mapped, faulted in and unmapped
// anew, which on this kind of machine costs more than the expansion itself.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace {

constexpr const char* kRemoteAddr = "127.0.0.1";
constexpr const char* kUserAgent = "growth/1.0";

BOOL WINAPI GetVariable(HTTP_FILTER_CONTEXT*, LPSTR name, LPVOID buffer, LPDWORD size) {
  const char* value = nullptr;
  if (!std::strcmp(name, "REMOTE_ADDR")) value = kRemoteAddr;
  else if (!std::strcmp(name, "HTTP_USER_AGENT")) value = kUserAgent;
  if (!value || std::strlen(value) + 1 > *size) return 0;
  *size = DWORD(std::strlen(value) + 1);
  std::memcpy(buffer, value, *size);
  return 1;
}

// AllocMem of a server: a request pool whose blocks are recycled when the request is over,
// as a server's per-request pools are, so that the curves show the module and not the
// kernel handing out and taking back the pages of a 4 MB block.
struct BenchFilter {
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<std::unique_ptr<char[]>> pool;
  std::vector<size_t> sizes;
  size_t used = 0;
  BenchFilter() {
    pfc.ServerContext = this;
    pfc.GetServerVariable = GetVariable;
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
};

// The pages, written once into a scratch directory, each with its own .ini.
class Site {
 public:
  Site() {
    setenv("QUIVEX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    LoadSettings();
    g_Settings.ExecuteByDefault = 0;  // a bare control tag: expanded, not executed
  }

  // A page of `bytes` bytes of plain lines, no tag: expanded only.
  const std::string& NoTags(size_t bytes) {
    const std::string name = "plain" + std::to_string(bytes);
    if (!paths_.count(name)) {
      std::string text = "<!Quivex nolog>\n";
      const std::string line = "<p>Plain text of a page without tags, one line of many.</p>\n";
      while (text.size() + line.size() <= bytes) text += line;
      text.resize(bytes, ' ');
      Write(name, text, kQuietIni);
    }
    return paths_[name];
  }

  // A page of `tags` lines, each with one built-in tag among the same words. Every tag is
  // longer than its value, so the output always fits the page's own size.
  const std::string& Tags(int tags) {
    const std::string name = "tags" + std::to_string(tags);
    if (!paths_.count(name)) {
      static const char* kNames[] = {"REMOTE_ADDR", "HTTP_USER_AGENT", "CurrentCnt",
                                     "REMOTE_ADDR"};
      std::string text = "<!Quivex nolog>\n";
      for (int i = 0; i < tags; ++i)
        text += std::string("<p>A line with a tag: %") + kNames[i % 4] + "%</p>\n";
      Write(name, text, kQuietIni);
    }
    return paths_[name];
  }

  // An executed page whose loop runs `passes` passes and then writes its counter.
  const std::string& Loop(int passes) {
    const std::string name = "loop" + std::to_string(passes);
    if (!paths_.count(name)) {
      std::string text = "<!Quivex expand execute nolog>\n{i = 0}{WHILE i < " +
                         std::to_string(passes) + "}{i = i + 1}{ENDWHILE}{WRITE i}\n";
      // A negative loop limit compares as the largest unsigned number: no limit.
      Write(name, text, std::string(kQuietIni) + "[Exec]\niMaxLoop=-1\n");
    }
    return paths_[name];
  }

 private:
  // Every client address is ignored, so no visit is counted: the curves measure the
  // expansion; bench_visit measures the counted visit.
  static constexpr const char* kQuietIni =
      "[Config]\niGenerateErrFiles=0\n[Log]\niDigitCnt=5\ncIgnoreAddress=*.*.*.*\n";

  void Write(const std::string& name, const std::string& text, const std::string& ini) {
    const std::string page = dir_ / (name + ".htm");
    WriteFile(page, text);
    WriteFile(dir_ / (name + ".ini"), ini);
    paths_[name] = page;
  }

  ScratchDir dir_;
  std::map<std::string, std::string> paths_;
};

Site& TheSite() {
  static Site site;
  return site;
}

// One expansion of the page; returns its output, which stays valid until the next one.
std::string_view ExpandOnce(const std::string& page, BenchFilter& filter) {
  std::array<char, 512> path{}, ini{}, log{}, err{};
  const std::string stem = page.substr(0, page.size() - 3);
  std::strncpy(path.data(), page.c_str(), path.size() - 1);
  std::strncpy(ini.data(), (stem + "ini").c_str(), ini.size() - 1);
  std::strncpy(log.data(), (stem + "log").c_str(), log.size() - 1);
  std::strncpy(err.data(), (stem + "err").c_str(), err.size() - 1);
  filter.used = 0;
  filter.pfc.pFilterContext = nullptr;
  Quivexpand(nullptr, &filter.pfc, path.data(), ini.data(), log.data(), err.data());
  const char* text = static_cast<const char*>(filter.pfc.pFilterContext);
  return text ? std::string_view(text) : std::string_view();
}

size_t Occurrences(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != text.npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

struct PageBlock {
  explicit PageBlock(size_t size)
      : data(static_cast<char*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096))) {}
  ~PageBlock() { std::free(data); }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  char* data;
};

void BM_Memcpy(benchmark::State& state) {
  const std::string bytes = ReadFile(TheSite().NoTags(size_t(state.range(0))));
  const size_t size = bytes.size() + 1;
  PageBlock from(size), to(size);
  std::memcpy(from.data, bytes.c_str(), size);
  for (auto _ : state) {
    std::memcpy(to.data, from.data, size);
    benchmark::DoNotOptimize(to.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The fixed and the per-byte cost of finding, opening and reading the page the way an
// expansion does (into a block with the output's margin).
void BM_ReadPage(benchmark::State& state) {
  const char* path = TheSite().NoTags(size_t(state.range(0))).c_str();
  for (auto _ : state) {
    if (!FileExists(path)) state.SkipWithError("page missing");
    File file = File::Open(path, File::Mode::ReadWriteExisting);
    FileInfo info;
    file.GetInfo(&info);
    char* text = static_cast<char*>(std::malloc(size_t(info.size) + 8192));
    if (!file.ReadExact(text, size_t(info.size))) state.SkipWithError("read failed");
    text[info.size] = 0;
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_ExpandNoTags(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  const std::string& page = TheSite().NoTags(bytes);
  BenchFilter filter;
  const size_t controlTag = std::strlen("<!Quivex nolog>");
  for (auto _ : state) {
    const std::string_view out = ExpandOnce(page, filter);
    // The control tag is blanked in place: the output is exactly as long as the page.
    if (out.size() != bytes || out.substr(0, controlTag).find_first_not_of(' ') != out.npos) {
      state.SkipWithError("the page's output is not the page with its control tag blanked");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ExpandTags(benchmark::State& state) {
  const int tags = int(state.range(0));
  const std::string& page = TheSite().Tags(tags);
  BenchFilter filter;
  for (auto _ : state) {
    const std::string_view out = ExpandOnce(page, filter);
    if (Occurrences(out, kRemoteAddr) != size_t((tags + 1) / 2) ||
        Occurrences(out, kUserAgent) != size_t((tags + 2) / 4) || out.find('%') != out.npos) {
      state.SkipWithError("not every tag was replaced");
      break;
    }
  }
  state.counters["ns_per_tag"] = benchmark::Counter(
      double(state.iterations()) * tags, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WhileLoop(benchmark::State& state) {
  const int passes = int(state.range(0));
  const std::string& page = TheSite().Loop(passes);
  const std::string expected = std::to_string(passes);
  BenchFilter filter;
  for (auto _ : state) {
    const std::string_view out = ExpandOnce(page, filter);
    if (out.find_first_not_of(" \n") == out.npos ||
        out.substr(out.find_first_not_of(" \n"), expected.size() + 1) != expected + "\n") {
      state.SkipWithError(("the loop did not run its passes: " + std::string(out)).c_str());
      break;
    }
  }
  state.counters["ns_per_pass"] = benchmark::Counter(
      double(state.iterations()) * passes,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 1 KB to 4 MB in steps of 4.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t bytes = 1024; bytes <= 4 * 1024 * 1024; bytes *= 4) b->Arg(bytes);
}

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_ReadPage)->Apply(Sizes);
BENCHMARK(BM_ExpandNoTags)->Apply(Sizes);
BENCHMARK(BM_ExpandTags)->RangeMultiplier(10)->Range(10, 10000);
BENCHMARK(BM_WhileLoop)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Larger than the largest page with its output margin, so that every block of the
  // benchmarks comes from the heap from now on.
  void* large = std::malloc(size_t(8) << 20);
  benchmark::DoNotOptimize(large);
  std::free(large);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
