// Texts assembled at random from the pieces of both grammars: every one must parse, and
// a write into it must read back, whatever stood in the file before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "platform/ini.h"
#include "platform/registry.h"
#include "support/test_support.h"

namespace {

// Joins up to 199 pieces. About one step in eight adds a single random byte instead, so bytes that
// belong to neither grammar also occur. The texts depend on the caller's generator alone, so a
// fixed seed gives the same sequence on each run.
std::string RandomText(std::mt19937& rng) {
  // The NUL piece carries its length, because a view made from the literal alone would end at the
  // NUL and be empty.
  static const std::string_view pieces[] = {"[", "]", "=", "\"", "\\", "\n", "\r\n", "\r", " ", ";",
                                 "@", "hex(2):", "hex:", "dword:", "00,", "ff", ",\\\n",
                                 "[HKEY_LOCAL_MACHINE\\", "Windows Registry Editor Version 5.00",
                                 "REGEDIT4", "key", "Q", std::string_view("\0", 1), "\xff\xfe"};
  std::string text;
  int n = int(rng() % 200);
  for (int i = 0; i < n; ++i) {
    if (rng() % 8 == 0) text.push_back(char(rng()));
    else text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
  }
  return text;
}

void IgnoreWarning(const char*) {}

}  // namespace

TEST(ParseRobustness, RandomIniTextsParseAndTakeWrites) {
  ScratchDir dir;
  std::string f = dir / "r.ini";
  // With a fixed seed, the round number printed by a failed assertion is enough to rebuild the
  // text that caused it.
  std::mt19937 rng(12345);
  char out[64];
  for (int round = 0; round < 300; ++round) {
    WriteFile(f, RandomText(rng));
    // The result is ignored, since the random text may or may not hold this value. The call only
    // has to return.
    IniReadString("Q", "key", "d", out, sizeof out, f.c_str());
    ASSERT_TRUE(IniWriteString("Fresh Section", "k", "v", f.c_str())) << round;
    IniReadString("Fresh Section", "k", "", out, sizeof out, f.c_str());
    ASSERT_STREQ(out, "v") << round;
  }
}

TEST(ParseRobustness, RandomRegistryTextsParseAndTakeWrites) {
  ScratchDir dir;
  std::string f = dir / "r.reg";
  setenv("QUIVEX_REGISTRY", f.c_str(), 1);
  SetRegistryWarningSink(IgnoreWarning);
  std::mt19937 rng(54321);
  for (int round = 0; round < 300; ++round) {
    WriteFile(f, RandomText(rng));
    RegistryKey key = nullptr;
    ASSERT_TRUE(RegistryCreateKey(HKEY_LOCAL_MACHINE, "Software\\Fresh", &key)) << round;
    ASSERT_TRUE(RegistrySetNumber(key, "n", uint32_t(round))) << round;
    uint32_t n = 0, size = sizeof n, type = 0;
    ASSERT_TRUE(RegistryQueryValue(key, "n", &type, &n, &size)) << round;
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(n, uint32_t(round));
    RegistryCloseKey(key);
  }
  // The sink and the variable are global to the process and would otherwise carry over into tests
  // that run later.
  SetRegistryWarningSink(nullptr);
  unsetenv("QUIVEX_REGISTRY");
}
