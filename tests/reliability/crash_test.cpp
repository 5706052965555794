// A server killed with SIGKILL at random moments, under load, loses nothing that it had
// finished and leaves no torn file: the page's counter matches its access log (give or
// take the one visit per kill caught between writing its count and its record), every
// log record is whole, also for visits killed in their script, and the INI and registry
// files that scripts write still parse.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "platform/registry.h"
#include "support/server_process.h"
#include "support/test_support.h"

namespace {

constexpr int kClients = 8;
constexpr int kKills = 10;

// Clients that request one target in a loop until told to stop.
class Load {
 public:
  Load(int port, std::string target, std::string body = "") {
    for (int i = 0; i < kClients; ++i)
      threads_.emplace_back([=, this] {
        while (!stop_) HttpRequest(port, body.empty() ? "GET" : "POST", target, body);
      });
  }
  ~Load() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void SleepRandomly(std::mt19937& random) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 600));
}

struct LogCheck {
  std::set<int> visits;
  std::vector<std::string> faults;
};

// The access log as records "\r\n[N]\r\n" followed by the six fields of a visit without a
// cookie, in their order. A page's script may add the line Done=N for its visit N, after
// the record or under a repeated section line [N] that holds nothing else.
LogCheck ReadAccessLog(const std::string& text) {
  static const char* kFields[] = {"cDate=", "cTime=", "cIP=", "cHost=", "cBrowser=", "cReferer="};
  LogCheck check;
  std::istringstream in(text);
  std::string line;
  int field = 6, current = 0;
  bool repeated = false, done = false;
  auto endOfSection = [&] {
    if (field != 6) check.faults.push_back("record " + std::to_string(current) + " cut short");
    if (repeated && !done)
      check.faults.push_back("repeated section " + std::to_string(current) + " is empty");
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      endOfSection();
      current = std::atoi(line.c_str() + 1);
      repeated = check.visits.count(current) != 0;
      done = false;
      field = repeated ? 6 : 0;
      if (!repeated) check.visits.insert(current);
    } else if (field == 6 && !done && line == "Done=" + std::to_string(current)) {
      done = true;
    } else if (field >= 6 || line.rfind(kFields[field], 0) != 0) {
      check.faults.push_back("stray line after record " + std::to_string(current) + ": " + line);
    } else {
      ++field;
    }
  }
  endOfSection();
  return check;
}

class CrashSafety : public testing::Test {
 protected:
  void SetUp() override {
    registry_ = scratch_ / "registry.reg";
    setenv("QUIVEX_REGISTRY", registry_.c_str(), 1);
    WriteFile(registry_,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuivexTest]\r\n\"n\"=dword:00000000\r\n");
  }
  void ExpectRegistryParses() {
    RegistryKey key = nullptr;
    ASSERT_TRUE(RegistryOpenKey(HKEY_LOCAL_MACHINE,
                                "SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex", false, &key));
    RegistryCloseKey(key);
    ASSERT_TRUE(RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\QuivexTest", false, &key));
    uint32_t type = 0, value = 0, size = sizeof value;
    EXPECT_TRUE(RegistryQueryValue(key, "n", &type, &value, &size));
    RegistryCloseKey(key);
  }

  // Kills the server under load ten times; after each kill the page's counter and log
  // must be whole and in step. A kill loses no count, and the record of at most one
  // visit: the one that held the page's lock between the write of its count and of its
  // record (a few system calls).
  void KillUnderLoad(const std::string& page) {
    ServerProcess server(scratch_.path(), registry_);
    for (int kill = 1; kill <= kKills; ++kill) {
      server.Start();
      {
        Load load(server.port(), "/" + page + ".htm");
        SleepRandomly(random_);
        server.Kill();
      }
      SCOPED_TRACE("after kill " + std::to_string(kill));
      IniSnapshot ini = IniSnapshot::Load((scratch_ / (page + ".ini")).c_str());
      ASSERT_TRUE(ini.Exists());
      int count = ini.ReadInt("LastAccess", "iCnt", -1);
      LogCheck log = ReadAccessLog(ReadFile(scratch_ / (page + ".log")));
      EXPECT_TRUE(log.faults.empty()) << log.faults.front();
      ASSERT_FALSE(log.visits.empty());
      EXPECT_LE(*log.visits.rbegin(), count);
      EXPECT_GE(*log.visits.begin(), 1);
      int missing = count - static_cast<int>(log.visits.size());
      std::printf("%s, kill %d: iCnt=%d, %zu records in the log, %d visits lost their record\n",
                  page.c_str(), kill, count, log.visits.size(), missing);
      EXPECT_GE(missing, 0);
      EXPECT_LE(missing, kill);
      ExpectRegistryParses();
    }
  }

  ScratchDir scratch_;
  std::string registry_;
  std::mt19937 random_{std::random_device{}()};
};

TEST_F(CrashSafety, CountedPageKeepsCounterAndLogInStep) {
  WriteFile(scratch_ / "counted.htm", "<html>Visit %CurrentCnt% from %REMOTE_ADDR%</html>\n");
  WriteFile(scratch_ / "counted.ini", "[Log]\r\niMaxLogFileSize=0\r\n");
  KillUnderLoad("counted");
}

// The visits of this page spend nearly all their time in the script, after their record
// is written: a kill then loses their script's line, not their record.
TEST_F(CrashSafety, ScriptedPageKeepsTheRecordOfAVisitKilledInItsScript) {
  WriteFile(scratch_ / "scripted.htm",
            "<!Quivex execute>Visit %CurrentCnt%{t=_TickCount}{WHILE _TickCount - t < 100}"
            "{ENDWHILE}{LOG 'Done', '%CurrentCnt%'}\n");
  WriteFile(scratch_ / "scripted.ini", "[Log]\r\niMaxLogFileSize=0\r\n[Exec]\r\niMaxLoop=-1\r\n");
  KillUnderLoad("scripted");
}

TEST_F(CrashSafety, ScriptWritesToIniAndRegistrySurvive) {
  std::string data = scratch_ / "data.ini";
  WriteFile(scratch_ / "writer.htm",
            "<!Quivex execute nolog>\n{i=0}{WHILE i < 40}"
            "{WRITEINIORREG('" + data + "', 'Data', 'Value', i)}"
            "{WRITEINIORREG(2, 'SOFTWARE\\QuivexTest', 'n', i)}{i=i+1}{ENDWHILE}done {WRITE i}\n");
  WriteFile(scratch_ / "writer.ini", "[Exec]\r\niMaxLoop=100\r\n");
  ServerProcess server(scratch_.path(), registry_);
  server.Start();
  ASSERT_NE(HttpRequest(server.port(), "GET", "/writer.htm").body.find("done 40"),
            std::string::npos);
  for (int kill = 1; kill <= kKills; ++kill) {
    {
      Load load(server.port(), "/writer.htm");
      SleepRandomly(random_);
      server.Kill();
    }
    SCOPED_TRACE("after kill " + std::to_string(kill));
    IniSnapshot ini = IniSnapshot::Load(data.c_str());
    ASSERT_TRUE(ini.Exists());
    int value = ini.ReadInt("Data", "Value", -1);
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 40);
    ExpectRegistryParses();
    server.Start();
  }
}

}  // namespace
