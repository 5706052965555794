// A file system that refuses locks (an NFSv3 mount without its lock daemons answers
// ENOLCK): a counted visit whose counter or access log cannot be locked is reported and
// neither counted nor logged, nothing is written to the log without its lock, and a
// refusal that passes after a few tries costs nothing.
//
// This program stands in for such a file system by defining fcntl itself: the module's
// code is linked into it, so its lock requests come here first. A lock on a file whose
// name ends as chosen is let through `pass` times, then refused `refuse` times (-1: every
// time after); everything else goes to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/settings.h"
#include "platform/ini.h"
#include "support/test_support.h"
#include "../expander/visit_fixture.h"

namespace {

struct LockRefusal {
  std::string suffix;  // empty: no refusal
  int pass = 0;
  int refuse = 0;
  int refused = 0;  // how many were refused
} g_refusal;

bool NamesRefusedFile(int fd) {
  if (g_refusal.suffix.empty()) return false;
  char link[64], name[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0) return false;
  const std::string path(name, size_t(n));
  return path.size() >= g_refusal.suffix.size() &&
         path.compare(path.size() - g_refusal.suffix.size(), std::string::npos,
                      g_refusal.suffix) == 0;
}

bool RefusesThisLock(int fd, int cmd, void* arg) {
  const bool lockCommand = cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW || cmd == F_SETLK ||
                           cmd == F_SETLKW;
  if (!lockCommand || static_cast<struct flock*>(arg)->l_type == F_UNLCK) return false;
  if (!NamesRefusedFile(fd)) return false;
  if (g_refusal.pass > 0) {
    --g_refusal.pass;
    return false;
  }
  if (g_refusal.refuse == 0) return false;
  if (g_refusal.refuse > 0) --g_refusal.refuse;
  ++g_refusal.refused;
  return true;
}

int Forward(const char* name, int fd, int cmd, void* arg) {
  using Fcntl = int (*)(int, int, ...);
  static const Fcntl real = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, name));
  return real(fd, cmd, arg);
}

}  // namespace

extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (RefusesThisLock(fd, cmd, arg)) {
    errno = ENOLCK;
    return -1;
  }
  return Forward("fcntl", fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  void* arg = va_arg(args, void*);
  va_end(args);
  if (RefusesThisLock(fd, cmd, arg)) {
    errno = ENOLCK;
    return -1;
  }
  return Forward("fcntl64", fd, cmd, arg);
}

namespace {

struct RefusalCase {
  const char* name;
  const char* suffix;  // which side file's locks are refused
  int pass;            // locks of it let through first
  int refuse;          // then refused (-1: all)
  bool counted;        // the visit's count is taken and written, with its record
  bool logLines;       // the script's LOG line reaches the log
  const char* message;  // the message reported, "" for none
};

const RefusalCase kCases[] = {
    {"CounterAlwaysRefused", "/page.ini", 0, -1, false, true, "E210 - Unable to lock '"},
    {"LogAlwaysRefused", "/page.log", 0, -1, false, false, "E210 - Unable to lock '"},
    {"CounterRefusedTwiceThenGranted", "/page.ini", 0, 2, true, true, ""},
    {"LogRefusedForTheLogLinesOnly", "/page.log", 1, -1, true, false, "E212 - Unable to lock '"},
    {"NothingRefused", "", 0, 0, true, true, ""},
};

class LockRefusalTest : public ::testing::TestWithParam<RefusalCase> {
 protected:
  void SetUp() override {
    UseDefaultSettings();
    server.vars = {{"REMOTE_ADDR", "10.1.2.5"}, {"HTTP_USER_AGENT", "Agent/1"}};
    // A visit before, with every lock granted: the counter stands at 1.
    VisitOnce();
    const RefusalCase& c = GetParam();
    g_refusal = LockRefusal{c.suffix, c.pass, c.refuse, 0};
  }
  void TearDown() override { g_refusal = LockRefusal{}; }

  std::string VisitOnce() {
    Visit visit(dir, &server);
    visit.BuildTags();
    std::string shown = visit.Substitute("%CurrentCnt%");
    visit.page().log.AppendField("Line", "of the script");
    visit.Record();
    return shown;
  }

  ScratchDir dir;
  FakeServer server;
};

TEST_P(LockRefusalTest, VisitIsCountedAndLoggedOnlyUnderItsLocks) {
  const RefusalCase& c = GetParam();
  MessageCapture messages;
  const std::string shown = VisitOnce();
  g_refusal = LockRefusal{};

  const std::string log = ReadFile(dir / "page.log");
  const int counter = IniReadInt("LastAccess", "iCnt", -1, (dir / "page.ini").c_str());
  EXPECT_EQ(shown, c.counted ? "2" : "1");
  EXPECT_EQ(counter, c.counted ? 2 : 1);
  EXPECT_EQ(log.find("[2]") != std::string::npos, c.counted) << log;
  // The earlier visit's LOG line, and this one's whenever the log could be locked (under
  // a repeated section line of the count as it stands, for a visit not counted).
  const size_t first = log.find("Line=of the script");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Line=of the script", first + 1) != std::string::npos,
            c.logLines)
      << log;
  if (*c.message) {
    bool reported = false;  // messages as "E210 - text", whatever the console's layout
    for (const std::string& m : messages.Messages()) reported |= m.rfind(c.message, 0) == 0;
    EXPECT_TRUE(reported) << messages.All();
    EXPECT_NE(messages.All().find("No locks available"), std::string::npos) << messages.All();
  } else {
    EXPECT_FALSE(messages.HasId("E210") || messages.HasId("E212")) << messages.All();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LockRefusalTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused lock is asked for again a few times, not forever: a counter that is always
// refused costs a bounded number of tries per visit.
TEST(LockRefusalRetries, AreBounded) {
  UseDefaultSettings();
  ScratchDir dir;
  FakeServer server;
  server.vars = {{"REMOTE_ADDR", "10.1.2.5"}};
  g_refusal = LockRefusal{"/page.ini", 0, -1, 0};
  Visit visit(dir, &server);
  visit.BuildTags();
  visit.Record();
  const int tries = g_refusal.refused;
  g_refusal = LockRefusal{};
  EXPECT_GT(tries, 1);   // tried again
  EXPECT_LE(tries, 10);  // and given up
}

}  // namespace
