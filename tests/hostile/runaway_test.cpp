// Pages that never end or never stop writing: endless recursion, a loop without limit,
// 100 MB of output. The server stays up, serves everyone else, and its memory is bounded.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "hostile/hostile_fixture.h"
#include "script/vblock.h"

namespace {

class Runaway : public HostileServer {
 protected:
  void WritePages() {
    WriteFile(root() + "/page.htm", "<!Quivex nolog>page\n");
    WriteFile(root() + "/counted.htm", "visit %CurrentCnt%\n");
  }
  void ExpectOthersServed(int times) {
    for (int i = 0; i < times; ++i) {
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(Get(port(), "/page.htm").status, 200);
      EXPECT_EQ(Get(port(), "/counted.htm").status, 200);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
  }
  std::string ErrorFile(const std::string& page) { return ReadFile(root() + "/" + page + ".err"); }
};

TEST_F(Runaway, EndlessRecursionAndNestingEndInMessagesAndAServedPage) {
  Start();
  WritePages();
  WriteFile(root() + "/recurse.htm",
            "<!Quivex execute nolog>{CALL r()}after\n{SUBROUTINE r()}{CALL r()}{RETURN}");
  std::string nested;
  for (int i = 0; i < 5000; ++i) nested += "{IF 1}";
  for (int i = 0; i < 5000; ++i) nested += "{ENDIF}";
  WriteFile(root() + "/nest.htm", "<!Quivex execute nolog>" + nested + "done\n");
  WriteFile(root() + "/deep.htm", "<!Quivex execute nolog>{x = " + std::string(5000, '(') +
                                      "1" + std::string(5000, ')') + "}done\n");
  RawResponse recurse = Get(port(), "/recurse.htm");
  EXPECT_EQ(recurse.status, 200) << recurse.bytes;
  EXPECT_NE(recurse.body.find("after"), std::string::npos) << recurse.body;
  EXPECT_NE(ErrorFile("recurse").find("E265"), std::string::npos) << ErrorFile("recurse");
  RawResponse nest = Get(port(), "/nest.htm");
  EXPECT_EQ(nest.status, 200);
  EXPECT_NE(ErrorFile("nest").find("E264="), std::string::npos) << ErrorFile("nest");
  RawResponse deep = Get(port(), "/deep.htm");
  EXPECT_EQ(deep.status, 200);
  EXPECT_NE(deep.body.find("done"), std::string::npos);
  ExpectOthersServed(3);
}

TEST_F(Runaway, LoopWithoutLimitHoldsOnlyItsOwnThread) {
  Start();
  WritePages();
  // A negative loop limit is no limit: the loop runs for as long as the server does.
  WriteFile(root() + "/loop.ini", "[Exec]\r\ncCmdStart={\r\ncCmdEnd=}\r\niMaxLoop=-1\r\n");
  WriteFile(root() + "/loop.htm", "<!Quivex execute nolog>{i=0}{WHILE 1}{i=i+1}{ENDWHILE}\n");
  std::vector<int> looping;
  for (int i = 0; i < 2; ++i) {
    int fd = ConnectLoopback(port());
    ASSERT_GE(fd, 0);
    const std::string request = "GET /loop.htm HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    looping.push_back(fd);
  }
  ExpectOthersServed(10);
  for (int fd : looping) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the looping page is still running, not answered";
    close(fd);
  }
}

// With one I/O thread every connection shares the looping page's thread: the server gives
// that thread's connections a helper, and the loop still holds only its own request.
TEST_F(Runaway, LoopOnTheOnlyIoThreadLeavesTheOtherConnectionsServed) {
  Start({"--threads", "1"});
  WritePages();
  WriteFile(root() + "/loop.ini", "[Exec]\r\ncCmdStart={\r\ncCmdEnd=}\r\niMaxLoop=-1\r\n");
  WriteFile(root() + "/loop.htm", "<!Quivex execute nolog>{i=0}{WHILE 1}{i=i+1}{ENDWHILE}\n");
  int fd = ConnectLoopback(port());
  ASSERT_GE(fd, 0);
  const std::string request = "GET /loop.htm HTTP/1.1\r\nHost: x\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ExpectOthersServed(5);
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the looping page is still running, not answered";
  close(fd);
}

long MegabytesOf(long kilobytes) { return kilobytes / 1024; }

TEST_F(Runaway, HundredMegabytesOfOutputAreCutAtTheLimit) {
  Start();
  WritePages();
  // 100 MB through the FILE command, and 100 MB of tag-expanded text: 50000 tags of a
  // 2000-byte header value.
  const std::string big = dir_ / "big.txt";
  {
    std::ofstream out(big);
    const std::string line(1023, 'x');
    for (int i = 0; i < 100 * 1024; ++i) out << line << '\n';
  }
  WriteFile(root() + "/file.htm", "<!Quivex execute nolog>{FILE '" + big + "'}{WRITE 'after'}");
  std::string tags;
  for (int i = 0; i < 50000; ++i) tags += "%HTTP_X_BIG%";
  WriteFile(root() + "/tags.htm", "<!Quivex nolog>" + tags);
  const long before = server().ResidentKilobytes();
  for (int round = 0; round < 3; ++round) {
    // 16 MiB answers take a while in the sanitized builds: the client waits up to a
    // minute between two reads before it gives up.
    RawResponse file = Get(port(), "/file.htm", "", 60);
    ASSERT_EQ(file.status, 200);
    EXPECT_LE(file.body.size(), PAGE_OUTPUT_LIMIT);
    EXPECT_GE(file.body.size(), PAGE_OUTPUT_LIMIT - 64);
    EXPECT_EQ(file.body.find("after"), std::string::npos) << "the run stops at the cut";
    RawResponse expanded =
        Get(port(), "/tags.htm", "X-Big: " + std::string(2000, 'b') + "\r\n", 60);
    ASSERT_EQ(expanded.status, 200);
    EXPECT_EQ(expanded.body.size(), PAGE_OUTPUT_LIMIT);
    ExpectOthersServed(1);
  }
  const std::string message = "E209=Page output cut at 16777216 bytes";
  EXPECT_NE(ErrorFile("file").find(message), std::string::npos) << ErrorFile("file");
  EXPECT_NE(ErrorFile("tags").find(message), std::string::npos) << ErrorFile("tags");
  const long after = server().ResidentKilobytes();
  // Without the limit one such request holds some 300 MB (the file, its piece, the joined
  // text and the response); with it, a few times 16 MiB. Sanitizer builds keep freed
  // memory in quarantine for a while.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const long bound = 700;
#else
  const long bound = 200;
#endif
  EXPECT_LT(MegabytesOf(after - before), bound) << "RSS " << before << " kB -> " << after << " kB";
  std::printf("server RSS %ld kB before, %ld kB after six 100 MB pages\n", before, after);
}

TEST_F(Runaway, NamedPipesAreRefusedAtOnce) {
  Start();
  WritePages();
  const std::string fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((root() + "/pipe.htm").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((root() + "/pipe.txt").c_str(), 0644), 0);
  WriteFile(root() + "/include.htm", "<!Quivex execute nolog>[{FILE '" + fifo + "'}]\n");
  auto start = std::chrono::steady_clock::now();
  RawResponse include = Get(port(), "/include.htm");
  EXPECT_EQ(include.status, 200);
  EXPECT_NE(include.body.find("[]"), std::string::npos) << include.body;
  EXPECT_NE(ErrorFile("include").find("E253"), std::string::npos);
  for (const char* path : {"/pipe.htm", "/pipe.txt", "/scripts/quivex/pipe.htm"}) {
    int status = Get(port(), path).status;
    EXPECT_TRUE(status == 403 || status == 404) << path << " " << status;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ExpectOthersServed(1);
}

}  // namespace
