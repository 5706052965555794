// quivex lint: the golden pages of tests/lint/pages, checked whole in both formats; the
// example site lints clean; and nothing is ever written, not even a registry file that
// does not exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kLintDir = QUIVEX_LINT_DIR;
const std::string kSiteDir = QUIVEX_SITE_DIR;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Every file below dir with its contents.
std::set<std::pair<std::string, std::string>> Snapshot(const std::string& dir) {
  std::set<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files.emplace(entry.path().string(), ReadFile(entry.path()));
  return files;
}

struct LintRun {
  int status;
  std::string out;
};

// quivex lint with args, run in dir; stdout goes to a scratch file.
LintRun Lint(const std::string& dir, const std::string& args, const ScratchDir& scratch) {
  const std::string command = "cd " + Quote(dir) + " && " +
                              Quote(std::string(QUIVEX_BIN_DIR) + "/quivex") + " lint " + args +
                              " >" + Quote(scratch / "out");
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(scratch / "out")};
}

TEST(Lint, GoldenPagesGiveTheExpectedFindings) {
  const auto before = Snapshot(kLintDir);
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {{"text", "expected.txt"}, {"json", "expected.json"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ScratchDir scratch;
    const LintRun run =
        Lint(kLintDir, std::string("--registry registry.reg --format ") + c.format + " pages",
             scratch);
    EXPECT_EQ(run.status, 1);  // the pages hold errors
    EXPECT_EQ(run.out, ReadFile(kLintDir + "/" + c.expected));
  }
  // Linting wrote nothing: no .ini, .log or .err beside the pages, the registry unchanged.
  EXPECT_EQ(Snapshot(kLintDir), before);
}

TEST(Lint, ExampleSiteIsCleanAndAMissingRegistryIsNotCreated) {
  const auto before = Snapshot(kSiteDir);
  ScratchDir scratch;
  const std::string registry = scratch / "none/registry.reg";
  const LintRun run = Lint(kSiteDir, "--registry " + Quote(registry) + " .", scratch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(PathExists(registry));
  EXPECT_FALSE(PathExists(scratch / "none"));
  EXPECT_EQ(Snapshot(kSiteDir), before);
}

TEST(Lint, CommandLine) {
  ScratchDir scratch;
  WriteFile(scratch / "clean.htm", "<!Quivex>{x = 1}{WRITE x}");
  WriteFile(scratch / "warns.htm", "<!Quivex execute>{WRITE y}");
  const std::string registry = "--registry " + Quote(scratch / "registry.reg");
  const struct {
    std::string args;
    int status;
    const char* output;  // a part of standard output
  } cases[] = {
      {"--help", 0, "usage: quivex lint"},
      {registry + " clean.htm", 0, ""},
      {registry + " --format json clean.htm", 0, "[]"},
      // A file that is not there has no position to point at.
      {registry + " missing.htm", 1, "missing.htm: error: Cannot read the page: no such file [L001]\n"},
      {registry + " --format json missing.htm", 1,
       "{\"file\": \"missing.htm\", \"line\": null, \"column\": null, \"severity\": \"error\", "
       "\"id\": \"L001\", \"message\": \"Cannot read the page: no such file\"}"},
      // The pages after one that cannot be read are still checked.
      {registry + " missing.htm warns.htm", 1,
       "[L001]\nwarns.htm:1:25: warning: Undefined variable 'y' used [152]\n"},
      {registry + " --format yaml clean.htm", 2, ""},
      {registry, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const LintRun run = Lint(scratch.path(), c.args, scratch);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.output), std::string::npos) << run.out;
  }
  EXPECT_FALSE(PathExists(scratch / "registry.reg"));
  EXPECT_FALSE(PathExists(scratch / "clean.ini"));
}

// A directory is searched for the files the filter expands, by its own rule: an extension
// is a whole entry of ExpandableExtensions, in the case of the system's file names, so
// tool.sh (".sh" is part of ".shtml"), a.ht and page.HTM are no pages to check here.
TEST(Lint, ADirectoryIsSearchedForThePagesTheFilterExpands) {
  ScratchDir scratch;
  const std::string registry = "--registry " + Quote(scratch / "registry.reg");
  fs::create_directories(scratch / "site");
  for (const char* name : {"page.htm", "page.shtml", "tool.sh", "a.ht", "Upper.HTM"})
    WriteFile(scratch / "site" + "/" + name, "{ENDIF}\n");
  const LintRun run = Lint(scratch.path(), registry + " site", scratch);
  EXPECT_EQ(run.status, 1);
  for (const char* page : {"site/page.htm:1:1: error", "site/page.shtml:1:1: error"})
    EXPECT_NE(run.out.find(page), std::string::npos) << run.out;
  for (const char* other : {"tool.sh", "a.ht", "Upper.HTM"})
    EXPECT_EQ(run.out.find(other), std::string::npos) << run.out;
}

}  // namespace
