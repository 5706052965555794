// Scripts reach whatever the server's user can: `quivex serve --user NAME` serves as that
// user, with its group only, and says so when it is left running as root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "hostile/hostile_fixture.h"

namespace {

// The values of a line of /proc/PID/status ("Uid:", "Gid:", "Groups:"), blanks collapsed.
std::string StatusLine(pid_t pid, const std::string& name) {
  // If the process is gone the stream fails to open, the loop body never runs, and the caller gets
  // an empty string, which then fails its comparison.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // rfind with position 0 can match only at the start of the line, so a name inside a longer
    // field is passed over.
    if (line.rfind(name, 0) != 0) continue;
    std::string values, word;
    // The kernel separates the values with tabs; "Uid:\t99\t99\t99\t99" comes back as "99 99 99
    // 99".
    std::istringstream words(line.substr(name.size()));
    while (words >> word) values += (values.empty() ? "" : " ") + word;
    return values;
  }
  return "";
}

class Privileges : public HostileServer {};

TEST_F(Privileges, UserOptionServesAsThatUserAndItsGroupOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change the user";
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // getpwnam returns storage that a later passwd lookup may overwrite, and this pointer is read
  // until the end of the test: add no such lookup in between.
  const std::string uid = std::to_string(nobody->pw_uid), gid = std::to_string(nobody->pw_gid);
  // The scratch directory (registry file included) and the root belong to the user.
  mkdir(root().c_str(), 0755);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(dir_.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(chown(root().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string errors = dir_ / "serve.err";
  server_stderr_ = errors;
  Start({"--user", "nobody"});
  // The four numbers are the real, effective, saved and file system ids. A saved id left at 0
  // would let the process become root again.
  EXPECT_EQ(StatusLine(server().pid(), "Uid:"), uid + " " + uid + " " + uid + " " + uid);
  EXPECT_EQ(StatusLine(server().pid(), "Gid:"), gid + " " + gid + " " + gid + " " + gid);
  // Supplementary groups kept from root would show here as further numbers.
  EXPECT_EQ(StatusLine(server().pid(), "Groups:"), gid);
  EXPECT_EQ(ReadFile(errors).find("running as root"), std::string::npos) << ReadFile(errors);

  WriteFile(root() + "/shadow.htm", "<!Quivex execute>[{FILE '/etc/shadow'}] %CurrentCnt%\n");
  // The test writes the page as root. A page the server cannot open for writing is answered with
  // error 203 and status 500, so the user must own it.
  ASSERT_EQ(chown((root() + "/shadow.htm").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  RawResponse r = Get(port(), "/shadow.htm");
  EXPECT_EQ(r.status, 200) << r.bytes;
  // The brackets make the empty result of FILE visible, and the 1 shows that the script ran on and
  // counted its first visit.
  EXPECT_NE(r.body.find("[] 1"), std::string::npos) << "root's files stay closed\n" << r.body;
  struct stat ini;
  ASSERT_EQ(stat((root() + "/shadow.ini").c_str(), &ini), 0);
  EXPECT_EQ(ini.st_uid, nobody->pw_uid) << "the counter is written as the user";
}

TEST_F(Privileges, RootWithoutUserIsToldSo) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root only";
  const std::string errors = dir_ / "serve.err";
  server_stderr_ = errors;
  Start();
  WriteFile(root() + "/page.htm", "page\n");
  EXPECT_EQ(Get(port(), "/page.htm").status, 200);
  EXPECT_NE(ReadFile(errors).find("quivex serve: running as root"), std::string::npos)
      << ReadFile(errors);
}

TEST_F(Privileges, UnknownUserStopsTheStart) {
  mkdir(root().c_str(), 0755);
  // Port 0 lets the kernel pick a free one, and 2>&1 is needed because popen captures standard
  // output only.
  const std::string command = std::string(QUIVEX_BIN_DIR) + "/quivex serve --root " + root() +
                              " --listen 127.0.0.1:0 --user no-such-user-here 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[512];
  // This reads until the command closes its output, so a server that did start would keep the test
  // waiting here.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  int status = pclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(text.find("no such user"), std::string::npos) << text;
}

}  // namespace
