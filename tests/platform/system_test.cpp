// Clock, environment expansion, the private temporary directory and address services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/net.h"
#include "platform/temp_dir.h"
#include "support/test_support.h"

TEST(Clock, FileTimeScaleAndBreakDown) {
  // File times count units of 100 ns from 1601, so the Unix epoch lies 11644473600 seconds in,
  // times 10000000.
  EXPECT_EQ(FileTimeFromUnix(0, 0), 116444736000000000LL);
  // 2001-09-09 01:46:40.123 UTC, a Sunday.
  SystemTime t = FileTimeToUtc(FileTimeFromUnix(1000000000, 123456789));
  EXPECT_EQ(t.wYear, 2001);
  EXPECT_EQ(t.wMonth, 9);
  EXPECT_EQ(t.wDay, 9);
  EXPECT_EQ(t.wDayOfWeek, 0);
  EXPECT_EQ(t.wHour, 1);
  EXPECT_EQ(t.wMinute, 46);
  EXPECT_EQ(t.wSecond, 40);
  // The 123456789 ns are cut to whole milliseconds.
  EXPECT_EQ(t.wMilliseconds, 123);
  // Times before 1970 are negative and must round down: one second before the epoch is second 59
  // of the previous day, not a negative second.
  SystemTime before = FileTimeToUtc(FileTimeFromUnix(-1, 0));  // 1969-12-31 23:59:59
  EXPECT_EQ(before.wYear, 1969);
  EXPECT_EQ(before.wSecond, 59);
  EXPECT_EQ(before.wMilliseconds, 0);

  setenv("TZ", "UTC-02", 1);  // two hours east of UTC
  // The C library takes over a changed TZ here. The hour checked below is 1 in UTC plus 2.
  tzset();
  SystemTime local = FileTimeToLocal(FileTimeFromUnix(1000000000, 0));
  EXPECT_EQ(local.wHour, 3);
  unsetenv("TZ");
  tzset();

  int64_t now = CurrentFileTime();
  EXPECT_GT(now, FileTimeFromUnix(1600000000, 0));
  uint32_t a = TickCount32();
  usleep(20000);
  // Unsigned subtraction gives the right distance across a wrap: from 0xFFFFFFFA to 14 is 20.
  uint32_t elapsed = TickCount32() - a;  // wrap-around safe
  // One less than the 20 ms slept, because both readings are whole milliseconds. The upper limit
  // is wide to allow for a busy machine.
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_LE(MemoryLoadPercent(), 100u);
  EXPECT_GT(MemoryLoadPercent(), 0u);
}

TEST(Env, ExpandsKnownReferencesOnly) {
  setenv("QX_A", "alpha", 1);
  setenv("QX_EMPTY", "", 1);
  unsetenv("QX_NONE");
  // An unknown reference stays as written, but its closing percent sign may open the next one: in
  // %QX_NONE%QX_A% the second sign starts QX_A. Likewise " of " is no variable, so the sign after
  // it still opens a reference. A variable that is set but empty is replaced by nothing.
  struct Case {
    const char* src;
    const char* expected;
  } cases[] = {
      {"%QX_A%", "alpha"},
      {"x%QX_A%y%QX_A%", "xalphayalpha"},
      {"%QX_NONE%", "%QX_NONE%"},
      {"100% of %QX_A%", "100% of alpha"},
      {"%QX_EMPTY%|", "|"},
      {"%%", "%%"},
      {"50%", "50%"},
      {"%QX_NONE%QX_A%", "%QX_NONEalpha"},
      {"", ""},
  };
  char out[64];
  for (const Case& c : cases) {
    EXPECT_EQ(ExpandEnvironmentRefs(c.src, out, sizeof out), strlen(c.expected)) << c.src;
    EXPECT_STREQ(out, c.expected) << c.src;
  }
  char small[6];
  // The full result would have 10 characters. Five fit beside the NUL, and the return value is the
  // length written, not the length needed.
  EXPECT_EQ(ExpandEnvironmentRefs("%QX_A%%QX_A%", small, sizeof small), 5u);
  EXPECT_STREQ(small, "alpha");
  // An unknown name of 1000 letters must come back whole, so no shorter limit on names may cut it.
  std::string longName = "%" + std::string(1000, 'N') + "%";
  char big[2048];
  ExpandEnvironmentRefs(longName.c_str(), big, sizeof big);
  EXPECT_EQ(big, longName);
}

TEST(TempDir, PrivateToTheUser) {
  ScratchDir dir;
  // With this variable gone, the directory is made under TMPDIR, which the test controls.
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.path().c_str(), 1);
  char out[512];
  ASSERT_TRUE(GetPrivateTempDir(out, sizeof out));
  std::string expected = dir.path() + "/quivex-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(out, expected);
  struct stat st;
  ASSERT_EQ(stat(out, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(GetPrivateTempDir(out, sizeof out));  // an existing one is reused

  chmod(expected.c_str(), 0777);  // others may write: refused
  EXPECT_FALSE(GetPrivateTempDir(out, sizeof out));
  // A refusal empties the buffer, which still held the path from the call before.
  EXPECT_STREQ(out, "");
  rmdir(expected.c_str());
  std::string elsewhere = dir / "elsewhere";
  mkdir(elsewhere.c_str(), 0700);
  // The trailing slash is removed because the link itself must be created under that name.
  std::string link = expected.substr(0, expected.size() - 1);
  ASSERT_EQ(symlink(elsewhere.c_str(), link.c_str()), 0);  // a planted symlink: refused
  EXPECT_FALSE(GetPrivateTempDir(out, sizeof out));
  unlink(link.c_str());
  EXPECT_FALSE(GetPrivateTempDir(out, 8));  // does not fit
  unsetenv("TMPDIR");
}

TEST(Net, InetAddrForms) {
  // Parts may be decimal, hex with 0x or octal with a leading 0, so 0300.0250 is 192.168. The last
  // part fills all bytes that remain: in 10.0.258 it covers two, and 258 is 0x0102, while 65536 is
  // too large for two. A trailing space is accepted, a leading one is not.
  struct Case {
    const char* text;
    uint32_t hostOrder;  // the value with the first dotted part most significant
  } cases[] = {
      {"1.2.3.4", 0x01020304},   {"127.0.0.1", 0x7F000001}, {"0x7f.1", 0x7F000001},
      {"127.1", 0x7F000001},     {"10.1.2", 0x0A010002},    {"10.0.258", 0x0A000102},
      {"3232235777", 0xC0A80101}, {"0300.0250.01.01", 0xC0A80101}, {"0xC0A80101", 0xC0A80101},
      {"0", 0},                  {"1.2.3.4 ", 0x01020304},
      {"255.255.255.255", 0xFFFFFFFF},  // indistinguishable from an error
      {"256.1.1.1", 0xFFFFFFFF}, {"1.2.3.256", 0xFFFFFFFF}, {"1.2.65536", 0xFFFFFFFF},
      {"1.2.3.4.5", 0xFFFFFFFF}, {"08.1.1.1", 0xFFFFFFFF},  {"1..2", 0xFFFFFFFF},
      {"", 0xFFFFFFFF},          {"abc", 0xFFFFFFFF},       {"1.2.3.4x", 0xFFFFFFFF},
      {"0x", 0xFFFFFFFF},        {"4294967296", 0xFFFFFFFF}, {" 1.2.3.4", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    uint32_t a = InetAddr(c.text);
    // The address is in network order in memory, so it is read byte by byte, which gives the same
    // number on any processor.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&a);
    uint32_t asRead = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    EXPECT_EQ(asRead, c.hostOrder) << c.text;
  }
  char text[16];
  ASSERT_TRUE(InetNtoa(InetAddr("192.168.0.10"), text, sizeof text));
  EXPECT_STREQ(text, "192.168.0.10");
  // The text needs 13 bytes with its NUL.
  EXPECT_FALSE(InetNtoa(InetAddr("192.168.0.10"), text, 8));
}

TEST(Net, HostNameAndReverseLookup) {
  char name[256];
  ASSERT_TRUE(GetLocalHostName(name, sizeof name));
  EXPECT_GT(strlen(name), 0u);
  // Whether the loopback address has a name depends on the machine, so both outcomes pass. A
  // failure must give a code from 11001 to 11004 and clear the host name left in the buffer.
  int rc = ReverseLookup(InetAddr("127.0.0.1"), name, sizeof name);
  if (rc == 0) {
    EXPECT_GT(strlen(name), 0u);
  } else {
    EXPECT_GE(rc, 11001);
    EXPECT_LE(rc, 11004);
    EXPECT_STREQ(name, "");
  }
}
