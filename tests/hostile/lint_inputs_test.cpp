// quivex lint on hostile files: what cannot be a page (a named pipe, a device, a file
// larger than any page) gets one error line at once, and pages made to be slow or large
// (5 MB of '{', 40,000 chained subroutines, a 12 MB page, 6 MB of visitor data to follow)
// are checked in bounded time and memory. Each run names a normal page after the hostile
// one, which must still be checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "expander/page_load.h"
#include "lint/lint.h"
#include "support/test_support.h"

namespace {

struct LintRun {
  bool finished = false;  // false: killed at the time limit
  int status = -1;
  double seconds = 0;
  long peakKilobytes = 0;  // the child's peak resident memory
  std::string out;
};

// quivex lint --registry (a file that does not exist) args..., run in dir, killed when it
// has not ended within limitSeconds.
LintRun RunLint(const std::string& dir, const std::vector<std::string>& args, int limitSeconds) {
  const std::string program = std::string(QUIVEX_BIN_DIR) + "/quivex";
  const std::string outPath = dir + "/lint.out";
  std::vector<std::string> argv = {program, "lint", "--registry", dir + "/none.reg"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(program.c_str(), raw.data());
    _exit(127);
  }
  LintRun run;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakKilobytes = usage.ru_maxrss;
  run.out = ReadFile(outPath);
  return run;
}

// The normal page named after each hostile one, and what lint says of it.
constexpr const char* kNormalPage = "normal.htm";
constexpr const char* kNormalText = "<!Quivex execute>{WRITE y}";
constexpr const char* kNormalFinding =
    "normal.htm:1:25: warning: Undefined variable 'y' used [152]\n";

constexpr const char* kNotRegular =
    "error: Not a regular file (a named pipe, a device or a socket): only regular files are "
    "checked [L002]\n";

TEST(LintInputs, WhatIsNoPageGetsOneErrorLineAtOnce) {
  ScratchDir dir;
  WriteFile(dir / kNormalPage, kNormalText);
  // A named pipe that nobody writes: opening it to read would wait for a writer.
  ASSERT_EQ(mkfifo((dir / "pipe.htm").c_str(), 0644), 0);
  // A file larger than the largest page a visit expands, without its bytes on the disk.
  WriteFile(dir / "huge.htm", "");
  const std::string huge = dir / "huge.htm";
  ASSERT_EQ(truncate(huge.c_str(), off_t(MAX_PAGE_FILE_SIZE + 1)), 0);
  const std::string hugeSize = std::to_string(MAX_PAGE_FILE_SIZE + 1);
  const struct {
    const char* path;
    std::string line;  // its line, without a position
  } cases[] = {
      {"pipe.htm", std::string("pipe.htm: ") + kNotRegular},
      {"/dev/zero", std::string("/dev/zero: ") + kNotRegular},
      {"/dev/null", std::string("/dev/null: ") + kNotRegular},
      {"huge.htm", "huge.htm: error: The page is too large: " + hugeSize +
                       " bytes, more than the " + std::to_string(MAX_PAGE_FILE_SIZE) +
                       " bytes of the largest page a visit expands (error 204) [L003]\n"},
      {"missing.htm", "missing.htm: error: Cannot read the page: no such file [L001]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const LintRun run = RunLint(dir.path(), {c.path, kNormalPage}, 20);
    ASSERT_TRUE(run.finished) << "still running after " << run.seconds << " s";
    EXPECT_LT(run.seconds, 10.0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.line + kNormalFinding);
    // Nothing of the file was read: the program's own size, not the file's.
    EXPECT_LT(run.peakKilobytes, 64 * 1024) << "KB";
  }
}

TEST(LintInputs, DirectoriesAreSearchedNeverReadAsPages) {
  ScratchDir dir;
  WriteFile(dir / kNormalPage, kNormalText);
  // A directory named like a page, and in it a page and a named pipe named like one.
  ASSERT_EQ(mkdir((dir / "site.htm").c_str(), 0755), 0);
  WriteFile(dir / "site.htm/inner.htm", "<!Quivex execute>{WRITE z}");
  ASSERT_EQ(mkfifo((dir / "site.htm/pipe.htm").c_str(), 0644), 0);
  const LintRun run = RunLint(dir.path(), {"site.htm", kNormalPage}, 20);
  ASSERT_TRUE(run.finished) << "still running after " << run.seconds << " s";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("site.htm/inner.htm:1:25: warning: Undefined variable 'z' used "
                                 "[152]\n") +
                         kNormalFinding);
}

std::string ChainedSubroutines(int count) {
  std::string page = "<!Quivex execute nolog>{CALL s0()}\n";
  for (int i = 0; i < count; ++i)
    page += "{SUBROUTINE s" + std::to_string(i) + "()}{CALL s" + std::to_string(i + 1) +
            "()}{RETURN}\n";
  return page + "{SUBROUTINE s" + std::to_string(count) + "()}{RETURN}\n";
}

// A page as people write them, repeated to 12 MB: tags, loops, branches, form fields and
// a subroutine called on every repeat. It holds no mistake (the form field is escaped
// before it is written).
std::string LargePage() {
  const std::string unit =
      "<p>Hello %REMOTE_ADDR%, visitor %CurrentCnt%.</p>\n"
      "{i = 1}{WHILE i <= 3}{WRITE \"<li>\" + STR(\"%i\", i) + \"</li>\"}{i = i + 1}{ENDWHILE}\n"
      "{IF i > 2}<b>big</b>{ELSE}<i>small</i>{ENDIF}\n"
      "{name = GETFORMFIELD(\"name\", \"\")}{CALL show(name)}\n";
  std::string page = "<!Quivex execute nolog>\n";
  page.reserve(12 << 20);
  while (page.size() < (12u << 20)) page += unit;
  return page + "{EXIT}{SUBROUTINE show(n)}{WRITE ENCODEHTML(STRUPR(n))}{RETURN}\n";
}

// Visitor data for L206 to follow, in the shapes that make a follower slow or large: many
// variables assigned from GET and written, a long chain of assignments, one concatenation
// of a variable with itself many times, and definitions of 32 parameters each, every one
// of which CALLs the one before it with all its parameters, the last one CALLed with GET
// for each: every body gets its visitor data after it was walked. Every WRITE is a finding.
struct VisitorFlowPage {
  static constexpr int kWritten = 100000;
  static constexpr int kChain = 100000;
  static constexpr int kTerms = 20000;
  static constexpr int kDefinitions = 2000;
  static constexpr int kParameters = 32;
  static constexpr size_t kFindings = kWritten + 1 + 1 + size_t(kParameters) * (kDefinitions + 1);

  static std::string Text() {
    std::string page = "<!Quivex execute nolog>\n";
    page.reserve(6 << 20);
    for (int k = 0; k < kWritten; ++k) {
      const std::string v = "v" + std::to_string(k);
      page += "{" + v + " = GET}{WRITE " + v + "}\n";
    }
    page += "{c0 = GETFORMFIELD('c=', GET)}";
    for (int k = 1; k <= kChain; ++k)
      page += "{c" + std::to_string(k) + " = c" + std::to_string(k - 1) + "}";
    page += "{WRITE c" + std::to_string(kChain) + "}\n{e = GET}{WRITE e";
    for (int k = 0; k < kTerms; ++k) page += "+e";
    std::string list;
    std::string request;
    std::string writes;
    for (int p = 0; p < kParameters; ++p) {
      const std::string name = "p" + std::to_string(p);
      list += (p ? "," : "") + name;
      request += p ? ", GET" : "GET";
      writes += "{WRITE " + name + "}";
    }
    page += "}\n{CALL s" + std::to_string(kDefinitions) + "(" + request + ")}{EXIT}\n";
    for (int d = 0; d <= kDefinitions; ++d) {
      page += "{SUBROUTINE s" + std::to_string(d) + "(" + list + ")}";
      if (d > 0) page += "{CALL s" + std::to_string(d - 1) + "(" + list + ")}";
      page += writes + "{RETURN}\n";
    }
    return page;
  }
};

TEST(LintInputs, PathologicalPagesTakeBoundedTimeAndMemory) {
  ScratchDir dir;
  WriteFile(dir / kNormalPage, kNormalText);
  const std::string braces(5 << 20, '{');
  // Every '{' is a block without a keyword (error 250), and the last has no end (L201):
  // the first 1000 are shown, the rest counted.
  const std::string braceNote =
      "braces.htm: warning: " + std::to_string(braces.size() + 1 - LINT_FINDINGS_SHOWN) +
      " more findings not shown: a page shows its first " + std::to_string(LINT_FINDINGS_SHOWN) +
      " [L004]\n";
  // Only warnings: the first 1000 shown, the rest counted.
  const std::string visitorNote =
      "visitor.htm: warning: " + std::to_string(VisitorFlowPage::kFindings - LINT_FINDINGS_SHOWN) +
      " more findings not shown: a page shows its first " + std::to_string(LINT_FINDINGS_SHOWN) +
      " [L004]\n";
  const struct {
    const char* name;
    std::string text;
    std::string last;  // the page's last line of output ("" when it has none)
    int status;
    double seconds;    // measured: 0.34 s, 0.02 s, 0.2 s and 0.2 s (before: past 60 s, 17 s,
                       // 1 s, and for visitor.htm, with L206 over the kept outline, 45 s)
  } cases[] = {
      {"braces.htm", braces, braceNote, 1, 20},
      {"chain.htm", ChainedSubroutines(40000), "", 0, 10},
      {"large.htm", LargePage(), "", 0, 20},
      {"visitor.htm", VisitorFlowPage::Text(), visitorNote, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.text);
    const LintRun run = RunLint(dir.path(), {c.name, kNormalPage}, 120);
    ASSERT_TRUE(run.finished) << "still running after " << run.seconds << " s";
    EXPECT_LT(run.seconds, c.seconds);
    ASSERT_GE(run.out.size(), c.last.size() + std::string(kNormalFinding).size());
    EXPECT_EQ(run.out.substr(run.out.size() - c.last.size() - std::string(kNormalFinding).size()),
              c.last + kNormalFinding);
    EXPECT_EQ(run.status, c.status);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Measured: 14 MB, 12 MB, 38 MB and 29 MB at most (before: 1.3 GB and more, 106 MB,
    // 800 MB, and for visitor.htm 11 GB).
    // The sanitizers' shadow memory makes the figure mean nothing there.
    const long limit = long(4 * c.text.size() / 1024) + 32 * 1024;
    EXPECT_LT(run.peakKilobytes, limit) << "KB";
#endif
  }
}

}  // namespace
