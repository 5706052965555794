// Every saved fuzzing input (the seed corpora and the inputs that once crashed or hung a
// harness) runs through its harness again: a crash here is a regression.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harnesses.h"

namespace {

std::vector<std::filesystem::path> CorpusFiles(const std::string& harness) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = std::filesystem::path(QUIVEX_FUZZ_CORPUS) / harness;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusReplay : public testing::TestWithParam<FuzzHarness> {};

TEST_P(CorpusReplay, EveryInputRunsToTheEnd) {
  auto files = CorpusFiles(GetParam().name);
  ASSERT_FALSE(files.empty()) << "no corpus for " << GetParam().name;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

// The page checker reads what the expansion and the interpreter read: both corpora.
TEST(LintReplay, ExpandAndExecuteCorporaRunThroughTheChecker) {
  for (const char* corpus : {"expand", "execute"}) {
    auto files = CorpusFiles(corpus);
    ASSERT_FALSE(files.empty()) << "no corpus for " << corpus;
    for (const auto& file : files) {
      SCOPED_TRACE(file.string());
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(FuzzLintPage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay, testing::ValuesIn(kFuzzHarnesses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
