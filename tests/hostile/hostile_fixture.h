#pragma once
// A `quivex serve` process over a scratch document root, spoken to in raw HTTP/1.1 so
// that a test can send any bytes it likes (malformed, smuggled, slow) and see every byte
// of the answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/test_support.h"

struct RawResponse {
  std::string bytes;    // everything received until the server closed or the wait ended
  int status = 0;       // status of the first response, 0 when there was none
  std::string headers;  // header block of the first response, without the empty line
  std::string body;     // what followed the first header block
};

class HostileServer : public ::testing::Test {
 protected:
  void TearDown() override { server_.reset(); }

  // Starts the server over root() with more `quivex serve` arguments.
  void Start(std::vector<std::string> options = {});
  std::string root() const { return dir_ / "root"; }
  int port() const { return server_->port(); }
  ServerProcess& server() { return *server_; }

  ScratchDir dir_;
  std::string server_stderr_;  // set before Start: where the server's stderr goes

 private:
  std::unique_ptr<ServerProcess> server_;
};

// Sends bytes on a new connection and reads until the server closes it or waitSeconds
// pass without data.
RawResponse Exchange(int port, const std::string& bytes, int waitSeconds = 10);
// As Exchange, but reads while it sends, so that a server that answers and closes before
// the client is done (a refused flood) is heard; sending stops at the first failure.
RawResponse ExchangeWhileSending(int port, const std::string& bytes, int waitSeconds = 10);
// True while the server process has not ended.
bool ServerAlive(const ServerProcess& server);
// A GET with the given extra header lines ("Name: value\r\n" each) and Connection: close.
// waitSeconds as for Exchange.
RawResponse Get(int port, const std::string& target, const std::string& headerLines = "",
                int waitSeconds = 10);
// Splits raw bytes into status, first header block and the rest.
RawResponse Parse(std::string bytes);
// Number of status lines ("HTTP/1.1 " at the start of a line) in raw bytes.
int CountResponses(const std::string& bytes);
