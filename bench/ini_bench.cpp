// Reading a page's configuration file: 30 keys from an unchanged file (the cache hit that
// every expansion after the first makes) against the same reads when the file has just
// changed (one parse, then 29 cache hits), and against parsing the file for every key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/ini.h"
#include "support/test_support.h"

namespace {

constexpr int kKeys = 30;

// A configuration file of the usual shape: [Config], [Log], [LastAccess], [Tags] with
// kKeys tags and a few random-tag sections.
std::string ConfigText() {
  std::string t = "[Config]\ncTagStart=%\ncTagEnd=%\nbGenerateLog=1\n[Log]\ncDateFormat=%d.%m.%Y\n"
                  "cTimeFormat=%H:%M\ncStartDate=01.01.2024\n[LastAccess]\niCnt=12345\n"
                  "cDate=01.02.2024\ncTime=12:00\ncIP=127.0.0.1\ncHost=localhost\n[Tags]\n";
  for (int i = 0; i < kKeys; ++i)
    t += "%TAG" + std::to_string(i) + "%=value of tag number " + std::to_string(i) + "\n";
  for (int s = 0; s < 5; ++s) {
    t += "[%QUOTE" + std::to_string(s) + "%]\n";
    for (char c = 'A'; c <= 'Z'; ++c) t += std::string("c") + c + "=alternative " + c + "\n";
  }
  return t;
}

struct Fixture {
  ScratchDir dir;
  std::string file = dir / "page.ini";
  std::string keys[kKeys];
  Fixture() {
    WriteFile(file, ConfigText());
    for (int i = 0; i < kKeys; ++i) keys[i] = "%TAG" + std::to_string(i) + "%";
  }
};

void ReadAllKeys(const Fixture& f) {
  char out[2048];
  for (int i = 0; i < kKeys; ++i) {
    IniReadString("Tags", f.keys[i].c_str(), f.keys[i].c_str(), out, sizeof out, f.file.c_str());
    benchmark::DoNotOptimize(out);
  }
}

void BM_Read30KeysUnchangedFile(benchmark::State& state) {
  Fixture f;
  ReadAllKeys(f);  // the first parse, outside the timing
  for (auto _ : state) ReadAllKeys(f);
}
BENCHMARK(BM_Read30KeysUnchangedFile);

// Each round the file gets a new modification time, so its first read parses it again.
void BM_Read30KeysFirstParse(benchmark::State& state) {
  Fixture f;
  long ns = 0;
  for (auto _ : state) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, ++ns % 1000000000}};
    utimensat(AT_FDCWD, f.file.c_str(), times, 0);
    ReadAllKeys(f);
  }
}
BENCHMARK(BM_Read30KeysFirstParse);

// What a reader without the cache would pay: a fresh parse of the file for every key.
void BM_Read30KeysParseEach(benchmark::State& state) {
  Fixture f;
  char out[2048];
  for (auto _ : state)
    for (int i = 0; i < kKeys; ++i) {
      IniSnapshot snap = IniSnapshot::Load(f.file.c_str());
      snap.ReadString("Tags", f.keys[i].c_str(), "", out, sizeof out);
      benchmark::DoNotOptimize(out);
      struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, i + 1}};
      utimensat(AT_FDCWD, f.file.c_str(), times, 0);
    }
}
BENCHMARK(BM_Read30KeysParseEach);

// One snapshot for the whole expansion: a single stat() and 30 look-ups in memory.
void BM_Read30KeysOneSnapshot(benchmark::State& state) {
  Fixture f;
  ReadAllKeys(f);
  char out[2048];
  for (auto _ : state) {
    IniSnapshot snap = IniSnapshot::Load(f.file.c_str());
    for (int i = 0; i < kKeys; ++i) {
      snap.ReadString("Tags", f.keys[i].c_str(), f.keys[i].c_str(), out, sizeof out);
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_Read30KeysOneSnapshot);

// The floor under a read that must see the file as it is now: one stat() per key.
void BM_Stat30Times(benchmark::State& state) {
  Fixture f;
  struct stat st;
  for (auto _ : state)
    for (int i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(stat(f.file.c_str(), &st));
}
BENCHMARK(BM_Stat30Times);

}  // namespace

BENCHMARK_MAIN();
