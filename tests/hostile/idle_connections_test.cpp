// Keep-alive clients that have read their answers and stay connected without asking for
// more: they hold no unsent answers (with a small --max-unsent, new requests are still
// served), each holds only a small fixed amount of memory whatever its last request was
// (a posted body, a large answer, a long header), and thousands of them change nothing
// for the visitors that come after.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace {

class IdleConnections : public HostileServer {
 protected:
  void SetUpRoot() {
    WriteFile(root() + "/page.htm", "<!Quivex nolog>page\n");
    WriteFile(root() + "/form.htm", "<!Quivex nolog>field {WRITE STRLEN(POST)}\n");
    WriteFile(root() + "/static.txt", std::string(6000, 's'));
    WriteFile(root() + "/large.txt", std::string(100000, 'l'));
  }
  void TearDown() override {
    for (int fd : idle_) close(fd);
    HostileServer::TearDown();
  }

  // Sends a request on a connection kept open and reads its answer whole: the status,
  // or 0 when none came.
  static int AskAndRead(int fd, const std::string& request) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
      return 0;
    std::string received;
    char buffer[65536];
    for (;;) {
      size_t end = received.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t at = received.find("Content-Length: ");
        size_t length = at < end ? std::stoul(received.substr(at + 16)) : 0;
        if (received.size() >= end + 4 + length) return Parse(received).status;
      }
      ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return 0;
      received.append(buffer, size_t(got));
    }
  }
  // A connection that asks for request, reads the answer and stays; its status.
  int OpenIdle(const std::string& request) {
    int fd = ConnectLoopback(port(), 10);
    if (fd < 0) return 0;
    idle_.push_back(fd);
    return AskAndRead(fd, request);
  }
  static std::string GetRequest(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
  }
  // The requests that newcomers make: a page, a file, a page not asked for before.
  void ExpectNewcomersServed(const char* when) {
    for (const char* target : {"/page.htm", "/static.txt", "/scripts/quivex/page.htm"})
      EXPECT_EQ(Get(port(), target).status, 200) << target << " " << when;
    WriteFile(root() + "/fresh" + std::to_string(fresh_) + ".htm", "fresh\n");
    EXPECT_EQ(Get(port(), "/fresh" + std::to_string(fresh_++) + ".htm").status, 200) << when;
  }

  // How many of count requests (ask(i) each, true when served) are served; a server that
  // refuses is given up on after a few refusals, which each may take a second of waiting.
  template <typename Ask>
  static int CountServed(int count, Ask ask) {
    int served = 0, refused = 0;
    for (int i = 0; i < count && refused < 3; ++i) (ask(i) ? served : refused)++;
    return served;
  }

  std::vector<int> idle_;
  int fresh_ = 0;
};

// Each kind of last request leaves its connection with small buffers, and none of them
// counts as an unsent answer.
TEST_F(IdleConnections, HoldNoUnsentAnswersAndOnlySmallBuffers) {
  Start({"--max-unsent", "1048576", "--timeout", "60"});
  SetUpRoot();
  const std::string post = "name=" + std::string(100000, 'v');
  const struct {
    const char* name;
    std::string request;
  } lastRequests[] = {
      {"a 6 KB file", GetRequest("/static.txt")},
      {"a page", GetRequest("/page.htm")},
      {"a 100 KB file", GetRequest("/large.txt")},
      {"a 10 KB header", GetRequest("/page.htm", "X-Long: " + std::string(10000, 'h') + "\r\n")},
      {"a posted 100 KB body",
       "POST /scripts/quivex/form.htm HTTP/1.1\r\nHost: x\r\nContent-Length: " +
           std::to_string(post.size()) + "\r\n\r\n" + post},
  };
  constexpr int kEach = 150;  // 750 idle connections in all
  ExpectNewcomersServed("before");
  const long before = server().ResidentKilobytes();
  for (const auto& last : lastRequests) {
    EXPECT_EQ(CountServed(kEach, [&](int) { return OpenIdle(last.request) == 200; }), kEach)
        << last.name;
  }
  const long held = server().ResidentKilobytes();
  const long perConnection = (held - before) * 1024 / long(idle_.size());
  std::printf("server RSS %ld kB before, %ld kB with %zu idle connections: %ld bytes each\n",
              before, held, idle_.size(), perConnection);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // What an idle connection keeps for its next request (8 KiB to write, 4 KiB to read,
  // 8 KiB of request texts) and its own record, never its last request's large buffers.
  EXPECT_LT(perConnection, 24 * 1024);
#endif
  ExpectNewcomersServed("with the idle connections");
  // The idle clients themselves are served again on their connections.
  EXPECT_EQ(CountServed(int(idle_.size()),
                        [&](int i) { return AskAndRead(idle_[i], GetRequest("/page.htm")) == 200; }),
            int(idle_.size()));
}

// 8000 idle connections: the newcomers are served as before them, and so are the idle
// clients when they ask again.
TEST_F(IdleConnections, EightThousandAreServedAfterAsBefore) {
  constexpr int kIdle = 8000;
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t needed = kIdle + 256;  // this process's end of each connection, and spares
  if (limit.rlim_cur < needed) {
    rlimit raised{std::min<rlim_t>(limit.rlim_max, needed), limit.rlim_max};
    setrlimit(RLIMIT_NOFILE, &raised);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < needed)
    GTEST_SKIP() << "needs " << needed << " file descriptors (the server, started by this "
                 << "test, inherits the limit), and the hard limit is " << limit.rlim_max;
  Start({"--max-unsent", "1048576", "--timeout", "60"});
  SetUpRoot();
  ExpectNewcomersServed("before");
  EXPECT_EQ(CountServed(kIdle,
                        [&](int i) {
                          return OpenIdle(GetRequest(i % 2 ? "/static.txt" : "/page.htm")) == 200;
                        }),
            kIdle);
  ExpectNewcomersServed("with 8000 idle connections");
  EXPECT_EQ(CountServed(kIdle,
                        [&](int i) { return AskAndRead(idle_[i], GetRequest("/static.txt")) == 200; }),
            kIdle);
  EXPECT_TRUE(ServerAlive(server()));
}

}  // namespace
