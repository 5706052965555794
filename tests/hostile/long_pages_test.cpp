// Pages that never end, asked for again and again, and answers that clients never read:
// the threads that page runs hold and the memory that unsent answers hold are bounded,
// requests past the bounds get 503 at once, other pages are served meanwhile, and
// SIGTERM still ends the server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class LongPages : public HostileServer {
 protected:
  // The runs have no time budget of their own: the endless pages below end only with the
  // server, whatever the module's default budget.
  void SetUp() override {
    WriteFile(dir_ / "registry.reg",
              ProductRegistryText("\"MaxScriptSeconds\"=dword:00000000"));
  }
  void WritePages() {
    WriteFile(root() + "/page.htm", "<!Quivex nolog>page\n");
    WriteFile(root() + "/counted.htm", "visit %CurrentCnt%\n");
    // A negative loop limit is no limit: these run for as long as the server does.
    for (int i = 1; i <= 4; ++i) {
      const std::string name = root() + "/loop" + std::to_string(i);
      WriteFile(name + ".ini", "[Exec]\r\ncCmdStart={\r\ncCmdEnd=}\r\niMaxLoop=-1\r\n");
      WriteFile(name + ".htm", "<!Quivex execute nolog>{i=0}{WHILE 1}{i=i+1}{ENDWHILE}\n");
    }
  }
  // The quick pages have run once: the server knows them as quick.
  void VisitQuickPages() {
    ASSERT_EQ(Get(port(), "/page.htm").status, 200);
    ASSERT_EQ(Get(port(), "/counted.htm").status, 200);
  }
  void ExpectQuickPagesServed(int times) {
    for (int i = 0; i < times; ++i) {
      auto start = steady_clock::now();
      EXPECT_EQ(Get(port(), "/page.htm").status, 200);
      EXPECT_EQ(Get(port(), "/counted.htm").status, 200);
      EXPECT_EQ(Get(port(), "/scripts/quivex/page.htm").status, 200);
      EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(3));
    }
  }
  // Sends a request on a connection of its own and leaves the answer unread.
  int Send(const std::string& target) {
    int fd = ConnectLoopback(port());
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (fd >= 0) send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    open_.push_back(fd);
    return fd;
  }
  void TearDown() override {
    for (int fd : open_) close(fd);
    HostileServer::TearDown();
  }

  std::vector<int> open_;
};

// The status of the answer that has come on fd within wait, without taking it from the
// socket; 0 when none has come.
int PeekStatus(int fd, milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, int(wait.count())) != 1) return 0;
  char head[12];
  if (recv(fd, head, sizeof head, MSG_PEEK) != ssize_t(sizeof head)) return 0;
  return std::atoi(std::string(head + 9, 3).c_str());
}

struct Tally {
  int running = 0, refused = 0, other = 0;
};

Tally TallyAnswers(const std::vector<int>& fds) {
  Tally t;
  for (int fd : fds) {
    int status = PeekStatus(fd, milliseconds(200));
    if (status == 0) ++t.running;
    else if (status == 503) ++t.refused;
    else ++t.other;
  }
  return t;
}

TEST_F(LongPages, EndlessPagesNeverTakeTheThreadsOfQuickPages) {
  // 4 page threads: one page holds at most 1, and pages that are not known to be quick
  // at most 3 (few, for the looping runs take a core each while the test lasts).
  Start({"--threads", "2", "--page-threads", "4"});
  WritePages();
  VisitQuickPages();
  const struct {
    const char* name;
    std::vector<std::string> targets;
    int mostRunning;
  } cases[] = {
      {"one endless page, 24 times through the filter and the extension",
       [] {
         std::vector<std::string> t;
         for (int i = 0; i < 16; ++i) t.push_back("/loop1.htm");
         for (int i = 0; i < 8; ++i) t.push_back("/scripts/quivex/loop1.htm");
         return t;
       }(),
       // A quarter of the threads, and one more if two admissions raced past the count.
       2},
      {"four endless pages, 6 times each",
       [] {
         std::vector<std::string> t;
         for (int round = 0; round < 6; ++round)
           for (int i = 1; i <= 4; ++i) t.push_back("/loop" + std::to_string(i) + ".htm");
         return t;
       }(),
       3},
  };
  int runningSoFar = 0;
  for (const auto& c : cases) {
    std::vector<int> fds;
    for (const std::string& target : c.targets) fds.push_back(Send(target));
    // Refused requests wait a second for a place before their 503.
    std::this_thread::sleep_for(milliseconds(1500));
    Tally t = TallyAnswers(fds);
    EXPECT_GE(t.running, 1) << c.name;
    EXPECT_LE(runningSoFar + t.running, c.mostRunning) << c.name;
    EXPECT_EQ(t.other, 0) << c.name;
    EXPECT_EQ(t.running + t.refused, int(c.targets.size())) << c.name;
    runningSoFar += t.running;
    ExpectQuickPagesServed(3);
  }
  // A page that has never run is not known to be quick: it waits for a thread of its own.
  WriteFile(root() + "/fresh.htm", "fresh\n");
  RawResponse fresh = Get(port(), "/fresh.htm");
  EXPECT_EQ(fresh.status, 503) << fresh.bytes;
  EXPECT_NE(fresh.headers.find("Retry-After: 1"), std::string::npos) << fresh.headers;
  ExpectQuickPagesServed(1);
}

TEST_F(LongPages, SigtermEndsTheServerWithinItsGraceDespiteEndlessRuns) {
  const std::string errors = dir_ / "serve.err";
  server_stderr_ = errors;
  Start({"--timeout", "1"});  // requests in progress get 6 timeouts to finish
  WritePages();
  Send("/loop1.htm");
  Send("/scripts/quivex/loop2.htm");
  std::this_thread::sleep_for(milliseconds(300));
  ExpectQuickPagesServed(1);
  auto start = steady_clock::now();
  int status = 0;
  ASSERT_TRUE(server().StopWithin(std::chrono::seconds(15), &status)) << "still running";
  auto took = steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(5)) << "the requests in progress had their grace period";
  EXPECT_LT(took, std::chrono::seconds(9));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(ReadFile(errors).find("stopped with 2 module calls still running"), std::string::npos)
      << ReadFile(errors);
}

// A connection whose client reads nothing: a small receive window, so that the server's
// answer stays in the server.
int ConnectNonReading(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int window = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(LongPages, UnreadAnswersHoldBoundedMemory) {
  constexpr size_t kLimit = 50 << 20;
  Start({"--max-unsent", std::to_string(kLimit)});
  WritePages();
  // A 15 MiB answer, through the filter and through the extension.
  const std::string data = dir_ / "data.txt";
  {
    std::ofstream out(data);
    const std::string line(1023, 'd');
    for (int i = 0; i < 15 * 1024; ++i) out << line << '\n';
  }
  WriteFile(root() + "/big.htm", "<!Quivex execute nolog>{FILE '" + data + "'}");
  VisitQuickPages();
  const long before = server().ResidentKilobytes();
  std::vector<int> clients;
  auto ask = [&](int i) {
    int fd = ConnectNonReading(port());
    clients.push_back(fd);
    open_.push_back(fd);
    const std::string request = std::string("GET ") +
                                (i % 2 ? "/scripts/quivex/big.htm" : "/big.htm") +
                                " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (fd >= 0) send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
  };
  // One after the other until the limit is reached, then the rest at once.
  for (int i = 0; i < 5; ++i) ASSERT_NE(PeekStatus(ask(i), milliseconds(20000)), 0) << i;
  for (int i = 5; i < 30; ++i) ask(i);
  int answered = 0, refused = 0;
  for (int fd : clients) {
    int status = PeekStatus(fd, milliseconds(5000));
    if (status == 200) ++answered;
    else if (status == 503) ++refused;
  }
  const long during = server().ResidentKilobytes();
  // Each answer holds 15 MiB until it is sent, and the page is known to make that much:
  // three held and a fourth expected would pass 50 MiB.
  EXPECT_EQ(answered, 3);
  EXPECT_EQ(refused, 27);
  // What is left is enough for a small page, not for one that was never seen (it might
  // make 16 MiB).
  EXPECT_EQ(Get(port(), "/page.htm").status, 200);
  WriteFile(root() + "/fresh.htm", "fresh\n");
  EXPECT_EQ(Get(port(), "/fresh.htm").status, 503);
  std::printf("server RSS %ld kB before, %ld kB with 30 requests for unread 15 MiB answers\n",
              before, during);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(during - before, 200 * 1024) << before << " kB -> " << during << " kB";
#endif
  // The clients go away: their answers' memory is freed, and everyone is served again.
  for (int fd : clients) {
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
  }
  open_.clear();
  auto start = steady_clock::now();
  int status = 0;
  while ((status = Get(port(), "/page.htm").status) != 200 &&
         steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(status, 200);
  ExpectQuickPagesServed(1);
}

}  // namespace
