// Requests that try to smuggle a second request, oversized requests and slow clients
// against `quivex serve`: each is refused or dropped, nothing smuggled runs, and the
// server goes on serving everyone else.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace {

class Protocol : public HostileServer {
 protected:
  void SetUpRoot() {
    WriteFile(root() + "/page.htm", "<!Quivex nolog>page\n");
    // Visiting it counts: a smuggled request for it would show in its counter.
    WriteFile(root() + "/count.htm", "counted %CurrentCnt%\n");
  }
  bool CountPageWasVisited() { return ReadFile(root() + "/count.ini").find("iCnt=") != std::string::npos; }
  void ExpectStillServing() {
    RawResponse r = Get(port(), "/page.htm");
    EXPECT_EQ(r.status, 200) << r.bytes;
  }
};

constexpr const char* kSmuggled = "GET /count.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct Smuggling {
  const char* name;
  std::string head;  // request line and headers, up to the empty line
  std::string body;  // what follows; kSmuggled is appended
};

TEST_F(Protocol, SmugglingAttemptsAreRefusedAndRunNothing) {
  Start();
  SetUpRoot();
  const std::string post = "POST /page.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::vector<Smuggling> cases = {
      {"two Content-Length", post + "Content-Length: 5\r\nContent-Length: 48\r\n", "hello"},
      {"Content-Length list", post + "Content-Length: 5, 48\r\n", "hello"},
      {"Transfer-Encoding with Content-Length",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"},
      {"Content-Length with Transfer-Encoding",
       post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n"},
      {"chunk size not hex", post + "Transfer-Encoding: chunked\r\n", "zz\r\nhello\r\n0\r\n\r\n"},
      {"negative chunk size", post + "Transfer-Encoding: chunked\r\n", "-5\r\nhello\r\n0\r\n\r\n"},
      {"chunk size overflow", post + "Transfer-Encoding: chunked\r\n",
       "10000000000000005\r\nhello\r\n0\r\n\r\n"},
      {"chunk longer than its size", post + "Transfer-Encoding: chunked\r\n",
       "3\r\nhello\r\n0\r\n\r\n"},
      {"unknown transfer coding", post + "Transfer-Encoding: gzip\r\n", "hello"},
      {"blank before colon", post + "Transfer-Encoding : chunked\r\nContent-Length: 5\r\n", "hello"},
  };
  for (const Smuggling& c : cases) {
    RawResponse r = Exchange(port(), c.head + "\r\n" + c.body + kSmuggled, 5);
    EXPECT_LE(CountResponses(r.bytes), 1) << c.name << ":\n" << r.bytes;
    EXPECT_TRUE(r.status == 0 || r.status >= 400) << c.name << ":\n" << r.bytes;
    EXPECT_EQ(r.bytes.find("counted"), std::string::npos) << c.name;
    EXPECT_FALSE(CountPageWasVisited()) << c.name << ": the smuggled request ran";
    ExpectStillServing();
  }
  // The same request after a well-formed one on one connection is served: the pipeline
  // itself works, so the refusals above are the parser's.
  RawResponse good = Exchange(port(), post + "Content-Length: 5\r\n\r\nhello" + kSmuggled, 3);
  EXPECT_EQ(CountResponses(good.bytes), 2) << good.bytes;
  EXPECT_TRUE(CountPageWasVisited());
}

TEST_F(Protocol, OversizedRequestsAreRefused) {
  Start({"--max-body", "100000"});
  SetUpRoot();
  RawResponse url = Get(port(), "/page.htm?" + std::string(200000, 'u'));
  EXPECT_TRUE(url.status >= 400 && url.status < 500) << url.status;
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "X-H" + std::to_string(i) + ": v\r\n";
  RawResponse headers = Get(port(), "/page.htm", many);
  EXPECT_EQ(headers.status, 431) << headers.bytes.substr(0, 200);
  // A huge announced body is refused on its headers, before any of it is sent.
  auto start = std::chrono::steady_clock::now();
  RawResponse body = Exchange(port(), "POST /page.htm HTTP/1.1\r\nHost: x\r\n"
                                      "Content-Length: 10000000000\r\n\r\n", 5);
  EXPECT_EQ(body.status, 413) << body.bytes;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  RawResponse chunked = Exchange(port(), "POST /page.htm HTTP/1.1\r\nHost: x\r\n"
                                         "Transfer-Encoding: chunked\r\n\r\n"
                                         "30000\r\n" + std::string(0x30000, 'c') + "\r\n0\r\n\r\n", 5);
  EXPECT_EQ(chunked.status, 413);
  ExpectStillServing();
}

TEST_F(Protocol, SlowAndIdleClientsNeitherHoldTheServerNorStay) {
  Start({"--timeout", "2"});
  SetUpRoot();
  // Many connections stall: some after half a request line, some after the headers of a
  // body that never comes, some without sending anything.
  std::vector<int> stalled;
  for (int i = 0; i < 60; ++i) {
    int fd = ConnectLoopback(port(), 10);
    ASSERT_GE(fd, 0);
    std::string part = i % 3 == 0   ? "GET /pa"
                       : i % 3 == 1 ? "POST /page.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab"
                                    : "";
    if (!part.empty()) send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    stalled.push_back(fd);
  }
  // Everyone else is served at once meanwhile.
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    RawResponse r = Get(port(), "/page.htm");
    EXPECT_EQ(r.status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  // Within a few timeouts the server has closed every stalled connection.
  auto start = std::chrono::steady_clock::now();
  for (int fd : stalled) {
    char buffer[4096];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {}
    EXPECT_EQ(got, 0) << "closed by the server, not by our receive timeout";
    close(fd);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  ExpectStillServing();
}

}  // namespace
