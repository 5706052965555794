// Concurrent visits of one page, from threads and from processes, through Quivexpand:
// no visit lost, no count repeated, no two records mixed, and every script's LOG lines in
// a section of their own visit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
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

// The script runs after the visit's record is written and logs two lines once other
// visits of the page have had time to write theirs.
const char kPage[] =
    "<!Quivex execute>\n<p>Visit %CurrentCnt% from %REMOTE_ADDR% (%HTTP_USER_AGENT%)</p>\n"
    "{i=0}{WHILE i < 40}{i=i+1}{ENDWHILE}{LOG 'Visit', '%CurrentCnt%'}{LOG 'Done', '%CurrentCnt%'}\n";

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

// The log read section by section: a record (the six fields of a visit without a cookie,
// in order) or a repeated section line, then the visit's LOG lines Visit=N and Done=N,
// which must carry the number of the section they stand in.
struct LogReading {
  std::vector<int> records;  // the numbers of the records, in file order
  std::map<int, int> logged;  // visit number: how many times its two lines appear
  int repeatedSections = 0;
  std::vector<std::string> faults;
};

LogReading ReadLog(const std::string& log) {
  static const char* kFields[] = {"cDate=", "cTime=", "cIP=", "cHost=", "cBrowser=", "cReferer="};
  LogReading reading;
  auto fault = [&](size_t at, const char* what) {
    reading.faults.push_back(std::string(what) + " at byte " + std::to_string(at));
  };
  auto line = [&](size_t* pos, std::string* text) {
    size_t end = log.find("\r\n", *pos);
    if (end == std::string::npos) return false;
    *text = log.substr(*pos, end - *pos);
    *pos = end + 2;
    return true;
  };
  size_t pos = 0;
  std::string text;
  while (pos < log.size()) {
    if (log.compare(pos, 3, "\r\n[") != 0) return fault(pos, "no section line"), reading;
    pos += 2;
    if (!line(&pos, &text) || text.back() != ']') return fault(pos, "bad section line"), reading;
    const int number = std::atoi(text.c_str() + 1);
    const bool isRecord = log.compare(pos, 6, "cDate=") == 0;
    if (isRecord) {
      for (const char* f : kFields)
        if (!line(&pos, &text) || text.rfind(f, 0) != 0) return fault(pos, "record cut"), reading;
      reading.records.push_back(number);
    } else {
      ++reading.repeatedSections;
    }
    const std::string n = std::to_string(number);
    const bool linesFollow = pos < log.size() && log.compare(pos, 2, "\r\n") != 0;
    if (!linesFollow && !isRecord) return fault(pos, "repeated section without lines"), reading;
    if (!linesFollow) continue;  // this visit's lines went to a repeated section
    std::string done;
    if (!line(&pos, &text) || !line(&pos, &done) || text != "Visit=" + n || done != "Done=" + n)
      return fault(pos, "LOG lines not of the section's visit"), reading;
    ++reading.logged[number];
  }
  return reading;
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

  LogReading log = ReadLog(ReadFile(dir / "page.log"));
  ASSERT_TRUE(log.faults.empty()) << log.faults.front();
  ASSERT_EQ(int(log.records.size()), total);
  std::set<int> distinct(log.records.begin(), log.records.end());
  EXPECT_EQ(int(distinct.size()), total);
  EXPECT_EQ(*distinct.begin(), 1);
  EXPECT_EQ(*distinct.rbegin(), total);
  // Records go in in the order of their numbers, and every visit's lines are there once.
  EXPECT_TRUE(std::is_sorted(log.records.begin(), log.records.end()));
  EXPECT_EQ(int(log.logged.size()), total);
  for (const auto& [number, times] : log.logged) EXPECT_EQ(times, 1) << "visit " << number;
  std::printf("%d of %d visits logged their lines under a repeated section line\n",
              log.repeatedSections, total);
}

}  // namespace
