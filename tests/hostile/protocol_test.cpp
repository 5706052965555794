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
#include "support/counted_requests.h"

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
  Start({"--timeout", "2", "--body-timeout", "2"});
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

namespace {

using namespace std::string_literals;

// Malformed requests whose request line and headers could be read get 400 and then the
// connection is closed; the Host field follows HTTP/1.1's rules.
TEST_F(Protocol, MalformedRequestsGet400ThenClose) {
  Start();
  SetUpRoot();
  const struct {
    const char* name;
    std::string request;
  } cases[] = {
      {"field without colon", "GET /page.htm HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n"},
      {"bad method", "G@T /page.htm HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"bad version", "GET /page.htm HTTP/9.1\r\nHost: x\r\n\r\n"},
      {"bare LF", "GET /page.htm HTTP/1.1\nHost: x\n\n"},
      {"NUL in a value", "GET /page.htm HTTP/1.1\r\nHost: x\r\nX: a"s + '\0' + "b\r\n\r\n"},
      {"bad Content-Length", "POST /page.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 5x\r\n\r\n"},
      {"bad chunk", "POST /page.htm HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nq\r\n"},
      {"HTTP/1.1 without Host", "GET /page.htm HTTP/1.1\r\n\r\n"},
      {"two Host fields", "GET /page.htm HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"},
      {"two Host fields in HTTP/1.0", "GET /page.htm HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n"},
      {"Host with a blank", "GET /page.htm HTTP/1.1\r\nHost: a b\r\n\r\n"},
      {"Host with a path", "GET /page.htm HTTP/1.1\r\nHost: a/b\r\n\r\n"},
      {"Host with user info", "GET /page.htm HTTP/1.1\r\nHost: u@a\r\n\r\n"},
      {"Host with a bad port", "GET /page.htm HTTP/1.1\r\nHost: a:8x\r\n\r\n"},
      {"Host with an open bracket", "GET /page.htm HTTP/1.1\r\nHost: [::1\r\n\r\n"},
      {"Host with a bad escape", "GET /page.htm HTTP/1.1\r\nHost: a%zz\r\n\r\n"},
      {"absolute target with user info",
       "GET http://u@a/page.htm HTTP/1.1\r\nHost: a\r\n\r\n"},
  };
  for (const auto& c : cases) {
    RawResponse r = Exchange(port(), c.request, 5);
    EXPECT_EQ(r.status, 400) << c.name << "\n" << r.bytes;
    EXPECT_NE(r.headers.find("Connection: close"), std::string::npos) << c.name;
    EXPECT_EQ(CountResponses(r.bytes), 1) << c.name;
    ExpectStillServing();
  }
  const struct {
    const char* name;
    std::string request;
  } valid[] = {
      {"HTTP/1.0 without Host", "GET /page.htm HTTP/1.0\r\n\r\n"},
      {"empty Host", "GET /page.htm HTTP/1.1\r\nHost:\r\nConnection: close\r\n\r\n"},
      {"IPv6 literal and port", "GET /page.htm HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: close\r\n\r\n"},
      {"name, empty port", "GET /page.htm HTTP/1.1\r\nHost: a.example:\r\nConnection: close\r\n\r\n"},
      {"absolute target", "GET http://a.example/page.htm HTTP/1.1\r\nHost: other\r\nConnection: close\r\n\r\n"},
  };
  for (const auto& c : valid) EXPECT_EQ(Exchange(port(), c.request, 5).status, 200) << c.name;
}

// The trailer fields after a chunked body count against the header limit: a field too
// long for the parser, or megabytes of them, end in 431 and a closed connection, and the
// process lives on.
TEST_F(Protocol, OversizedTrailersAreRefusedAndTheServerLives) {
  Start();
  SetUpRoot();
  const std::string head =
      "POST /page.htm HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n0\r\n";
  std::string many;
  for (int i = 0; many.size() < (32u << 20); ++i)
    many += "X-T" + std::to_string(i) + ": " + std::string(1000, 't') + "\r\n";
  const long before = server().ResidentKilobytes();
  const struct {
    const char* name;
    std::string trailers;
  } cases[] = {
      {"one field of 70000 bytes", "X: " + std::string(70000, 'x') + "\r\n"},
      {"32 MB of fields", many},
      {"17 KB of fields", "X-A: " + std::string(9000, 'a') + "\r\nX-B: " + std::string(8000, 'b') + "\r\n"},
  };
  for (const auto& c : cases) {
    RawResponse r = ExchangeWhileSending(port(), head + c.trailers + "\r\n", 5);
    EXPECT_TRUE(r.status == 431 || r.status == 400) << c.name << "\n" << r.bytes.substr(0, 300);
    ASSERT_TRUE(ServerAlive(server())) << c.name;
    ExpectStillServing();
  }
  const long after = server().ResidentKilobytes();
  EXPECT_LT(after - before, 16 * 1024) << "RSS " << before << " kB -> " << after << " kB";
  // Trailers within the limit are read, and the request is served.
  RawResponse small = Exchange(port(), head + "X-Sum: 1\r\n\r\n", 5);
  EXPECT_EQ(small.status, 200) << small.bytes;
}

// A request that gets no page is not a visit: a body that ends with the connection, one
// over --max-body, a bad chunk and a method the server refuses leave the page's counter
// and access log as they were, through the filter and the extension; a GET and a HEAD
// (the GET's header block, without the body) are counted. tests/apache sends the same
// requests to Apache and tests/win32 to quivex.exe.
TEST_F(Protocol, RequestsThatGetNoPageAreNotCounted) {
  Start();
  SetUpRoot();
  WriteFile(root() + "/visits.htm",
            "<!Quivex execute>{HEADER 'X-Visit', '%CurrentCnt%'}visit %CurrentCnt%\n");
  int firstVisit = 1;
  for (const char* target : {"/visits.htm", "/scripts/quivex/visits.htm"}) {
    SCOPED_TRACE(target);
    ExpectCountedAnswers(SendCountedRequests(port(), target), firstVisit);
    firstVisit += 2;
  }
  const PageVisits visits =
      ReadPageVisits(ReadFile(root() + "/visits.ini"), ReadFile(root() + "/visits.log"));
  EXPECT_EQ(visits.counter, 4);
  EXPECT_EQ(visits.records, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(visits.broken, 0);
  ASSERT_TRUE(ServerAlive(server()));
  ExpectStillServing();
}

}  // namespace
