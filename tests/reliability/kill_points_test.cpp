// A counted visit killed at every point of its run: `quivex expand` under ptrace, stopped
// at each of its system calls (before and after each one) and killed with SIGKILL there,
// one run per stop, every run starting from the files the killed one before it left.
// After each kill the page's .ini is one whole version with a counter no lower than the
// complete records in the log, the counter lost no visit that had finished, every log
// record is whole, and nothing is left beside the page that is not meant to stay. The
// cases take each of the .ini's write paths: in place (a text that grows or keeps its
// length), by the companion (a text that gets shorter, or any with QUIVEX_FSYNC).
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Runs argv (argv[0] a program path) with environment env under ptrace and kills it with
// SIGKILL at its stop-th system-call stop (entries and exits both count, from 1). False
// when the program ended by itself before that stop.
bool RunAndKillAtStop(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      int stop) {
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) vars.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  vars.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);  // the tracer sets its options before the program starts
    execve(args[0], args.data(), vars.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int stops = 0, signal = 0;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) return false;
    signal = 0;
    const int sig = WSTOPSIG(status);
    if (sig == (SIGTRAP | 0x80)) {
      if (++stops == stop) break;
    } else if (sig != SIGTRAP) {  // the exec's own SIGTRAP is swallowed, others delivered
      signal = sig;
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return true;
}

// The page's .ini as a visit writes it: the [Log] lines it started with, the log start
// date, and the last-access record with its seven keys, each line whole.
const std::regex kWholeIni(
    "\\[Log\\]\r\niMaxLogFileSize=0\r\n(cStartDate=[^\r\n]*\r\n"
    "\\[LastAccess\\]\r\ncDate=[^\r\n]*\r\ncTime=[^\r\n]*\r\ncIP=10\\.1\\.2\\.3\r\n"
    "cHost=[^\r\n]*\r\ncBrowser=[^\r\n]*\r\ncReferer=[^\r\n]*\r\niCnt=([0-9]+)\r\n)?");

// The numbers of the log's records, each "\r\n[N]\r\n" and the six fields of a visit in
// their order; false when anything else is in the log, a torn record included.
bool ReadRecords(const std::string& log, std::vector<int>* numbers) {
  static const std::regex kRecord(
      "\r\n\\[([0-9]+)\\]\r\ncDate=[^\r\n]*\r\ncTime=[^\r\n]*\r\ncIP=10\\.1\\.2\\.3\r\n"
      "cHost=[^\r\n]*\r\ncBrowser=[^\r\n]*\r\ncReferer=[^\r\n]*\r\n");
  numbers->clear();
  auto at = log.cbegin();
  std::smatch m;
  while (at != log.cend()) {
    if (!std::regex_search(at, log.cend(), m, kRecord, std::regex_constants::match_continuous))
      return false;
    numbers->push_back(std::stoi(m[1].str()));
    at = m[0].second;
  }
  return true;
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

struct KillCase {
  const char* name;
  const char* fsync;  // QUIVEX_FSYNC
  // Visitors whose User-Agent is long and short in turn, so that every other visit makes
  // the .ini shorter (not written in place, but by the exchange with its companion).
  bool agentsOfTwoLengths;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class KillPoints : public testing::TestWithParam<KillCase> {};

TEST_P(KillPoints, EveryStopOfACountedVisitLeavesFilesInStep) {
  ScratchDir scratch;
  const std::string site = scratch / "site";
  std::filesystem::create_directory(site);
  WriteFile(site + "/p.htm", "<html>Visit %CurrentCnt%</html>\n");
  WriteFile(site + "/p.ini", "[Log]\r\niMaxLogFileSize=0\r\n");
  const std::string registry = scratch / "registry.reg";
  std::vector<std::string> argv = {std::string(QUIVEX_BIN_DIR) + "/quivex", "expand",
                                   site + "/p.htm", "--registry", registry,
                                   "--var", "REMOTE_ADDR=10.1.2.3", "--var", ""};
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC",
                                        std::string("QUIVEX_FSYNC=") + GetParam().fsync};
  // What may stand beside the page: the page, its .ini and .log, the .ini's companion and
  // the error file (a visit killed in its log write may have reported nothing: no file).
  const std::set<std::string> allowed = {"p.htm", "p.ini", "p.log", ".p.ini.pair", "p.err"};

  int counter = 0, kills = 0;
  for (int stop = 1;; ++stop) {
    const bool longAgent = GetParam().agentsOfTwoLengths && stop % 2 == 0;
    argv.back() = std::string("HTTP_USER_AGENT=") + (longAgent ? std::string(300, 'L') : "S");
    const bool killed = RunAndKillAtStop(argv, env, stop);
    SCOPED_TRACE("killed at system-call stop " + std::to_string(stop));
    const std::string ini = ReadFile(site + "/p.ini");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ini, m, kWholeIni)) << "not one whole version:\n" << ini;
    const int now = m[2].matched ? std::stoi(m[2].str()) : 0;
    std::vector<int> records;
    ASSERT_TRUE(ReadRecords(ReadFile(site + "/p.log"), &records)) << "a torn or stray record";
    // A visit that finished is never lost; one killed counts at most once.
    EXPECT_GE(now, counter);
    EXPECT_LE(now, counter + 1);
    EXPECT_GE(now, int(records.size())) << "counter below the complete records";
    for (size_t i = 0; i < records.size(); ++i)
      ASSERT_LT(i == 0 ? 0 : records[i - 1], records[i]) << "numbers not rising";
    if (!records.empty()) {
      EXPECT_LE(records.back(), now);
    }
    for (const std::string& name : NamesIn(site))
      EXPECT_EQ(allowed.count(name), 1u) << "left beside the page: " << name;
    counter = now;
    if (!killed) break;  // the run went to its end: every stop has been tried
    ++kills;
  }
  // The killed runs covered the whole write sequence, and every one left files that the
  // next visit could use; the last run, not killed, counted.
  EXPECT_GT(kills, 100);
  EXPECT_GE(counter, 1);
  std::vector<int> records;
  ASSERT_TRUE(ReadRecords(ReadFile(site + "/p.log"), &records));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back(), counter) << "the finished run's record carries the counter";
  std::printf("%s: %d kills, counter %d, %zu records\n", GetParam().name, kills, counter,
              records.size());
}

INSTANTIATE_TEST_SUITE_P(Flush, KillPoints,
                         testing::Values(KillCase{"NoFsync", "0", false},
                                         KillCase{"NoFsyncShrinking", "0", true},
                                         KillCase{"Fsync", "1", true}),
                         [](const testing::TestParamInfo<KillCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
