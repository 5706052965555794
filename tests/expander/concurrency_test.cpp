// Concurrent visits of one page, from threads and from processes, through Quivexpand:
// no visit lost, no count repeated, no two records mixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "server/exports.h"
#include "server/settings.h"
#include "visit_fixture.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kThreadsPerProcess = 2;
constexpr int kVisitsPerThread = 125;  // 250 expansions per process

const char kPage[] = "<!Quivex>\n<p>Visit %CurrentCnt% from %REMOTE_ADDR% (%HTTP_USER_AGENT%)</p>\n";

void ExpandOnce(const std::string& dir, FakeServer* server) {
  char page[PATH_SIZE], ini[PATH_SIZE], log[PATH_SIZE], err[PATH_SIZE];
  CopyText(page, dir + "/page.htm");
  CopyText(ini, dir + "/page.ini");
  CopyText(log, dir + "/page.log");
  CopyText(err, dir + "/page.err");
  server->pfc.pFilterContext = nullptr;
  Quivexpand(nullptr, &server->pfc, page, ini, log, err);
}

void RunVisits(const std::string& dir) {
  LoadSettings();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreadsPerProcess; ++t)
    threads.emplace_back([&dir] {
      FakeServer server;
      server.vars = {{"REMOTE_ADDR", "10.0.0.1"}, {"HTTP_USER_AGENT", "Worker"}};
      for (int i = 0; i < kVisitsPerThread; ++i) ExpandOnce(dir, &server);
    });
  for (auto& t : threads) t.join();
}

// The record numbers of the log, each checked to be a whole record of seven lines.
std::vector<int> RecordNumbers(const std::string& log, int* broken) {
  std::vector<int> numbers;
  const char* fields[] = {"cDate=", "cTime=", "cIP=", "cHost=", "cBrowser=", "cReferer="};
  size_t pos = 0;
  *broken = 0;
  while (pos < log.size()) {
    if (log.compare(pos, 3, "\r\n[") != 0) {
      ++*broken;
      break;
    }
    size_t close = log.find("]\r\n", pos);
    if (close == std::string::npos) { ++*broken; break; }
    numbers.push_back(std::atoi(log.c_str() + pos + 3));
    pos = close + 3;
    for (const char* f : fields) {
      size_t end = log.find("\r\n", pos);
      if (log.compare(pos, strlen(f), f) != 0 || end == std::string::npos) {
        ++*broken;
        return numbers;
      }
      pos = end + 2;
    }
  }
  return numbers;
}

// Run by the processes that the test below starts.
TEST(ConcurrencyWorker, DISABLED_Visits) {
  const char* dir = std::getenv("QUIVEX_WORKER_DIR");
  ASSERT_NE(dir, nullptr);
  RunVisits(dir);
}

TEST(ConcurrencyTest, EightProcessesOfTwoThreadsCountEveryVisitOnce) {
  ScratchDir dir;
  WriteFile(dir / "page.htm", kPage);
  WriteFile(dir / "page.ini", "[Log]\niMaxLogFileSize=0\n");  // the log keeps every record
  setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
  setenv("QUIVEX_WORKER_DIR", dir.path().c_str(), 1);
  std::ostringstream command;
  command << "for i in $(seq " << kProcesses << "); do '" << QUIVEX_BIN_DIR
          << "/test_expander' --gtest_also_run_disabled_tests "
             "--gtest_filter=ConcurrencyWorker.DISABLED_Visits >/dev/null 2>&1 || echo $i >>'"
          << (dir / "failed") << "' & done; wait";
  ASSERT_EQ(std::system(command.str().c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "failed"), "") << "workers that failed";

  const int total = kProcesses * kThreadsPerProcess * kVisitsPerThread;
  char count[16];
  IniReadString("LastAccess", "iCnt", "", count, sizeof count, (dir / "page.ini").c_str());
  EXPECT_EQ(std::atoi(count), total);

  int broken = 0;
  std::vector<int> numbers = RecordNumbers(ReadFile(dir / "page.log"), &broken);
  EXPECT_EQ(broken, 0);
  ASSERT_EQ(int(numbers.size()), total);
  std::set<int> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(int(distinct.size()), total);
  EXPECT_EQ(*distinct.begin(), 1);
  EXPECT_EQ(*distinct.rbegin(), total);
}

}  // namespace
