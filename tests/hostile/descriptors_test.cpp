// More connections than the server has file descriptors: it stops accepting without
// spinning, says so once for the whole episode, and serves again as soon as descriptors are free.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace {

size_t OpenDescriptors(pid_t pid) {
  const std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd");
  return size_t(std::distance(begin(fds), end(fds)));
}

// Clock ticks of CPU the process has used (user and system).
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

class Descriptors : public HostileServer {};

TEST_F(Descriptors, AcceptBacksOffAtTheLimitAndRecovers) {
  const std::string errors = dir_ / "serve.err";
  server_stderr_ = errors;
  // UndefinedBehaviorSanitizer's type check needs a free descriptor to probe memory with;
  // at the limit it reports a false "invalid vptr" and, halting, would end the very server
  // under test. In a sanitized build the server reports without halting here; the other
  // builds ignore the setting.
  const char* ubsan = getenv("UBSAN_OPTIONS");
  const std::string savedUbsan = ubsan ? ubsan : "";
  setenv("UBSAN_OPTIONS", (savedUbsan + (ubsan ? ":" : "") + "halt_on_error=0").c_str(), 1);
  Start({"--threads", "2"});
  if (ubsan) setenv("UBSAN_OPTIONS", savedUbsan.c_str(), 1);
  else unsetenv("UBSAN_OPTIONS");
  WriteFile(root() + "/page.htm", "<!Quivex nolog>page\n");
  ASSERT_EQ(Get(port(), "/page.htm").status, 200);
  const pid_t pid = server().pid();
  const rlim_t limit = rlim_t(OpenDescriptors(pid) + 6);
  rlimit cap{limit, limit};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &cap, nullptr), 0);

  // Idle connections beyond the limit: the kernel completes them, the server cannot
  // take them.
  std::vector<int> idle;
  for (int i = 0; i < 30; ++i) {
    int fd = ConnectLoopback(port(), 2);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long ticksBefore = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long ticks = CpuTicks(pid) - ticksBefore;
  const long perSecond = sysconf(_SC_CLK_TCK);
  EXPECT_LT(ticks, perSecond * 3 / 10) << "CPU used in 1.5 s at the limit: " << ticks << " ticks";
  std::printf("server CPU in 1.5 s with 30 connections past the descriptor limit: %ld ms\n",
              ticks * 1000 / perSecond);
  EXPECT_EQ(Occurrences(ReadFile(errors), "cannot accept connections"), 1u) << ReadFile(errors);

  // The connections that waited are taken and closed first; while they are, the few free
  // descriptors may still fall short of a page's files (error 203, status 500).
  for (int fd : idle) close(fd);
  auto start = std::chrono::steady_clock::now();
  RawResponse r;
  do r = Get(port(), "/page.htm", "", 10);
  while (r.status != 200 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
  EXPECT_EQ(r.status, 200) << r.bytes;
  EXPECT_EQ(Occurrences(ReadFile(errors), "cannot accept connections"), 1u) << ReadFile(errors);
  EXPECT_TRUE(ServerAlive(server())) << ReadFile(errors);
}

}  // namespace
