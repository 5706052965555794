// Memory that runs out during a script run ends in the run's own messages, never in a
// crash: a variable that cannot be created (259), an output piece that cannot be kept
// (252), a file that cannot be included (254).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

#include "script_fixture.h"
#include "support/test_support.h"

namespace {

// The process's address space in bytes, from /proc/self/status.
size_t AddressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// Takes every block of at least `smallest` bytes that malloc still hands out, under an
// address-space limit set a little above the current size.
class MemoryHoard {
 public:
  MemoryHoard() {
    rlimit limit{AddressSpaceBytes() + (32u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
  }
  void TakeDownTo(size_t smallest) {
    for (size_t size = 1u << 20; size >= smallest; size /= 4)
      while (count_ < blocks_.size() && (blocks_[count_] = std::malloc(size))) ++count_;
  }
  void GiveBack() {
    while (count_) std::free(blocks_[--count_]);
  }
  // Frees the block taken last (the smallest), so that small allocations surely succeed.
  void GiveBackLast() {
    if (count_) std::free(blocks_[--count_]);
  }

 private:
  std::array<void*, 1u << 16> blocks_{};
  size_t count_ = 0;
};

TEST(ScriptMemory, ExhaustedMemoryEndsInTheRunsMessages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator takes its memory from regions reserved at start, "
                  "so an address-space limit does not make malloc fail; the normal build runs it";
#endif
  ScratchDir dir;
  WriteFile(dir / "part.txt", std::string(1u << 20, 'x'));
  auto child = [&] {
    ScriptHarness run;
    MessageCapture capture;
    static MemoryHoard hoard;
    hoard.TakeDownTo(64u << 10);
    hoard.GiveBackLast();  // 64 KB remain: the run's first pieces fit, the 1 MiB file not
    const std::string fileOutput = run.Run("{FILE '" + dir / "part.txt" + "'}");
    hoard.TakeDownTo(16);         // nothing remains
    Value one{};
    SetIntValue(&one, 1);
    const int added = AddVBlockEntry(nullptr, "FRESH", one, &run.vblock(), run.where());
    MBlock pieces;
    const char text[] = "abc";
    const int kept = AddMBlockEntry(text, text + 2, &pieces, run.where());
    hoard.GiveBack();
    const bool ok = fileOutput.size() < (1u << 20) && added == 0 && kept == 0 &&
                    capture.Has("E254 - GlobalAlloc(GPTR,1048576) failed in FILE command") &&
                    capture.Has("E259 - GlobalAlloc(GPTR,) failed in AddVBlockEntry") &&
                    capture.Has("E252 - GlobalAlloc(GPTR,3) failed in AddMBlockEntry");
    std::fprintf(stderr, "%s", capture.All().c_str());
    ReleaseMBlock(&pieces);
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
