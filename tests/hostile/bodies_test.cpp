// Request bodies that are sent almost whole and then never finished, many at once: the
// memory they hold is bounded by the server's body budget (--max-bodies), a body with no
// room waits up to a second and then gets 503, a stalled body is dropped at its own
// timeout (--body-timeout) and its memory given back, and the server serves everyone
// else throughout and right after.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr size_t kBody = 1 << 20;          // each flooding body's announced size
constexpr size_t kBudget = 16 << 20;       // --max-bodies of these tests
constexpr size_t kAdmitted = kBudget / kBody;
constexpr int kFlood = 64;                 // flooding connections: four times the budget
constexpr long kMarginKb = 16 * 1024;      // what the server may hold besides the bodies

// What the server did with a connection, seen from the client.
enum class Seen { Nothing, Answer503, OtherAnswer, Closed };

class Bodies : public HostileServer {
 protected:
  void SetUpRoot() {
    WriteFile(root() + "/page.htm", "<!Quivex nolog>page\n");
    WriteFile(root() + "/form.htm", "<!Quivex nolog>field {WRITE GETFORMFIELD('name=', POST)}\n");
  }
  void TearDown() override {
    for (int fd : open_) close(fd);
    HostileServer::TearDown();
  }
  void ExpectStillServing() {
    RawResponse r = Get(port(), "/page.htm");
    EXPECT_EQ(r.status, 200) << r.bytes;
  }
  // A POST whose body is given whole, through the extension, which reads it.
  void ExpectPostServed(size_t size) {
    std::string body = "name=" + std::string(size - 5, 'v');
    HttpResult r = HttpRequest(port(), "POST", "/scripts/quivex/form.htm", body);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("field name=vvvv"), std::string::npos) << r.body.substr(0, 200);
  }

  // Opens a connection that sends head and then all but the last byte of the body it
  // announces, and keeps it open. The sends run at once, each on its own thread: the
  // server does not read a body that waits for room, so a send may wait on it.
  void OpenStalled(int count, const std::string& head, size_t bodyBytes) {
    std::vector<std::thread> senders;
    for (int i = 0; i < count; ++i) {
      int fd = ConnectLoopback(port(), 5);
      ASSERT_GE(fd, 0);
      open_.push_back(fd);
      stalled_.push_back(fd);
      senders.emplace_back([fd, head, bodyBytes] {
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        const std::string bytes = head + std::string(bodyBytes, 'b');
        for (size_t at = 0; at < bytes.size();) {
          ssize_t sent = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
          if (sent <= 0) return;  // refused and closed by the server
          at += size_t(sent);
        }
      });
    }
    for (std::thread& sender : senders) sender.join();
  }

  // Waits up to wait for the server's answer on fd, read whole, or for it to close fd.
  static Seen SeenOn(int fd, milliseconds wait, std::string* answer = nullptr) {
    std::string received;
    bool ended = false;
    auto end = steady_clock::now() + wait;
    while (!AnswerComplete(received)) {
      auto left = std::chrono::duration_cast<milliseconds>(end - steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) {
        ended = true;
        break;
      }
      received.append(buffer, size_t(got));
    }
    if (answer) *answer = received;
    if (received.empty()) return ended ? Seen::Closed : Seen::Nothing;
    return Parse(received).status == 503 ? Seen::Answer503 : Seen::OtherAnswer;
  }
  static bool AnswerComplete(const std::string& received) {
    size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    size_t at = received.find("Content-Length: ");
    size_t length = at < end ? std::stoul(received.substr(at + 16)) : 0;
    return received.size() >= end + 4 + length;
  }

  std::vector<int> open_;
  std::vector<int> stalled_;
};

struct Flood {
  const char* name;
  std::string head;   // up to and with the empty line
  size_t bodyBytes;   // sent after it, one short of what the head announces
};

TEST_F(Bodies, StalledBodiesHoldOnlyTheBudgetAndAreDroppedAtTheirTimeout) {
  // The header timeout is long: only the body timeout can end the stalled bodies here.
  constexpr auto kBodyTimeout = std::chrono::seconds(5);
  Start({"--max-bodies", std::to_string(kBudget), "--body-timeout",
         std::to_string(kBodyTimeout.count()), "--timeout", "30"});
  SetUpRoot();
  const std::string post = "POST /scripts/quivex/form.htm HTTP/1.1\r\nHost: x\r\n";
  const std::vector<Flood> floods = {
      {"Content-Length", post + "Content-Length: " + std::to_string(kBody) + "\r\n\r\nname=",
       kBody - 6},
      // One chunk of the whole size: its room is taken when its chunk header is read.
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n100000\r\nname=", kBody - 6},
  };
  const long start = server().ResidentKilobytes();
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.name);
    const long before = server().ResidentKilobytes();
    stalled_.clear();
    auto floodStart = steady_clock::now();
    OpenStalled(kFlood, flood.head, flood.bodyBytes);
    // Everyone else is served meanwhile.
    ExpectStillServing();

    // The bodies with room are read and wait for their last byte; the others get 503
    // once their second of waiting is over (a chunk with no room, at once). On a busy
    // machine the answers come later: they are awaited until all have come, or until the
    // bodies with room are near their timeout.
    int refused = 0;
    std::vector<int> waiting = stalled_;
    std::string answer;
    const auto decided = floodStart + kBodyTimeout - milliseconds(500);
    while (refused < kFlood - int(kAdmitted) && steady_clock::now() < decided) {
      std::vector<int> still;
      for (int fd : waiting) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 0) <= 0) {
          still.push_back(fd);
          continue;
        }
        Seen seen = SeenOn(fd, milliseconds(500), &answer);
        if (seen == Seen::Answer503) {
          ++refused;
          EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
          EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
        } else if (seen == Seen::Nothing) {
          still.push_back(fd);
        }
      }
      waiting.swap(still);
      std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_EQ(waiting.size(), kAdmitted);
    EXPECT_EQ(refused, kFlood - int(kAdmitted));
    const long during = server().ResidentKilobytes();
    std::printf("%s flood: RSS %ld kB at the start, %ld kB before, %ld kB with %d stalled 1 MiB "
                "bodies (budget %zu MiB)\n",
                flood.name, start, before, during, kFlood, kBudget >> 20);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(during - start, long(kBudget / 1024) + kMarginKb) << start << " kB -> " << during;
#endif

    // The stalled bodies end at their timeout, five seconds after they had room, not at
    // the header's (thirty).
    int closed = 0;
    for (int fd : waiting)
      if (SeenOn(fd, milliseconds(8000)) == Seen::Closed) ++closed;
    EXPECT_EQ(closed, int(kAdmitted));
    EXPECT_LT(steady_clock::now() - floodStart, kBodyTimeout + std::chrono::seconds(5));

    // Their memory is back, but for the few large buffers kept for reuse (4 MiB at most)
    // and what the threads' heaps keep of the work around them (up to about 8.5 MiB seen
    // on a busy machine; bodies whose memory stayed would keep the whole budget besides),
    // and bodies are read again at once.
    const long after = server().ResidentKilobytes();
    std::printf("%s flood: RSS %ld kB once the stalled bodies were dropped\n", flood.name, after);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(after - start, 4 * 1024 + 10 * 1024) << start << " kB -> " << after;
#endif
    auto postStart = steady_clock::now();
    ExpectPostServed(kBody);
    EXPECT_LT(steady_clock::now() - postStart, milliseconds(900));
    ExpectStillServing();
  }
  EXPECT_TRUE(ServerAlive(server()));
}

// A body with no room waits for up to a second: it is read when room comes in that time,
// refused with 503 otherwise, and one that asks to be told to continue is never told so.
TEST_F(Bodies, ABodyWithoutRoomWaitsUpToASecond) {
  Start({"--max-bodies", std::to_string(2 * kBody), "--body-timeout", "5"});
  SetUpRoot();
  const std::string head = "POST /scripts/quivex/form.htm HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                           std::to_string(kBody) + "\r\n\r\nname=";
  OpenStalled(2, head, kBody - 6);
  for (int fd : stalled_) ASSERT_EQ(SeenOn(fd, milliseconds(200)), Seen::Nothing);

  // No room within the second: 503, after the wait.
  const std::string small = "POST /scripts/quivex/form.htm HTTP/1.1\r\nHost: x\r\n"
                            "Content-Length: 6\r\n\r\nname=v";
  int fd = ConnectLoopback(port(), 5);
  ASSERT_GE(fd, 0);
  open_.push_back(fd);
  auto start = steady_clock::now();
  ASSERT_EQ(send(fd, small.data(), small.size(), MSG_NOSIGNAL), ssize_t(small.size()));
  std::string answer;
  EXPECT_EQ(SeenOn(fd, milliseconds(3000), &answer), Seen::Answer503) << answer;
  auto waited = steady_clock::now() - start;
  EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
  EXPECT_GE(waited, milliseconds(900));
  EXPECT_LT(waited, milliseconds(2000));

  // Asked to be told to continue: refused without a 100 Continue.
  RawResponse expect = Exchange(port(),
                                "POST /scripts/quivex/form.htm HTTP/1.1\r\nHost: x\r\n"
                                "Content-Length: 6\r\nExpect: 100-continue\r\n\r\n", 5);
  EXPECT_EQ(expect.status, 503) << expect.bytes;
  EXPECT_EQ(expect.bytes.find("100 Continue"), std::string::npos) << expect.bytes;

  // Room comes while it waits: one stalled client goes after 300 ms.
  std::thread leave([fd = stalled_[0]] {
    std::this_thread::sleep_for(milliseconds(300));
    shutdown(fd, SHUT_RDWR);
  });
  start = steady_clock::now();
  ExpectPostServed(kBody);
  waited = steady_clock::now() - start;
  leave.join();
  EXPECT_GE(waited, milliseconds(250));
  ExpectStillServing();
}

}  // namespace
