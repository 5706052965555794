// Response headers that pages' scripts ask for travel to the response in a header side
// file. Regression: the file was named after a context's memory address and the process
// id; addresses come back, and a file left behind (debug mode keeps them; a request whose
// client went away before the header block left its own) was applied to a later,
// unrelated request: one visitor's Set-Cookie handed to the next visitor. Many clients at
// once, some of them vanishing mid-request: every response carries exactly the headers its
// own request's script asked for, and no side file outlives its request.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hostile/hostile_fixture.h"

namespace {

namespace fs = std::filesystem;

class HeaderIsolation : public HostileServer, public ::testing::WithParamInterface<bool> {
 protected:
  bool Debug() const { return GetParam(); }

  void SetUp() override {
    fs::create_directories(dir_ / "tmp");
    WriteFile(dir_ / "registry.reg",
              ProductRegistryText("\"TempDir\"=\"" + (dir_ / "tmp") + "\""));
    server_stderr_ = dir_ / "stderr.txt";  // debug mode's console lines
    std::vector<std::string> options;
    if (Debug()) options.push_back("--debug");
    Start(options);
    WriteFile(root() + "/setc.htm",
              "<!Quivex execute nolog>{ADDHEADER 'Set-Cookie:', 'session=%QUERY_STRING%'}set");
    WriteFile(root() + "/plain.htm", "<!Quivex execute nolog>plain");
  }

  size_t SideFilesLeft() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "tmp"))
      if (entry.path().extension() == ".TMP") ++n;
    return n;
  }

  // Waits for the server to end the requests of clients that went away.
  size_t SideFilesLeftAfterAWhile() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t n = SideFilesLeft();
    while (n > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      n = SideFilesLeft();
    }
    return n;
  }
};

// A client that asks for the page and is gone before the answer: the script has run and
// its side file is written, but no header block is ever sent.
void AskAndVanish(int port, const std::string& target) {
  int fd = ConnectLoopback(port, 5);
  if (fd < 0) return;
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  linger reset{1, 0};  // close with a reset: the server's writes fail
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(fd);
}

int CountLines(const std::string& headers, const std::string& start) {
  int n = 0;
  for (size_t at = 0; (at = headers.find("\r\n" + start, at)) != std::string::npos; ++at) ++n;
  return n;
}

TEST_P(HeaderIsolation, EveryResponseCarriesOnlyTheHeadersOfItsOwnRequest) {
  for (int i = 0; i < 20; ++i) AskAndVanish(port(), "/setc.htm?gone-" + std::to_string(i));

  constexpr int kClients = 8, kRounds = 30;
  std::atomic<int> wrong{0}, answered{0};
  std::vector<std::string> faults(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int n = 0; n < kRounds; ++n) {
        const std::string mine = "c" + std::to_string(c) + "-" + std::to_string(n);
        if (n % 5 == 4) {
          AskAndVanish(port(), "/setc.htm?gone-" + mine);
          continue;
        }
        const bool sets = n % 2 == 0;
        RawResponse r = Get(port(), sets ? "/setc.htm?" + mine : "/plain.htm");
        if (r.status != 200) {
          faults[size_t(c)] += mine + ": status " + std::to_string(r.status) + "\n";
          ++wrong;
          continue;
        }
        ++answered;
        const int cookies = CountLines(r.headers, "Set-Cookie:");
        const bool own = (r.headers + "\r\n").find("\r\nSet-Cookie: session=" + mine +
                                                    "\r\n") != std::string::npos;
        if (cookies != (sets ? 1 : 0) || (sets && !own)) {
          faults[size_t(c)] += mine + ":\n" + r.headers + "\n";
          ++wrong;
        }
      }
    });
  for (auto& t : clients) t.join();
  std::string all;
  for (const auto& f : faults) all += f;
  EXPECT_EQ(wrong.load(), 0) << all;
  EXPECT_EQ(answered.load(), kClients * (kRounds - kRounds / 5));

  if (Debug())
    EXPECT_GT(SideFilesLeft(), 0u) << "debug mode keeps them, under names never used again";
  else
    EXPECT_EQ(SideFilesLeftAfterAWhile(), 0u) << "every request removed its own";

  RawResponse after = Get(port(), "/plain.htm");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.headers.find("Set-Cookie"), std::string::npos) << after.headers;
}

INSTANTIATE_TEST_SUITE_P(Modes, HeaderIsolation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Debug" : "Normal";
                         });

}  // namespace
